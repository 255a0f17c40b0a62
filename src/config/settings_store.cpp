// Reading and replacing the settings file as a whole, so that it is never
// left half-written.

#include "config/settings_store.h"

#include "config/file_replacer.h"
#include "config/trusted_path.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quorvex {

namespace {

void noticeOnStandardError(const std::string& text) {
    std::fprintf(stderr, "quorvex: %s...\n", text.c_str());
}

} // namespace

SettingsStore::SettingsStore(std::filesystem::path path)
    : m_path(std::move(path)), m_waitNotice(noticeOnStandardError) {}

IniDocument SettingsStore::read() const {
    std::string content;
    if (m_path.empty() || readTrustedFile(m_path, content) != 0)
        return {};
    return IniDocument::parse(content);
}

std::optional<std::string> SettingsStore::write(const std::function<void(IniDocument&)>& batch) {
    return update([&batch](IniDocument& doc) {
        batch(doc);
        return true;
    });
}

std::optional<std::string> SettingsStore::update(const std::function<bool(IniDocument&)>& batch) {
    if (m_path.empty())
        return std::nullopt;
    const std::lock_guard lock(*m_writeMutex);

    const TrustedPath target = TrustedPath::resolve(m_path, TrustedPath::Folders::Create);
    if (!target.reached())
        return m_path.string() + ": " + target.error();
    const FolderLock folderLock(target, m_lockTiming, m_waitNotice);
    if (!folderLock.held())
        return m_path.string() + ": " + folderLock.error();

    // A file that exists but cannot be read must not be replaced by one that
    // holds only this batch's values.
    std::string content;
    std::string reason;
    if (const int error = target.read(content, reason); error != 0 && error != ENOENT)
        return m_path.string() + ": " + reason;
    IniDocument doc = IniDocument::parse(content);
    if (!batch(doc))
        return std::nullopt;

    // Under the lock no running copy is halfway through a save of this file,
    // so what a killed save left behind can go.
    removeLeftoverTemporaries(target);
    if (auto error = replaceFileContent(target, doc.text()))
        return m_path.string() + ": " + *error;
    return std::nullopt;
}

} // namespace quorvex
