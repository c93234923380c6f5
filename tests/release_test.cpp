// The update manifest's rules, and the release script checked against them: what the script
// writes is what the self-update accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.hpp"
#include "update/release.hpp"

namespace veltrano {
namespace {

const std::string kDigest(64, 'a');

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

TEST(Release, ScriptWritesAManifestTheRulesAccept) {
    TempDir dir;
    const auto program = dir / "veltrano-quick-connect-1.3.0-windows-x64.exe";
    std::string bytes = "MZ" + std::string(4000, '\x90');
    std::ofstream(program, std::ios::binary) << bytes;
    const std::string command = "bash " VELTRANO_SOURCE_DIR "/scripts/release.sh '" +
                                program.string() + "' '" + (dir / "site").string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    std::ifstream in(dir / "site/download/veltrano-quick-connect-windows-x64.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto release = parseUpdateManifest(text);
    ASSERT_TRUE(release) << text;
    EXPECT_EQ(release->Version, "1.3.0");
    EXPECT_EQ(release->Size, 4002);
    const auto served = dir / "site" / release->Path.substr(1);
    ASSERT_TRUE(std::filesystem::exists(served));
    EXPECT_EQ(std::filesystem::file_size(served), 4002u);
    const std::string sum =
        "sha256sum '" + served.string() + "' | grep -q '^" + release->SHA256 + " '";
    EXPECT_EQ(std::system(sum.c_str()), 0) << "the digest is the served file's";

    // Files that could never be a release are refused.
    const auto notExe = dir / "veltrano-quick-connect-1.3.0-windows-x64.exe";
    std::ofstream(notExe, std::ios::binary | std::ios::trunc) << std::string(4000, 'x');
    EXPECT_NE(std::system(command.c_str()), 0) << "no MZ";
    const auto tiny = dir / "veltrano-quick-connect-1.3.1-windows-x64.exe";
    std::ofstream(tiny, std::ios::binary) << "MZ";
    EXPECT_NE(std::system(("bash " VELTRANO_SOURCE_DIR "/scripts/release.sh '" + tiny.string() +
                           "' '" + (dir / "x").string() + "' 2>/dev/null")
                              .c_str()),
              0);
}

}  // namespace
}  // namespace veltrano
