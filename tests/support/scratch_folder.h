#pragma once
// A fresh folder under the system's temporary folder, removed with all it
// holds when the test ends. CTest runs tests side by side, so a fixed name
// under the temporary folder would be shared by tests that run at once.

#include <filesystem>
#include <string>

namespace quorvex::testing {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix = "quorvex-test");
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

} // namespace quorvex::testing
