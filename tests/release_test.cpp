// The update manifest's rules, and the release script checked against them: what the script
// writes is what the self-update accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/base64.hpp"
#include "platform/sha256.hpp"
#include "platform/signature.hpp"
#include "signing.hpp"
#include "signing/release_signature.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "update/release.hpp"

namespace veltrano {
namespace {

// Has the form of a SHA-256 digest, 64 lowercase hex digits, which is all the manifest rules can
// judge.
const std::string kDigest(64, 'a');

// The size goes in as bare text, so a case can supply a negative number, a fraction or a quoted
// string as easily as a valid one.
std::string manifest(const std::string& version, const std::string& path, const std::string& sha256,
                     const std::string& size) {
    return R"({"version":")" + version + R"(","path":")" + path + R"(","sha256":")" + sha256 +
           R"(","size":)" + size + "}";
}

std::string pathFor(const std::string& version) {
    return "/download/quick-connect/veltrano-quick-connect-" + version + "-windows-x64.exe";
}

TEST(Release, ManifestRules) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::string p = pathFor("1.2.35");
    // Sizes from 1024 to 25165824 bytes pass, and both ends are tried with the value just outside.
    // 18446744073709551615 is the largest unsigned 64-bit number and would turn into -1 if it were
    // forced into a signed one. The path must be exactly the one that belongs to the version: a
    // file for 1.2.34, a capital letter or a host in front is refused. Members that are not known
    // do no harm, but a missing path does.
    const Case cases[] = {
        {manifest("1.2.35", p, kDigest, "2048"), true},
        {manifest("1.2.35", p, kDigest, "25165824"), true},  // exactly 24 MiB
        {manifest("1.2.35", p, kDigest, "1024"), true},
        {manifest("1.2.35", p, kDigest, "1023"), false},
        {manifest("1.2.35", p, kDigest, "25165825"), false},
        {manifest("1.2.35", p, kDigest, "18446744073709551615"), false},
        {manifest("1.2.35", p, kDigest, "-5"), false},
        {manifest("1.2.35", p, kDigest, "2048.0"), false},
        {manifest("1.2.35", p, kDigest, "\"2048\""), false},
        {manifest("v1.2.35", pathFor("v1.2.35"), kDigest, "2048"), false},
        {manifest("1.2", pathFor("1.2"), kDigest, "2048"), false},
        {manifest("1.2.35", p, std::string(64, 'A'), "2048"), false},
        {manifest("1.2.35", p, std::string(63, 'a'), "2048"), false},
        {manifest("1.2.35", pathFor("1.2.34"), kDigest, "2048"), false},
        {manifest("1.2.35", "/download/quick-connect/Veltrano-quick-connect-1.2.35-windows-x64.exe",
                  kDigest, "2048"),
         false},
        {manifest("1.2.35", "https://x/" + p, kDigest, "2048"), false},
        {R"({"version":"1.2.35","path":")" + p + R"(","sha256":")" + kDigest +
             R"(","size":2048,"notes":"其他成员不影响"})",
         true},
        {R"({"version":"1.2.35","sha256":")" + kDigest + R"(","size":2048})", false},
        {"[]", false},
        {"not json", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUpdateManifest(c.text).has_value(), c.accepted) << c.text;
    EXPECT_EQ(updateFileName(parseUpdateManifest(manifest("1.2.35", p, kDigest, "2048"))->Version),
              "veltrano-quick-connect-1.2.35-windows-x64.exe");
}

// The release script signs what it writes with the release key, and refuses a release it cannot
// sign or a program that does not trust the key.
TEST(Release, ScriptWritesASignedManifestTheRulesAccept) {
    TempDir dir;
    // Each test makes its own key pair. The public point is later put into the program bytes,
    // because the script refuses a program that does not contain it.
    const std::string key = standin::newSigningKey(), point = standin::publicPoint(key);
    std::ofstream(dir / "key.pem") << key;
    const std::string signOption = "--sign '" + (dir / "key.pem").string() + "'";
    // The second build is the same bytes unless the case says otherwise.
    const auto release = [&](const std::string& name, const std::string& bytes, bool sign = true,
                             std::optional<std::string> second = std::nullopt) {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
        std::ofstream(dir / "second.exe", std::ios::binary | std::ios::trunc)
            << second.value_or(bytes);
        const std::string command =
            std::string("bash ") + test_paths::kSourceDir + "/scripts/release.sh " +
            (sign ? signOption : std::string()) + " --reference '" + (dir / "second.exe").string() +
            "' '" + (dir / name).string() + "' '" + (dir / "site").string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    // A file that does not exist reads as an empty string, so a missing manifest shows up as one
    // that does not parse.
    const auto read = [&](const std::string& name) {
        std::ifstream in(dir / "site" / "download" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    // Several rounds: now and then r or s is shorter in DER than the 32 bytes the file keeps.
    for (int minor = 0; minor < 12; ++minor) {
        const std::string version = "1.3." + std::to_string(minor);
        // The round's number at the end gives every version its own bytes and digest, so a file
        // left from an earlier round cannot pass for the new one.
        const std::string bytes = "MZ" + std::string(4000, '\x90') + point + std::to_string(minor);
        ASSERT_TRUE(release("veltrano-quick-connect-" + version + "-windows-x64.exe", bytes));
        const std::string text = read("veltrano-quick-connect-windows-x64.json");
        auto manifest = parseUpdateManifest(text);
        // An assertion, because the lines below use the parsed manifest.
        ASSERT_TRUE(manifest) << text;
        EXPECT_EQ(manifest->Version, version);
        EXPECT_EQ(manifest->Size, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(manifest->SHA256, sha256Hex(bytes));
        // The path begins with /download/, which read adds itself, so that prefix is cut:
        // "/download/quick-connect/x.exe" is read as "quick-connect/x.exe".
        EXPECT_EQ(read(manifest->Path.substr(std::string("/download/").size())), bytes);
        const std::string sig = read("veltrano-quick-connect-windows-x64.json.sig");
        // The signature covers the exact bytes of the manifest file, so it is checked against the
        // text as read, not against the parsed values.
        EXPECT_TRUE(p256SignatureHolds(*base64Decode(point), text, signatureBytes(sig))) << sig;
    }

    // Good bytes for the refusals below: released under this name with a signature and an equal
    // second build, they would have what the script asks for.
    const std::string program = "MZ" + std::string(4000, '\x90') + point;
    const std::string name = "veltrano-quick-connect-1.4.0-windows-x64.exe";
    EXPECT_FALSE(release(name, program, false)) << "unsigned";
    // The second build is one byte longer.
    EXPECT_FALSE(release(name, program, true, program + "x")) << "does not reproduce";
    // These bytes lack the public point.
    EXPECT_FALSE(release(name, "MZ" + std::string(4000, '\x90'))) << "does not trust the key";
    EXPECT_FALSE(release(name, std::string(4000, 'x') + point)) << "no MZ";
    EXPECT_FALSE(release("veltrano-quick-connect-1.4.1-windows-x64.exe", "MZ")) << "too small";
    EXPECT_FALSE(release("quick-connect.exe", program)) << "misnamed";
}

// With the server program beside it, both get signed manifests; a server build that does not
// reproduce stops the whole release before anything is written.
TEST(Release, ScriptSignsTheServerProgramToo) {
    TempDir dir;
    const std::string key = standin::newSigningKey(), point = standin::publicPoint(key);
    std::ofstream(dir / "key.pem") << key;
    const std::string windows = "MZ" + std::string(4000, '\x90') + point,
                      server =
                          "\x7f"
                          "ELF" +
                          std::string(4000, '\0') + point;
    const auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
        return "'" + (dir / name).string() + "'";
    };
    const std::string exe = put("veltrano-quick-connect-1.5.0-windows-x64.exe", windows),
                      second = put("second.exe", windows),
                      linux = put("veltrano-quick-connect-server-1.5.0-linux-x64", server);
    const auto release = [&](const std::string& site, const std::string& serverSecond) {
        const std::string command = std::string("bash ") + test_paths::kSourceDir +
                                    "/scripts/release.sh --sign '" + (dir / "key.pem").string() +
                                    "' --reference " + second + " " + exe + " '" +
                                    (dir / site).string() + "' --server " + linux +
                                    " --server-reference " + serverSecond + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    };
    const auto read = [&](const std::string& site, const std::string& name) {
        std::ifstream in(dir / site / "download" / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };

    ASSERT_TRUE(release("site", put("second-server", server)));
    // The same shape as the Windows manifest, which the program's own update rules read.
    const std::string text = read("site", "veltrano-quick-connect-linux-x64.json");
    const auto manifest = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(manifest.is_object()) << text;
    EXPECT_EQ(manifest["version"], "1.5.0");
    EXPECT_EQ(manifest["sha256"], sha256Hex(server));
    EXPECT_EQ(manifest["size"], server.size());
    EXPECT_EQ(manifest["path"],
              "/download/quick-connect/veltrano-quick-connect-server-1.5.0-linux-x64");
    EXPECT_EQ(read("site", "quick-connect/veltrano-quick-connect-server-1.5.0-linux-x64"), server);
    EXPECT_EQ(read("site", "quick-connect/veltrano-quick-connect-server-1.5.0-linux-x64.sha256"),
              sha256Hex(server) + "  veltrano-quick-connect-server-1.5.0-linux-x64\n");
    EXPECT_TRUE(p256SignatureHolds(
        *base64Decode(point), text,
        signatureBytes(read("site", "veltrano-quick-connect-linux-x64.json.sig"))));
    EXPECT_FALSE(read("site", "veltrano-quick-connect-windows-x64.json").empty());

    EXPECT_FALSE(release("other", put("second-server", server + "x")));
    EXPECT_FALSE(std::filesystem::exists(dir / "other"));
}

}  // namespace
}  // namespace veltrano
