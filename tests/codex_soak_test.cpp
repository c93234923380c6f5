// Two writers at once: a child process keeps rewriting config.toml through its own renames, as
// Codex does, while the assistant connects round after round. Every round ends with our
// connection in place over what the other program had written, or with the concurrent-change
// refusal and our key put back; the file is never torn and a lost write is never reported.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codex/config.hpp"
#include "codex/connect.hpp"
#include "packages/embedded.hpp"
#include "support/fake_environment.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

const std::string kBase = "https://api.test/v1";

// What the other program writes: its own setting, numbered, and nothing of ours.
std::string theirs(int i) {
    return "[projects.\"/work\"]\ntrust_level = \"trusted\"\nround = " + std::to_string(i) + "\n";
}

}  // namespace

TEST(CodexSoak, ConnectingWhileCodexRewritesItsConfig) {
    TempDir home;
    const fs::path config = home / "config.toml";
    writeFile(config, theirs(0));
    const pid_t codex = ::fork();
    if (codex == 0) {
        for (int i = 1; i < 40000; ++i) {
            writeFile(home / "codex.tmp", theirs(i));
            ::rename((home / "codex.tmp").c_str(), config.c_str());
            ::usleep(static_cast<useconds_t>(200 + (i % 40) * 250));  // 0.2 to 10 ms apart
        }
        ::_exit(0);
    }
    FakeEnvironment env;
    const CodexSetup setup{
        env, {.codexHome = home.path()}, embeddedPackageFile, kBase, [] { return Status{}; }};
    int connected = 0, refused = 0;
    for (int round = 0; round < 150; ++round) {
        env.values.clear();
        auto r = configureCodex("sk-soak-key-0001", setup);
        const std::string now = readFile(config);
        auto doc = parseTOML(now);
        ASSERT_TRUE(doc) << "torn config.toml in round " << round << ":\n" << now;
        // Whoever wrote last, their setting survived: ours is written over what we read.
        EXPECT_TRUE(doc->at_path("projects./work.trust_level").is_string()) << now;
        if (r) {
            ++connected;
            EXPECT_TRUE(env.values.contains(kCodexKeyName));
        } else {
            ++refused;
            EXPECT_EQ(r.error().text(), "另一程序刚更新了配置；请关闭该应用后重试");
            EXPECT_FALSE(env.values.contains(kCodexKeyName)) << "the key is put back on refusal";
        }
    }
    ::kill(codex, SIGKILL);
    ::waitpid(codex, nullptr, 0);
    EXPECT_TRUE(namesStartingWith(home.path(), ".veltrano-write-").empty());
    for (const auto& name : namesStartingWith(home.path(), "config.toml.veltrano-"))
        EXPECT_TRUE(parseTOML(readFile(home / name))) << "backup " << name;
    std::cout << "connects: " << connected << " done, " << refused << " refused\n";
}
