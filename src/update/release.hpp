#pragma once
// The update manifest: which build of the assistant the documentation site offers, where, and how
// to verify it. The release script writes it and the self-update reads it by the same rules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/release.hpp"

namespace veltrano {

inline constexpr std::string_view kReleaseFolder = "/download/quick-connect/";
inline constexpr std::int64_t kMinReleaseSize = 1024;
inline constexpr std::int64_t kMaxReleaseSize = std::int64_t{24} * 1024 * 1024;

// "veltrano-quick-connect-<version>-windows-x64.exe"
std::string updateFileName(std::string_view version);
// The version has three groups of 1 to 4 digits, the path is exactly the download folder and the
// file name, the digest 64 lower-case hex digits, the size from 1,024 bytes to 24 MiB.
bool validUpdate(const Release& r);
// Valid, and its version comes after `current`.
bool newerUpdate(const Release& release, std::string_view current);

// The manifest's record when `text` is one and it is valid; empty otherwise.
std::optional<Release> parseUpdateManifest(std::string_view text);

}  // namespace veltrano
