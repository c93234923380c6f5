/*
 * Works out a tool's status in two stages. localToolStatus reads the marker files in the Codex
 * home and sets them against the built-in bundle; withOnlineStatus then adds a release to a copy
 * of that result and picks the message. The file helpers turn every failure into an empty answer,
 * so a missing, oversized or malformed marker never becomes an error. Only an unsupported kind
 * does. Nothing is written and no state is kept.
 */
#include "tools/status.hpp"

#include <nlohmann/json.hpp>

#include "base/image_tool_layout.hpp"
#include "base/patterns.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace veltrano {

nlohmann::json toJson(const ToolStatus& status) {
    return nlohmann::json{{"installed", status.Installed},
                          {"installedVersion", status.InstalledVersion},
                          {"bundledVersion", status.BundledVersion},
                          {"modelCount", status.ModelCount},
                          {"canUseBundled", status.CanUseBundled},
                          {"onlineVersion", status.OnlineVersion},
                          {"onlineAvailable", status.OnlineAvailable},
                          {"message", status.Message}};
}

std::string ToolStatus::baseline() const {
    // With 1.3.0 installed and 1.2.0 built in this is 1.3.0; with equal versions either gives the
    // same text.
    return versionAfter(InstalledVersion, BundledVersion) ? InstalledVersion : BundledVersion;
}

std::filesystem::path imageToolFolder(const std::filesystem::path& codexHome) {
    return codexHome / image_tool::kToolsFolder / image_tool::kFolder;
}

std::optional<std::string> readLocalToolFile(const std::filesystem::path& path, std::size_t limit) {
    auto entry = examineEntry(path);
    // The size is tested before reading, to spare loading a large file, and again after, as the
    // file may have changed in between. Exactly `limit` bytes is still accepted.
    if (!entry || !entry->exists || !entry->regular || entry->size > limit) return std::nullopt;
    auto bytes = readRegularFile(path, limit);
    if (!bytes || bytes->size() > limit) return std::nullopt;
    return *bytes;
}

// "V1.4.0\n" gives "1.4.0". A file above 96 bytes, or any text left over beside the version, gives
// an empty string.
std::string readToolVersion(const std::filesystem::path& path) {
    auto bytes = readLocalToolFile(path, 96);
    if (!bytes) return {};
    std::string_view text = trimSpace(*bytes);
    if (text.starts_with('v')) text.remove_prefix(1);
    if (text.starts_with('V')) text.remove_prefix(1);
    return versionPattern().matches(text) ? std::string(text) : std::string();
}

bool regularNonempty(const std::filesystem::path& path) {
    auto entry = examineEntry(path);
    return entry && entry->exists && entry->regular && entry->size > 0;
}

namespace {

// Both files must be there: a non-empty list of strings in the managed file, and a models file
// with content. The parse does not throw; broken JSON yields a discarded value, which is not an
// array and so counts as not installed.
bool modelsInstalled(const std::filesystem::path& codexHome) {
    auto managed = readLocalToolFile(codexHome / "veltrano-models.managed.json", 65536);
    if (!managed) return false;
    const auto ids = nlohmann::json::parse(*managed, nullptr, false);
    if (!ids.is_array() || ids.empty()) return false;
    for (const auto& id : ids)
        if (!id.is_string()) return false;
    return regularNonempty(codexHome / "veltrano-models.json");
}

}  // namespace

Result<ToolStatus> localToolStatus(const std::filesystem::path& codexHome, std::string_view kind,
                                   const toolBundle& bundle) {
    ToolStatus s;
    if (kind == kImageTool) {
        const auto folder = imageToolFolder(codexHome);
        s.Installed = regularNonempty(folder / "veltrano-pictavo-tool.exe");
        if (s.Installed) {
            s.InstalledVersion = readToolVersion(folder / image_tool::kVersionFile);
            // RELEASE is asked only when the version file gives no usable version. If neither
            // does, the tool stays installed with an empty version.
            if (s.InstalledVersion.empty())
                s.InstalledVersion = readToolVersion(folder / "RELEASE");
        }
        s.BundledVersion = bundle.Image.Version;
    } else if (kind == kModelsTool) {
        s.Installed = modelsInstalled(codexHome);
        if (s.Installed)
            s.InstalledVersion = readToolVersion(codexHome / "veltrano-models.release");
        s.BundledVersion = bundle.Models.Version;
        s.ModelCount = bundle.ModelCount;
    } else {
        return fail("请选择受支持的工具");
    }
    // Equal versions are allowed, so the same version can be installed again; 1.4.0 installed over
    // a built-in 1.3.0 is not.
    s.CanUseBundled = !versionAfter(s.InstalledVersion, s.BundledVersion);
    return s;
}

ToolStatus withOnlineStatus(std::string_view kind, const Release& release, ToolStatus status) {
    if (!validToolRelease(release, kind)) return status;
    status.OnlineVersion = release.Version;
    // The branches go from the strongest news down, and the empty version is dealt with before
    // versions are compared. With 1.2.0 installed and 1.3.0 both built in and online, the baseline
    // is 1.3.0, so the online release is not offered and the message points to the built-in
    // package.
    if (versionAfter(release.Version, status.baseline())) {
        status.OnlineAvailable = true;
        status.Message = "发现新版 V" + release.Version + "。";
    } else if (!status.Installed) {
        status.Message = "可以直接使用内置安装包。";
    } else if (status.InstalledVersion.empty()) {
        status.Message = "本机旧安装未记录版本，可使用内置包重新导入。";
    } else if (versionAfter(status.BundledVersion, status.InstalledVersion)) {
        status.Message = "内置包有更新，点下方按钮即可导入。";
    } else {
        status.Message = "当前没有可用的新版本。";
    }
    return status;
}

}  // namespace veltrano
