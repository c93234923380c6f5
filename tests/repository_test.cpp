// The documentation site's tool releases against a real server on loopback.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "packages/embedded.hpp"
#include "platform/sha256.hpp"
#include "support/loopback.hpp"
#include "tools/repository.hpp"

using namespace veltrano;

namespace {

// Builds a model catalog with official models gpt-0, gpt-1 and so on, and one domestic model.
// extraSlug adds a second domestic one, which lets a test repeat an official name or use a
// malformed one.
std::string catalogFile(std::string version, int officialModels,
                        const std::string& extraSlug = "") {
    nlohmann::json official = {{"models", nlohmann::json::array()}};
    for (int i = 0; i < officialModels; ++i)
        official["models"].push_back({{"slug", "gpt-" + std::to_string(i)}});
    // The nested braces make models an array that holds one object.
    nlohmann::json domestic = {{"models", {{{"slug", "glm-5.3"}}}}};
    if (!extraSlug.empty()) domestic["models"].push_back({{"slug", extraSlug}});
    return nlohmann::json{{"schema", 1},
                          {"version", version},
                          {"official_version", "0.170.0"},
                          {"official", official},
                          {"domestic", domestic}}
        .dump();
}

// Describes the bytes truthfully; tests that want a mismatch change one field afterwards.
Release releaseOf(const std::string& bytes, std::string version = "1.0.3") {
    return {version, "releases/v" + version + "/catalog.json", sha256Hex(bytes),
            static_cast<std::int64_t>(bytes.size())};
}

// Serves chosen answers on loopback and asks the program for releases there. Paths are registered
// with serve first, then repo or latestOf starts the site.
class Repository : public ::testing::Test {
  protected:
    void serve(const std::string& path, int status, std::string body) {
        // Status and body are captured by value, because the handler runs after serve has
        // returned.
        site.server.Get(path, [status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            // Nothing is registered at this address: the client is expected to report the
            // redirect, not to follow it.
            if (status == 302) res.set_header("Location", "/elsewhere");
            res.set_content(body, "application/octet-stream");
        });
    }
    // Starts the site on each call, so a test that needs several requests keeps the result.
    toolRepository repo() {
        site.start();
        return {trustedClient(std::chrono::seconds(35)), site.origin()};
    }
    Result<Release> latestOf(std::string_view kind) { return latest(repo(), ctx, kind, bundle); }

    Loopback site;
    Context ctx;
    toolBundle bundle{{},
                      {"1.0.3", "releases/v1.0.3/catalog.json", std::string(64, 'b'), 5000},
                      10,
                      "",
                      embeddedPackageFile};
};

}  // namespace

TEST_F(Repository, ImageManifestTakesTheTopVersionAndTheWindowsMember) {
    const std::string digest(64, 'c');
    // The member claims 9.9.9 for itself, but its path and the top of the manifest say 0.9.12. The
    // answer must be the latter.
    serve(
        "/install/veltrano-pictavo-tool/latest.json", 200,
        R"({"version":"0.9.12","files":{"windows/amd64":{"version":"9.9.9","path":"releases/v0.9.12/veltrano-pictavo-tool-v0.9.12-windows-amd64.exe","sha256":")" +
            digest + R"(","size":7000000}}})");
    auto r = latestOf(kImageTool);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Version, "0.9.12");
    EXPECT_EQ(r->Size, 7000000);
}

TEST_F(Repository, RefusesManifestsByTheirRules) {
    struct Case {
        std::string path;
        int status;
        std::string body;
        std::string_view kind;
        std::string error;
    };
    // The second row's path belongs to 0.9.11 while the manifest says 0.9.12. The row of 4097
    // spaces is refused for its size, before its content is judged as JSON. The last row fails for
    // its kind, although the server would answer.
    const Case cases[] = {
        {"/install/veltrano-pictavo-tool/latest.json", 200, R"({"version":"0.9.12","files":{}})",
         kImageTool, "官网返回的版本清单无效"},
        {"/install/veltrano-pictavo-tool/latest.json", 200,
         R"({"version":"0.9.12","files":{"windows/amd64":{"path":"releases/v0.9.11/veltrano-pictavo-tool-v0.9.11-windows-amd64.exe","sha256":")" +
             std::string(64, 'c') + R"(","size":7000}}})",
         kImageTool, "官网返回的版本清单无效"},
        {"/install/veltrano-pictavo-tool/latest.json", 404, "", kImageTool, "官网返回 HTTP 404"},
        {"/install/veltrano-pictavo-tool/latest.json", 302, "", kImageTool, "官网返回 HTTP 302"},
        {"/install/codex-models/latest.json", 200, std::string(4097, ' '), kModelsTool,
         "官网文件大小不符"},
        {"/install/codex-models/latest.json", 200, "not json", kModelsTool,
         "官网返回的版本清单无效"},
        {"/install/codex-models/latest.json", 200, "{}", "locale", "请选择受支持的工具"},
    };
    for (const auto& c : cases) {
        // Several rows use the same path with different answers, so each gets its own server.
        Loopback fresh;
        fresh.server.Get(c.path, [&c](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (c.status == 302) res.set_header("Location", "/x");
            res.set_content(c.body, "application/json");
        });
        fresh.start();
        auto r =
            latest({trustedClient(std::chrono::seconds(35)), fresh.origin()}, ctx, c.kind, bundle);
        ASSERT_FALSE(r) << c.body;
        EXPECT_EQ(r.error().text(), c.error) << c.body;
    }
}

TEST_F(Repository, AMissingModelManifestComparesThePublishedScript) {
    const std::string script(*embeddedPackageFile("packages/models.ps1"));
    serve("/install/codex-models/latest.json", 404, "");
    serve("/install/codex-models.ps1", 200, script);
    auto sha = sha256Hex(script);
    bundle.ModelsScriptSHA = sha;
    // The comparison can only answer the built-in release, so a build that checks signatures lets
    // it answer too.
    toolRepository signing = repo();
    for (const std::string key : {"", "a release key"}) {
        signing.releaseKey = key;
        auto r = latest(signing, ctx, kModelsTool, bundle);
        ASSERT_TRUE(r) << key << ": " << r.error().text();
        EXPECT_EQ(r->Version, bundle.Models.Version);
    }
}

TEST_F(Repository, APublishedScriptWithOtherCatalogsIsNoRelease) {
    std::string script(*embeddedPackageFile("packages/models.ps1"));
    // Taken before the change below, so the bundle knows the original script and the site serves
    // another.
    bundle.ModelsScriptSHA = sha256Hex(script);
    // The quoted version is 9 characters long, and its replacement has the same length, so the
    // rest of the script does not shift.
    script.replace(script.find("'0.170.0'"), 9, "'0.171.0'");
    serve("/install/codex-models/latest.json", 404, "");
    serve("/install/codex-models.ps1", 200, script);
    EXPECT_EQ(latestOf(kModelsTool).error().text(), "官网还未发布可核对的模型版本清单");
}

TEST_F(Repository, DownloadsAreVerified) {
    const std::string good = catalogFile("1.0.3", 100);
    serve("/install/codex-models/releases/v1.0.3/catalog.json", 200, good);
    // One repository serves all four downloads, since a second call would start the site again.
    const auto r = repo();
    auto ok = download(r, ctx, kModelsTool, releaseOf(good));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(*ok, good);

    Release wrongDigest = releaseOf(good);
    // The digest has a valid form but belongs to other bytes, so the file has to be fetched before
    // it can be refused.
    wrongDigest.SHA256 = std::string(64, 'd');
    EXPECT_EQ(download(r, ctx, kModelsTool, wrongDigest).error().text(),
              "更新文件 SHA-256 校验失败");
    Release shorter = releaseOf(good);
    // The file is one byte longer than announced, which is reported as a wrong size and not as a
    // wrong digest.
    shorter.Size -= 1;
    EXPECT_EQ(download(r, ctx, kModelsTool, shorter).error().text(), "官网文件大小不符");
    Release invalid = releaseOf(good);
    // The path does not lie in the folder of its version, so the release itself is invalid.
    invalid.Path = "catalog.json";
    EXPECT_EQ(download(r, ctx, kModelsTool, invalid).error().text(), "更新地址或校验信息无效");
}

TEST(ModelCatalogFile, FormRules) {
    // 500 official models are the most allowed, and none at all is refused too. The version inside
    // the file must be the one asked for.
    EXPECT_TRUE(validModelCatalog(catalogFile("1.0.3", 500), "1.0.3"));
    EXPECT_FALSE(validModelCatalog(catalogFile("1.0.3", 501), "1.0.3"));
    EXPECT_FALSE(validModelCatalog(catalogFile("1.0.4", 3), "1.0.3"));
    // gpt-1 is already among the official models, so the name would appear in both lists.
    EXPECT_FALSE(validModelCatalog(catalogFile("1.0.3", 3, "gpt-1"), "1.0.3"));
    // Capital letters are not allowed in a slug.
    EXPECT_FALSE(validModelCatalog(catalogFile("1.0.3", 3, "Glm-6"), "1.0.3"));
    EXPECT_FALSE(validModelCatalog(catalogFile("1.0.3", 0), "1.0.3"));
    std::string schema2 = catalogFile("1.0.3", 3);
    // dump writes no spaces, so the text searched for is found, and it is 10 characters long.
    schema2.replace(schema2.find("\"schema\":1"), 10, "\"schema\":2");
    EXPECT_FALSE(validModelCatalog(schema2, "1.0.3"));
}
