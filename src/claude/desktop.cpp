/*
 * Locates Claude Desktop's configuration and answers two questions about it: whether a policy
 * manages the client, and whether its files together select the gateway profile. findClaudeDesktop
 * settles on one folder, claudeDesktopPaths derives the three file paths from it, and
 * claudeDesktopConfigured later reads those files. The code reads and never writes. A missing file
 * means "no", while a file that cannot be read or is not a JSON object is an error, so a caller
 * can tell "not configured" from "could not find out".
 */
#include "claude/desktop.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// Any "app-*" folder of `root` holding a regular file Claude.exe.
bool installedUnder(const std::filesystem::path& root) {
    // With an error code the iterator starts at its end when `root` cannot be opened, so a missing
    // folder gives false here rather than an exception.
    std::error_code ec;
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
        if (utf8Of(entry.path().filename()).starts_with("app-") &&
            regularFileAt(entry.path() / "Claude.exe"))
            found = true;
    }
    return found;
}

// The member's text with trailing "/" removed equals `expected`; an absent file or member is false.
Result<bool> memberIs(const std::filesystem::path& path, const char* member,
                      std::string_view expected) {
    auto read = readConfig(path);
    if (!read) return fail(read.error());
    if (!read->exists) return false;
    auto object = jsonObject(read->bytes);
    if (!object) return fail(object.error());
    auto it = object->find(member);
    if (it == object->end()) return false;
    // The entry holds the member's value as JSON text, quotes included, so it is parsed once more
    // to get the bare string. Malformed text becomes a discarded value, which the string test
    // below turns into false.
    json v = json::parse(it->second.text, nullptr, false);
    if (!v.is_string()) return false;
    // Trimming applies to the file's side alone, so `expected` has to come without a trailing
    // slash; with one it could never match.
    return trimTrailingSlashes(v.get<std::string>()) == expected;
}

Result<bool> hasApiKey(const std::filesystem::path& profile) {
    auto read = readConfig(profile);
    if (!read) return fail(read.error());
    if (!read->exists) return false;
    std::string_view bytes = read->bytes;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const json doc = json::parse(bytes, nullptr, false);
    // A document that is just `null` passes and counts as a profile without a key. An array, a
    // number or malformed text is an error instead.
    if (doc.is_discarded() || !(doc.is_object() || doc.is_null()))
        return fail("profile: not a JSON object");
    // `doc` is const, and indexing a const object needs the member to exist, so contains() has to
    // come before the first index.
    if (!doc.is_object() || !doc.contains("inferenceGatewayApiKey") ||
        doc["inferenceGatewayApiKey"].is_null())
        return false;
    if (!doc["inferenceGatewayApiKey"].is_string())
        return fail("profile: inferenceGatewayApiKey is not a text");
    // A key of blanks counts as no key. The test is for presence; the key is not compared with
    // anything.
    return !trimSpace(doc["inferenceGatewayApiKey"].get<std::string>()).empty();
}

// Registry value names ignore case, so the comparison is done in lower case: "InferenceProvider"
// matches through the "inference" prefix, the other three names must match in full.
bool managedName(const std::string& original) {
    const std::string name = lowerAscii(original);
    return name.starts_with("inference") || name == "bootstrapurl" || name == "deploymentmode" ||
           name == "disabledeploymentmodechooser";
}

}  // namespace

bool hasClaudeDesktopPackage() {
    return hasPackageFamily("Claude_pzs8sxrjxfjjc");
}

ClaudeDesktopPaths claudeDesktopPaths(const std::filesystem::path& folder) {
    return {folder / "claude_desktop_config.json", folder / "configLibrary" / "_meta.json",
            folder / "configLibrary" / (std::string(kClaudeProfileId) + ".json")};
}

std::optional<ClaudeDesktopPaths> findClaudeDesktop(const UserFolders& folders) {
    const std::filesystem::path& local = folders.localAppData;
    // An empty base would make the paths below relative to the current directory.
    if (local.empty()) return std::nullopt;
    bool found = hasClaudeDesktopPackage();
    for (const char* name : {"AnthropicClaude", "Claude"})
        if (installedUnder(local / name)) found = true;
    if (!found) return std::nullopt;
    std::filesystem::path folder = local / "Claude-3p";
    auto localExists = examineEntry(folder);
    // The appData folder is taken just when the local one is known to be absent and the other is
    // really a folder. A failed look at the local one keeps the local path, and so does finding
    // neither, so the returned folder need not exist yet.
    if (!folders.appData.empty() && localExists && !localExists->exists) {
        const std::filesystem::path alt = folders.appData / "Claude-3p";
        if (auto isFolder = folderAt(alt); isFolder && *isFolder) folder = alt;
    }
    return claudeDesktopPaths(folder);
}

Result<bool> claudeDesktopManaged(PolicyStore& policies) {
    for (PolicyHive hive : {PolicyHive::Machine, PolicyHive::User}) {
        auto names = policies.valueNames(hive, "SOFTWARE\\Policies\\Claude");
        if (!names) return fail(names.error());
        const std::vector<std::string> found = names->value_or(std::vector<std::string>{});
        // The first match ends the search, so a managed machine hive answers true without the user
        // hive being read. An error in the machine hive likewise ends it before the user hive.
        if (std::any_of(found.begin(), found.end(), managedName)) return true;
    }
    return false;
}

Result<bool> claudeDesktopConfigured(const ClaudeDesktopPaths& paths,
                                     std::string_view gatewayOrigin) {
    // In order; the first test that does not hold ends it, so later files are not read.
    struct MemberTest {
        const std::filesystem::path& file;
        const char* member;
        std::string_view expected;
    };
    const MemberTest tests[] = {
        {paths.config, "deploymentMode", "3p"},
        {paths.library, "appliedId", kClaudeProfileId},
        {paths.profile, "inferenceGatewayBaseUrl", gatewayOrigin},
        {paths.profile, "inferenceProvider", "gateway"},
    };
    for (const auto& t : tests) {
        auto holds = memberIs(t.file, t.member, t.expected);
        // Returns the error or the false as it is, so an unreadable file is not mistaken for a
        // different setting.
        if (!holds || !*holds) return holds;
    }
    return hasApiKey(paths.profile);
}

}  // namespace veltrano
