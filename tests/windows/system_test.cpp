// The Windows seams on the real system under Wine: BCrypt, the registry's user environment, the
// package query and policy keys, and the process environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/claude_policy.hpp"
#include "platform/environment.hpp"
#include "platform/sha256.hpp"
#include "platform/user_environment.hpp"

using namespace veltrano;

// The lengths cover different block counts of SHA-256, which works on 64-byte blocks: the empty
// input is padding alone, "abc" fits one block with its padding, and a million bytes fill exactly
// 15,625 blocks, so the padding needs one more.
TEST(BCrypt, KnownDigests) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(std::string(1000000, 'a')),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ProcessEnvironment, WideValuesRoundTrip) {
    // The last character before the second backslash lies outside the basic plane: four bytes in
    // UTF-8 and a surrogate pair in UTF-16, so a conversion that takes one wide unit per character
    // would break here.
    const std::string text = "C:\\Users\\张三 𝄞\\AppData";
    ASSERT_TRUE(setEnvironmentValue("VELTRANO_TEST_VALUE", text));
    EXPECT_EQ(environmentValue("VELTRANO_TEST_VALUE"), text);
    // Clearing with nullopt makes a later read give an empty string, not an error.
    ASSERT_TRUE(setEnvironmentValue("VELTRANO_TEST_VALUE", std::nullopt));
    EXPECT_EQ(environmentValue("VELTRANO_TEST_VALUE"), "");
}

TEST(RegistryEnvironment, KindsAreKeptApartAndReadUnexpanded) {
    auto env = userEnvironment();
    const std::string name = "VELTRANO_TEST_KIND";
    // Starts from a known state, whatever an earlier run that stopped halfway left in the
    // registry.
    ASSERT_TRUE(env->remove(name));
    EXPECT_EQ(env->read(name)->kind, EnvKind::Absent);
    EXPECT_TRUE(env->remove(name)) << "removing an absent value is not an error";

    ASSERT_TRUE(env->write(name, EnvKind::String, "sk-密钥-1"));
    auto plain = env->read(name);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->kind, EnvKind::String);
    EXPECT_EQ(plain->text, "sk-密钥-1");

    // The percent signs must come back as written; a reader that expanded them would lose the
    // variable reference when the text is written back.
    ASSERT_TRUE(env->write(name, EnvKind::ExpandString, "%USERPROFILE%\\bin"));
    auto expand = env->read(name);
    EXPECT_EQ(expand->kind, EnvKind::ExpandString);
    EXPECT_EQ(expand->text, "%USERPROFILE%\\bin");

    // A value of another type, written the way a user or another program might.
    ASSERT_EQ(
        std::system("reg add HKCU\\Environment /v VELTRANO_TEST_KIND /t REG_DWORD /d 7 /f >NUL"),
        0);
    // A number is reported as Other and not turned into text, and remove works on it all the same.
    EXPECT_EQ(env->read(name)->kind, EnvKind::Other);
    ASSERT_TRUE(env->remove(name));
    EXPECT_EQ(env->read(name)->kind, EnvKind::Absent);
    env->announce();  // with no window listening it returns at once
}

TEST(ClaudeDesktopSystem, NoPackageAndPolicyValueNames) {
    EXPECT_FALSE(hasPackageFamily("Claude_pzs8sxrjxfjjc"));
    auto store = policyStore();
    auto none = store->valueNames(PolicyHive::User, "SOFTWARE\\Policies\\VeltranoTestAbsent");
    ASSERT_TRUE(none);
    // A missing key is a successful query with an empty optional, so callers can tell it from a
    // failed one.
    EXPECT_FALSE(none->has_value());

    ASSERT_EQ(
        std::system("reg add HKCU\\SOFTWARE\\Policies\\VeltranoTest /v InferenceGatewayBaseUrl "
                    "/t REG_SZ /d x /f >NUL"),
        0);
    auto names = store->valueNames(PolicyHive::User, "SOFTWARE\\Policies\\VeltranoTest");
    // Deleted before the assertions, since a failed ASSERT leaves the test at once and would leave
    // the key behind.
    std::system("reg delete HKCU\\SOFTWARE\\Policies\\VeltranoTest /f >NUL");
    ASSERT_TRUE(names);
    ASSERT_TRUE(names->has_value());
    EXPECT_EQ(**names, std::vector<std::string>{"InferenceGatewayBaseUrl"});
}
