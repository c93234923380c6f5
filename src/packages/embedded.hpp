#pragma once
// Files compiled into the program, by their path below src/ ("packages/official-models.json").
#include <optional>
#include <string_view>

namespace veltrano {

std::optional<std::string_view> embeddedPackageFile(std::string_view path);
std::optional<std::string_view> embeddedFrontendFile(std::string_view path);
// The language scripts and their licence ("locale/Enable-CodexI18nCache.ps1").
std::optional<std::string_view> embeddedLocaleFile(std::string_view path);
// The Linux program a Windows build carries for WSL ("linux/veltrano-quick-connect.gz" and its
// ".sha256"); none in other builds.
std::optional<std::string_view> embeddedLinuxProgramFile(std::string_view path);

}  // namespace veltrano
