#pragma once
// The Codex tools' release records: one version of one tool package (the built-in ones and the
// documentation site's alike), and the manifest of the packages the program carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "base/release.hpp"

namespace veltrano {

// The two tools, by the names the page, the release map and the rules use.
inline constexpr std::string_view kImageTool = "image";
inline constexpr std::string_view kModelsTool = "models";

// The form the rules ask of a release of `kind` (its path below the tool's download folder on the
// documentation site); never true for another kind.
bool validToolRelease(const Release& r, std::string_view kind);
// Exactly the described package: its size and lower-case SHA-256.
bool releaseMatches(const Release& r, std::string_view bytes);

inline constexpr std::int64_t kMinToolSize = 1024;
inline constexpr std::int64_t kMaxImageToolSize = std::int64_t{16} * 1024 * 1024;
inline constexpr std::int64_t kMaxCatalogSize = std::int64_t{4} * 1024 * 1024;

// The image tool's release of `version` as its site folder holds it:
// "releases/v<version>/veltrano-pictavo-tool-v<version>-windows-amd64.exe".
std::string imageReleasePath(std::string_view version);

// The image tool's site manifest, which names the version once and the file per platform: the
// Windows file's release, valid by the rules; empty otherwise.
std::optional<Release> parseImageManifest(std::string_view text);
// The manifest parseImageManifest reads back as `release`.
std::string imageManifest(const Release& release);

// At least two bytes, beginning "MZ".
bool looksLikeEXE(std::string_view bytes);

struct toolBundle {
    Release Image;
    Release Models;  // the catalog release the built-in script carries
    int ModelCount = 0;
    std::string ModelsScriptSHA;
    FileTree files;

    // The carried image tool, checked against the manifest.
    [[nodiscard]] Result<std::string_view> imageBytes() const;
    // The carried model import script, checked against the manifest.
    [[nodiscard]] Result<std::string_view> modelScript() const;
};

// "packages/release.json" of the program's tree, checked by the rules.
[[nodiscard]] Result<toolBundle> readToolBundle(const FileTree& files);
// The manifest readToolBundle reads back as `bundle` (whose files it does not hold).
std::string bundleManifest(const toolBundle& bundle);

}  // namespace veltrano
