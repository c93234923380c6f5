/*
 * Small text helpers that work on bytes and use no locale, so their answers are the same on every
 * machine. The trimming functions return views into the caller's text, which must outlive them,
 * while the escape functions append to a string the caller owns. Multi-byte characters are matched
 * or checked as whole sequences.
 */
#include "base/text.hpp"

#include <array>

namespace veltrano {
namespace {

// UTF-8 forms of the white-space code points beyond ASCII.
constexpr std::array<std::string_view, 20> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", " "};

bool asciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Gives the byte length of one white-space character at the front, or 0 when there is none, which
// ends the loop in trimSpace.
std::size_t leadingSpace(std::string_view t) {
    if (!t.empty() && asciiSpace(t.front())) return 1;
    for (auto w : kWideSpaces)
        if (t.starts_with(w)) return w.size();
    return 0;
}

std::size_t trailingSpace(std::string_view t) {
    if (!t.empty() && asciiSpace(t.back())) return 1;
    for (auto w : kWideSpaces)
        if (t.ends_with(w)) return w.size();
    return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t n = leadingSpace(text)) text.remove_prefix(n);
    while (std::size_t n = trailingSpace(text)) text.remove_suffix(n);
    return text;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimTrailingSlashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

bool appendShortEscape(char c, std::string& out) {
    // The two strings run in parallel: a line feed is at index 2 of kFrom, and index 2 of kTo is
    // "n".
    static constexpr std::string_view kFrom = "\"\\\n\r\t\b\f", kTo = "\"\\nrtbf";
    const auto at = kFrom.find(c);
    if (at == std::string_view::npos) return false;
    out += '\\';
    out += kTo[at];
    return true;
}

void appendUnicodeEscape(unsigned char c, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// Inserted values are not scanned again, so a "%s" inside one stays as text. "%s/%d/%s" with "a"
// and "7" gives "a/7/%s"; values left over are ignored.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string out;
    auto next = values.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() &&
            (pattern[i + 1] == 's' || pattern[i + 1] == 'd') && next != values.end()) {
            out += *next++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        // A stray continuation byte or an impossible lead byte has n == 0; the second test keeps
        // the loop below from reading past a cut-off sequence.
        if (n == 0 || i + n > text.size()) return false;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The smallest code point that needs n bytes, indexed by n. The bytes C0 80 decode to 0,
        // below 0x80, so that overlong form is refused.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace veltrano
