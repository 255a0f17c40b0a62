#pragma once
// Text from settings files and command lines made harmless for a terminal or
// a log file: a server name must not be able to move the cursor, retitle the
// window or hide lines (ESC sequences and the other C0 and C1 control codes).

#include <string>
#include <string_view>

namespace quorvex {

// Every C0 control code but the tab, DEL, and every C1 control code (U+0080
// to U+009F, also as a stray byte outside UTF-8) becomes '?'.
std::string printableText(std::string_view text);

// Whether text holds a code that printableText would replace, or a tab; names
// and addresses with one are refused where they are typed in.
bool hasControlCharacters(std::string_view text);

} // namespace quorvex
