#include "checkup/login_shells.hpp"

#include <chrono>

#include "base/paths.hpp"
#include "codex/config.hpp"
#include "platform/child.hpp"

namespace veltrano {
namespace {

// The key as a new login shell of `shell` has it; nullopt when the shell could not be asked.
std::optional<std::string> keyInLoginShell(const Context& ctx, const LoginShell& shell,
                                           const std::filesystem::path& home) {
    ChildCommand command;
    command.program = shell.program;
    command.arguments = {"-l", "-c", std::string("printf %s \"$") + kCodexKeyName + "\""};
    command.workingFolder = utf8Of(home);
    // What sshd gives a session, and nothing of ours: the key must come from the start files.
    command.environment = {"HOME=" + utf8Of(home), "PATH=/usr/local/bin:/usr/bin:/bin",
                           "LANG=C.UTF-8", "SHELL=" + shell.program};
    command.capture = true;
    auto done = runChild(ctx, command, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    if (!done || done->killed) return std::nullopt;
    return done->out;
}

}  // namespace

Findings loginShellFindings(const Context& ctx, const std::vector<LoginShell>& shells,
                            const std::filesystem::path& home, const std::string& key) {
    Findings out;
    for (const auto& shell : shells) {
        const auto seen = keyInLoginShell(ctx, shell, home);
        if (seen && *seen == key) {
            out.push_back({"login-shell-" + shell.name,
                           Level::Ok,
                           "新的 " + shell.name + " 登录会话（如 SSH）能读到接入 Key。",
                           {},
                           {}});
            continue;
        }
        out.push_back({"login-shell-" + shell.name,
                       Level::Warning,
                       "新的 " + shell.name + " 登录会话（如 SSH）" +
                           (seen ? "读不到已保存的接入 Key" : "无法启动") +
                           "，在那里启动的 Codex 无法连接；请重新连接 Codex，或检查 " +
                           utf8Of(shell.startFile) + "。",
                       utf8Of(shell.startFile),
                       {}});
    }
    return out;
}

}  // namespace veltrano
