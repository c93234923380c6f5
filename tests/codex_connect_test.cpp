/*
 * Runs configureCodex on a real temporary folder with a fake key store, then compares the returned
 * text, the files left and the stored key. The expected results fix the order of a run: the key is
 * stored first, then the model catalog, then config.toml; an undo puts back the key before the
 * catalog. Tests use env's failure flags and its onWrite hook, which lets another program's edit
 * land between two of these steps. The last test calls connectCodex with lambdas instead and
 * checks only its wording.
 */
#include <gtest/gtest.h>

#include "codex/config.hpp"
#include "codex/connect.hpp"
#include "packages/embedded.hpp"
#include "support/fake_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

const std::string kKey = "sk-new-key-0001";
const std::string kChanged = "另一程序刚更新了配置；请关闭该应用后重试";
const std::string kCatalog = "veltrano-gpt-6.2-models.json";

// A Codex home in a temporary folder, with a fake key store.
class CodexConnect : public ::testing::Test {
  protected:
    CodexSetup setup() {
        return {env, {.codexHome = home.path()}, embeddedPackageFile, "https://api.test/v1", [] {
                    return Status{};
                }};
    }
    // The prefix keeps a success with empty text apart from an error. A bare "OK " means that no
    // backup path came back.
    std::string configure() {
        auto r = configureCodex(kKey, setup());
        return r ? "OK " + *r : r.error().text();
    }
    std::size_t files() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()));
    }

    TempDir home;
    FakeEnvironment env;
};

}  // namespace

TEST_F(CodexConnect, RefusalsBeforeAnyWrite) {
    writeFile(home / "config.toml", "model = \"o3\"\n");
    env.values[kCodexKeyName] = {EnvKind::Other, ""};
    EXPECT_EQ(configure(), "已有同名环境变量类型不兼容");
    env.values.clear();
    env.openFails = true;
    EXPECT_EQ(configure(), "无法保存当前 Windows 用户的接入 Key");
    env.openFails = false;
    env.writeFails = true;
    EXPECT_EQ(configure(), "无法保存当前 Windows 用户的接入 Key");
    // writeFails is still set, so getting the profile message instead shows that the configuration
    // is checked before the key is written.
    writeFile(home / "config.toml", "profile = \"work\"\n");
    EXPECT_EQ(configure(),
              "当前启用了 Codex 命名配置。请切回默认配置，或按本站手动接入指南配置该 Profile");
    EXPECT_EQ(files(), 1u);
    EXPECT_TRUE(env.values.empty());
}

TEST_F(CodexConnect, FreshHomeWritesKeyCatalogAndConfig) {
    EXPECT_EQ(configure(), "OK ");
    EXPECT_EQ(env.values[kCodexKeyName].text, kKey);
    EXPECT_EQ(env.announcements, 1);
    auto config = readFile(home / "config.toml");
    auto connected = codexUsesVeltrano(config, "https://api.test/v1");
    EXPECT_TRUE(connected && *connected);
    EXPECT_NE(config.find(kCatalog), std::string::npos);
    EXPECT_TRUE(fs::exists(home / kCatalog));
    // A repeat run plans no catalog write and leaves config.toml as it is.
    const auto catalogTime = fs::last_write_time(home / kCatalog);
    EXPECT_EQ(configure(), "OK ");
    EXPECT_EQ(fs::last_write_time(home / kCatalog), catalogTime);
    EXPECT_EQ(files(), 2u);
}

// Each round starts with the key absent, plain or expandable and expects that exact state back.
// The kind counts as much as the text: "%KEY%-old" put back as a plain string would no longer be
// expanded.
TEST_F(CodexConnect, FailedConfigWriteRestoresTheKeyByKind) {
    struct Case {
        std::optional<EnvValue> before;
    } cases[] = {{std::nullopt},
                 {EnvValue{EnvKind::String, "sk-old-plain-1"}},
                 {EnvValue{EnvKind::ExpandString, "%KEY%-old"}}};
    for (const auto& c : cases) {
        env.values.clear();
        if (c.before) env.values[kCodexKeyName] = *c.before;
        writeFile(home / "config.toml", "model = \"o3\"\n");
        // The round before left its catalog in place, and each round has to start without one.
        fs::remove(home / kCatalog);
        // Another program rewrites config.toml while the key is being stored.
        env.onWrite = [&] { writeFile(home / "config.toml", "model = \"theirs\"\n"); };
        EXPECT_EQ(configure(), kChanged);
        env.onWrite = nullptr;
        EXPECT_EQ(env.values.contains(kCodexKeyName), c.before.has_value());
        if (c.before) {
            EXPECT_EQ(env.values[kCodexKeyName].kind, c.before->kind);
            EXPECT_EQ(env.values[kCodexKeyName].text, c.before->text);
        }
        // The catalog was not named by the configuration yet, so it stays as written.
        EXPECT_TRUE(fs::exists(home / kCatalog));
        EXPECT_EQ(readFile(home / "config.toml"), "model = \"theirs\"\n");
    }
}

// Here config.toml already names the catalog, so the run replaces a file in use and has to roll it
// back when the config.toml write is refused, unlike the unnamed catalog of the test before.
TEST_F(CodexConnect, ActiveCatalogIsPutBackWithABackupOfTheNewContent) {
    const std::string userCatalog = R"({"models":[]})";
    writeFile(home / "veltrano-models.json", userCatalog);
    writeFile(home / "config.toml", "model_catalog_json = \"veltrano-models.json\"\n");
    env.values[kCodexKeyName] = {EnvKind::String, "sk-old-plain-1"};
    env.onWrite = [&] { writeFile(home / "config.toml", "model = \"theirs\"\n"); };
    EXPECT_EQ(configure(), kChanged);
    EXPECT_EQ(readFile(home / "veltrano-models.json"), userCatalog);
    auto backups = namesStartingWith(home.path(), "veltrano-models.json.veltrano-");
    ASSERT_EQ(backups.size(), 2u);  // the user's catalog, then what this run had written
    std::set<std::string> contents;
    for (const auto& b : backups) contents.insert(readFile(home / b));
    EXPECT_TRUE(contents.contains(userCatalog));
    EXPECT_EQ(env.values[kCodexKeyName].text, "sk-old-plain-1");
}

TEST_F(CodexConnect, UndoFailuresAreListedAfterTheCause) {
    writeFile(home / "veltrano-models.json", R"({"models":[]})");
    writeFile(home / "config.toml", "model_catalog_json = \"veltrano-models.json\"\n");
    env.values[kCodexKeyName] = {EnvKind::String, "sk-old-plain-1"};
    int writes = 0;
    env.onWrite = [&] {
        // First write (the new key): another program changes config.toml. Second write (the
        // key put back): another program changes the catalog, so it cannot be restored either.
        if (++writes == 1) writeFile(home / "config.toml", "model = \"theirs\"\n");
        if (writes == 2) writeFile(home / "veltrano-models.json", R"({"models":[],"x":1})");
    };
    env.writeFails = false;
    // The cause comes first, then one line for the undo step that failed. The key has no line,
    // since putting it back worked.
    EXPECT_EQ(configure(), kChanged + "\n无法自动恢复原模型目录，可使用目录旁的备份恢复");

    // With no key stored beforehand, undoing means removing the new one, which removeFails
    // prevents. The catalog is restored this time, so the message has no line for it.
    env.values.clear();
    env.removeFails = true;
    writes = 5;
    writeFile(home / "config.toml", "model_catalog_json = \"veltrano-models.json\"\n");
    env.onWrite = [&] { writeFile(home / "config.toml", "model = \"theirs\"\n"); };
    EXPECT_EQ(configure(),
              kChanged + "\n无法恢复旧的 VELTRANO_CODEX_KEY；请查看 Windows 用户环境变量");
}

TEST_F(CodexConnect, FailedCatalogWriteLeavesConfigUntouched) {
    writeFile(home / "config.toml", "model = \"o3\"\n");
    env.onWrite = [&] { writeFile(home / kCatalog, "{}"); };  // appears after it was read
    // Storing the key fires the hook, so the catalog file appears just before its own write, which
    // then refuses to replace it.
    EXPECT_EQ(configure(), "无法写入 GPT-6.2 模型目录：" + kChanged);
    EXPECT_EQ(readFile(home / "config.toml"), "model = \"o3\"\n");
    EXPECT_FALSE(env.values.contains(kCodexKeyName));
}

// Real permission failures: a read-only Codex home, and a sticky one where config.toml belongs to
// another user, so that only its replacement fails.
TEST_F(CodexConnect, ReadOnlyHomeAndUnreplaceableConfig) {
    // A user other than the owner may list and enter the folder but not create entries in it, so
    // the catalog, the first file to be written, already fails.
    fs::permissions(home.path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    writeFile(home / "config.toml", "model = \"o3\"\n");
    fs::permissions(home / "config.toml",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Packs the message and the key's kind and text into one string, so the returned value alone
    // shows the outcome; "|2:%OLD%" at the end means the expandable value is back.
    auto run = [&] {
        env.values.clear();
        env.values[kCodexKeyName] = {EnvKind::ExpandString, "%OLD%"};
        std::string text = configure();
        const auto& v = env.values[kCodexKeyName];
        return text + "|" + std::to_string(static_cast<int>(v.kind)) + ":" + v.text;
    };
    std::string out = asUnprivileged(run);
    EXPECT_TRUE(out.starts_with("无法写入 GPT-6.2 模型目录：open ")) << out;
    EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
    EXPECT_TRUE(out.ends_with("|2:%OLD%")) << out;
    EXPECT_EQ(readFile(home / "config.toml"), "model = \"o3\"\n");

    // Without root the folder, config.toml and the run have the same owner, and the sticky bit
    // does not stop owners from replacing their own files.
    if (!runningAsRoot()) return;
    // Anyone may now add files, but in a sticky folder a file can be replaced only by its owner,
    // the folder's owner or root. The catalog therefore goes in and the rename onto config.toml
    // fails.
    fs::permissions(home.path(), fs::perms::all | fs::perms::sticky_bit);
    out = asUnprivileged(run);
    EXPECT_TRUE(out.starts_with("rename ")) << out;
    EXPECT_TRUE(out.ends_with("|2:%OLD%")) << out;
    EXPECT_EQ(readFile(home / "config.toml"), "model = \"o3\"\n");
    EXPECT_TRUE(fs::exists(home / kCatalog));  // not named by config.toml: left as written
}

// The first callback's result decides between success and failure; the second only picks the
// sentence about the client, and its error text is not shown. An empty path drops the backup line
// together with its line break.
TEST(CodexMessages, ConnectAndFinish) {
    const Status closed{}, notClosed = fail("still running");
    auto withBackup = connectCodex(
        kKey,
        [](const std::string&) { return Result<std::string>("/h/config.toml.veltrano-1.bak"); },
        [&] { return closed; });
    EXPECT_EQ(
        *withBackup,
        "已连接 Veltrano。新任务默认使用 GPT-6.2 Sol，推理力度为 High。模型列表也包含 Astra。\n"
        "ChatGPT/Codex 已完全退出。请重新打开客户端并新建任务。\n"
        "原配置备份：/h/config.toml.veltrano-1.bak");
    auto fresh = connectCodex(
        kKey, [](const std::string&) { return Result<std::string>(""); },
        [&] { return notClosed; });
    EXPECT_EQ(
        *fresh,
        "已连接 Veltrano。新任务默认使用 GPT-6.2 Sol，推理力度为 High。模型列表也包含 Astra。\n"
        "未能完全关闭 ChatGPT/Codex。请完全退出客户端后再打开。");
    auto failed = connectCodex(
        kKey, [](const std::string&) -> Result<std::string> { return fail("坏了"); },
        [&] { return closed; });
    EXPECT_EQ(failed.error().text(), "坏了");
}
