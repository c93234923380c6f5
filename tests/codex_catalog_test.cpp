/*
 * Checks how a Codex connection plans the model catalog: which file it will write, what goes into
 * it and what the configuration then points to. Each planning test feeds configuration text and a
 * catalog to prepareCodexConnection and inspects the returned plan, so the user's own files can be
 * compared before and after. Two models must be present and usable; entries from the built-in
 * catalog fill the gaps while the user's other entries stay. A further test pins down exactly
 * which entries count as usable.
 */
#include <gtest/gtest.h>

#include "codex/catalog.hpp"
#include "codex/config.hpp"
#include "packages/embedded.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The catalog embedded in the build rather than a sample, so damage to the packaged file shows up
// here.
const std::string kBuiltin(*embeddedPackageFile("packages/official-models.json"));

// Builds an entry that is usable by default; another visibility or effort spoils it. The double
// space before the last value is deliberate: it reveals whether the text was compacted.
std::string entry(const std::string& slug, const std::string& visibility = "list",
                  const std::string& effort = "high") {
    return R"({"slug":")" + slug + R"(","visibility":")" + visibility +
           R"(","supported_in_api":true,"supported_reasoning_levels":[{"effort":")" + effort +
           R"(","description":"d"}],"mine":  1})";
}

// An empty `error` means the plan succeeded, and an empty path in `change` means that no catalog
// needs writing.
struct Planned {
    std::string error;
    catalogChange change;
    std::optional<std::string> configured;  // model_catalog_json afterwards
};

// The folder "user" plays the user's home and is kept apart from the Codex folder, so that "~" and
// relative paths lead to different places.
Planned plan(const fs::path& home, const std::string& config, std::string_view builtin = kBuiltin) {
    auto p = prepareCodexConnection(home / "config.toml", home / "user", config, builtin,
                                    "https://api.test/v1");
    if (!p) return {p.error().text(), {}, {}};
    auto doc = parseTOML(p->config);
    // A missing setting and one that is not a string both give an empty optional.
    return {"", p->catalog,
            doc->get_as<std::string>("model_catalog_json")
                ? std::optional(doc->get_as<std::string>("model_catalog_json")->get())
                : std::nullopt};
}

}  // namespace

TEST(CodexCatalog, BuiltinCatalogIsCompleteAndUsable) {
    ASSERT_TRUE(kBuiltin.ends_with("}\n"));
    auto c = readCodexModelCatalog(kBuiltin);
    ASSERT_TRUE(c) << c.error().text();
    EXPECT_EQ(c->models.size(), 13u);
    // at() throws for an unknown slug, so a missing model fails the test as well as an unusable
    // one.
    for (const char* slug : {"gpt-6.2-sol", "gpt-6.2-astra"})
        EXPECT_TRUE(usableGPT62Model(c->models[c->index.at(slug)])) << slug;
    EXPECT_FALSE(usableGPT62Model(c->models[c->index.at("codex-auto-review")]));
    const json parsed = json::parse(kBuiltin);
    for (const auto& m : parsed["models"]) {
        EXPECT_TRUE(m["supported_in_api"].get<bool>());
        // A lower bound on members catches entries that were cut down to the few fields the
        // usability check reads.
        EXPECT_GE(m.size(), 25u) << m["slug"];
    }
    EXPECT_EQ(builtinCatalog({}).error().text(), "未找到内置 GPT 模型目录，请重新下载接入助手");
}

TEST(CodexCatalog, FirstConnectionWritesTheWholeBuiltinCatalog) {
    TempDir home;
    Planned p = plan(home.path(), "");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.change.path, home / "veltrano-gpt-6.2-models.json");
    // The configuration did not name the target before, and the file is not there yet.
    EXPECT_FALSE(p.change.active);
    EXPECT_FALSE(p.change.exists);
    EXPECT_EQ(p.configured, (home / "veltrano-gpt-6.2-models.json").string());
    EXPECT_TRUE(p.change.next.ends_with("]}\n"));
    EXPECT_EQ(json::parse(p.change.next), json::parse(kBuiltin));
    // The first line break is also the last character, so the catalog is written as one compact
    // line; the JSON comparison above ignores spacing and could not show this.
    EXPECT_EQ(p.change.next.find("\n"), p.change.next.size() - 1);
}

TEST(CodexCatalog, ConfiguredCatalogCases) {
    TempDir home;
    // Contains both required models in usable form, so a configuration naming it needs no write.
    const std::string both =
        R"({"models":[)" + entry("gpt-6.2-astra") + "," + entry("gpt-6.2-sol") + "]}";
    writeFile(home / "user" / "both.json", both);
    writeFile(home / "dup.json", R"({"models":[)" + entry("a") + "," + entry("a") + "]}");
    writeFile(home / "noslug.json", R"({"models":[{"visibility":"list"}]})");
    writeFile(home / "nullmodels.json", R"({"models":null})");
    writeFile(home / "empty.json", R"({"models":[],"note":"kept"})");
    std::error_code noLinks;  // Wine makes no symbolic links: a folder is refused the same way
    fs::create_symlink(home / "empty.json", home / "link.json", noLinks);
    if (noLinks) fs::create_directory(home / "link.json");
    struct Case {
        // The raw TOML value with its quotes, which lets one case supply a number instead of a
        // string.
        std::string configured;
        std::string error;
        std::string target;  // empty: no write planned
        // `active` means the configured file is itself the one to be written. A named target that
        // does not exist yet is accepted, and its name is matched without regard to letter case.
        // For a user's own file the plan goes to a separate file and the setting is moved there.
        bool active = false;
    } cases[] = {
        {"\"~/both.json\"", "", ""},
        {"\"veltrano-gpt-6.2-models.json\"", "", "veltrano-gpt-6.2-models.json", true},
        {"\"VELTRANO-MODELS.JSON\"", "", "veltrano-models.json", true},
        {"\"empty.json\"", "", "veltrano-gpt-6.2-models.json", false},
        {"\"dup.json\"", "现有 Codex 模型目录格式无效，已保留原配置"},
        {"\"noslug.json\"", "现有 Codex 模型目录格式无效，已保留原配置"},
        {"\"nullmodels.json\"", "现有 Codex 模型目录格式无效，已保留原配置"},
        {"\"link.json\"", "无法读取现有 Codex 模型目录，已保留原配置"},
        {"\"  \"", "Codex 配置的模型目录路径无效"},
        {"7", "Codex 配置的模型目录路径无效"},
    };
    for (const auto& c : cases) {
        Planned p = plan(home.path(), "model_catalog_json = " + c.configured + "\n");
        EXPECT_EQ(p.error, c.error) << c.configured;
        if (!c.error.empty()) continue;
        EXPECT_EQ(p.change.path, c.target.empty() ? fs::path() : home / c.target) << c.configured;
        EXPECT_EQ(p.change.active, c.active) << c.configured;
        // An active target keeps the value as the user wrote it.
        if (c.active || c.target.empty()) {
            // Quotes are put back around the parsed value to compare it with the literal from the
            // case.
            EXPECT_EQ("\"" + p.configured.value_or("") + "\"", c.configured);
        } else {
            EXPECT_EQ(p.configured, (home / c.target).string());
        }
    }
    // An empty catalog keeps its other members and gains both entries.
    Planned fromEmpty = plan(home.path(), "model_catalog_json = \"empty.json\"\n");
    const json written = json::parse(fromEmpty.change.next);
    EXPECT_EQ(written["note"], "kept");
    EXPECT_EQ(written["models"].size(), 2u);
}

TEST(CodexCatalog, UnusableEntryIsReplacedInPlaceAndMissingOneAppended) {
    TempDir home;
    // The hidden entry sits between two unrelated ones, so the result shows whether its position
    // survives.
    const std::string user = R"({"models":[)" + entry("x") + "," + entry("gpt-6.2-sol", "hide") +
                             "," + entry("y") + "]}";
    writeFile(home / "user.json", user);
    Planned p = plan(home.path(), "model_catalog_json = \"user.json\"\n");
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.change.path, home / "veltrano-gpt-6.2-models.json");
    auto c = readCodexModelCatalog(p.change.next);
    ASSERT_TRUE(c);
    std::vector<std::string> slugs;
    for (const auto& m : c->models) slugs.push_back(json::parse(m.text)["slug"]);
    // The replaced model stays second, between "x" and "y", and the one that was absent goes to
    // the end.
    EXPECT_EQ(slugs, (std::vector<std::string>{"x", "gpt-6.2-sol", "y", "gpt-6.2-astra"}));
    EXPECT_TRUE(usableGPT62Model(c->models[1]));
    EXPECT_EQ(c->models[0].text,
              entry("x").erase(entry("x").find("  "), 2));  // compacted, same order
    // The result belongs in a separate file, so the user's catalog keeps its bytes.
    EXPECT_EQ(readFile(home / "user.json"), user);
}

TEST(CodexCatalog, BrokenBuiltinCatalog) {
    TempDir home;
    EXPECT_EQ(plan(home.path(), "", "{").error, "内置 GPT 模型目录无效，请重新下载接入助手");
    // The first model offers just "low", so the built-in catalog parses but can't supply a usable
    // replacement; that gets a different message from broken JSON.
    const std::string noHigh = R"({"models":[)" + entry("gpt-6.2-sol", "list", "low") + "," +
                               entry("gpt-6.2-astra") + "]}";
    EXPECT_EQ(plan(home.path(), "", noHigh).error,
              "内置模型目录缺少支持 High 的 GPT-6.2，请重新下载接入助手");
}

// Values are matched with their letter case, and a string "true" does not pass for a boolean. One
// level that is not an object spoils the entry even beside a valid "high", and an entry that is
// not an object is simply unusable, not an error.
TEST(CodexCatalog, UsableEntryNeedsExactTypes) {
    struct Case {
        std::string entry;
        bool usable;
    } cases[] = {
        {entry("a"), true},
        {entry("a", "List"), false},
        {entry("a", "list", "High"), false},
        {R"({"visibility":"list","supported_in_api":"true","supported_reasoning_levels":[{"effort":"high"}]})",
         false},
        {R"({"visibility":"list","supported_in_api":true,"supported_reasoning_levels":[{"effort":"high"}]})",
         true},
        {R"({"visibility":"list","supported_in_api":true,"supported_reasoning_levels":[{"effort":"high"},"x"]})",
         false},
        {R"({"visibility":"list","supported_in_api":true,"supported_reasoning_levels":{"effort":"high"}})",
         false},
        {R"([1])", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usableGPT62Model(RawJson{c.entry}), c.usable) << c.entry;
}
