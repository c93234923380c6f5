/*
 * Decides whether a release record is an acceptable update and whether it is newer than a given
 * version; parsed manifests pass through the same check.
 */
#include "update/release.hpp"

#include "base/patterns.hpp"

namespace veltrano {

std::string updateFileName(std::string_view version) {
    return "veltrano-quick-connect-" + std::string(version) + "-windows-x64.exe";
}

bool validUpdate(const Release& r) {
    // The path is rebuilt from the version and compared whole, so a manifest cannot name another
    // folder or file.
    return versionPattern().matches(r.Version) &&
           r.Path == std::string(kReleaseFolder) + updateFileName(r.Version) &&
           sha256Pattern().matches(r.SHA256) && r.Size >= kMinReleaseSize &&
           r.Size <= kMaxReleaseSize;
}

bool newerUpdate(const Release& release, std::string_view current) {
    return validUpdate(release) && versionAfter(release.Version, current);
}

std::optional<Release> parseUpdateManifest(std::string_view text) {
    auto release = parseRelease(text);
    if (!release || !validUpdate(*release)) return std::nullopt;
    return release;
}

}  // namespace veltrano
