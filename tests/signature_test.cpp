// Release signatures on both systems with the same vectors: made by `openssl dgst -sha256 -sign`
// with a key that was thrown away (only its public half is here), the DER signature turned into
// r||s. Under Wine the check is BCrypt's.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "platform/signature.hpp"

using namespace veltrano;

namespace {

const std::string kMessage = "{\"version\":\"1.2.35\"}\n";
const std::string kKey =
    "bnVGbSEI/stJFmjzpRbxIF/UphIxsNzc6/Q8yK13YoyHktjN4iuIxFAytA8wFn3bc4A43kN4I1QqiFWkUOdg+g==";
const std::string kSignature =
    "iPihEACGScpxCHW3SmxfVIDityFkx0RAi9fj1n3OzaH1i9nk6aOotznJiVw8BcPYpn2olTFiZcY8CSX0BvlOVg==";
// r has a leading zero byte, which DER drops and r||s keeps.
const std::string kShortR =
    "AH+rAgx13i01zwvWh0ozXzejlwg4d0+kziRn12iK7WNsRM+0CcJJUhyIp5oJdOML69MC01pFyyLEX+MDbJWQxg==";

std::string bytes(const std::string& text) {
    return base64Decode(text).value_or("");
}

std::string flipped(std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 1);
    return s;
}

}  // namespace

TEST(Signature, OnlyTheSignedBytesUnderTheKeyHold) {
    const std::string key = bytes(kKey), sig = bytes(kSignature), shortR = bytes(kShortR);
    ASSERT_EQ(key.size(), kP256PointSize);
    ASSERT_EQ(sig.size(), kP256SignatureSize);
    EXPECT_TRUE(p256SignatureHolds(key, kMessage, sig));
    EXPECT_TRUE(p256SignatureHolds(key, kMessage, shortR));
    struct Case {
        const char* what;
        std::string key, message, signature;
    } refused[] = {
        {"one bit of the message", key, flipped(kMessage, 3), sig},
        {"one more byte", key, kMessage + " ", sig},
        {"one bit of r", key, kMessage, flipped(sig, 5)},
        {"one bit of s", key, kMessage, flipped(sig, 40)},
        {"r and s swapped", key, kMessage, sig.substr(32) + sig.substr(0, 32)},
        {"truncated", key, kMessage, sig.substr(0, 63)},
        {"empty", key, kMessage, ""},
        {"all zero", key, kMessage, std::string(64, '\0')},
        {"another key", flipped(key, 63), kMessage, sig},
        {"a key off the curve", std::string(64, '\x01'), kMessage, sig},
        {"a short key", key.substr(1), kMessage, sig},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(p256SignatureHolds(c.key, c.message, c.signature)) << c.what;
}

TEST(Base64, RoundTripsAndRefusesAnythingNotCanonical) {
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba",
                                                         "foobar", std::string("\0\xff", 2)})
        EXPECT_EQ(base64Decode(base64Encode(s)), s) << s;
    EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Z===", "Zm9v\n", "Zm 9v", "Zg==Zg==", "Zm9*"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}
