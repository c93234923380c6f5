/*
 * Checks the TOML reader and writer together. One test pins the exact text the writer lays out;
 * the other sends the toml-test documents through parse, write and parse again. That second test
 * compares parsed values, so a document may come back laid out differently. The valid/ or invalid/
 * start of each name decides which result is expected.
 */
#include <gtest/gtest.h>

#include "codex/config.hpp"
#include "codex/toml_write.hpp"
#include "support/temp_dir.hpp"
#include "support/toml_suite.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

TEST(TomlWrite, LayoutPlainKeysFirstSortedAndIndented) {
    auto doc = parseTOML(R"(
z = 1
[model_providers.veltrano]
name = "Veltrano"
[model_providers.other]
base_url = "http://x"
[[servers]]
host = "a"
[[servers]]
host = "b"
[a]
"key with space" = [1, { y = 2, x = "<&>" }]
when = 1979-05-27T07:32:00Z
)");
    ASSERT_TRUE(doc) << doc.error().text();
    auto out = writeTOML(*doc);
    ASSERT_TRUE(out);
    // Order in the input does not matter: x comes before y in the inline table, and other before
    // veltrano. [model_providers] gets a header of its own though the input has none, and each
    // level below the top indents two more spaces.
    EXPECT_EQ(*out,
              "z = 1\n"
              "\n"
              "[a]\n"
              "  \"key with space\" = [1, { x = \"<&>\", y = 2 }]\n"
              "  when = 1979-05-27T07:32:00Z\n"
              "\n"
              "[model_providers]\n"
              "\n"
              "  [model_providers.other]\n"
              "    base_url = \"http://x\"\n"
              "\n"
              "  [model_providers.veltrano]\n"
              "    name = \"Veltrano\"\n"
              "\n"
              "[[servers]]\n"
              "  host = \"a\"\n"
              "\n"
              "[[servers]]\n"
              "  host = \"b\"\n");
}

// The third-party suite: every valid document reads, writes and reads back to the same values;
// every invalid one is refused.
TEST(TomlConformance, ValidRoundTripsAndInvalidIsRefused) {
    const std::vector<std::pair<std::string, fs::path>> files = tomlSuite();
    ASSERT_GT(files.size(), 300u) << "toml-test from golang-github-burntsushi-toml-dev (the setup "
                                     "installs it)";
    int valid = 0, invalid = 0;
    for (const auto& [name, path] : files) {
        const std::string bytes = readFile(path);
        auto doc = parseTOML(bytes);
        if (name.starts_with("invalid/")) {
            EXPECT_FALSE(doc) << name;
            ++invalid;
            continue;
        }
        EXPECT_TRUE(doc) << name << ": " << doc.error().text();
        // EXPECT_TRUE lets the loop go on, so a refused document must be skipped before it is
        // dereferenced.
        if (!doc) continue;
        auto written = writeTOML(*doc);
        ASSERT_TRUE(written) << name;
        auto again = parseTOML(*written);
        ASSERT_TRUE(again) << name << ": " << again.error().text() << "\n" << *written;
        EXPECT_EQ(*again, *doc) << name << "\n" << *written;
        ++valid;
    }
    // The size check above counts both kinds together; these two make sure neither is missing.
    EXPECT_GT(valid, 100);
    EXPECT_GT(invalid, 100);
}
