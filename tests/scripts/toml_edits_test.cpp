// The model import script's config.toml editing over toml-test's valid documents: every document
// scans, the two target keys are inserted and then replaced, every other byte stays, and a TOML
// reader finds the same values plus the edits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "codex/config.hpp"
#include "support/temp_dir.hpp"
#include "support/toml_suite.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {
// What the driver writes, encoded as the script encodes it.
constexpr std::string_view kFirstPath = R"(C:\Users\测试\.codex\veltrano-models.json)";
constexpr std::string_view kFirstValue = R"('C:\Users\测试\.codex\veltrano-models.json')";
constexpr std::string_view kFirstEfforts = R"(["low","high"])";
constexpr std::string_view kSecondValue = R"("/home/a \"b\"/catalog.json")";
constexpr std::string_view kSecondEfforts = R"(["max"])";

// True when `edited` is `original` with text inserted at no more than two places.
bool onlyInsertions(std::string_view original, std::string_view edited) {
    if (edited.size() < original.size()) return false;
    const size_t extra = edited.size() - original.size();
    size_t prefix = 0;
    while (prefix < original.size() && original[prefix] == edited[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < original.size() - prefix &&
           original[original.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    const std::string_view middle = original.substr(prefix, original.size() - prefix - suffix);
    for (size_t first = 0; first <= extra; ++first)
        if (edited.substr(prefix + first, middle.size()) == middle) return true;
    return false;
}

// `text` with the one occurrence of `from` replaced, or empty when it is not there once.
std::string replaceOnce(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) return {};
    return text.replace(at, from.size(), to);
}
}  // namespace

TEST(ModelScriptTomlEdits, ValidDocumentsKeepEveryOtherByteAndValue) {
    TempDir dir;
    std::vector<std::pair<std::string, fs::path>> docs;
    for (auto& [name, path] : tomlSuite())
        if (name.starts_with("valid/")) docs.emplace_back(name, path);
    ASSERT_GT(docs.size(), 100u);
    {
        std::ofstream list(dir.path() / "list");
        for (const auto& doc : docs) list << doc.second.string() << '\n';
    }
    fs::create_directory(dir.path() / "out");
    const std::string command =
        std::string("'") + test_paths::kPwsh + "' -NoProfile -NonInteractive -File '" +
        test_paths::kSourceDir + "/tests/scripts/toml-edit-driver.ps1' '" +
        (dir.path() / "list").string() + "' '" + (dir.path() / "out").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (size_t i = 0; i < docs.size(); ++i) {
        const auto& [name, path] = docs[i];
        const fs::path out = dir.path() / "out" / std::to_string(i);
        if (fs::exists(out.string() + ".err")) {
            ADD_FAILURE() << name << ": " << readFile(out.string() + ".err");
            continue;
        }
        const std::string original = readFile(path);
        const std::string first = readFile(out.string() + ".1");
        const std::string second = readFile(out.string() + ".2");
        EXPECT_TRUE(onlyInsertions(original, first)) << name << "\n" << first;

        auto before = parseTOML(original);
        auto after = parseTOML(first);
        ASSERT_TRUE(before) << name;
        ASSERT_TRUE(after) << name << ": " << after.error().text() << "\n" << first;
        toml::table expected = *before;
        expected.insert_or_assign("model_catalog_json", std::string(kFirstPath));
        expected.insert_or_assign(
            "desktop", toml::table{{"enabled-reasoning-efforts", toml::array{"low", "high"}}});
        EXPECT_EQ(*after, expected) << name << "\n" << first;

        const std::string replaced = replaceOnce(replaceOnce(first, kFirstValue, kSecondValue),
                                                 kFirstEfforts, kSecondEfforts);
        EXPECT_EQ(second, replaced) << name;
    }
}
