#include "tools/repository.hpp"

#include <set>

#include <nlohmann/json.hpp>

#include "base/patterns.hpp"
#include "signing/release_signature.hpp"

namespace veltrano {
namespace {

// Any kind but the image tool gets the models folder, so the kind has to be checked beforehand, as
// download does through validToolRelease.
std::string downloadFolder(std::string_view kind) {
    return kind == kImageTool ? "/install/veltrano-pictavo-tool/" : "/install/codex-models/";
}

// `text` without the white space outside strings; the caller has checked that it is JSON.
std::string compactJson(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false, escaped = false;
    for (char c : text) {
        // Inside a string everything is kept, and a backslash makes the next character ordinary:
        // in "a\" b" the middle quote does not end the string, so the space after it survives.
        if (inString) {
            out.push_back(c);
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') inString = true;
        out.push_back(c);
    }
    return out;
}

// The text after the first `start` up to the first `end` after it; empty when either is missing.
std::optional<std::string_view> between(std::string_view text, std::string_view start,
                                        std::string_view end) {
    const std::size_t at = text.find(start);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + start.size());
    const std::size_t stop = rest.find(end);
    if (stop == std::string_view::npos) return std::nullopt;
    return rest.substr(0, stop);
}

std::string cutCatalog(std::string_view script, std::string_view name) {
    // The catalog is a PowerShell here-string: the assignment must begin a line, and the content
    // ends at a line holding only '@. The leading line break in the pattern means an assignment on
    // the very first line is not found.
    const std::string start = "\n$" + std::string(name) + " = ConvertFrom-Json -InputObject @'\n";
    const auto json = between(script, start, "\n'@\n");
    // A missing or malformed catalog gives empty text, which readLegacyCatalogs counts as
    // incomplete. Compacting lets catalogs that differ only in layout compare equal.
    if (!json || nlohmann::json::accept(*json) == false) return "";
    return compactJson(*json);
}

// Counts the catalog's slugs into `seen`; false when a model or slug breaks the rules.
bool addSlugs(const nlohmann::json& catalog, std::set<std::string>& seen) {
    if (!catalog.is_object()) return false;
    auto models = catalog.find("models");
    if (models == catalog.end() || !models->is_array() || models->empty() || models->size() > 500)
        return false;
    for (const auto& model : *models) {
        auto slug = model.is_object() ? model.find("slug") : model.end();
        if (slug == model.end() || !slug->is_string()) return false;
        const auto& text = slug->get_ref<const std::string&>();
        // The set belongs to the caller and outlives this call, so a slug is refused when it
        // repeats in this catalog or in one added earlier.
        if (!modelSlugPattern().matches(text) || !seen.insert(text).second) return false;
    }
    return true;
}

Status signedManifest(const toolRepository& repo, const Context& ctx, const std::string& path,
                      std::string_view manifest) {
    return checkReleaseSignature(*repo.client, ctx, repo.origin + path, manifest, repo.releaseKey);
}

}  // namespace

Result<std::string> read(const toolRepository& repo, const Context& ctx, std::string_view path,
                         std::size_t limit, long& status) {
    status = 0;
    std::string body;
    bool tooLarge = false, declaredTooLarge = false;
    // Takes the body only for a 200 whose declared length, if there is one, is within the limit.
    // An undeclared length is left to the byte count below.
    const BodySink sink{[&](long code, std::optional<std::uint64_t> length) {
                            status = code;
                            declaredTooLarge = code == 200 && length && *length > limit;
                            return code == 200 && !declaredTooLarge;
                        },
                        [&](std::string_view piece) {
                            // At most limit + 1 bytes are kept, and the extra one shows that the
                            // body is too long. With a limit of 10 and 8 bytes held, a piece of 5
                            // adds 3, which makes 11 and sets tooLarge. The size never passes
                            // limit + 1, so the subtraction cannot wrap.
                            body.append(piece.substr(0, limit + 1 - body.size()));
                            tooLarge = body.size() > limit;
                            return !tooLarge;
                        }};
    auto response = repo.client->stream(ctx, repo.origin + std::string(path),
                                        {{"Cache-Control", "no-cache"}}, sink);
    if (!response) {
        // A code may have arrived before the transfer failed. Clearing it keeps latest from taking
        // a broken exchange for a genuine 404.
        status = 0;
        return std::unexpected(response.error());
    }
    status = response->status;
    // Tested before the sizes, because the sink turns the body away for any other code and the
    // code is the useful thing to report.
    if (status != 200) return fail("官网返回 HTTP " + std::to_string(status));
    if (declaredTooLarge) return fail("官网文件大小不符");
    if (tooLarge || response->bodyBroken) return fail("官网文件不完整或超出大小限制");
    return body;
}

Result<Release> latest(const toolRepository& repo, const Context& ctx, std::string_view kind,
                       const toolBundle& bundle) {
    const Error invalid("官网返回的版本清单无效");
    long status = 0;
    if (kind == kImageTool) {
        const std::string path = "/install/veltrano-pictavo-tool/latest.json";
        auto body = read(repo, ctx, path, kImageManifestLimit, status);
        if (!body) return std::unexpected(body.error());
        if (auto signedBy = signedManifest(repo, ctx, path, *body); !signedBy)
            return std::unexpected(signedBy.error());
        auto release = parseImageManifest(*body);
        if (!release) return std::unexpected(invalid);
        return *release;
    }
    if (kind == kModelsTool) {
        const std::string path = "/install/codex-models/latest.json";
        auto body = read(repo, ctx, path, kModelManifestLimit, status);
        // The older script form has no manifest to sign, but its comparison can only answer the
        // built-in release: nothing downloaded is taken from it, so a signing build lets it answer.
        if (status == 404) return checkLegacyModelCatalog(repo, ctx, bundle);
        if (!body) return std::unexpected(body.error());
        if (auto signedBy = signedManifest(repo, ctx, path, *body); !signedBy)
            return std::unexpected(signedBy.error());
        auto release = parseRelease(*body);
        if (!release || !validToolRelease(*release, kModelsTool)) return std::unexpected(invalid);
        return *release;
    }
    return fail("请选择受支持的工具");
}

Result<Release> checkLegacyModelCatalog(const toolRepository& repo, const Context& ctx,
                                        const toolBundle& bundle) {
    long status = 0;
    auto published = read(repo, ctx, "/install/codex-models.ps1", kLegacyScriptLimit, status);
    if (!published) return std::unexpected(published.error());
    auto builtIn = bundle.modelScript();
    if (!builtIn) return std::unexpected(builtIn.error());
    // When version and catalogs agree, the site offers what the program already carries, so the
    // bundle's own record can stand for the published release.
    if (!sameLegacyCatalogs(*published, *builtIn)) return fail("官网还未发布可核对的模型版本清单");
    return bundle.Models;
}

Result<std::string> download(const toolRepository& repo, const Context& ctx, std::string_view kind,
                             const Release& release) {
    // Comes first because the record shapes the request: Path goes into the address and Size
    // becomes the read limit. Once it passes, Size is at least kMinToolSize, so the cast below
    // cannot turn a negative number into a huge one.
    if (!validToolRelease(release, kind)) return fail("更新地址或校验信息无效");
    long status = 0;
    auto bytes = read(repo, ctx, downloadFolder(kind) + release.Path,
                      static_cast<std::size_t>(release.Size), status);
    if (!bytes) return std::unexpected(bytes.error());
    // read limits the size only from above; this also refuses a file that is too short.
    if (!releaseMatches(release, *bytes)) return fail("更新文件 SHA-256 校验失败");
    if (kind == kImageTool && !looksLikeEXE(*bytes)) return fail("更新文件不是 Windows 生图程序");
    if (kind == kModelsTool && !validModelCatalog(*bytes, release.Version))
        return fail("模型目录需要新版接入助手，请先检查助手更新");
    return bytes;
}

std::pair<catalogContents, bool> readLegacyCatalogs(std::string_view script) {
    std::string text(script);
    // Drops the '\r' of each pair and searches on from the same place. The patterns below expect
    // bare '\n', and scripts that differ only in line endings then compare equal.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    catalogContents c;
    c.Schema = 1;
    if (auto version = between(text, "\n$BundledOfficialVersion = '", "'\n"))
        c.OfficialVersion = *version;
    c.Domestic = cutCatalog(text, "DomesticCatalog");
    c.Official = cutCatalog(text, "BundledOfficialCatalog");
    // Worked out before c is moved into the result. A version that was not found is still empty
    // here and is put to the pattern like any other.
    const bool complete =
        versionPattern().matches(c.OfficialVersion) && !c.Domestic.empty() && !c.Official.empty();
    return {std::move(c), complete};
}

bool sameLegacyCatalogs(std::string_view a, std::string_view b) {
    const auto [first, firstComplete] = readLegacyCatalogs(a);
    const auto [second, secondComplete] = readLegacyCatalogs(b);
    // Both must be complete, or two scripts lacking the same part would count as equal.
    return firstComplete && secondComplete && first.OfficialVersion == second.OfficialVersion &&
           first.Domestic == second.Domestic && first.Official == second.Official;
}

bool validModelCatalog(std::string_view bytes, std::string_view version) {
    const auto doc = nlohmann::json::parse(bytes, nullptr, false);
    if (!doc.is_object()) return false;
    auto schema = doc.find("schema");
    auto ver = doc.find("version");
    auto official = doc.find("official_version");
    // The type tests stand before each get, which would throw on a value of another type.
    if (schema == doc.end() || !schema->is_number_integer() || schema->get<std::int64_t>() != 1 ||
        ver == doc.end() || !ver->is_string() || ver->get<std::string>() != version ||
        official == doc.end() || !official->is_string() ||
        !versionPattern().matches(official->get<std::string>()))
        return false;
    // One set serves both catalogs, so a slug listed as official cannot appear again as domestic.
    std::set<std::string> seen;
    auto catalog = [&](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && addSlugs(*it, seen);
    };
    return catalog("official") && catalog("domestic");
}

}  // namespace veltrano
