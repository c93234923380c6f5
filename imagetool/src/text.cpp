/*
 * Checks and converts the text that enters the tool, namely keys, sizes and base64 pictures, and
 * reports bad input through the return value.
 */
#include "text.hpp"

#include <algorithm>
#include <cctype>

namespace pictavo {

// The result points into the caller's text, which must outlive it. The cast is needed because
// isspace is undefined for negative char values.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

bool keyLooksValid(std::string_view key) {
    if (key.size() < 3 + 8 || key.size() > 3 + 500 || key.substr(0, 3) != "sk-") return false;
    return std::all_of(key.begin() + 3, key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_' || c == '-';
    });
}

// The split is at the first x, so "2048x2048x1" fails on the x left in the second half.
bool sizeLooksValid(std::string_view size) {
    const auto x = size.find('x');
    if (x == std::string_view::npos) return false;
    const auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
    };
    return digits(size.substr(0, x)) && digits(size.substr(x + 1));
}

namespace {
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=' || c == '\n' || c == '\r') continue;
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        // "TWFu" gives 19, 22, 5 and 46: after the W 12 bits are held, 77 (M) goes out and 4 stay.
        // Bits shifted off the top were already written, and a rest of under eight bits at the end
        // is dropped.
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace pictavo
