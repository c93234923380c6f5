#pragma once
// Switching the Codex desktop client to Simplified Chinese: the locale in config.toml, and the
// seeding scripts that turn on the client's cached language switch, run through Windows
// PowerShell. The program reads only the marker lines the scripts print.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "platform/context.hpp"
#include "platform/user_folders.hpp"
#include "tools/runner.hpp"

namespace veltrano {

// config.toml with desktop.localeOverride = "zh-CN", for a Codex connected to `apiBase` only.
[[nodiscard]] Result<std::string> localeConfig(std::string_view bytes, std::string_view apiBase);

// Some line of the output, trimmed, is exactly the marker.
bool hasLocaleMarker(std::string_view output, std::string_view marker);

inline constexpr std::chrono::milliseconds kLocaleCheckTimeout = std::chrono::seconds(20);
inline constexpr std::chrono::milliseconds kLocaleSeedTimeout = std::chrono::seconds(300);

// What a pass's run means for the user: success, or the message of the first failure found.
[[nodiscard]] Status localePassOutcome(const PowerShellRun& run, bool checkOnly);

// Stages the carried scripts and runs the check pass (checkOnly) or the seeding pass.
[[nodiscard]] Status installDesktopLocale(const Context& ctx, const FileTree& scripts,
                                          const std::filesystem::path& codexHome, bool checkOnly);

using LocaleSetup = std::function<Status(const Context& ctx, const std::filesystem::path& codexHome,
                                         bool checkOnly)>;
using CloseClients = std::function<Status()>;

// The setup step the program uses: installDesktopLocale with the carried `scripts`.
LocaleSetup desktopLocaleSetup(FileTree scripts);

// The whole operation: configuration check, check pass, configuration write, closing the
// clients, seeding pass. Nothing is undone after the configuration is written.
[[nodiscard]] Result<std::string> setChinese(const Context& ctx, const UserFolders& folders,
                                             std::string_view apiBase, const LocaleSetup& setup,
                                             const CloseClients& closeClients);

}  // namespace veltrano
