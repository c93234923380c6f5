/*
 * Decides which tool release records are acceptable, converts them to and from manifest text, and
 * hands out the carried packages. Records read from a manifest must pass validToolRelease, which
 * ties version, size and path together. readToolBundle checks only the manifest and keeps the file
 * tree; the package bytes are compared with the recorded digests later, each time imageBytes or
 * modelScript is called.
 */
#include "tools/release.hpp"

#include <nlohmann/json.hpp>

#include "base/patterns.hpp"
#include "base/text.hpp"
#include "platform/sha256.hpp"

namespace veltrano {
namespace {

// Splits at every "/", keeping empty parts, so a leading, trailing or doubled slash shows.
std::vector<std::string_view> pathParts(std::string_view path) {
    // "a//b" gives "a", "" and "b", and an empty path gives one empty part, so the count of parts
    // alone exposes a stray slash.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(
            path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

std::string imageReleaseName(std::string_view version) {
    return "veltrano-pictavo-tool-v" + std::string(version) + "-windows-amd64.exe";
}

// The version has to agree in three places: for 1.2.3 the folder's first captured group must be
// "v1.2.3" and the file name must contain the same version as the record.
bool validImagePath(const Release& r) {
    const auto parts = pathParts(r.Path);
    if (parts.size() != 3 || parts[0] != "releases") return false;
    const auto folder = imageReleaseFolderPattern().match(parts[1]);
    return !folder.empty() && folder[1].str() == "v" + r.Version &&
           parts[2] == imageReleaseName(r.Version);
}

}  // namespace

bool validToolRelease(const Release& r, std::string_view kind) {
    // These tests hold for both kinds, and the size bounds are inclusive: 1024 bytes pass, 1023 do
    // not. The upper bound and the path depend on the kind.
    if (!versionPattern().matches(r.Version) || !sha256Pattern().matches(r.SHA256) ||
        r.Size < kMinToolSize)
        return false;
    if (kind == kImageTool) return r.Size <= kMaxImageToolSize && validImagePath(r);
    if (kind == kModelsTool)
        return r.Size <= kMaxCatalogSize && r.Path == "releases/v" + r.Version + "/catalog.json";
    return false;
}

bool releaseMatches(const Release& r, std::string_view bytes) {
    // Size is compared first, so bytes of the wrong length are refused without being hashed.
    return static_cast<std::int64_t>(bytes.size()) == r.Size && sha256Hex(bytes) == r.SHA256;
}

std::string imageReleasePath(std::string_view version) {
    return "releases/v" + std::string(version) + "/" + imageReleaseName(version);
}

std::optional<Release> parseImageManifest(std::string_view text) {
    // Parsing without exceptions turns bad JSON into a discarded value, which is not an object.
    // Both iterators then equal doc.end() and the test below refuses the text.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    auto version = doc.is_object() ? doc.find("version") : doc.end();
    auto files = doc.is_object() ? doc.find("files") : doc.end();
    if (version == doc.end() || !version->is_string() || files == doc.end() || !files->is_object())
        return std::nullopt;
    auto member = files->find("windows/amd64");
    if (member == files->end()) return std::nullopt;
    // The file's entry goes back to text because parseRelease reads text. The version comes from
    // the outer object and must be set before validToolRelease, which compares the path with it.
    auto release = parseRelease(member->dump());
    if (!release) return std::nullopt;
    release->Version = version->get<std::string>();
    if (!validToolRelease(*release, kImageTool)) return std::nullopt;
    return release;
}

std::string imageManifest(const Release& release) {
    nlohmann::ordered_json file = nlohmann::ordered_json::parse(releaseJson(release));
    // The version is written once, in the outer object, where parseImageManifest looks for it.
    file.erase("version");
    nlohmann::ordered_json doc;
    doc["version"] = release.Version;
    doc["files"]["windows/amd64"] = std::move(file);
    return doc.dump() + "\n";
}

std::string bundleManifest(const toolBundle& bundle) {
    nlohmann::ordered_json doc;
    doc["image"] = nlohmann::ordered_json::parse(releaseJson(bundle.Image));
    doc["models"] = nlohmann::ordered_json::parse(releaseJson(bundle.Models));
    doc["model_count"] = bundle.ModelCount;
    doc["models_script_sha256"] = bundle.ModelsScriptSHA;
    return doc.dump() + "\n";
}

bool looksLikeEXE(std::string_view bytes) {
    return bytes.size() >= 2 && bytes.starts_with("MZ");
}

Result<toolBundle> readToolBundle(const FileTree& files) {
    if (!files) return fail("此版本没有内置安装包");
    const Error invalid("内置安装包清单无效，请重新下载助手");
    const auto manifest = files("packages/release.json");
    if (!manifest) return std::unexpected(invalid);
    const auto doc = nlohmann::json::parse(*manifest, nullptr, false);
    if (!doc.is_object()) return std::unexpected(invalid);
    toolBundle bundle;
    auto release = [&](const char* key) -> std::optional<Release> {
        auto it = doc.find(key);
        // A missing entry is not refused here: it becomes a value-initialized Release and is left
        // to validToolRelease below. Only an entry that parseRelease cannot read gives nullopt.
        if (it == doc.end()) return Release{};
        return parseRelease(it->dump());
    };
    auto image = release("image");
    auto models = release("models");
    auto count = doc.find("model_count");
    auto digest = doc.find("models_script_sha256");
    if (!image || !models || count == doc.end() || !count->is_number_integer() ||
        digest == doc.end() || !digest->is_string())
        return std::unexpected(invalid);
    bundle.Image = *image;
    bundle.Models = *models;
    // The range is tested in 64 bits before narrowing to int. Zero, negative and too large counts
    // all become 0, which the final test refuses.
    bundle.ModelCount = count->get<std::int64_t>() > 0 && count->get<std::int64_t>() < INT32_MAX
                            ? count->get<int>()
                            : 0;
    bundle.ModelsScriptSHA = digest->get<std::string>();
    if (!validToolRelease(bundle.Image, kImageTool) ||
        !validToolRelease(bundle.Models, kModelsTool) ||
        !sha256Pattern().matches(bundle.ModelsScriptSHA) || bundle.ModelCount <= 0)
        return std::unexpected(invalid);
    // Set only once the manifest has passed; imageBytes and modelScript read the packages through
    // it.
    bundle.files = files;
    return bundle;
}

Result<std::string_view> toolBundle::imageBytes() const {
    // A bundle without a file tree ends in the same error as a missing or altered file. The view
    // returned owns no bytes.
    const auto bytes = files ? files("packages/image-tool.exe") : std::nullopt;
    if (!bytes || !looksLikeEXE(*bytes) || !releaseMatches(Image, *bytes))
        return fail("内置生图程序校验失败，请重新下载助手");
    return *bytes;
}

Result<std::string_view> toolBundle::modelScript() const {
    const auto bytes = files ? files("packages/models.ps1") : std::nullopt;
    // The manifest records no size for the script, so its digest alone decides.
    if (!bytes || sha256Hex(*bytes) != ModelsScriptSHA)
        return fail("内置模型安装器校验失败，请重新下载助手");
    return *bytes;
}

}  // namespace veltrano
