#pragma once
#include <string>
#include <string_view>

namespace veltrano {

// Drops white space in the Unicode sense (ASCII spaces and controls, no-break and ideographic
// spaces, line and paragraph separators) from both ends of UTF-8 text.
std::string_view trimSpace(std::string_view text);

// ASCII letters lower-cased; other bytes kept (path and name comparisons that ignore case).
std::string lowerAscii(std::string_view text);

// The text without its trailing "/" characters (base URLs compared against an origin).
std::string_view trimTrailingSlashes(std::string_view text);

// Appends the two-character escape that JSON and TOML strings share for `c` (quote, backslash,
// line feed, carriage return, tab, backspace, form feed); false when `c` has none.
bool appendShortEscape(char c, std::string& out);

// Appends the six-character escape \u00XX for a byte below 0x80.
void appendUnicodeEscape(unsigned char c, std::string& out);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isUtf8(std::string_view text);

// printf-style "%s"/"%d" replacement, left to right; spare markers stay as they are.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace veltrano
