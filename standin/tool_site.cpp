/*
 * Serves tool releases and a small image API over HTTP. At start-up the release files are read
 * from the build folder into memory, the scenario alters versions, manifests or routes, and each
 * handler keeps its own copy of what it sends. Digest, size and signature are computed after the
 * version is changed, so a release is consistent unless the scenario spoils it on purpose. The
 * image handlers share one answer routine, which checks the key and then obeys markers in the
 * prompt.
 */
#include "tool_site.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/release.hpp"
#include "common.hpp"

namespace standin {
namespace {

using nlohmann::json;

// A file that cannot be opened gives an empty string, not an error. The callers build on that: an
// empty manifest does not parse as JSON, and an empty script is answered with 404.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Release {
    std::string version;
    std::string path;  // below the tool's folder
    std::string bytes;
};

// The manifest as the scenario spoils it. The image tool's names the version once and the file
// per platform; the models' is one release record.
std::string manifest(const Release& r, const std::string& scenario, bool perPlatform) {
    // The digest is taken from the true bytes and spoiled afterwards. Reversing it keeps its
    // length and characters, so it still looks like a digest; "wrong-size" leaves the digest right
    // and adds one to the size.
    std::string digest = sha256(r.bytes);
    if (scenario == "bad-digest") std::reverse(digest.begin(), digest.end());
    const auto size =
        static_cast<std::int64_t>(r.bytes.size()) + (scenario == "wrong-size" ? 1 : 0);
    const std::string record = veltrano::releaseJson({r.version, r.path, digest, size});
    std::string text = record;
    if (perPlatform) {
        // The version moves from the record to the top level, giving {"version": ..., "files":
        // {"windows/amd64": {...}}} with the path, digest and size inside.
        json file = json::parse(record);
        file.erase("version");
        text = json{{"version", r.version}, {"files", {{"windows/amd64", file}}}}.dump();
    }
    // Trailing spaces keep the text valid JSON, so its length is the one thing wrong with it.
    if (scenario == "oversized") text.append(40000, ' ');
    return text;
}

// With no release, or in the "missing" scenario, no route is registered for the folder at all. The
// handlers capture copies because `release` belongs to the caller and is gone by the time requests
// arrive.
void serveRelease(httplib::Server& http, const std::string& folder,
                  const std::optional<Release>& release, const ToolSite& site, bool perPlatform) {
    const std::string& scenario = site.scenario;
    if (!release || scenario == "missing") return;
    const std::string text = manifest(*release, scenario, perPlatform);
    http.Get(folder + "/latest.json", [text](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "application/json");
    });
    // The signature covers the manifest as already spoiled. A wrong digest or size therefore
    // arrives under a matching signature, and a client gets as far as checking the package itself.
    if (auto sig = signatureFile(site.signing, text))
        http.Get(folder + "/latest.json.sig",
                 [sig = *sig](const httplib::Request&, httplib::Response& res) {
                     res.set_content(sig, "text/plain");
                 });
    http.Get(folder + "/" + release->path,
             [bytes = release->bytes, scenario](const httplib::Request&, httplib::Response& res) {
                 if (scenario == "redirect") return res.set_redirect("/install/elsewhere");
                 res.set_content(bytes, "application/octet-stream");
             });
}

// The built release a site manifest names, or nothing when the build has not made it.
std::optional<Release> builtRelease(const std::filesystem::path& folder) {
    // With exceptions turned off, text that does not parse becomes a discarded value, which is not
    // an object and so ends here as "not built".
    const json m = json::parse(slurp(folder / "latest.json"), nullptr, false);
    if (!m.is_object()) return std::nullopt;
    // Takes both manifest shapes: the per-platform one, where the file record is nested, and the
    // flat one, where the manifest is the record. The contains check must come first, since
    // indexing a const json by a key it lacks is undefined.
    const json file = m.contains("files") ? m["files"].value("windows/amd64", json()) : m;
    if (!file.is_object() || !file.value("path", json()).is_string()) return std::nullopt;
    Release r{m.value("version", ""), file["path"].get<std::string>(), {}};
    r.bytes = slurp(folder / r.path);
    if (r.bytes.empty()) return std::nullopt;
    return r;
}

// The catalog release one patch version on: the built catalog under the next version.
Release nextCatalog(const Release& built) {
    // The last component is counted up as a number, without a carry: 1.2.9 becomes 1.2.10 under
    // releases/v1.2.10/catalog.json. It must start with digits, or std::stoi throws.
    const auto dot = built.version.rfind('.');
    const std::string next = built.version.substr(0, dot + 1) +
                             std::to_string(std::stoi(built.version.substr(dot + 1)) + 1);
    Release r{next, "releases/v" + next + "/catalog.json", built.bytes};
    const std::string from = "\"version\":\"" + built.version + "\"";
    // Matches the compact spelling without spaces, and replaces the first occurrence alone. If it
    // is not found, the bytes stay as built and just the release's version and path move on.
    const auto at = r.bytes.find(from);
    if (at != std::string::npos) r.bytes.replace(at, from.size(), "\"version\":\"" + next + "\"");
    return r;
}

// The image tool as carried: the built-in manifest's release with the carried bytes.
std::optional<Release> carriedImage(const std::filesystem::path& packages) {
    const json m = json::parse(slurp(packages / "release.json"), nullptr, false);
    if (!m.is_object() || !m.value("image", json()).is_object()) return std::nullopt;
    const json& image = m["image"];
    return Release{image.value("version", ""), image.value("path", ""),
                   slurp(packages / "image-tool.exe")};
}

}  // namespace

// "same" is handled in serveTools, "missing" and "redirect" in serveRelease, the other spoiled
// ones in manifest(). "newer" has no branch of its own: it is what happens when none applies.
const std::vector<std::string>& toolScenarios() {
    static const std::vector<std::string> names = {
        "newer", "same", "bad-digest", "wrong-size", "oversized", "missing", "redirect"};
    return names;
}

// Files are read once, here, so a later build shows up after a restart. "same" offers the carried
// image tool and the catalog as built; the other scenarios offer the image tool from the site
// folder and a catalog one patch version on.
void serveTools(httplib::Server& http, const ToolSite& site, const std::atomic<bool>&) {
    if (site.buildDir.empty()) return;
    const std::filesystem::path build(site.buildDir);
    const auto imageFolder = build / "site/install/veltrano-pictavo-tool";
    const auto modelsFolder = build / "site/install/codex-models";
    const bool same = site.scenario == "same";
    std::optional<Release> image =
        same ? carriedImage(build / "packages") : builtRelease(imageFolder);
    std::optional<Release> models = builtRelease(modelsFolder);
    if (models && !same) models = nextCatalog(*models);
    serveRelease(http, "/install/veltrano-pictavo-tool", image, site, true);
    serveRelease(http, "/install/codex-models", models, site, false);
    // The older form: only the import script, whose catalogs are compared with the carried one.
    http.Get("/install/codex-models.ps1", [script = slurp(build / "packages/models.ps1")](
                                              const httplib::Request&, httplib::Response& res) {
        if (script.empty()) {
            res.status = 404;
            return;
        }
        res.set_content(script, "text/plain; charset=utf-8");
    });
}

namespace {

// An 8 x 8 grey ramp.
constexpr const char* kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAJUlEQVR42mNgYGBQUFBwcHBISEhoaGhYsGDBgQMHHj"
    "x4wDC0JABYmVQBndcjhQAAAABJRU5ErkJggg==";

// The key is checked before the prompt, so a refused key gets its own status even with an empty
// prompt. The markers combine: "[slow][refuse]" waits first and then answers 400.
void imageAnswer(const httplib::Request& req, httplib::Response& res, const std::string& prompt,
                 const std::atomic<bool>& stopping) {
    const int access = keyAccess(req, "gpt-image-2.6-sunburst");
    if (access != 200) {
        res.status = access;
        res.set_content(R"({"error":{"message":"this key cannot use the image model"}})",
                        "application/json");
        return;
    }
    if (prompt.find("[slow]") != std::string::npos) linger(stopping, std::chrono::seconds(30));
    if (prompt.empty() || prompt.find("[refuse]") != std::string::npos) {
        res.status = 400;
        res.set_content(R"({"error":{"message":"the prompt was refused by the safety system"}})",
                        "application/json");
        return;
    }
    // The nested braces matter: the inner pair makes an object and the outer one an array around
    // it, so "data" is a list with one image.
    res.set_content(json{{"created", 1765843200}, {"data", {{{"b64_json", kPng}}}}}.dump(),
                    "application/json");
}

}  // namespace

// `stopping` is captured by reference and must outlive the server's handlers.
void serveImages(httplib::Server& http, const std::atomic<bool>& stopping) {
    http.Post(
        "/v1/images/generations", [&stopping](const httplib::Request& req, httplib::Response& res) {
            // A body that is not JSON, or has no text prompt, ends up as an empty prompt, which
            // imageAnswer refuses with 400.
            const json body = json::parse(req.body, nullptr, false);
            const std::string prompt = body.is_object() && body.value("prompt", json()).is_string()
                                           ? body["prompt"].get<std::string>()
                                           : "";
            imageAnswer(req, res, prompt, stopping);
        });
    http.Post("/v1/images/edits", [&stopping](const httplib::Request& req, httplib::Response& res) {
        const std::string prompt =
            req.has_file("prompt") ? req.get_file_value("prompt").content : "";
        // This check runs before the key is looked at, so an edit without an image is a 400
        // whatever the key. A part without a file name counts as no image.
        if (!req.has_file("image") || req.get_file_value("image").filename.empty()) {
            res.status = 400;
            res.set_content(R"({"error":{"message":"an edit needs an image"}})",
                            "application/json");
            return;
        }
        imageAnswer(req, res, prompt, stopping);
    });
}

}  // namespace standin
