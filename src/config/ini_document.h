#pragma once
// An INI file held in memory line by line, so that writing one value keeps
// everything else of the file (comments, unknown values, order) as it was.
// Section and value names match case-insensitively; the first occurrence wins.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(std::string_view text);

    // Absent value: the default. See the implementation for the integer rules.
    std::int32_t readInt(std::string_view section, std::string_view name, std::int32_t def) const;
    std::string readString(std::string_view section, std::string_view name,
                           std::string_view def) const;
    bool hasValue(std::string_view section, std::string_view name) const;

    // Replaces the value in place, or adds it at the end of its section (a new
    // section goes at the end of the document). Control characters in the
    // value are replaced so that a value can never add lines or sections.
    void writeInt(std::string_view section, std::string_view name, std::int32_t value);
    void writeString(std::string_view section, std::string_view name, std::string_view value);

    std::string text() const;

private:
    // Implementation detail: lines plus an index; defined in the source file.
    struct Line {
        std::string text;
        std::string key;   // lower-case name for value lines, empty otherwise
    };
    struct Section {
        std::string name;  // lower-case; empty for the lines before the first section
        std::vector<Line> lines; // the header line first for named sections
    };
    const Line* find(std::string_view section, std::string_view name) const;
    Section* findSection(std::string_view section);
    const Section* findSection(std::string_view section) const;

    std::vector<Section> m_sections;
    bool m_endsWithNewline = true;
};

// Parses integer text the way the settings file is read; exposed for tests.
std::int32_t parseSettingsInt(std::string_view text);

} // namespace quorvex
