#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "codex/config.hpp"
#include "codex/toml_write.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {
const fs::path kSuite = fs::path(VELTRANO_TESTDATA) / "toml-test";

// toml-test's documents by their name below the suite ("valid/…", "invalid/…"): Debian's copy
// always, and the newer copy in the shared test data, by its TOML 1.0 list, when it is there.
std::vector<std::pair<std::string, fs::path>> tomlSuite() {
    std::vector<std::pair<std::string, fs::path>> files;
    const fs::path debian(VELTRANO_DEBIAN_TOML_TEST);
    std::error_code ec;
    // Debian's copy already carries one TOML 1.1 document; the reader follows TOML 1.0.
    const std::set<std::string> newer = {"valid/string/escape-esc.toml"};
    for (auto it = fs::recursive_directory_iterator(debian, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = it->path().lexically_relative(debian).generic_string();
        if (it->path().extension() == ".toml" && !newer.contains(name))
            files.emplace_back(std::move(name), it->path());
    }
    std::ifstream list(kSuite / "files-toml-1.0.0");
    for (std::string name; std::getline(list, name);)
        if (name.ends_with(".toml")) files.emplace_back(name, kSuite / name);
    return files;
}
}  // namespace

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
        if (!doc) continue;
        auto written = writeTOML(*doc);
        ASSERT_TRUE(written) << name;
        auto again = parseTOML(*written);
        ASSERT_TRUE(again) << name << ": " << again.error().text() << "\n" << *written;
        EXPECT_EQ(*again, *doc) << name << "\n" << *written;
        ++valid;
    }
    EXPECT_GT(valid, 100);
    EXPECT_GT(invalid, 100);
}
