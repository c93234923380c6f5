// OpenCode's file as a connect writes it: our provider by the key's group, the start models only
// where the user has none of theirs, other members kept, and what keeps OpenCode from ours named.
#include <gtest/gtest.h>

#include "configfiles/jsonc.hpp"
#include "opencode/config.hpp"

using namespace veltrano;
using nlohmann::json;

TEST(OpencodeProvider, TheGroupDecides) {
    auto gpt = providerForModels({"gpt-5.1-codex", "gpt-6.2-astra", "gpt-6.2-sol"});
    ASSERT_TRUE(gpt);
    EXPECT_EQ(gpt->id, "veltrano");
    EXPECT_EQ(gpt->npm, "@ai-sdk/openai");
    EXPECT_EQ(gpt->models, (std::vector<std::string>{"gpt-6.2-sol", "gpt-6.2-astra"}));
    EXPECT_EQ(gpt->variable, "VELTRANO_CODEX_KEY");
    auto claude = providerForModels({"claude-opus-4-1", "claude-sonnet-4-5", "gpt-4o"});
    ASSERT_TRUE(claude);
    EXPECT_EQ(claude->id, "veltrano-claude");
    EXPECT_EQ(claude->npm, "@ai-sdk/anthropic");
    EXPECT_EQ(claude->startModel, "veltrano-claude/claude-sonnet-4-5");
    EXPECT_EQ(claude->variable, "VELTRANO_CLAUDE_KEY");
    auto neither = providerForModels({"gpt-image-2.6-sunburst"});
    ASSERT_FALSE(neither);
    EXPECT_NE(neither.error().text().find("GPT 分组或 Claude 分组"), std::string::npos);
}

TEST(OpencodeConfig, OnlyOurMembersChange) {
    const OpencodeProvider p = *providerForModels({"gpt-6.2-sol", "gpt-6.2-astra"});
    const std::string base = "http://gw/v1";
    struct Case {
        const char* before;
        const char* model;  // what "model" holds after
        bool note;          // a sentence tells the user something
    };
    const Case cases[] = {
        {"", "veltrano/gpt-6.2-sol", false},
        {"{\"model\": \"veltrano-claude/claude-sonnet-4-5\"}", "veltrano/gpt-6.2-sol", false},
        {"{\"model\": \"anthropic/claude-x\", \"small_model\": \"anthropic/h\"}",
         "anthropic/claude-x", true},
        {"{\"disabled_providers\": [\"veltrano\"]}", "veltrano/gpt-6.2-sol", true},
        {"{\"enabled_providers\": [\"local\"]}", "veltrano/gpt-6.2-sol", true},
        {"{\"provider\": {\"veltrano\": {\"npm\": \"mine\"}, \"local\": {}}, \"agent\": {}}",
         "veltrano/gpt-6.2-sol", false},
    };
    for (const auto& c : cases) {
        auto change = opencodeConfigWith(c.before, p, base);
        ASSERT_TRUE(change) << c.before;
        const json after = *parseJsonc(change->text);
        EXPECT_EQ(after["model"], c.model) << c.before;
        EXPECT_EQ(after["provider"]["veltrano"], providerValue(p, base)) << c.before;
        EXPECT_EQ(!change->notes.empty(), c.note) << c.before;
        json rest = after, was = *parseJsonc(c.before);
        for (json* d : {&rest, &was}) {
            if (d->contains("provider")) (*d)["provider"].erase("veltrano");
            if (d->contains("provider") && (*d)["provider"].empty()) d->erase("provider");
            if (std::string(c.model).starts_with("veltrano/")) {
                d->erase("model");
                d->erase("small_model");
            }
        }
        EXPECT_EQ(rest, was) << c.before;
    }
    for (const char* bad : {"[]", "{\"provider\": []}", "{\"a\": }"})
        EXPECT_FALSE(opencodeConfigWith(bad, p, base)) << bad;
}
