#pragma once
// How every file of the program is reached (settings, log, drift history, NTS
// state, autostart entry): a walk from "/" one path part at a time, each part
// opened without following a link, so that nobody but the user, root and the
// owners of the folders on the way decides where a read or a save lands.
//
// - Whatever the walk meets in a folder (a folder, a link, the file itself)
//   is taken when it belongs to root, to the user running the program or to
//   the folder's owner. In a folder that nobody else can write, whatever is
//   there was put there by its owner and is taken too. In a folder that
//   others can write (/tmp), something of another user was planted: refused.
// - A link is followed only when it is taken by that rule, and its target is
//   walked by the same rules; at most 40 links, as the kernel allows.
// - The file itself must be a regular file that no other user can write. A
//   FIFO, socket or device is refused without being waited on.
// - Folders the walk creates are 0700. Root creating a folder or file inside
//   another user's folder gives it to that user, as it gives back the files
//   it replaces (see replaceFileContent), so that a service user's folder
//   stays usable by the service after an administrator's edit.
//
// Reasons read "it is a FIFO, not a regular file" when they concern the file
// itself and name the part otherwise ("the symbolic link /tmp/x belongs to
// another user (uid 65534)"); the caller names the file.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace quorvex {

class TrustedPath {
public:
    enum class Folders { Existing, Create };

    // Walks to the folder of file. With Folders::Create, missing folders are
    // made on the way.
    static TrustedPath resolve(const std::filesystem::path& file,
                               Folders folders = Folders::Existing);

    TrustedPath(TrustedPath&& other) noexcept;
    TrustedPath& operator=(TrustedPath&& other) noexcept;
    TrustedPath(const TrustedPath&) = delete;
    TrustedPath& operator=(const TrustedPath&) = delete;
    ~TrustedPath();

    // 0 when the walk reached the file's folder (the file itself may be
    // missing); otherwise an errno value: ENOENT when a folder on the way is
    // missing, EPERM when a part was refused, with the reason in error().
    int status() const { return m_status; }
    bool reached() const { return m_status == 0; }
    const std::string& error() const { return m_error; }

    // The folder (a descriptor opened with O_PATH, for the *at calls) and the
    // file's name in it, links resolved.
    int folderFd() const { return m_folderFd; }
    const std::filesystem::path& folder() const { return m_folder; }
    const std::string& name() const { return m_name; }
    std::filesystem::path file() const { return m_folder / m_name; }
    const struct stat& folderInfo() const { return m_folderInfo; }
    // Whether users other than the folder's owner may write into it.
    bool folderShared() const;
    // Whether something owned by uid may be taken from this folder.
    bool takesOwner(uid_t owner) const;

    // Why the file described by info must not be used; empty when it may.
    std::string refusalOf(const struct stat& info) const;

    // The file's status without following a link; false when it is missing
    // (errno tells).
    bool statFile(struct stat& info) const;
    // Opens the file for reading, never waiting and never through a link, and
    // checks what was opened. Returns the descriptor, or -1 with the errno
    // value in error (ENOENT: no file; EPERM: refused) and the words in reason.
    int openForReading(int& error, std::string& reason) const;
    // Reads the whole file; same results as openForReading, 0 on success.
    int read(std::string& content, std::string& reason) const;

private:
    TrustedPath() = default;

    int m_status = 0;
    std::string m_error;
    int m_folderFd = -1;
    struct stat m_folderInfo {};
    std::filesystem::path m_folder;
    std::string m_name;
};

// Reads the whole of a file through TrustedPath. Returns 0 or the errno value
// of the failed step (ENOENT: there is no file; EPERM: refused); reason, when
// given, gets the words for every failure but ENOENT.
int readTrustedFile(const std::filesystem::path& path, std::string& content,
                    std::string* reason = nullptr);

// Removes the file (a link there itself, not its target); a file already
// gone is no failure. Returns the reason when it could not be removed.
std::optional<std::string> removeTrustedFile(const std::filesystem::path& path);

// Makes the missing folders of file, 0700. Returns the reason when a folder
// could not be made or reached.
std::optional<std::string> makeTrustedFolders(const std::filesystem::path& file);

} // namespace quorvex
