/*
 * Converts between raw bytes and padded base64 text, both ways through a 24-bit group that holds
 * three bytes or four 6-bit values. Encoding cannot refuse its input, while decoding gives up at
 * the first group that breaks the form. Both directions share one alphabet, in which a character's
 * position is its value.
 */
#include "base/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace veltrano {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c) {
    const std::size_t at = kAlphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

// A group of n bytes yields n + 1 characters, and "=" fills the rest. The single byte "M" (0x4D)
// makes the group 0x4D0000, so the values are 19, 16, 0, 0 and the text is "TQ==".
std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < n ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        for (std::size_t j = 0; j < 4; ++j)
            out.push_back(j <= n ? kAlphabet[group >> (18 - 6 * j) & 63] : '=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding counts only in the last group. Anywhere else, or in a form like "ab=c", the "="
        // reaches valueOf, gets -1 and the text is refused.
        const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const int v = j < 4 - pad ? valueOf(text[i + j]) : 0;
            if (v < 0) return std::nullopt;
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        const std::array<char, 3> three = {static_cast<char>(group >> 16),
                                           static_cast<char>(group >> 8 & 255),
                                           static_cast<char>(group & 255)};
        out.append(three.data(), 3 - pad);
        // Canonical only: the bits the padding drops must be zero.
        if ((pad == 1 && (group & 255) != 0) || (pad == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
    }
    return out;
}

}  // namespace veltrano
