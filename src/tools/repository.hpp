#pragma once
// The documentation site's tool releases: the manifests naming the latest release of each tool,
// the verified package downloads, and the site's older form for the model package, where only the
// import script is published and its catalogs are compared with the built-in script's.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/context.hpp"
#include "platform/http.hpp"
#include "platform/publisher.hpp"
#include "tools/release.hpp"

namespace veltrano {

struct toolRepository {
    std::shared_ptr<HttpClient> client;  // 35 s per request, redirects not followed
    std::string origin;                  // scheme and host, no trailing slash
    std::string releaseKey{};    // base64 of the release key's point; empty: manifests are unsigned
    PublisherCheck publisher{};  // an online image tool's signer; empty: not checked
};

inline constexpr std::size_t kImageManifestLimit = 32768;
inline constexpr std::size_t kModelManifestLimit = 4096;
inline constexpr std::size_t kLegacyScriptLimit = std::size_t{4} * 1024 * 1024;

// GET origin + path with "Cache-Control: no-cache": the body of a 200 answer within `limit`
// bytes. `status` gets the answer's status (0 on a transport error, returned as it comes).
[[nodiscard]] Result<std::string> read(const toolRepository& repo, const Context& ctx,
                                       std::string_view path, std::size_t limit, long& status);

// The latest published release of `kind`; for "models" a missing manifest (404) falls back to
// comparing the published script with the built-in one.
[[nodiscard]] Result<Release> latest(const toolRepository& repo, const Context& ctx,
                                     std::string_view kind, const toolBundle& bundle);

[[nodiscard]] Result<Release> checkLegacyModelCatalog(const toolRepository& repo,
                                                      const Context& ctx, const toolBundle& bundle);

// The release's package bytes, checked against the release and the kind's form.
[[nodiscard]] Result<std::string> download(const toolRepository& repo, const Context& ctx,
                                           std::string_view kind, const Release& release);

struct catalogContents {
    int Schema = 0;
    std::string Version;
    std::string OfficialVersion;
    std::string Domestic;  // compact JSON
    std::string Official;  // compact JSON
};

// The catalogs an import script carries, cut by its layout; complete when the official version
// is a version and both catalogs were found and are JSON.
std::pair<catalogContents, bool> readLegacyCatalogs(std::string_view script);

// Both scripts complete, with the same official version and byte-equal compact catalogs.
bool sameLegacyCatalogs(std::string_view a, std::string_view b);

// A catalog file of schema 1 for `version`, with 1 to 500 models per catalog and every slug of the
// slug form and unique across both catalogs.
bool validModelCatalog(std::string_view bytes, std::string_view version);

}  // namespace veltrano
