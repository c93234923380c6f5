// Installing the model package with the carried script under pwsh (standing in for Windows
// PowerShell) on temporary Codex homes, and the image defaults in AGENTS.md.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "packages/embedded.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "tools/install.hpp"

using namespace veltrano;

namespace {

// The script comes from the embedded package, so the tests run the copy that the program carries.
std::string script() {
    return std::string(*embeddedPackageFile("packages/models.ps1"));
}

// Expects a plain JSON array of strings. A missing or different file makes the parse throw, which
// googletest reports as a failure of the calling test.
std::vector<std::string> managedSlugs(const TempDir& home) {
    return nlohmann::json::parse(readFile(home / "veltrano-models.managed.json"))
        .get<std::vector<std::string>>();
}

}  // namespace

TEST(ModelPackage, ImportsTheBuiltInCatalogsIntoTheCodexHome) {
    TempDir home;
    Context ctx;
    // An empty last argument means no online catalog, so the built-in ones are imported.
    auto done = installModelPackage(ctx, home.path().string(), script(), "");
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(managedSlugs(home).size(), 10u);
    // config.toml must point at the catalog by its full path inside this home.
    EXPECT_NE(readFile(home / "config.toml")
                  .find("model_catalog_json = \"" + (home / "veltrano-models.json").string()),
              std::string::npos);
}

TEST(ModelPackage, ImportsAnOnlineCatalogFile) {
    TempDir home;
    Context ctx;
    auto catalog =
        nlohmann::json::parse(readFile(std::string(test_paths::kBinaryDir) +
                                       "/site/install/codex-models/releases/v1.0.3/catalog.json"));
    // Dropping the first domestic model makes this catalog differ from the built-in one: nine
    // entries instead of ten, with another in front. The checks below would fail if the import
    // fell back to the built-in data.
    catalog["domestic"]["models"].erase(0);
    auto done = installModelPackage(ctx, home.path().string(), script(), catalog.dump());
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ(managedSlugs(home).front(), "glm-5.3");
    EXPECT_EQ(managedSlugs(home).size(), 9u);
}

TEST(ModelPackage, TellsAKnownStepAnUnknownOneAndTheDeadline) {
    Context ctx;
    TempDir known;
    // The same table declared twice is invalid TOML, so the script stops at a step whose name the
    // message can give.
    writeFile(known / "config.toml", "[desktop]\n[desktop]\n");
    EXPECT_EQ(installModelPackage(ctx, known.path().string(), script(), "").error().text(),
              "国产模型导入失败。失败步骤为「解析 Codex 配置」，请检查 Codex 配置和文件权限。");
    TempDir unknown;
    // This config parses, but the catalog it points to is broken JSON. That failure has no named
    // step, so the general sentence is expected.
    writeFile(unknown / "config.toml", "model_catalog_json = 'mine.json'\n");
    writeFile(unknown / "mine.json", "{ not json");
    EXPECT_EQ(installModelPackage(ctx, unknown.path().string(), script(), "").error().text(),
              "国产模型未能导入。请检查 Codex 配置是否有效、目录是否可写，再重试。");
    // 300 milliseconds is meant to run out before PowerShell has started and finished the script.
    TempDir slow;
    EXPECT_EQ(
        installModelPackage(ctx, slow.path().string(), script(), "", std::chrono::milliseconds(300))
            .error()
            .text(),
        "国产模型导入超时。请关闭正在编辑 Codex 配置的程序后重试。");
}

TEST(ImageDefaults, AddsOrReplacesTheBlockAndRefusesBrokenMarkers) {
    const std::string start = "<!-- veltrano-quick-connect-image-defaults:start -->";
    const std::string end = "<!-- veltrano-quick-connect-image-defaults:end -->";
    auto fresh = imageDefaultsConfig("");
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->starts_with(start + "\n## 接入助手设置的 Veltrano 生图默认值\n\n"));
    EXPECT_TRUE(fresh->ends_with(end + "\n"));
    // Seven newlines fix the length of the block: a line added to or removed from the defaults has
    // to be counted here too.
    EXPECT_EQ(std::count(fresh->begin(), fresh->end(), '\n'), 7);
    // Without its final newline the block can be set into the longer texts expected below.
    const std::string block = fresh->substr(0, fresh->size() - 1);

    // With or without a final newline, the user's text ends up one blank line away from the block.
    EXPECT_EQ(*imageDefaultsConfig("# Mine\n"), "# Mine\n\n" + block + "\n");
    EXPECT_EQ(*imageDefaultsConfig("# Mine"), "# Mine\n\n" + block + "\n");
    // An existing block is replaced where it stands, and the text on both sides of it is kept.
    const std::string placed = "# Mine\n\n" + start + "\nold\n" + end + "\ntail\n";
    EXPECT_EQ(*imageDefaultsConfig(placed), "# Mine\n\n" + block + "\ntail\n");
    // Applying the defaults a second time changes nothing, so repeated runs do not pile up blocks
    // or blank lines.
    EXPECT_EQ(*imageDefaultsConfig(*imageDefaultsConfig("# Mine\n")),
              *imageDefaultsConfig("# Mine\n"));
    // A start without an end, the two in reverse order, a doubled start and a doubled end: in each
    // the extent of the old block is unclear, so the text is refused.
    for (const std::string& broken :
         {start + "\n", end + "\n" + start + "\n", start + start + end, start + end + end})
        EXPECT_EQ(imageDefaultsConfig(broken).error().text(),
                  "已有绘图默认设置的标记不完整，未改动 AGENTS.md")
            << broken;
}
