// The settings file's INI document: any text parses, writing what was parsed
// gives the same document again, and a value written reads back as written
// (control characters turned into blanks, as the writer promises).

#include "config/ini_document.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvex::IniDocument;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const IniDocument doc = IniDocument::parse(input);
    const std::string text = doc.text();
    if (IniDocument::parse(text).text() != text) {
        std::abort(); // a save followed by a load would change the file
    }

    // The input split at its first NUL: a value, then the document to write it into.
    const std::size_t split = input.find('\0');
    std::string value(input.substr(0, split));
    IniDocument target =
        IniDocument::parse(split == std::string_view::npos ? "" : input.substr(split + 1));
    target.writeString("Fuzz", "Value", value);
    std::replace_if(
        value.begin(), value.end(),
        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
    const IniDocument back = IniDocument::parse(target.text());
    if (back.readString("Fuzz", "Value",
                        "\x01"
                        "absent") != value) {
        // Another section of that name earlier in the file wins the lookup;
        // only then may the value read back differently.
        if (!IniDocument::parse(
                 input.substr(split == std::string_view::npos ? input.size() : split + 1))
                 .hasValue("Fuzz", "Value")) {
            std::abort();
        }
    }
    return 0;
}
