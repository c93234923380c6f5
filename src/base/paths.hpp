#pragma once
// Paths and UTF-8 text. A narrow std::string given to std::filesystem is read in the ANSI code page
// on Windows, which turns a Chinese user folder into question marks; every path made from our
// UTF-8 text, and every path put into a message or a file, goes through these two instead.
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrano {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return {std::u8string(text.begin(), text.end())};
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace veltrano
