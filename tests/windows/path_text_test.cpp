// Paths compared as Windows compares names: letters of every script with case ignored, so that a
// Codex home "…\É" and a catalog path written "…\é\…" are one file, changed in place.
#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "codex/catalog.hpp"
#include "packages/embedded.hpp"
#include "platform/path_text.hpp"
#include "processes/shutdown.hpp"

namespace veltrano {
namespace {

TEST(PathText, LettersOfEveryScriptFoldAsWindowsFoldsThem) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Users\\É\\.codex", "c:\\users\\é\\.codex", true},
        {"C:\\Users\\Ärger", "C:\\USERS\\ärger", true},
        {"C:\\Users\\Ω", "C:\\Users\\ω", true},
        {"C:\\Users\\E", "C:\\Users\\É", false},
        {"C:\\用户\\张三", "C:\\用户\\张三", true},
        {"C:\\a", "C:\\a\\", false},
    };
    for (const auto& c : cases) EXPECT_EQ(samePathText(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(PathText, ACatalogNamedWithOtherCaseIsChangedInPlace) {
    auto builtin = builtinCatalog(embeddedPackageFile);
    ASSERT_TRUE(builtin);
    toml::table doc;
    const std::string configured = "C:\\Users\\é\\.codex\\" + std::string(kGPT62CatalogName);
    doc.insert_or_assign("model_catalog_json", configured);
    auto plan = prepareGPT62Catalog(pathFromUtf8("C:\\Users\\É\\.codex"),
                                    pathFromUtf8("C:\\Users\\É"), doc, *builtin);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_TRUE(plan->active);
    EXPECT_EQ(doc["model_catalog_json"].value_or(std::string()), configured);
}

TEST(PathText, AHelperUnderTheInstallFolderInOtherCaseIsCodexs) {
    const CodexImageNames names{{"ChatGPT", "codex"}, {"codex-command-runner"}};
    EXPECT_TRUE(isInstalledCodexHelper(
        "C:\\Users\\é\\AppData\\Local\\openai\\codex\\BIN\\x\\codex-command-runner.exe",
        pathFromUtf8("C:\\Users\\É\\AppData\\Local"), names));
    EXPECT_FALSE(isInstalledCodexHelper(
        "C:\\Users\\e\\AppData\\Local\\OpenAI\\Codex\\bin\\x\\codex-command-runner.exe",
        pathFromUtf8("C:\\Users\\É\\AppData\\Local"), names));
}

}  // namespace
}  // namespace veltrano
