#include "update/release.hpp"

#include <nlohmann/json.hpp>

#include "base/patterns.hpp"

namespace veltrano {

std::string Release::filename() const {
    return "veltrano-quick-connect-" + Version + "-windows-x64.exe";
}

bool Release::valid() const {
    return versionPattern().matches(Version) && Path == std::string(kReleaseFolder) + filename() &&
           sha256Pattern().matches(SHA256) && Size >= kMinReleaseSize && Size <= kMaxReleaseSize;
}

bool Release::newer(std::string_view current) const {
    return valid() && versionAfter(Version, current);
}

std::optional<Release> parseRelease(std::string_view text) {
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    auto textOf = [&](const char* key) -> const std::string* {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const auto* version = textOf("version");
    const auto* path = textOf("path");
    const auto* sha256 = textOf("sha256");
    auto size = doc.find("size");
    if (version == nullptr || path == nullptr || sha256 == nullptr || size == doc.end() ||
        !size->is_number_integer())
        return std::nullopt;
    Release release{*version, *path, *sha256, size->get<std::int64_t>()};
    if (size->is_number_unsigned() && size->get<std::uint64_t>() > kMaxReleaseSize)
        return std::nullopt;
    if (!release.valid()) return std::nullopt;
    return release;
}

}  // namespace veltrano
