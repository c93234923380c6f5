// The command line over a real App against the in-process stand-in: the exit statuses, the JSON
// document, key sources, rehearsals that write nothing, idempotent connects and the key nowhere
// in what is printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "cli/command_line.hpp"
#include "gateway.hpp"
#include "journal/undo.hpp"
#include "platform/sha256.hpp"
#include "support/fake_environment.hpp"
#include "support/fake_policies.hpp"
#include "support/folders.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Runs commands through runCommandLine with a Terminal made of lambdas, so that output, piped
// input and environment variables stay inside the test. Tests set `variables` and
// `inputIsTerminal` before a run and read `out` and `err` after it.
class CommandLine : public ::testing::Test {
  protected:
    // One command as a terminal runs it; `input` stands for a pipe into --key-stdin.
    int run(std::vector<std::string> args, std::string input = "") {
        // Both streams start empty for each command, so a search in them can't match text from an
        // earlier run.
        out.clear();
        err.clear();
        // The reader hands back the whole `input` and ignores the size it is asked for.
        // `variables` is consulted at the moment of the lookup, so tests may fill it at any time
        // before the run.
        Terminal term{.out = [this](std::string_view t) { out += t; },
                      .err = [this](std::string_view t) { err += t; },
                      .readInput = [input](std::size_t) { return Result<std::string>(input); },
                      .inputIsTerminal = inputIsTerminal,
                      .errIsTerminal = false,
                      .variable =
                          [this](std::string_view n) {
                              auto it = variables.find(std::string(n));
                              return it == variables.end() ? std::string() : it->second;
                          }};
        const int status = runCommandLine(*app, args, term, "1.2.34");
        // Unlike `out` and `err`, `printed` grows over the whole test; a single search at the end
        // then proves that no command leaked the key.
        printed += out + err;
        return status;
    }
    // The command's JSON document; `expected` < 0: any exit status.
    json document(std::vector<std::string> args, int expected, std::string input = "") {
        args.push_back("--json");
        const int status = run(args, input);
        if (expected >= 0) EXPECT_EQ(status, expected) << out << err;
        // Parsing with exceptions off turns broken output into a discarded value, which fails the
        // object check below and prints the text instead of throwing.
        json doc = json::parse(out, nullptr, false);
        EXPECT_TRUE(doc.is_object()) << out;
        return doc;
    }
    // Every file under the home folder, path and bytes.
    std::string homeDigest() const {
        // The map sorts by path, so the digest does not depend on the order in which the directory
        // is walked. File contents enter as hashes, folders as a plain mark, and user variables by
        // their count.
        std::map<std::string, std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(home.path()))
            files[e.path().string()] = e.is_regular_file() ? sha256Hex(readFile(e.path())) : "dir";
        return json(files).dump() + json(user->values.size()).dump();
    }

    // The App's initializer asks the gateway for its origin and captures `user`, so the gateway,
    // home folder and environment must be declared above it.
    standin::Server gateway;
    TempDir home;
    std::shared_ptr<FakeEnvironment> user = std::make_shared<FakeEnvironment>();
    std::unique_ptr<App> app = testApp(
        gateway.origin(), {.folders = foldersUnder(home.path()), .adjust = [this](AppServices& s) {
                               s.environment = user;
                               s.policies = std::make_shared<FakePolicies>();
                           }});
    std::string out, err, printed;
    bool inputIsTerminal = false;
    std::map<std::string, std::string> variables;
};

}  // namespace

TEST_F(CommandLine, BadCommandLinesAreUsageErrorsThatNameWhatWasWrong) {
    // The file holds a usable key, so the case with two key sources is refused for naming two, not
    // for a missing file.
    writeFile(home / "key", "sk-veltrano-gpt-demo\n");
    const std::string keyFile = (home / "key").string();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // A key on the command line is refused in three shapes: as a separate value, joined with "=",
    // and as a bare argument. Misspelled names bring a suggestion, also behind help.
    const std::vector<Case> cases = {
        {{"statsu"}, "未知的命令：statsu。你是不是想用 status？"},
        {{"connect", "codex", "--force"}, "未知的选项：--force"},
        {{"connect"}, "命令 connect 缺少参数"},
        {{"connect", "cursor"}, "未知的客户端：cursor"},
        {{"connect", "codex", "--key", "sk-veltrano-gpt-demo"}, "不能在命令行里直接写密钥"},
        {{"connect", "codex", "--key=sk-veltrano-gpt-demo"}, "不能在命令行里直接写密钥"},
        {{"connect", "codex", "sk-veltrano-gpt-demo"}, "不能在命令行里直接写密钥"},
        {{"connect", "codex", "--key-file", keyFile, "--key-env", "K"}, "只能指定一种密钥来源"},
        {{"tools", "install", "video"}, "未知的工具：video"},
        {{"update", "download", (home / "new.zip").string()}, "请选择 .exe 文件"},
        {{"help", "conect"}, "你是不是想用 connect？"},
    };
    for (const auto& c : cases) {
        // Usage errors end with status 2 and speak on the error stream alone.
        EXPECT_EQ(run(c.args), 2) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.says << " / " << err;
        EXPECT_TRUE(out.empty()) << out;
        // The same arguments run again with --json, where the refusal has to arrive as a document
        // with "ok" false.
        auto doc = document(c.args, 2);
        EXPECT_EQ(doc["ok"], false) << c.says;
    }
    // Covers both the plain and the JSON runs above, including those whose arguments contained the
    // key itself.
    EXPECT_EQ(printed.find("sk-veltrano-gpt-demo"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(home / ".codex"));
}

TEST_F(CommandLine, EachKeySourceThatCannotGiveOneKeyIsNamedAndNothingIsWritten) {
    writeFile(home / "two-lines", "sk-veltrano-gpt-demo\nsk-veltrano-claude-demo\n");
    writeFile(home / "empty", "");
    // 5000 bytes exceed the limit of 4 KiB, which is 4096.
    writeFile(home / "big", std::string(5000, 'k'));
    // The link leads to an existing file, so the refusal comes from its being a link and not from
    // a missing target.
    fs::create_symlink(home / "two-lines", home / "link");
    const auto file = [&](const char* name) { return (home / name).string(); };
    struct Case {
        std::vector<std::string> source;
        std::string input;
        bool terminal;
        int status;
        std::string says;
    };
    // Status 4 stands for a file that can't be taken at all: missing, a link, or too large. Status
    // 2 stands for a source that was reached but does not give exactly one key, or for standard
    // input that is a terminal.
    const std::vector<Case> cases = {
        {{"--key-file", file("missing")}, "", false, 4, "找不到密钥文件"},
        {{"--key-file", file("link")}, "", false, 4, "不是普通文件"},
        {{"--key-file", file("big")}, "", false, 4, "超过 4 KiB"},
        {{"--key-file", file("empty")}, "", false, 2, "是空的"},
        {{"--key-file", file("two-lines")}, "", false, 2, "包含多于一行"},
        {{"--key-env", "UNSET_KEY"}, "", false, 2, "环境变量 UNSET_KEY 没有设置或为空"},
        {{"--key-stdin"}, "", true, 2, "标准输入是终端"},
        {{"--key-stdin"}, "", false, 2, "标准输入是空的"},
        {{"--key-stdin"}, "sk-veltrano-gpt-demo\nmore\n", false, 2, "包含多于一行"},
    };
    // Taken after the sample files are made, so that a difference later can come only from the
    // commands.
    const std::string before = homeDigest();
    for (const auto& c : cases) {
        inputIsTerminal = c.terminal;
        std::vector<std::string> args = {"connect", "codex"};
        args.insert(args.end(), c.source.begin(), c.source.end());
        EXPECT_EQ(run(args, c.input), c.status) << c.says << " / " << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.says << " / " << err;
    }
    EXPECT_EQ(homeDigest(), before);
    // The shorter prefix also catches a key that was printed in part.
    EXPECT_EQ(printed.find("sk-veltrano"), std::string::npos) << printed;
}

TEST_F(CommandLine, ConnectTellsWhatChangedAndASecondConnectChangesNothing) {
    variables["VELTRANO_KEY"] = "sk-veltrano-gpt-demo";
    // The option passes the variable's name, not the key, so the key stays out of the arguments.
    auto first = document({"connect", "codex", "--key-env", "VELTRANO_KEY"}, 0);
    EXPECT_EQ(first["version"], 1);
    EXPECT_EQ(first["command"], "connect");
    EXPECT_EQ(first["changed"], true);
    // A fatal check, because the loop below would pass without a single comparison if the list
    // were empty.
    ASSERT_EQ(first["files"].size(), 2u) << first.dump(2);
    for (const auto& f : first["files"]) EXPECT_EQ(f["action"], "created") << f;
    EXPECT_EQ(first["variables"][0]["name"], "VELTRANO_CODEX_KEY");
    EXPECT_NE(first["message"].get<std::string>().find("已连接 Veltrano"), std::string::npos);

    const std::string after = homeDigest();
    auto second = document({"connect", "codex", "--key-env", "VELTRANO_KEY"}, 0);
    // The key and configuration already match, so the second connect reports no files and leaves
    // the digest as it was.
    EXPECT_EQ(second["changed"], false) << second.dump(2);
    EXPECT_TRUE(second["files"].empty());
    EXPECT_EQ(homeDigest(), after);

    // The undo still reaches the state before the first connect.
    auto undone = document({"undo", "codex"}, 0);
    // One undo suffices after two connects: the one that changed nothing must not stand between
    // the undo and the starting state.
    EXPECT_EQ(undone["changed"], true);
    EXPECT_FALSE(fs::exists(home / ".codex" / "config.toml"));
    EXPECT_FALSE(user->values.contains("VELTRANO_CODEX_KEY"));
    EXPECT_EQ(printed.find("sk-veltrano-gpt-demo"), std::string::npos) << printed;
}

TEST_F(CommandLine, RehearsalsWriteNothingAndShowTheKeyMasked) {
    // An existing settings file gives the rehearsal something to alter, which yields the action
    // "would-write" and a context line in the diff.
    writeFile(home / ".claude" / "settings.json", "{\n  \"theme\": \"dark\"\n}\n");
    const std::string before = homeDigest();
    auto plan = document({"connect", "claude-code", "--key-stdin", "--dry-run"}, 0,
                         "sk-veltrano-claude-demo\n");
    EXPECT_EQ(plan["dryRun"], true);
    // In a rehearsal "changed" tells what a real run would do; the digest below proves that
    // nothing was done.
    EXPECT_EQ(plan["changed"], true);
    EXPECT_EQ(homeDigest(), before);
    std::set<std::string> actions;
    for (const auto& f : plan["files"]) actions.insert(f["action"]);
    EXPECT_TRUE(actions.contains("would-write")) << plan.dump(2);

    EXPECT_EQ(
        run({"connect", "claude-code", "--key-stdin", "--dry-run"}, "sk-veltrano-claude-demo"), 0);
    EXPECT_NE(out.find("+++ " + (home / ".claude" / "settings.json").string()), std::string::npos)
        << out;
    // The masked form keeps the start and the last four characters, so "sk-veltrano-claude-demo"
    // shows as "sk-****demo".
    EXPECT_NE(out.find("sk-****demo"), std::string::npos) << out;
    // Three spaces are expected: one marks an unchanged line in the diff and two are the file's
    // own indentation. An added or removed line would have a sign in the first place and not
    // match.
    EXPECT_NE(out.find("   \"theme\": \"dark\""), std::string::npos) << "context line: " << out;
    EXPECT_EQ(homeDigest(), before);

    // A real connect has to come first, or the undo rehearsal would have nothing to plan.
    ASSERT_EQ(run({"connect", "claude-code", "--key-stdin"}, "sk-veltrano-claude-demo"), 0) << err;
    const std::string connected = homeDigest();
    auto undoPlan = document({"undo", "claude-code", "--dry-run"}, 0);
    EXPECT_EQ(undoPlan["changed"], true);
    EXPECT_FALSE(undoPlan["files"].empty());
    EXPECT_EQ(homeDigest(), connected);
    EXPECT_EQ(printed.find("sk-veltrano-claude-demo"), std::string::npos) << printed;
}

TEST_F(CommandLine, FailuresGiveTheirSortsExitStatus) {
    // Status 3 covers both a key the gateway does not recognise and, further down, one it knows
    // but that can't serve this connection.
    writeFile(home / "key", "sk-veltrano-nobody-demo");
    const std::string keyFile = (home / "key").string();
    EXPECT_EQ(run({"connect", "codex", "--key-file", keyFile}), 3) << err;
    EXPECT_NE(err.find("Veltrano 没有识别这个密钥"), std::string::npos) << err;
    writeFile(home / "key", "sk-veltrano-sol-only-demo");
    EXPECT_EQ(run({"connect", "codex", "--key-file", keyFile}), 3) << err;

    writeFile(home / "key", "sk-veltrano-gpt-demo");
    // A plain file takes the place of the folder that must be created, which forces a write
    // failure, status 4, with a key that is otherwise good.
    writeFile(home / ".codex", "a file where the Codex folder should be");
    EXPECT_EQ(run({"connect", "codex", "--key-file", keyFile}), 4) << err;
    fs::remove(home / ".codex");

    // A second App on the same folders points at a local port where no server is expected to
    // answer, so the connection fails with status 5.
    auto offline = testApp("http://127.0.0.1:1", {.folders = foldersUnder(home.path())});
    // run() uses the fixture's `app`, so the two are swapped for these commands and swapped back
    // afterwards.
    std::swap(app, offline);
    EXPECT_EQ(run({"connect", "codex", "--key-file", keyFile}), 5) << err;
    // Having nothing to undo gives the general failure status 1.
    EXPECT_EQ(run({"undo", "codex"}), 1) << err;
    EXPECT_NE(err.find(kNothingToUndo), std::string::npos) << err;
    std::swap(app, offline);
    EXPECT_FALSE(fs::exists(home / ".codex"));
}

TEST_F(CommandLine, StatusCheckupAndHelpAnswerInTheWindowsSentences) {
    auto status = document({"status"}, 0);
    EXPECT_EQ(status["data"]["codex"]["connected"], false);
    EXPECT_NE(status["message"].get<std::string>().find("Codex：尚未配置 Veltrano"),
              std::string::npos);

    // Only the variable is set, with no Codex configuration on disk; the online status and the
    // checkup must still report on this key.
    user->values["VELTRANO_CODEX_KEY"] = {EnvKind::String, "sk-veltrano-expiring-demo"};
    ASSERT_EQ(run({"status", "codex", "--online"}), 0) << err;
    EXPECT_NE(out.find("有效期至"), std::string::npos) << out;
    EXPECT_NE(out.find("还有 5 天"), std::string::npos) << out;

    auto checkup = document({"checkup", "codex"}, 0);
    ASSERT_TRUE(checkup["findings"].is_array()) << checkup.dump(2);
    bool warned = false;
    // Other findings may stand beside it, so the loop looks for at least one expiry finding at
    // warning level, whatever its position.
    for (const auto& f : checkup["findings"])
        warned |= f["kind"] == "key-expiry" && f["level"] == "warning";
    EXPECT_TRUE(warned) << "a key that ends in five days: " << checkup.dump(2);

    EXPECT_EQ(run({"help"}), 0);
    // The last entry is the heading for exit statuses, not a command.
    for (const char* name : {"status", "connect", "checkup", "fix", "undo", "tools", "locale",
                             "update", "version", "退出状态"})
        EXPECT_NE(out.find(name), std::string::npos) << name;
    EXPECT_EQ(run({"help", "connect"}), 0);
    EXPECT_NE(out.find("--key-stdin"), std::string::npos) << out;
    EXPECT_EQ(run({"version"}), 0);
    // The number is the version that run() passes in, so the test does not depend on the build.
    EXPECT_EQ(out, "Veltrano 接入助手 1.2.34\n");
}

// Starting without arguments, with the smoke option in either letter case, or with a file path
// opens the window. A misspelled command still counts as a command line, so that the user gets the
// suggestion instead of a window.
TEST(CommandLineChoice, OnlyACommandOrAnOptionLeavesTheWindowAside) {
    EXPECT_FALSE(wantsCommandLine({}));
    EXPECT_FALSE(wantsCommandLine({"--smoke-ui"}));
    EXPECT_FALSE(wantsCommandLine({"--SMOKE-UI"}));
    EXPECT_FALSE(wantsCommandLine({"C:\\Users\\me\\Desktop\\key.txt"}));
    EXPECT_TRUE(wantsCommandLine({"status"}));
    EXPECT_TRUE(wantsCommandLine({"statsu"}));
    EXPECT_TRUE(wantsCommandLine({"--help"}));
}

TEST_F(CommandLine, EveryOtherCommandSaysWhatTheWindowsOperationSays) {
    // The same operation called as the page calls it, its sentence (or error) beside the exit.
    auto windowSays = [&](const std::string& op, const json& args) {
        auto r = app->call(op, args);
        if (!r) return std::pair<bool, std::string>{false, r.error().text()};
        return std::pair<bool, std::string>{
            true, r->is_string() ? r->get<std::string>() : r->value("message", "")};
    };
    struct Case {
        std::vector<std::string> args;
        std::string op;
        json opArgs;
    };
    // A braced "image" becomes a JSON array with one argument. Operations without arguments need
    // json::array(), since empty braces would give null.
    const std::vector<Case> cases = {
        {{"tools", "status", "image"}, "GetToolStatus", {"image"}},
        {{"tools", "check", "models"}, "CheckToolUpdate", {"models"}},
        {{"update", "check"}, "CheckUpdate", json::array()},
        {{"locale", "zh"}, "SetChinese", json::array()},
    };
    for (const auto& c : cases) {
        const auto [ok, says] = windowSays(c.op, c.opArgs);
        // A failed operation may end with different statuses, so -1 skips the exact comparison and
        // the next line only asks for a nonzero one.
        auto doc = document(c.args, ok ? 0 : -1);
        if (!ok) EXPECT_NE(doc["exitStatus"], 0) << c.op;
        EXPECT_EQ(doc["ok"], ok) << c.op;
        EXPECT_EQ(doc["message"], says) << c.op;
    }

    // This variable points Codex at another address, and the checkup has to offer its removal as
    // an action.
    user->values["OPENAI_BASE_URL"] = {EnvKind::String, "https://elsewhere.example/v1"};
    auto checkup = document({"checkup", "codex"}, 0);
    std::string id;
    for (const auto& f : checkup["findings"])
        if (f.contains("action")) id = f["action"]["id"];
    ASSERT_EQ(id, "remove-variable:OPENAI_BASE_URL") << checkup.dump(2);
    EXPECT_EQ(run({"checkup", "codex"}), 0);
    // The plain output spells out the full command, so a user can copy it from the terminal.
    EXPECT_NE(out.find("veltrano-quick-connect fix " + id), std::string::npos) << out;
    auto fixed = document({"fix", id}, 0);
    EXPECT_EQ(fixed["changed"], true);
    EXPECT_FALSE(user->values.contains("OPENAI_BASE_URL"));
    // An id that matches no finding is a usage error and not a failed repair.
    EXPECT_EQ(run({"fix", "remove-variable:NOTHING"}), 2);
}

TEST_F(CommandLine, UpdateDownloadChecksThenSavesTheVerifiedBuild) {
    // The folder name is not ASCII, so the path has to survive the way through the arguments, the
    // file system and the JSON document unharmed.
    const fs::path target = home / "新版" / "veltrano.exe";
    fs::create_directories(target.parent_path());
    auto saved = document({"update", "download", target.string()}, 0);
    EXPECT_EQ(saved["changed"], true) << saved.dump(2);
    EXPECT_EQ(saved["files"][0]["path"], target.string());
    EXPECT_GT(fs::file_size(target), 0u);
}
