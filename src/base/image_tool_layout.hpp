#pragma once
// Where the image tool lives below the Codex home, as the tool writes it and the assistant reads
// it: one header for both programs (the tool builds on its own, so this needs nothing else).
#include <string_view>

namespace veltrano::image_tool {

inline constexpr std::string_view kToolsFolder = "tools";
inline constexpr std::string_view kFolder = "veltrano-pictavo-tool";  // below kToolsFolder
inline constexpr std::string_view kProgram = "veltrano-pictavo-tool.exe";
inline constexpr std::string_view kVersionFile = "VERSION";
inline constexpr std::string_view kKeyFile = "api-key";                    // the key, owner-only
inline constexpr std::string_view kSkillFolder = "skills/veltrano-image";  // below the Codex home
inline constexpr std::string_view kSkillFile = "SKILL.md";

}  // namespace veltrano::image_tool
