// What the assistant reads from and writes for WSL without a distribution: WSLENV's list, which
// keeps every entry and names the key once, and the names wsl.exe lists, in UTF-16 as it writes
// them to a pipe or in UTF-8.
#include <gtest/gtest.h>

#include "codex/wslenv.hpp"
#include "wsl/distributions.hpp"

using namespace veltrano;

TEST(WslEnv, TheKeyIsAddedOnceAndEveryEntryKept) {
    struct Case {
        const char* before;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {"", "VELTRANO_CODEX_KEY/u"},
        {"USERPROFILE/p", "USERPROFILE/p:VELTRANO_CODEX_KEY/u"},
        {"USERPROFILE/p:", "USERPROFILE/p:VELTRANO_CODEX_KEY/u"},
        {"A:VELTRANO_CODEX_KEY/u:B/l", std::nullopt},
        {"veltrano_codex_key", std::nullopt},     // Windows names ignore case
        {"VELTRANO_CODEX_KEY/wp", std::nullopt},  // the user's own flags stay
        {"VELTRANO_CODEX_KEY_OLD/u", "VELTRANO_CODEX_KEY_OLD/u:VELTRANO_CODEX_KEY/u"},
    };
    for (const auto& c : cases) EXPECT_EQ(wslEnvWith(c.before, kWslKeyEntry), c.after) << c.before;
}

TEST(WslList, NamesInUtf16OrUtf8) {
    const std::u16string wide = u"Ubuntu\r\n我的 Debian\r\n";
    std::string bytes;
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    EXPECT_EQ(listedNames(bytes), (std::vector<std::string>{"Ubuntu", "我的 Debian"}));
    EXPECT_EQ(listedNames("\xEF\xBB\xBFUbuntu\nDebian\n"),
              (std::vector<std::string>{"Ubuntu", "Debian"}));
    EXPECT_TRUE(listedNames("").empty());
}

TEST(WslChoice, AllIsEveryUsableOneAndANameMustBeUsable) {
    const std::vector<Distribution> found = {{"Ubuntu", true, true, ""},
                                             {"docker-desktop", false, true, "Docker"},
                                             {"Debian", false, false, ""}};
    EXPECT_EQ(*chooseDistributions(found, "all"), (std::vector<std::string>{"Ubuntu", "Debian"}));
    EXPECT_EQ(*chooseDistributions(found, "ubuntu"), std::vector<std::string>{"Ubuntu"});
    EXPECT_NE(chooseDistributions(found, "docker-desktop").error().text().find("Docker"),
              std::string::npos);
    EXPECT_NE(chooseDistributions(found, "Fedora").error().text().find("“Fedora”"),
              std::string::npos);
    EXPECT_FALSE(chooseDistributions({found[1]}, "all"));
}
