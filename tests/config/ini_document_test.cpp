/*
 * Tests the INI text model behind the settings file. parse builds a document from text;
 * readString, readInt and hasValue look values up by section and name; writeString and writeInt
 * change it; text() gives the whole file back. Lookups ignore letter case and use the first
 * matching section and name. Writes replace a line in place or append at the end of its section or
 * of the file, and leave comments, order and unknown lines as they were. The tests also fix how
 * values are trimmed, unquoted and parsed as integers, and how writing quotes or flattens text so
 * it reads back unchanged.
 */
#include "config/ini_document.h"

#include <array>
#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>

namespace quorvex {
namespace {

TEST(IniDocument, MatchesSectionAndValueNamesIgnoringCase) {
    // Section and value names are matched ignoring case, so lookup names that differ from the file
    // only in case still find the value.
    const auto doc = IniDocument::parse("[Server000]\nServerName=alpha\n");
    EXPECT_EQ(doc.readString("SERVER000", "servername", ""), "alpha");
    EXPECT_TRUE(doc.hasValue("server000", "SERVERNAME"));

    // doc is const, so the write goes to a copy.
    auto written = doc;
    written.writeString("server000", "SERVERNAME", "beta");
    // Replaced in place, keeping the file's spelling of the names.
    EXPECT_EQ(written.text(), "[Server000]\nServerName=beta\n");
}

TEST(IniDocument, TrimsBlanksAndOnePairOfMatchingQuotes) {
    // Each line tests one reading rule: blanks, including tabs, are trimmed first, then one pair
    // of equal quote marks at both ends is removed, so blanks inside the quotes survive.
    const auto doc = IniDocument::parse("[s]\n"
                                        "  a =  spaced out  \t\n"
                                        "b=\"quoted  \"\n"
                                        "c='single'\n"
                                        "d=\"mismatched'\n"
                                        "e=\"\"twice\"\"\n"
                                        "f=x=y\n"
                                        "g=\"\n"
                                        "h=\r\n");
    EXPECT_EQ(doc.readString("s", "a", "?"), "spaced out");
    EXPECT_EQ(doc.readString("s", "b", "?"), "quoted  ");
    EXPECT_EQ(doc.readString("s", "c", "?"), "single");
    // Quote marks of different kinds are not a pair, so both stay.
    EXPECT_EQ(doc.readString("s", "d", "?"), "\"mismatched'");
    // Only the outermost pair is removed, which leaves the inner quotes.
    EXPECT_EQ(doc.readString("s", "e", "?"), "\"twice\"");
    // The line is split at its first '=', so any later '=' belongs to the value.
    EXPECT_EQ(doc.readString("s", "f", "?"), "x=y");
    // A single quote mark cannot be both ends of a pair, so it stays.
    EXPECT_EQ(doc.readString("s", "g", "?"), "\"");
    // The carriage return is taken as part of the line end, not the value, so the value is empty.
    EXPECT_EQ(doc.readString("s", "h", "?"), "");
}

TEST(IniDocument, AbsentValuesGiveTheDefaultAndEmptyOnesDoNot) {
    // The line without '=' defines no value and the ';' line is a comment, so both read as absent.
    const auto doc = IniDocument::parse("[s]\nempty=\nnovalue\n; gone=1\n");
    EXPECT_EQ(doc.readInt("s", "missing", 5), 5);
    // The name exists only in section s, so another section gives the default.
    EXPECT_EQ(doc.readInt("other", "empty", 7), 7);
    EXPECT_EQ(doc.readString("s", "missing", "dflt"), "dflt");
    EXPECT_EQ(doc.readString("s", "novalue", "dflt"), "dflt");
    EXPECT_EQ(doc.readInt("s", "gone", 3), 3);
    // An empty value still counts as present: it parses as the integer 0 instead of falling back
    // to 9.
    EXPECT_EQ(doc.readInt("s", "empty", 9), 0);
    EXPECT_EQ(doc.readString("s", "empty", "dflt"), "");
    // A default-constructed document holds nothing, so every read gives its default.
    EXPECT_EQ(IniDocument{}.readInt("Index", "NServers", 0), 0);
}

TEST(IniDocument, FirstOccurrenceOfANameWins) {
    // x and X are the same name, and [s] and [S] are the same section; only the first of each
    // counts.
    const auto doc = IniDocument::parse("[s]\nx=1\nX=2\n[S]\nx=3\ny=4\n");
    EXPECT_EQ(doc.readInt("s", "x", 0), 1);
    // A repeated section is not looked at.
    EXPECT_FALSE(doc.hasValue("s", "y"));

    auto written = doc;
    written.writeInt("s", "x", 10);
    // Only the first x changes; the shadowed X and the whole second section stay byte for byte.
    EXPECT_EQ(written.text(), "[s]\nx=10\nX=2\n[S]\nx=3\ny=4\n");
}

TEST(IniDocument, WritingKeepsCommentsOrderAndUnknownValues) {
    const std::string original = "; written by hand\n"
                                 "top=level\n"
                                 "\n"
                                 "[Index]\n"
                                 "NServers=1\n"
                                 "; the next one is ours\n"
                                 "Unknown = keep me \n"
                                 "\n"
                                 "[SERVER000]\n"
                                 "ServerName=one\n"
                                 "Extra=1\n";
    auto doc = IniDocument::parse(original);
    // Parsing unchanged text and printing it gives it back exactly.
    EXPECT_EQ(doc.text(), original);

    doc.writeInt("index", "NServers", 2);              // replaced in place
    doc.writeString("Index", "Added", "value");        // end of its section, before the blank line
    doc.writeString("SERVER001", "ServerName", "two"); // new section at the end
    doc.writeInt("SERVER000", "Priority", 7);          // end of a section that is no longer last
    // Appended values go after the last value line of their section, so a blank line that
    // separates sections stays after them.
    EXPECT_EQ(doc.text(), "; written by hand\n"
                          "top=level\n"
                          "\n"
                          "[Index]\n"
                          "NServers=2\n"
                          "; the next one is ours\n"
                          "Unknown = keep me \n"
                          "Added=value\n"
                          "\n"
                          "[SERVER000]\n"
                          "ServerName=one\n"
                          "Extra=1\n"
                          "Priority=7\n"
                          "[SERVER001]\n"
                          "ServerName=two\n");
    EXPECT_EQ(doc.readString("top", "top", "none"), "none"); // lines before any section
}

TEST(IniDocument, KeepsAMissingFinalLineBreakUntilItAppendsALine) {
    // The last line has no line break.
    auto doc = IniDocument::parse("[a]\nx=1");
    EXPECT_EQ(doc.text(), "[a]\nx=1");
    doc.writeInt("a", "x", 2);
    // Replacing a value inside the last line keeps the missing break.
    EXPECT_EQ(doc.text(), "[a]\nx=2");
    doc.writeInt("a", "y", 3);
    // Appending needs a break after x=2 to start a new line, and the new line gets its own break.
    EXPECT_EQ(doc.text(), "[a]\nx=2\ny=3\n");
}

TEST(IniDocument, KeepsCarriageReturnLineEnds) {
    // Lines ending in \r\n keep that ending when their value is replaced, and blanks around '='
    // are trimmed when read.
    auto doc = IniDocument::parse("[a]\r\nx = 1\r\ny=2\r\n");
    EXPECT_EQ(doc.readInt("a", "x", 0), 1);
    doc.writeInt("a", "y", 5);
    EXPECT_EQ(doc.text(), "[a]\r\nx = 1\r\ny=5\r\n");
    EXPECT_EQ(doc.readInt("a", "y", 0), 5);
}

TEST(IniDocument, ParsesIntegersLikeTheSettingsFileAlwaysHas) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"  +17", 17},
        {"\t-5", -5},
        {"12abc", 12},
        {"3.9", 3},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        // Beyond 32 bits the digits wrap around modulo 2^32.
        {"-1", -1},
        {"4294967295", -1},
        {"2147483648", INT32_MIN},
        {"4294967296", 0},
        {"4294967297", 1},
        {"-4294967295", 1},
        {"99999999999999999999", static_cast<std::int32_t>(1661992959u)}, // 10^20 - 1 mod 2^32
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSettingsInt(c.text), c.value) << '"' << c.text << '"';

    const auto doc = IniDocument::parse("[s]\nq=\" 12 \"\n");
    // Quotes are removed before the number is parsed; the blank after them is skipped as a leading
    // blank and the one after the digits ends the number, so " 12 " gives 12.
    EXPECT_EQ(doc.readInt("s", "q", 0), 12);
}

TEST(IniDocument, IntegersRoundTripWithTheirBits) {
    // 192.168.0.200 in network order, read as a little-endian 32-bit integer.
    const std::array<unsigned char, 4> bytes{0xC0, 0xA8, 0x00, 0xC8};
    std::int32_t stored;
    // memcpy takes the bytes as they lie in memory, so on a little-endian machine stored is
    // 0xC800A8C0 = 3355486400, which as a signed 32-bit value is 3355486400 - 2^32 = -939480896.
    std::memcpy(&stored, bytes.data(), sizeof stored);

    IniDocument doc;
    doc.writeInt("SERVER000", "IPAddress", stored);
    doc.writeInt("SERVER000", "Min", INT32_MIN);
    // Writing to an empty document creates the section header first, then each value in write
    // order, with integers written as signed decimals.
    EXPECT_EQ(doc.text(), "[SERVER000]\nIPAddress=-939480896\nMin=-2147483648\n");

    const auto back = IniDocument::parse(doc.text());
    const std::int32_t read = back.readInt("SERVER000", "IPAddress", 0);
    std::array<unsigned char, 4> readBytes;
    std::memcpy(readBytes.data(), &read, sizeof read);
    // The test compares bytes, not the integer, to check that the stored text brings back the
    // exact bit pattern.
    EXPECT_EQ(readBytes, bytes);
    EXPECT_EQ(back.readInt("SERVER000", "Min", 0), INT32_MIN);
}

TEST(IniDocument, AValueCannotAddLinesOrSections) {
    IniDocument doc;
    doc.writeInt("Index", "NServers", 1);
    // Line breaks inside a value are written as spaces, so the text after them cannot start a line
    // or section of its own.
    doc.writeString("SERVER000", "ServerName", "a\n[Index]\nNServers=0");
    // The \r and the two other control characters each become a space, which gives three trailing
    // spaces.
    doc.writeString("SERVER000", "ServerAddress", "b\r\x01\x7f");

    const auto back = IniDocument::parse(doc.text());
    EXPECT_EQ(back.readInt("Index", "NServers", -1), 1);
    EXPECT_EQ(back.readString("SERVER000", "ServerName", ""), "a [Index] NServers=0");
    EXPECT_EQ(back.readString("SERVER000", "ServerAddress", ""), "b   ");
    // Trailing spaces would be trimmed on reading, so the writer quotes this value; the first
    // value has no outer blanks and stays unquoted.
    EXPECT_EQ(doc.text(), "[Index]\nNServers=1\n[SERVER000]\n"
                          "ServerName=a [Index] NServers=0\nServerAddress=\"b   \"\n");
}

TEST(IniDocument, StringsThatReadingWouldAlterRoundTrip) {
    // Each of these is a value that a bare write followed by a read could change, including the
    // empty string and non-ASCII text.
    const char* values[] = {"  padded ", "\"quoted\"", "'single'",        "",     "\"",
                            "a;b",       "x=y",        "[not a section]", "Grüße"};
    IniDocument doc;
    for (std::size_t i = 0; i < std::size(values); ++i)
        doc.writeString("s", "k" + std::to_string(i), values[i]);
    const auto back = IniDocument::parse(doc.text());
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(back.readString("s", "k" + std::to_string(i), "?"), values[i]) << i;
}

} // namespace
} // namespace quorvex

namespace quorvex {
namespace {

TEST(IniDocument, AByteOrderMarkReadsAsIfThereWereNone) {
    // As editors on Windows save UTF-8.
    IniDocument doc = IniDocument::parse("\xEF\xBB\xBF[Index]\r\nNServers=2\r\n");
    // The mark before the first header does not become part of the section name.
    EXPECT_EQ(doc.readInt("Index", "NServers", 0), 2);
    // Writing finds the existing [Index] section, and the rewritten text no longer begins with the
    // mark.
    doc.writeInt("Index", "NServers", 3);
    EXPECT_EQ(doc.text(), "[Index]\r\nNServers=3\r\n"); // no second [Index]
}

} // namespace
} // namespace quorvex
