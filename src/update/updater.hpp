#pragma once
// Self-update: the documentation site's update manifest, and the verified download of the build
// it names. The assistant never runs or replaces itself; the user opens the saved file.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/context.hpp"
#include "platform/http.hpp"
#include "platform/publisher.hpp"
#include "update/release.hpp"

namespace veltrano {

struct updater {
    std::shared_ptr<HttpClient> http;
    std::string origin;
    std::string releaseKey{};    // base64 of the release key's point; empty: manifests are unsigned
    PublisherCheck publisher{};  // the downloaded build's signer; empty: not checked
};

struct UpdateStatus {
    std::string Message;
    bool Available = false;
};

// The check's answer as the page reads it.
inline nlohmann::json toJson(const UpdateStatus& status) {
    return nlohmann::json{{"message", status.Message}, {"available", status.Available}};
}

inline constexpr std::string_view kManifestPath =
    "/download/veltrano-quick-connect-windows-x64.json";

// The manifest, valid by the release rules and, with a release key, signed by it;
// "更新清单返回 HTTP %d", "更新清单无效" or errReleaseSignature otherwise, and transport errors as
// they are. The build it names is not touched.
[[nodiscard]] Result<Release> readLatest(const updater& u, const Context& ctx);

// Streams the release into a new ".veltrano-download-*" file beside `destination`, verifies size,
// "MZ" and SHA-256, then its signer when `u.publisher` asks, and only then renames it over
// `destination`. On any failure the temporary file is gone and whatever was at `destination` is
// untouched.
[[nodiscard]] Status download(const updater& u, const Context& ctx,
                              const std::filesystem::path& destination, const Release& release,
                              std::string_view currentVersion);

// The extension test of the save dialog's answer: the last element's text from its last "."
// (either slash separates elements) is ".exe" in any case.
bool hasExeExtension(std::string_view path);

}  // namespace veltrano
