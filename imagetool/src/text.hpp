#pragma once
// Small text helpers of the image tool.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/paths.hpp"

namespace pictavo {

std::string_view trim(std::string_view text);

// "sk-" and 8 to 500 letters, digits, dots, underscores or hyphens.
bool keyLooksValid(std::string_view key);

// "WxH" with each side 1 to 5 digits.
bool sizeLooksValid(std::string_view size);

// Standard base64 (padding optional, line breaks ignored); empty on a character outside it.
std::optional<std::string> base64Decode(std::string_view text);

// Paths to and from UTF-8, whatever the system's narrow code page: the assistant's own helpers.
using veltrano::pathFromUtf8;
inline std::string utf8(const std::filesystem::path& path) {
    return veltrano::utf8Of(path);
}

}  // namespace pictavo
