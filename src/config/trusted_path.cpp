// The walk: O_PATH | O_NOFOLLOW on every part, so that the kernel never
// resolves a link or opens a FIFO on our behalf; links are read and their
// targets walked here, by the same rules.

#include "config/trusted_path.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quorvex {

namespace {

// As many links as the kernel follows in one lookup before it gives ELOOP.
constexpr int MaxLinks = 40;

// The standard message for an errno value; every reason below ends with one.
std::string systemReason(int error) {
    return std::generic_category().message(error);
}

// Keeps only the permission bits, so a regular file with mode 0100664 reads "0664".
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", static_cast<unsigned>(mode & 0777));
    return text;
}

// Only called for what is not a regular file, so the final answer covers any remaining type.
const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a file";
}

// Group write counts as another user's only for a group other than root's
// and the user's own (a user's private group holds just the user).
bool writableByOthers(const struct stat& info) {
    // Example: mode 0664 with the user's own group is not shared; the same mode with some other
    // non-root group is.
    return (info.st_mode & S_IWOTH) != 0 ||
           ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0 && info.st_gid != ::getegid());
}

bool trustedUser(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

// Something owned by `owner` is accepted in this folder when the owner is root or this user, owns
// the folder as well, or the folder cannot be written by others.
bool folderTakes(const struct stat& folder, uid_t owner) {
    return trustedUser(owner) || owner == folder.st_uid || !writableByOthers(folder);
}

// One folder of the walk: its descriptor (O_PATH), what it is and where.
struct Step {
    // Stays -1 until opened; once a Step is on the walk, the walk closes it.
    int fd = -1;
    struct stat info {};
    std::filesystem::path path;
};

// A stack of opened folders from "/" down to the current one. ".." pops one, an absolute link
// target pops back to "/", and the destructor closes every descriptor still on the stack.
class Walk {
public:
    ~Walk() {
        for (const Step& step : m_steps)
            ::close(step.fd);
    }

    // On failure errno is left as open or fstat set it, which the caller reads.
    bool startAtRoot() {
        Step root;
        root.fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root.fd < 0 || ::fstat(root.fd, &root.info) != 0) {
            if (root.fd >= 0)
                ::close(root.fd);
            return false;
        }
        root.path = "/";
        m_steps.push_back(std::move(root));
        return true;
    }
    Step& here() { return m_steps.back(); }
    void enter(Step step) { m_steps.push_back(std::move(step)); }
    // Root is never popped, so ".." at "/" stays at "/", as the kernel does.
    void leave() {
        if (m_steps.size() > 1) {
            ::close(m_steps.back().fd);
            m_steps.pop_back();
        }
    }
    void backToRoot() {
        while (m_steps.size() > 1)
            leave();
    }
    // Hands the current folder over; the walk forgets it.
    Step release() {
        Step last = std::move(m_steps.back());
        m_steps.pop_back();
        return last;
    }

private:
    std::vector<Step> m_steps;
};

// Puts the pieces in front of the parts still to walk, so a link's target is walked before the
// rest of the path. "a/b/" gives "a", "b", "", and "/x" gives "", "x".
void splitInto(std::deque<std::string>& parts, const std::string& text) {
    std::deque<std::string> split;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        split.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
}

// An empty name with an O_PATH descriptor reads the link itself. A result that fills the buffer
// may be cut, so the buffer doubles (256, 512, …) and the read repeats.
std::optional<std::string> readLink(int fd) {
    std::vector<char> target(256);
    for (;;) {
        const ssize_t length = ::readlinkat(fd, "", target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size())
            return std::string(target.data(), static_cast<std::size_t>(length));
        target.resize(target.size() * 2);
    }
}

} // namespace

// The source is left with -1, so its destructor closes nothing.
TrustedPath::TrustedPath(TrustedPath&& other) noexcept
    : m_status(other.m_status), m_error(std::move(other.m_error)),
      m_folderFd(std::exchange(other.m_folderFd, -1)), m_folderInfo(other.m_folderInfo),
      m_folder(std::move(other.m_folder)), m_name(std::move(other.m_name)) {}

TrustedPath& TrustedPath::operator=(TrustedPath&& other) noexcept {
    if (this != &other) {
        if (m_folderFd >= 0)
            ::close(m_folderFd);
        m_status = other.m_status;
        m_error = std::move(other.m_error);
        m_folderFd = std::exchange(other.m_folderFd, -1);
        m_folderInfo = other.m_folderInfo;
        m_folder = std::move(other.m_folder);
        m_name = std::move(other.m_name);
    }
    return *this;
}

TrustedPath::~TrustedPath() {
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

// Walks an absolute path one part at a time from "/" with descriptors, checking each link and
// folder against the folder that holds it. The result keeps the last folder open, plus the file's
// name within it.
TrustedPath TrustedPath::resolve(const std::filesystem::path& file, Folders folders) {
    TrustedPath result;
    auto fail = [&result](int error, std::string reason) {
        result.m_status = error;
        result.m_error = std::move(reason);
        return std::move(result);
    };
    if (file.empty())
        return fail(ENOENT, "no file was named");

    std::string text = file.string();
    // A relative path is made absolute from getcwd, with the buffer doubled for as long as getcwd
    // reports ERANGE.
    if (!file.is_absolute()) {
        // getcwd gives the folder as the kernel reached it, links resolved.
        std::vector<char> cwd(4096);
        while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
            const int error = errno;
            if (error != ERANGE)
                return fail(error, "cannot tell the current folder: " + systemReason(error));
            cwd.resize(cwd.size() * 2);
        }
        text = std::string(cwd.data()) + '/' + text;
    }
    std::deque<std::string> parts;
    splitInto(parts, text);
    // A path ending in "/" names a folder, no file.
    if (parts.back().empty() || parts.back() == "." || parts.back() == "..")
        return fail(EISDIR, "it is a folder, not a regular file");

    std::string fileName;
    Walk walk;
    if (!walk.startAtRoot()) {
        const int error = errno;
        return fail(error, "cannot open the root folder: " + systemReason(error));
    }
    int links = 0;
    while (!parts.empty()) {
        const std::string name = std::move(parts.front());
        parts.pop_front();
        // Repeated slashes give empty parts; these and "." are skipped.
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            walk.leave();
            continue;
        }
        // After a link expands, more parts follow, so "last" refers only to the part as taken.
        const bool last = parts.empty();
        Step& here = walk.here();
        const std::filesystem::path where = here.path / name;

        // With O_PATH and O_NOFOLLOW a link opens as itself, never as its target.
        int fd = ::openat(here.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // A missing final part is no error: the current folder becomes the result, with this name.
        if (fd < 0 && errno == ENOENT && last) {
            // The file is not there (yet): the folder is what a save needs.
            fileName = name;
            break;
        }
        if (fd < 0 && errno == ENOENT && folders == Folders::Create) {
            // EEXIST means the folder appeared meanwhile; it is then opened and checked like any
            // other.
            if (::mkdirat(here.fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
                const int error = errno;
                return fail(error, "cannot create the folder " + where.string() + ": " +
                                       systemReason(error));
            }
            // Root's folder inside another user's belongs to that user, so
            // that what lives there stays theirs to use.
            if (::geteuid() == 0 && here.info.st_uid != 0)
                ::fchownat(here.fd, name.c_str(), here.info.st_uid, here.info.st_gid,
                           AT_SYMLINK_NOFOLLOW);
            // Reopened by name, so the folder just made gets the same fstat and ownership checks.
            fd = ::openat(here.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int error = errno;
            return fail(error, error == ENOENT
                                   ? "the folder " + where.string() + " does not exist"
                                   : "cannot open " + where.string() + ": " + systemReason(error));
        }
        Step next;
        next.fd = fd;
        next.path = where;
        if (::fstat(fd, &next.info) != 0) {
            const int error = errno;
            ::close(fd);
            return fail(error, "cannot examine " + where.string() + ": " + systemReason(error));
        }
        const bool link = S_ISLNK(next.info.st_mode);
        // The file's own type and owner are left to openForReading, which checks them at open
        // time.
        if (last && !link) {
            // The file itself is checked when it is opened.
            ::close(fd);
            fileName = name;
            break;
        }
        // Folders and links alike must be acceptable to the folder that holds them.
        if (!folderTakes(here.info, next.info.st_uid)) {
            ::close(fd);
            return fail(EPERM, std::string(link ? "the symbolic link " : "the folder ") +
                                   where.string() + " belongs to another user (uid " +
                                   std::to_string(next.info.st_uid) + ")");
        }
        if (link) {
            const std::optional<std::string> target = readLink(fd);
            // Taken before close, which may change errno.
            const int error = errno;
            ::close(fd);
            if (!target)
                return fail(error, "cannot read the symbolic link " + where.string() + ": " +
                                       systemReason(error));
            // The 41st link of one resolve fails with ELOOP.
            if (++links > MaxLinks)
                return fail(ELOOP, "too many levels of symbolic links at " + where.string());
            // A relative target is resolved from the folder holding the link, which is still
            // current since a link is never entered.
            if (target->starts_with('/'))
                walk.backToRoot();
            // The target takes the link's place; a target ending in "/" names
            // a folder, which the file cannot be.
            splitInto(parts, *target);
            // Only when the link was the final part does its target have to end in a file name.
            if (last && (parts.back().empty() || parts.back() == "." || parts.back() == ".."))
                return fail(EISDIR, "it is a folder, not a regular file");
            continue;
        }
        // Any part before the last that is neither a link nor a folder ends the walk.
        if (!S_ISDIR(next.info.st_mode)) {
            ::close(fd);
            return fail(ENOTDIR, where.string() + " is not a folder");
        }
        walk.enter(std::move(next));
    }
    if (fileName.empty())
        return fail(EISDIR, "it is a folder, not a regular file");
    // The folder the walk ended in moves into the result together with its descriptor.
    Step folder = walk.release();
    result.m_folderFd = folder.fd;
    result.m_folderInfo = folder.info;
    result.m_folder = std::move(folder.path);
    result.m_name = std::move(fileName);
    return result;
}

bool TrustedPath::folderShared() const {
    return writableByOthers(m_folderInfo);
}

bool TrustedPath::takesOwner(uid_t owner) const {
    return folderTakes(m_folderInfo, owner);
}

// Checks type, then owner, then mode; an empty string means the file is accepted.
std::string TrustedPath::refusalOf(const struct stat& info) const {
    if (!S_ISREG(info.st_mode))
        return std::string("it is ") + kindOf(info.st_mode) + ", not a regular file";
    if (!takesOwner(info.st_uid))
        return "it belongs to another user (uid " + std::to_string(info.st_uid) + ") and " +
               m_folder.string() + " is open to others";
    if (writableByOthers(info))
        return "other users can write it (mode " + octal(info.st_mode) + ")";
    return {};
}

// With AT_SYMLINK_NOFOLLOW a link is reported as a link, which refusalOf rejects. An unresolved
// path sets errno to its status, so callers can always read errno.
bool TrustedPath::statFile(struct stat& info) const {
    if (!reached()) {
        errno = m_status;
        return false;
    }
    return ::fstatat(m_folderFd, m_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int TrustedPath::openForReading(int& error, std::string& reason) const {
    if (!reached()) {
        error = m_status;
        reason = m_error;
        return -1;
    }
    // Looked at before it is opened, so that a device is never opened at all.
    struct stat before {};
    if (!statFile(before)) {
        error = errno;
        reason = systemReason(error);
        return -1;
    }
    if (reason = refusalOf(before); !reason.empty()) {
        // A folder gives EISDIR; every other refusal gives EPERM.
        error = S_ISDIR(before.st_mode) ? EISDIR : EPERM;
        return -1;
    }
    // O_NONBLOCK: a FIFO put in its place meanwhile opens at once and is
    // refused below.
    const int fd = ::openat(m_folderFd, m_name.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int failed = errno;
        // ELOOP from O_NOFOLLOW means the name turned into a link after the look above.
        error = failed == ELOOP ? EPERM : failed;
        reason =
            failed == ELOOP ? "it is a symbolic link, not a regular file" : systemReason(failed);
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        error = errno;
        reason = systemReason(error);
        ::close(fd);
        return -1;
    }
    // What was opened is what counts: another copy's save may have renamed a
    // new file into place since the look above, which is no harm.
    reason = refusalOf(opened);
    if (!reason.empty()) {
        error = EPERM;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

// Returns 0 or an errno value; on any failure the content is empty. The size only reserves memory,
// since reading goes on until read returns 0.
int TrustedPath::read(std::string& content, std::string& reason) const {
    content.clear();
    int error = 0;
    const int fd = openForReading(error, reason);
    if (fd < 0)
        return error;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            reason = systemReason(error);
            content.clear(); // never half a file
            break;
        }
    }
    ::close(fd);
    return error;
}

// An absent file (ENOENT) gives an empty reason, so the caller can treat it as empty text.
int readTrustedFile(const std::filesystem::path& path, std::string& content, std::string* reason) {
    std::string words;
    const int error = TrustedPath::resolve(path).read(content, words);
    if (reason != nullptr)
        *reason = error == 0 || error == ENOENT ? std::string() : words;
    return error;
}

// ENOENT from resolve, whether for a missing file or a missing folder, counts as already removed,
// and so does a file that vanishes before unlinkat.
std::optional<std::string> removeTrustedFile(const std::filesystem::path& path) {
    const TrustedPath place = TrustedPath::resolve(path);
    if (place.status() == ENOENT)
        return std::nullopt;
    if (!place.reached())
        return place.error();
    if (::unlinkat(place.folderFd(), place.name().c_str(), 0) != 0 && errno != ENOENT)
        return systemReason(errno);
    return std::nullopt;
}

// Creates only the missing folders (0700); the file itself is not created.
std::optional<std::string> makeTrustedFolders(const std::filesystem::path& file) {
    const TrustedPath place = TrustedPath::resolve(file, TrustedPath::Folders::Create);
    if (!place.reached())
        return place.error();
    return std::nullopt;
}

} // namespace quorvex
