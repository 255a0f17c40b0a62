#pragma once
// An INI file held in memory line by line, so that writing one value keeps
// everything else of the file (comments, unknown values, order) as it was.
// Section and value names match case-insensitively; the first occurrence wins.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(std::string_view text);

    // Absent value: the default. See parseSettingsInt for the integer rules.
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
    // Names compare ignoring ASCII letter case; lookups take a string_view
    // so that finding a value allocates nothing.
    struct NoCaseHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    struct NoCaseEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    using NameIndex = std::unordered_map<std::string, std::size_t, NoCaseHash, NoCaseEqual>;

    struct Section {
        std::vector<std::string> lines; // as in the file, without line breaks;
                                        // the header line first for named sections
        NameIndex keys;                 // first line of each value name
    };
    const std::string* find(std::string_view section, std::string_view name) const;
    Section* findSection(std::string_view section);
    const Section* findSection(std::string_view section) const;

    // The lines before the first section header; never found by name.
    Section m_preamble;
    std::vector<Section> m_sections;
    // First section of each name, index into m_sections.
    NameIndex m_sectionIndex;
    bool m_endsWithNewline = true;
};

// Parses integer text the way the settings file is read; exposed for tests.
std::int32_t parseSettingsInt(std::string_view text);

} // namespace quorvex
