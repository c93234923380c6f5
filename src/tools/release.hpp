#pragma once
// The Codex tools' release records: one version of one tool package (the built-in ones and the
// documentation site's alike), and the manifest of the packages the program carries.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_tree.hpp"

namespace veltrano {

// The two tools, by the names the page, the release map and the rules use.
inline constexpr std::string_view kImageTool = "image";
inline constexpr std::string_view kModelsTool = "models";

struct toolRelease {
    std::string Version;
    std::string Path;  // below the tool's download folder on the documentation site
    std::string SHA256;
    std::int64_t Size = 0;

    // The form the rules ask of a release of `kind`; never true for another kind.
    bool valid(std::string_view kind) const;
    // Exactly the described package: its size and lower-case SHA-256.
    bool matches(std::string_view bytes) const;
};

inline constexpr std::int64_t kMinToolSize = 1024;
inline constexpr std::int64_t kMaxImageToolSize = std::int64_t{16} * 1024 * 1024;
inline constexpr std::int64_t kMaxCatalogSize = std::int64_t{4} * 1024 * 1024;

// A JSON object's "version", "path", "sha256" and "size" (absent members stay empty or 0); empty
// when it is not an object or a member has another type.
std::optional<toolRelease> parseToolRelease(std::string_view text);

// At least two bytes, beginning "MZ".
bool looksLikeEXE(std::string_view bytes);

struct toolBundle {
    toolRelease Image;
    toolRelease Models;  // the catalog release the built-in script carries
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

}  // namespace veltrano
