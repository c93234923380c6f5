/*
 * Checks the edit that connects Codex, the test for whether a configuration is already connected,
 * and the lookup of a saved key. Configuration goes in as text and comes back as freshly printed
 * TOML or an error sentence, so most cases need no files. The saved key depends on two things in
 * turn: a configuration that uses this gateway, then a usable environment variable. The last test
 * guards the nesting limit that protects the recursive TOML reader.
 */
#include <gtest/gtest.h>

#include "codex/config.hpp"
#include "codex/toml_depth.hpp"
#include "support/fake_environment.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;

namespace {

const std::string kBase = "https://api.test/v1";

// The connection edit alone, without a catalog step.
std::string connect(const std::string& input) {
    auto out = codexConfig(input, kBase);
    return out ? *out : "ERROR: " + out.error().text();
}

// The exact output for an empty configuration. Keys come out sorted and nested tables indented;
// the file names the variable that holds the key and does not contain the key itself.
const std::string kFresh =
    "model = \"gpt-6.2-sol\"\n"
    "model_provider = \"veltrano\"\n"
    "model_reasoning_effort = \"high\"\n"
    "\n"
    "[model_providers]\n"
    "\n"
    "  [model_providers.veltrano]\n"
    "    base_url = \"https://api.test/v1\"\n"
    "    env_key = \"VELTRANO_CODEX_KEY\"\n"
    "    name = \"Veltrano\"\n"
    "    requires_openai_auth = true\n"
    "    wire_api = \"responses\"\n";

// The fresh result with one more top-level key, which sorts after the three connection keys.
std::string freshWith(const std::string& line) {
    std::string out = kFresh;
    // The first blank line ends the top-level keys. Adding 1 places the new line after the line
    // break of the last key and before the blank one, so it stays outside the tables.
    return out.insert(out.find("\n\n") + 1, line);
}

}  // namespace

// One byte order mark is accepted and dropped, two are invalid TOML. A profile blocks the edit
// only when it is a string with content; an empty one or a number is kept as it was.
TEST(CodexConfig, ConnectionEdit) {
    struct Case {
        std::string input;
        std::string output;
    } cases[] = {
        {"", kFresh},
        {"\xEF\xBB\xBF# a comment\n\n", kFresh},
        {"profile = \"\"\n", freshWith("profile = \"\"\n")},
        {"profile = 3\n", freshWith("profile = 3\n")},
        {"profile = \"work\"\n",
         "ERROR: 当前启用了 Codex 命名配置。请切回默认配置，或按本站手动接入指南配置该 Profile"},
        {"model_providers = \"x\"\n", "ERROR: Codex 配置的 model_providers 不是表格；已保留原文件"},
        {"model = [\n", "ERROR: Codex 配置不是有效的 TOML；请先在 Codex 中修复配置"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFmodel = 1\n",
         "ERROR: Codex 配置不是有效的 TOML；请先在 Codex 中修复配置"},
    };
    for (const auto& c : cases) EXPECT_EQ(connect(c.input), c.output) << c.input;
}

// The reader's position stays beside the user's sentence, never in it.
TEST(CodexConfig, AnInvalidFileKeepsWhereTheReaderStopped) {
    auto out = codexConfig("model = \"o3\"\n[table\n", kBase);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().text(), "Codex 配置不是有效的 TOML；请先在 Codex 中修复配置");
    EXPECT_TRUE(out.error().detail().starts_with("toml: line 2, column ")) << out.error().detail();
}

TEST(CodexConfig, KeepsOtherKeysAndReplacesOurProvider) {
    // The provider table of the same name is replaced as a whole, so `extra` must vanish, while
    // other providers and unrelated tables keep their values.
    const std::string out = connect(R"(
model = "o3"  # old model
approval_policy = "never"
[model_providers.veltrano]
base_url = "http://old"
extra = 1
[model_providers.mine]
base_url = "http://mine"
retries = 3
[desktop]
enabled-reasoning-efforts = ["low"]
[projects."/home/u/p"]
trust_level = "trusted"
)");
    auto doc = parseTOML(out);
    ASSERT_TRUE(doc) << out;
    EXPECT_EQ(doc->at_path("model").value<std::string>(), "gpt-6.2-sol");
    EXPECT_EQ(doc->at_path("approval_policy").value<std::string>(), "never");
    EXPECT_FALSE(doc->at_path("model_providers.veltrano.extra"));
    EXPECT_EQ(doc->at_path("model_providers.mine.retries").value<int64_t>(), 3);
    // "high" is appended to the existing list, after the user's own choice.
    EXPECT_EQ(*doc->at_path("desktop.enabled-reasoning-efforts").as_array(),
              (toml::array{"low", "high"}));
    EXPECT_EQ((*doc)["projects"]["/home/u/p"]["trust_level"].value<std::string>(), "trusted");
    // The document is parsed and printed anew, so comments are lost.
    EXPECT_EQ(out.find("old model"), std::string::npos);
    // Slashes are not allowed in a bare TOML key, so the quotes have to come back in the output.
    EXPECT_NE(out.find("[projects.\"/home/u/p\"]"), std::string::npos) << out;

    // "high" is never added twice, and never created.
    EXPECT_NE(connect("[desktop]\nenabled-reasoning-efforts = [\"high\", \"low\"]\n")
                  .find("enabled-reasoning-efforts = [\"high\", \"low\"]"),
              std::string::npos);
    EXPECT_EQ(connect("[desktop]\nx = 1\n").find("enabled-reasoning-efforts"), std::string::npos);
}

// The provider's name is free; what counts is the base address of the selected one. Trailing
// slashes are ignored but letter case is not. A provider that is selected but absent means not
// connected, while a value of the wrong type is an error, even in a provider that is not selected.
TEST(CodexConfig, Recognition) {
    struct Case {
        std::string config;
        std::optional<bool> connected;  // empty: an error
    } cases[] = {
        {"", false},
        {kFresh, true},
        {"model_provider = \"v\"\n[model_providers.v]\nbase_url = \"https://api.test/v1//\"\n",
         true},
        {"model_provider = \"v\"\n[model_providers.v]\nbase_url = \"https://API.test/v1\"\n",
         false},
        {"model_provider = \"gone\"\n[model_providers.v]\nbase_url = \"https://api.test/v1\"\n",
         false},
        {"profile = \"\"\n" + kFresh, true},
        {"profile = \"work\"\n" + kFresh, false},
        {"profile = 1\n", std::nullopt},
        {"model_provider = 1\n", std::nullopt},
        {"model_providers = 1\n", std::nullopt},
        {"[model_providers.v]\nbase_url = 1\n", std::nullopt},
        {"not toml", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = codexUsesVeltrano(c.config, kBase);
        // A fatal check, so that neither side is dereferenced when one of them is empty.
        ASSERT_EQ(r.has_value(), c.connected.has_value()) << c.config;
        if (r) EXPECT_EQ(*r, *c.connected) << c.config;
    }
}

TEST(CodexConfig, SavedKey) {
    TempDir home;
    const UserFolders folders{.codexHome = home / "codex"};
    FakeEnvironment env;
    const std::string notConnected = "Codex 尚未配置 Veltrano，请输入 GPT 分组 API Key";
    const std::string noKey = "没有找到已保存的 GPT 分组 API Key，请重新输入";
    // Looks everything up again at each call, so the steps below can change the file or the
    // variable in between.
    auto saved = [&] {
        auto k = savedCodexKey(env, folders, kBase);
        return k ? *k : "ERROR: " + k.error().text();
    };
    EXPECT_EQ(saved(), "ERROR: " + notConnected);  // no config.toml
    writeFile(home / "codex" / "config.toml", "model = \"x\"\n");
    // A good key alone is not enough: the configuration does not use the gateway yet, so the
    // answer stays the same.
    env.values[kCodexKeyName] = {EnvKind::String, "sk-abcdefgh1"};
    EXPECT_EQ(saved(), "ERROR: " + notConnected);
    writeFile(home / "codex" / "config.toml", kFresh);
    EXPECT_EQ(saved(), "sk-abcdefgh1");
    // An expandable string is accepted too, and surrounding spaces and the line break are trimmed.
    env.values[kCodexKeyName] = {EnvKind::ExpandString, "  sk-abcdefgh2 \n"};
    EXPECT_EQ(saved(), "sk-abcdefgh2");
    env.values[kCodexKeyName] = {EnvKind::Other, ""};
    EXPECT_EQ(saved(), "ERROR: " + noKey);
    // Too short to count as a key, so it is reported like a missing one.
    env.values[kCodexKeyName] = {EnvKind::String, "sk-short"};
    EXPECT_EQ(saved(), "ERROR: " + noKey);
    env.values.clear();
    EXPECT_EQ(saved(), "ERROR: " + noKey);
}

// The Codex folder takes precedence and is normalised, so "/x/./y/" becomes "/x/y". Without it the
// path falls back to ".codex" under the home folder, and with neither there is an error.
TEST(CodexConfig, PathFromCodexHomeOrHome) {
    EXPECT_EQ(codexPath({.home = fs::path("/h"), .codexHome = "/x/./y/"}).value(),
              "/x/y/config.toml");
    EXPECT_EQ(codexPath({.home = fs::path("/home/u")}).value(), "/home/u/.codex/config.toml");
    EXPECT_FALSE(codexPath({}));
}

// Documents nested past the limit are refused before the reader recurses into them; at the limit
// they still read (this suite also runs on Windows, whose main thread has a 1 MB-class stack).
TEST(CodexConfig, DeepDocumentsAreRefusedNotCrashedOn) {
    auto repeat = [](const std::string& s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string invalid = "ERROR: Codex 配置不是有效的 TOML；请先在 Codex 中修复配置";
    // One "a" and 99,999 repeats of ".a" make a header of 100,000 parts.
    const std::string header = "[a" + repeat(".a", 99'999) + "]\nx = 1\n";  // about 200 KB
    const std::string inlineTables = "x = " + repeat("{a = ", 5000) + "1" + repeat("}", 5000);
    const std::string arrays = "x = " + repeat("[", 5000) + repeat("]", 5000) + "\n";
    // Three ways to nest: dotted header, inline tables and arrays. Each must be caught, since each
    // could exhaust the stack by itself.
    for (const auto& deep : {header, inlineTables, arrays}) {
        EXPECT_EQ(connect(deep), invalid) << deep.substr(0, 40);
        // Tests the result object, not the answer inside it: a deep document has to be an error
        // rather than a plain "not connected".
        EXPECT_FALSE(codexUsesVeltrano(deep, kBase)) << deep.substr(0, 40);
    }
    // Strings and comments do not count, whatever brackets they hold.
    EXPECT_EQ(tomlNestingDepth("x = \"[[[[{{{{.....\" # [[[[[[\n"), 1u);
    EXPECT_EQ(tomlNestingDepth("[a.b.c]\ny = [[1], {z.w = 2}]\n"), 4u);
    const std::string atLimit = "x = " + repeat("[", kMaxTomlDepth) + repeat("]", kMaxTomlDepth);
    EXPECT_TRUE(parseTOML(atLimit));
    // One part plus kMaxTomlDepth - 2 more gives a header of kMaxTomlDepth - 1 parts, which must
    // still be read.
    const std::string deepHeader = "[a" + repeat(".a", kMaxTomlDepth - 2) + "]\n";
    EXPECT_TRUE(parseTOML(deepHeader)) << tomlNestingDepth(deepHeader);
    // Goes through the whole edit, so a document this deep has to survive printing as well as
    // parsing.
    EXPECT_TRUE(connect(deepHeader).starts_with("model")) << connect(deepHeader).substr(0, 80);
}
