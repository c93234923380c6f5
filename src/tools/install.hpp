#pragma once
// Installing the Codex tools' packages: the domestic models through the carried import script in
// Windows PowerShell, and the image defaults the assistant keeps in the Codex AGENTS.md.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "gateway/key_checks.hpp"
#include "platform/context.hpp"
#include "platform/publisher.hpp"
#include "tools/runner.hpp"

namespace veltrano {

// The image group and the model it must offer.
inline constexpr std::string_view kImageGroup = "专门画图分组";
inline constexpr std::string_view kImageModel = "gpt-image-2.6-sunburst";

inline constexpr std::chrono::milliseconds kModelImportTimeout = std::chrono::seconds(120);

// The key to give the image tool: the typed one, or, when it is blank and the tool is installed,
// the one the tool saved. It must have the key's form, pass the gateway's check and offer the
// image model of the image group.
[[nodiscard]] Result<std::string> verifyImageInstallKey(const Context& ctx,
                                                        const keyGateway& gateway,
                                                        const std::filesystem::path& codexHome,
                                                        const std::string& keyText, bool installed);

// Runs the image tool's own install from a staging folder, the key on its standard input. With a
// `signer` check (an online release) the staged program runs only once it passes.
[[nodiscard]] Status installImagePackage(const Context& ctx, const std::string& codexHome,
                                         std::string_view bytes, const std::string& key,
                                         const PublisherCheck& signer = {},
                                         std::chrono::milliseconds timeout = kToolTimeout);

// Runs the import script (and, for an online release, its catalog file) from a staging folder on
// the Codex home in CODEX_HOME, leaving the clients open. Its failures become the user's texts:
// blocked by policy, timed out, failed at a step the script names, or failed otherwise.
[[nodiscard]] Status installModelPackage(const Context& ctx, const std::string& codexHome,
                                         std::string_view script, std::string_view catalog,
                                         std::chrono::milliseconds timeout = kModelImportTimeout);

// AGENTS.md with the assistant's image defaults block added at the end or replaced in place.
// Markers out of order, alone or twice are refused, leaving the file as it is.
[[nodiscard]] Result<std::string> imageDefaultsConfig(std::string_view agents);

}  // namespace veltrano
