/*
 * Checks the comparison of versions and the patterns for keys, model names, digests and release
 * folders. Patterns must match the whole text, and very long input must be refused without
 * exhausting the stack.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/patterns.hpp"

using namespace veltrano;

TEST(VersionAfter, Table) {
    // Parts compare as numbers, so 1.10.0 is after 1.9.9 and 02 equals 2. A malformed version on
    // either side gives false, be it two parts, a trailing newline or a part of five digits.
    struct Case {
        const char* a;
        const char* b;
        bool after;
    } cases[] = {
        {"1.10.0", "1.9.9", true},  {"1.2.3", "1.2.3", false},   {"1.2", "1.1.9", false},
        {"1.02.3", "1.2.3", false}, {"1.2.4", "1.02.3", true},   {"2.0.0", "10.0.0", false},
        {"0.0.1", "0.0.0", true},   {"1.2.3\n", "1.0.0", false}, {"12345.0.0", "1.0.0", false},
        {"1.2.3", "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(versionAfter(c.a, c.b), c.after) << c.a << " vs " << c.b;
}

TEST(Patterns, WholeTextOnly) {
    EXPECT_TRUE(apiKeyPattern().matches("sk-abcdefgh"));
    // A pattern ending in $ could let the final newline through in some engines.
    EXPECT_FALSE(apiKeyPattern().matches("sk-abcdefgh\n"));
    EXPECT_FALSE(apiKeyPattern().matches("xsk-abcdefgh"));
    // 500 characters after the prefix is the limit.
    EXPECT_TRUE(apiKeyPattern().matches("sk-" + std::string(500, 'a')));
    EXPECT_FALSE(apiKeyPattern().matches("sk-" + std::string(501, 'a')));
    EXPECT_TRUE(claudeModelPattern().matches("claude-sonnet-4-5"));
    EXPECT_FALSE(claudeModelPattern().matches("claude-"));
    EXPECT_TRUE(sha256Pattern().matches(std::string(64, 'a')));
    EXPECT_FALSE(sha256Pattern().matches(std::string(64, 'A')));
    EXPECT_TRUE(modelSlugPattern().matches("qwen3:235b-a22b"));
    auto m = imageReleaseFolderPattern().match("v1.2.3-upstream-abcdef0");
    ASSERT_FALSE(m.empty());
    // Group 1 is the version with its v, without the upstream part.
    EXPECT_EQ(m[1].str(), "v1.2.3");
}

TEST(Patterns, HugeTextsAreRefusedWithoutRecursion) {
    // A clipboard of 10 MB, and a long key followed by garbage, must not reach the engine's
    // per-character recursion.
    const std::string huge = "sk-" + std::string(10 * 1024 * 1024, 'a');
    EXPECT_FALSE(apiKeyPattern().matches(huge));
    EXPECT_FALSE(claudeModelPattern().matches("claude-" + std::string(10 * 1024 * 1024, 'x')));
    // The first 503 characters alone would be a valid key.
    EXPECT_FALSE(apiKeyPattern().matches("sk-" + std::string(500, 'a') + "!!garbage"));
}
