// The settings file format: sections in brackets, "name=value" lines and ';'
// comments, kept line by line so that a write changes only its own line.

#include "config/ini_document.h"

#include <algorithm>

namespace quorvex {

namespace {

bool isBlank(char c) {
    // '\r' counts as a blank so that files written with CR LF line ends read alike.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char foldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

// A value as the reader sees it: blanks around it and one pair of matching
// quotes removed.
std::string_view decodeValue(std::string_view raw) {
    std::string_view value = trim(raw);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Text that reads back as the given value. Control characters become spaces:
// a line break in a value must never start a new line (and with it, perhaps,
// a new section) in the file. A value that reading would change (blanks at its
// ends, or a pair of quotes around it) is put in double quotes.
std::string encodeValue(std::string_view value) {
    std::string out(value);
    std::replace_if(out.begin(), out.end(), isControl, ' ');
    if (decodeValue(out) != out)
        out = '"' + out + '"';
    return out;
}

// Names come from the program, but keep them on one line and unambiguous all
// the same: no control characters, and nothing that would end the name early.
std::string cleanName(std::string_view name, char forbidden) {
    std::string out(trim(name));
    std::replace_if(
        out.begin(), out.end(), [forbidden](char c) { return isControl(c) || c == forbidden; },
        ' ');
    return out;
}

// The name of a section header line ("[name]"), or false if the line is none.
bool sectionHeader(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return false;
    line.remove_prefix(1);
    name = trim(line.substr(0, line.find(']')));
    return true;
}

// The name of a "name=value" line; empty for comments, blank and other lines.
std::string_view valueName(std::string_view line) {
    const std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';')
        return {};
    const auto eq = trimmed.find('=');
    if (eq == std::string_view::npos)
        return {};
    return trim(trimmed.substr(0, eq));
}

} // namespace

// Integer text: optional blanks, an optional sign, then decimal digits up to
// the first other character; no digits read as 0. Digits beyond the 32-bit
// range wrap around modulo 2^32, as unsigned 32-bit arithmetic does, and the
// resulting bits are taken as a signed value. So "4294967295" and "-1" both
// give all bits set, "4294967296" gives 0 and "2147483648" gives INT32_MIN;
// an unsigned value written by a program that stored it as unsigned reads
// back with the same bits.
std::int32_t parseSettingsInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint32_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[i] - '0');
    if (negative)
        magnitude = 0u - magnitude;
    return static_cast<std::int32_t>(magnitude);
}

std::size_t IniDocument::NoCaseHash::operator()(std::string_view text) const {
    // FNV-1a over the case-folded bytes.
    std::size_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(foldCase(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool IniDocument::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return foldCase(x) == foldCase(y);
           });
}

IniDocument IniDocument::parse(std::string_view text) {
    // Editors on Windows start UTF-8 files with a byte-order mark; it is no
    // part of the first line (which would then be no section header).
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    // All of them: a file saved once with a mark kept would otherwise change
    // with every load and save.
    while (text.starts_with(ByteOrderMark)) {
        text.remove_prefix(ByteOrderMark.size());
    }
    IniDocument doc;
    doc.m_endsWithNewline = text.empty() || text.back() == '\n';
    Section* current = &doc.m_preamble;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;

        std::string_view name;
        if (sectionHeader(raw, name)) {
            // A repeated section keeps its lines but is never looked up.
            doc.m_sectionIndex.try_emplace(std::string(name), doc.m_sections.size());
            current = &doc.m_sections.emplace_back();
            current->lines.emplace_back(raw);
            continue;
        }
        if (const std::string_view key = valueName(raw); !key.empty())
            current->keys.try_emplace(std::string(key), current->lines.size());
        current->lines.emplace_back(raw);
    }
    return doc;
}

IniDocument::Section* IniDocument::findSection(std::string_view section) {
    const auto it = m_sectionIndex.find(trim(section));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

const IniDocument::Section* IniDocument::findSection(std::string_view section) const {
    const auto it = m_sectionIndex.find(trim(section));
    return it == m_sectionIndex.end() ? nullptr : &m_sections[it->second];
}

const std::string* IniDocument::find(std::string_view section, std::string_view name) const {
    const Section* s = findSection(section);
    if (s == nullptr)
        return nullptr;
    const auto it = s->keys.find(trim(name));
    return it == s->keys.end() ? nullptr : &s->lines[it->second];
}

bool IniDocument::hasValue(std::string_view section, std::string_view name) const {
    return find(section, name) != nullptr;
}

std::string IniDocument::readString(std::string_view section, std::string_view name,
                                    std::string_view def) const {
    const std::string* line = find(section, name);
    if (line == nullptr)
        return std::string(def);
    const std::string_view text = *line;
    return std::string(decodeValue(text.substr(text.find('=') + 1)));
}

std::int32_t IniDocument::readInt(std::string_view section, std::string_view name,
                                  std::int32_t def) const {
    const std::string* line = find(section, name);
    if (line == nullptr)
        return def;
    const std::string_view text = *line;
    return parseSettingsInt(decodeValue(text.substr(text.find('=') + 1)));
}

void IniDocument::writeInt(std::string_view section, std::string_view name, std::int32_t value) {
    writeString(section, name, std::to_string(value));
}

void IniDocument::writeString(std::string_view section, std::string_view name,
                              std::string_view value) {
    const std::string encoded = encodeValue(value);

    Section* s = findSection(section);
    if (s == nullptr) {
        const std::string header = cleanName(section, ']');
        m_sectionIndex.try_emplace(header, m_sections.size());
        s = &m_sections.emplace_back();
        s->lines.push_back('[' + header + ']');
        m_endsWithNewline = true;
    }

    const auto existing = s->keys.find(trim(name));
    if (existing != s->keys.end()) {
        // Keep the name as the file spells it; replace only the value.
        std::string& line = s->lines[existing->second];
        const bool crlf = !line.empty() && line.back() == '\r';
        line = std::string(valueName(line)) + '=' + encoded;
        if (crlf)
            line += '\r';
        return;
    }

    const std::string cleanedName = cleanName(name, '=');
    if (cleanedName.empty())
        return; // a nameless value could never be read back
    // After the section's last non-blank line, so that blank lines that
    // separate it from the next section stay where they are.
    std::size_t at = s->lines.size();
    while (at > 1 && trim(s->lines[at - 1]).empty())
        --at;
    s->keys.emplace(cleanedName, at);
    s->lines.insert(s->lines.begin() + static_cast<std::ptrdiff_t>(at),
                    cleanedName + '=' + encoded);
    if (at == s->lines.size() - 1 && s == &m_sections.back())
        m_endsWithNewline = true;
}

std::string IniDocument::text() const {
    std::size_t total = 0;
    auto measure = [&total](const Section& s) {
        for (const std::string& line : s.lines)
            total += line.size() + 1;
    };
    measure(m_preamble);
    for (const Section& s : m_sections)
        measure(s);

    std::string out;
    out.reserve(total);
    auto append = [&out](const Section& s) {
        for (const std::string& line : s.lines) {
            out += line;
            out += '\n';
        }
    };
    append(m_preamble);
    for (const Section& s : m_sections)
        append(s);
    if (!m_endsWithNewline && !out.empty())
        out.pop_back();
    return out;
}

} // namespace quorvex
