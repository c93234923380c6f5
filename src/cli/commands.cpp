#include "cli/commands.hpp"

#include <CLI/CLI.hpp>

#include "cli/runners.hpp"

namespace veltrano {
namespace {

// A missing client makes CLI11 raise RequiredError, which parseErrorSentence words as a missing
// argument.
void clientArgument(CLI::App& c, CommandArgs& a, const char* which) {
    c.add_option("client", a.first, which)->required();
}

// The parser accepts several of these together; readKey is what refuses more than one source.
void keyOptions(CLI::App& c, CommandArgs& a) {
    c.add_flag("--key-stdin", a.key.fromInput, "从标准输入读取密钥（一行）");
    c.add_option("--key-file", a.key.file, "从只含密钥的文件读取（普通文件，至多 4 KiB）");
    c.add_option("--key-env", a.key.variable, "从这个环境变量读取密钥");
}

void dryRunOption(CLI::App& c, CommandArgs& a) {
    c.add_flag("--dry-run", a.dryRun, "只列出将要改动的文件和差异，不写入任何内容");
}

void wslOption(CLI::App& c, CommandArgs& a) {
    c.add_option("--wsl", a.wsl, "同时处理这个 WSL 发行版（名称，或 all 表示全部可连接的发行版）");
}

void statusOptions(CLI::App& c, CommandArgs& a) {
    c.add_option("client", a.first, "只看这个客户端：codex、claude-code 或 opencode");
    c.add_flag("--online", a.online, "向 Veltrano 查询已保存密钥的有效期");
}

void connectOptions(CLI::App& c, CommandArgs& a) {
    clientArgument(c, a, "codex、codex-gpt62、claude-code 或 opencode");
    keyOptions(c, a);
    dryRunOption(c, a);
    wslOption(c, a);
}

void checkupOptions(CLI::App& c, CommandArgs& a) {
    clientArgument(c, a, "codex、claude-code 或 opencode");
    c.add_flag("--live", a.live, "再以客户端的方式向 Veltrano 发一次真实请求");
    wslOption(c, a);
}

// The finding takes the `first` slot, so the client goes to its own field instead of where the
// other commands put it.
void fixOptions(CLI::App& c, CommandArgs& a) {
    c.add_option("finding", a.first, "checkup 列出的操作编号")->required();
    c.add_option("--client", a.client, "这个操作属于哪个客户端（不写时自动查找）");
}

void undoOptions(CLI::App& c, CommandArgs& a) {
    clientArgument(c, a, "codex、claude-code 或 opencode");
    dryRunOption(c, a);
    wslOption(c, a);
}

// Positional arguments are filled in the order they are added: "tools install image" gives first =
// install and second = image. Swapping the two lines would swap their meaning.
void toolsOptions(CLI::App& c, CommandArgs& a) {
    c.add_option("action", a.first, "status、check 或 install")->required();
    c.add_option("tool", a.second, "image 或 models")->required();
    c.add_flag("--online", a.online, "安装在线的新版本（默认安装内置版本）");
    keyOptions(c, a);
    dryRunOption(c, a);
}

void localeOptions(CLI::App& c, CommandArgs& a) {
    c.add_option("language", a.first, "目前只有 zh")->required();
}

void updateOptions(CLI::App& c, CommandArgs& a) {
    // "check" needs no path, so the path cannot be required here. "download" without one also
    // parses and leaves `second` empty for the runner.
    c.add_option("action", a.first, "check 或 download")->required();
    c.add_option("path", a.second, "download 保存到的 .exe 路径");
}

}  // namespace

const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {"status", "status [codex|claude-code|opencode] [--online]",
         "查看 Codex、Claude 和 OpenCode 是否已连接 Veltrano（也列出 WSL 发行版）", statusOptions,
         runStatus},
        {"connect",
         "connect codex|codex-gpt62|claude-code|opencode [--key-stdin|--key-file 路径|--key-env "
         "变量] "
         "[--dry-run] [--wsl 名称|all]",
         "用密钥把客户端连接到 Veltrano（不给密钥时 Codex 使用已保存的密钥）", connectOptions,
         runConnect},
        {"checkup", "checkup codex|claude-code|opencode [--live] [--wsl 名称|all]",
         "检查客户端的配置，列出发现的问题", checkupOptions, runCheckup},
        {"fix", "fix 操作编号 [--client codex|claude-code|opencode]",
         "执行检查结果给出的操作（编号见 checkup 的输出）", fixOptions, runFix},
        {"undo", "undo codex|claude-code|opencode [--dry-run] [--wsl 名称|all]",
         "撤销上一次连接，恢复连接前的文件和变量", undoOptions, runUndo},
        {"tools", "tools status|check|install image|models [--online] [--dry-run]",
         "查看、检查或安装 Codex 工具（生图工具 image、国产模型 models）", toolsOptions, runTools},
        {"locale", "locale zh", "把 Codex 桌面版界面切换为简体中文", localeOptions, runLocale},
        {"update", "update check | update download 路径.exe",
         "检查接入助手的新版本，或下载并校验新版本", updateOptions, runUpdate},
    };
    return table;
}

}  // namespace veltrano
