// The tool release rules, the carried manifest, and the catalogs cut out of import scripts: the
// carried script itself and variants of it.
#include <gtest/gtest.h>

#include <map>

#include "packages/embedded.hpp"
#include "platform/sha256.hpp"
#include "tools/release.hpp"
#include "tools/repository.hpp"

using namespace veltrano;

namespace {

// Has the form of a SHA-256 digest in lower-case hex, which the rules accept; the same length of
// capital A is refused below. It belongs to no real bytes.
const std::string kDigest(64, 'a');

// The default size lies well inside the image tool's limits, so a case that changes just the path
// or version is refused for that and not for its size.
Release image(std::string version, std::string path, std::int64_t size = 6910464) {
    return {std::move(version), std::move(path), kDigest, size};
}

// Replaces the first occurrence only. A missing `from` fails the test, since the unchanged text
// would otherwise pass for a variant.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(ToolRelease, FormRules) {
    const std::string file = "veltrano-pictavo-tool-v0.9.11-windows-amd64.exe";
    struct Case {
        Release release;
        std::string_view kind;
        bool valid;
    };
    // The path has to repeat the version: 0.9.11 under v0.9.12 is refused. The versions v0.9.11,
    // 0.9 and 10000.0.3 come with paths that agree with them, so there the version itself is at
    // fault. An upstream suffix of 0123abc passes for the image, while 0123ab, one digit shorter,
    // and 0123ABC do not; the catalog takes no such suffix. Size limits are inclusive: 1024 bytes
    // to 16 MiB for the image, and up to 4 MiB for the catalog.
    const Case cases[] = {
        {image("0.9.11", "releases/v0.9.11/" + file), kImageTool, true},
        {image("0.9.11", "releases/v0.9.11-upstream-0123abc/" + file), kImageTool, true},
        {image("0.9.11", "releases/v0.9.12/" + file), kImageTool, false},
        {image("0.9.11", "/releases/v0.9.11/" + file), kImageTool, false},
        {image("0.9.11", "releases//v0.9.11/" + file), kImageTool, false},
        {image("0.9.11", "releases/v0.9.11-upstream-0123ab/" + file), kImageTool, false},
        {image("0.9.11", "releases/v0.9.11-upstream-0123ABC/" + file), kImageTool, false},
        {image("v0.9.11", "releases/vv0.9.11/veltrano-pictavo-tool-vv0.9.11-windows-amd64.exe"),
         kImageTool, false},
        {image("0.9", "releases/v0.9/veltrano-pictavo-tool-v0.9-windows-amd64.exe"), kImageTool,
         false},
        {image("0.9.11", "releases/v0.9.11/" + file, 1023), kImageTool, false},
        {image("0.9.11", "releases/v0.9.11/" + file, 1024), kImageTool, true},
        {image("0.9.11", "releases/v0.9.11/" + file, 16 * 1024 * 1024), kImageTool, true},
        {image("0.9.11", "releases/v0.9.11/" + file, 16 * 1024 * 1024 + 1), kImageTool, false},
        {{"1.0.3", "releases/v1.0.3/catalog.json", kDigest, 4 * 1024 * 1024}, kModelsTool, true},
        {{"1.0.3", "releases/v1.0.3/catalog.json", kDigest, 4 * 1024 * 1024 + 1},
         kModelsTool,
         false},
        {{"1.0.3", "releases/v1.0.3-upstream-0123abc/catalog.json", kDigest, 2048},
         kModelsTool,
         false},
        {{"10000.0.3", "releases/v10000.0.3/catalog.json", kDigest, 2048}, kModelsTool, false},
        {{"1.0.3", "releases/v1.0.3/catalog.json", std::string(64, 'A'), 2048}, kModelsTool, false},
        {{"1.0.3", "releases/v1.0.3/catalog.json", kDigest, 2048}, "locale", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validToolRelease(c.release, c.kind), c.valid)
            << c.kind << " " << c.release.Version << " " << c.release.Path << " " << c.release.Size;
}

TEST(ToolRelease, MatchesSizeAndDigestAndTellsAnExecutable) {
    const std::string bytes = "MZ" + std::string(2000, 'x');
    Release r{"1.0.0", "", sha256Hex(bytes), static_cast<std::int64_t>(bytes.size())};
    EXPECT_TRUE(releaseMatches(r, bytes));
    EXPECT_FALSE(releaseMatches(r, bytes + "y"));
    // The digest still fits and only the recorded size is one too high, so this shows that the
    // size counts in its own right.
    r.Size += 1;
    EXPECT_FALSE(releaseMatches(r, bytes));
    // The two letters that begin a Windows executable are enough, and input shorter than that is a
    // plain no.
    EXPECT_TRUE(looksLikeEXE("MZ"));
    EXPECT_FALSE(looksLikeEXE("M"));
    EXPECT_FALSE(looksLikeEXE("ZM..."));
}

TEST(ToolBundle, ManifestRulesAndVerifiedPackages) {
    const std::string script = "#Requires -Version 5.1\n";
    const std::string tool = "MZ" + std::string(3000, 't');
    // `count` is a whole JSON member with its comma, so an empty string leaves the field out. The
    // size 3002 is the length of `tool`, "MZ" and 3000 more bytes, and has to change with it.
    auto manifest = [&](std::string count, std::string imageDigest) {
        return R"({"image":{"version":"0.9.11","path":"releases/v0.9.11/veltrano-pictavo-tool-v0.9.11-windows-amd64.exe","sha256":")" +
               imageDigest +
               R"(","size":3002},"models":{"version":"1.0.3","path":"releases/v1.0.3/catalog.json","sha256":")" +
               kDigest + R"(","size":51995},)" + count + R"("models_script_sha256":")" +
               sha256Hex(script) + "\"}";
    };
    std::map<std::string, std::string> files{{"packages/image-tool.exe", tool},
                                             {"packages/models.ps1", script}};
    // The views point into `files`, so one holds only until its entry is changed.
    const FileTree tree = [&](std::string_view path) -> std::optional<std::string_view> {
        auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return std::string_view(it->second);
    };
    EXPECT_EQ(readToolBundle(nullptr).error().text(), "此版本没有内置安装包");
    // `files` has no packages/release.json yet; a tree without a manifest gets a different message
    // from no tree at all.
    EXPECT_EQ(readToolBundle(tree).error().text(), "内置安装包清单无效，请重新下载助手");
    // The count has to be a JSON number above zero: a missing field, 0 and the string "10" are
    // each refused.
    for (const char* count : {"", R"("model_count":0,)", R"("model_count":"10",)"}) {
        files["packages/release.json"] = manifest(count, sha256Hex(tool));
        EXPECT_FALSE(readToolBundle(tree)) << count;
    }
    files["packages/release.json"] = manifest(R"("model_count":10,)", sha256Hex(tool));
    auto bundle = readToolBundle(tree);
    ASSERT_TRUE(bundle) << bundle.error().text();
    EXPECT_EQ(bundle->ModelCount, 10);
    EXPECT_EQ(*bundle->imageBytes(), tool);
    EXPECT_EQ(*bundle->modelScript(), script);

    // The bundle was read before this change and still refuses the script, so the digest is
    // checked when the script is asked for, not once when the manifest is read.
    files["packages/models.ps1"] = script + " ";
    EXPECT_EQ(bundle->modelScript().error().text(), "内置模型安装器校验失败，请重新下载助手");
    // The length stays 3002 and the new manifest carries the digest of the changed bytes, which
    // leaves the ZM start as the one reason to refuse the program.
    const std::string notExe = "ZM" + tool.substr(2);
    files["packages/image-tool.exe"] = notExe;
    files["packages/release.json"] = manifest(R"("model_count":10,)", sha256Hex(notExe));
    EXPECT_EQ(readToolBundle(tree)->imageBytes().error().text(),
              "内置生图程序校验失败，请重新下载助手");
}

// The carried script against the cutting rules: layout changes that leave the catalogs alone
// compare equal, changes to the catalogs do not.
// What the build and the stand-in write, the readers take back as the same records; a record the
// rules refuse is refused after the round trip too.
TEST(ToolRelease, WrittenManifestsReadBackAsWritten) {
    const Release good = image("0.9.12", imageReleasePath("0.9.12"));
    EXPECT_EQ(good.Path, "releases/v0.9.12/veltrano-pictavo-tool-v0.9.12-windows-amd64.exe");
    const auto back = parseImageManifest(imageManifest(good));
    ASSERT_TRUE(back);
    EXPECT_EQ(releaseJson(*back), releaseJson(good));
    EXPECT_EQ(parseRelease(releaseJson(good))->Size, good.Size);
    // imageManifest writes a record with a bad path without complaint; it is the reader that
    // applies the rules.
    EXPECT_FALSE(parseImageManifest(imageManifest(image("0.9.12", "elsewhere.exe"))));
    EXPECT_FALSE(parseImageManifest(releaseJson(good))) << "a plain record is not the image's form";

    toolBundle bundle;
    bundle.Image = good;
    bundle.Models = {"1.0.3", "releases/v1.0.3/catalog.json", kDigest, 51995};
    bundle.ModelCount = 10;
    bundle.ModelsScriptSHA = kDigest;
    const std::string manifest = bundleManifest(bundle);
    // Offers the manifest alone: reading a bundle does not need the packages themselves, as their
    // bytes are checked on request.
    auto read = readToolBundle([&](std::string_view name) -> std::optional<std::string_view> {
        if (name == "packages/release.json") return manifest;
        return std::nullopt;
    });
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(bundleManifest(*read), manifest);
}

TEST(LegacyCatalogs, TheCarriedScriptAndItsVariants) {
    const auto carried = embeddedPackageFile("packages/models.ps1");
    ASSERT_TRUE(carried);
    const std::string script(*carried);
    const auto [contents, complete] = readLegacyCatalogs(script);
    ASSERT_TRUE(complete);
    EXPECT_EQ(contents.OfficialVersion, "0.170.0");
    EXPECT_TRUE(contents.Domestic.starts_with(R"({"models":[{"slug":"deepseek-v4.1-flash-1017",)"));

    std::string crlf;
    for (char c : script) (c == '\n' ? crlf += "\r\n" : crlf += c);
    // Adds blanks and a line break between JSON tokens only, so the parsed catalog stays the same.
    const std::string spaced = replaced(script, R"({"models":[{"slug":"deepseek)",
                                        "{ \"models\" : [\n  {\"slug\":  \"deepseek");
    const std::string otherCode =
        replaced(script, "$RetiredModels = @(", "# a note\n$RetiredModels = @(");
    for (const auto& same : {crlf, spaced, otherCode})
        EXPECT_TRUE(sameLegacyCatalogs(script, same));

    // No entry moves here: the slug glm-5.3 becomes PLACEHOLDER, then glm-5.3-flash takes the name
    // glm-5.3. The JSON stays well formed and differs in its slugs.
    const std::string reordered =
        replaced(replaced(script, R"("slug":"glm-5.3",)", R"("slug":"PLACEHOLDER",)"),
                 R"("slug":"glm-5.3-flash",)", R"("slug":"glm-5.3",)");
    const std::string otherVersion = replaced(script, "$BundledOfficialVersion = '0.170.0'",
                                              "$BundledOfficialVersion = '0.171.0'");
    // The JSON is untouched, but the catalog is no longer introduced in the form the cutting looks
    // for, and a script that cannot be cut does not compare equal.
    const std::string broken = replaced(
        script, "$DomesticCatalog = ConvertFrom-Json -InputObject @'", "$DomesticCatalog = @'");
    // A second space inside a quoted string is data, unlike the blanks in `spaced`, so a
    // comparison that simply dropped all blanks would fail here.
    const std::string spaceInString =
        replaced(script, R"("DeepSeek Flash")", R"("DeepSeek  Flash")");
    for (const auto& other : {reordered, otherVersion, broken, spaceInString})
        EXPECT_FALSE(sameLegacyCatalogs(script, other));
}
