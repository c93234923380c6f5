// JSONC as OpenCode's settings allow it: comments and trailing commas read, and a change that
// leaves every other byte the user wrote where it was.
#include <gtest/gtest.h>

#include "configfiles/jsonc.hpp"

using namespace veltrano;
using nlohmann::json;

TEST(Jsonc, ReadsCommentsAndTrailingCommasAndRefusesTheRest) {
    auto doc = parseJsonc("\xEF\xBB\xBF// top\n{ /* a */ \"a\": [1, 2,], \"b\": \"//not\", }\n");
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(*doc, json::parse(R"({"a":[1,2],"b":"//not"})"));
    EXPECT_EQ(*parseJsonc(""), json::object());
    for (const char* bad : {"{", "{\"a\": 1 /* open", "{\"a\": 01}", "{,}", "{\"a\" 1}", "[1,,]"})
        EXPECT_FALSE(parseJsonc(bad)) << bad;
}

TEST(Jsonc, SettingAMemberKeepsEveryOtherByte) {
    const json ours = {{"npm", "x"}};
    struct Case {
        const char* before;
        std::vector<std::string> path;
        const char* after;
    };
    const Case cases[] = {
        // Added after the last member, with its indentation and its trailing comma.
        {"{\n  // mine\n  \"a\": 1, // one\n}\n",
         {"b"},
         "{\n  // mine\n  \"a\": 1,\n  \"b\": 2, // one\n}\n"},
        {"{\n    \"a\": 1\n}", {"b"}, "{\n    \"a\": 1,\n    \"b\": 2\n}"},
        // A missing object on the way is made; an empty one is filled.
        {"{\"a\": 1}", {"p", "v"}, "{\"a\": 1,\n\"p\": {\n  \"v\": 2\n}}"},
        {"{\n  \"p\": {}\n}", {"p", "v"}, "{\n  \"p\": {\n    \"v\": 2\n  }\n}"},
        // Replaced where it stands; the same value is left as written.
        {"{\"v\": /* old */ 9, \"z\": 0}", {"v"}, "{\"v\": /* old */ 2, \"z\": 0}"},
        {"{\"v\": 2.0}", {"v"}, "{\"v\": 2.0}"},
        {"", {"p", "v"}, "{\n  \"p\": {\n    \"v\": 2\n  }\n}\n"},
    };
    for (const auto& c : cases) {
        auto out = jsoncWith(c.before, c.path, 2);
        ASSERT_TRUE(out) << c.before;
        EXPECT_EQ(*out, c.after) << c.before;
        EXPECT_TRUE(parseJsonc(*out)) << *out;
    }
    auto nested = jsoncWith("{\n  \"p\": {\n    \"o\": 1\n  }\n}", {"p", "v"}, ours);
    EXPECT_EQ(*nested,
              "{\n  \"p\": {\n    \"o\": 1,\n    \"v\": {\n      \"npm\": \"x\"\n    }\n  }\n}");
    EXPECT_FALSE(jsoncWith("[1]", {"a"}, 1));
    EXPECT_FALSE(jsoncWith("{\"a\": }", {"a"}, 1));
}
