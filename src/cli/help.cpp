#include "cli/help.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace veltrano {
namespace {

constexpr const char* kProgram = "veltrano-quick-connect";

// The numbers are written out by hand and have to stay in step with ExitStatus.
constexpr const char* kExitStatuses =
    "退出状态：\n"
    "  0  完成\n"
    "  1  操作失败\n"
    "  2  命令或参数有误\n"
    "  3  Veltrano 拒绝了密钥（或密钥格式不对）\n"
    "  4  本机文件或权限问题\n"
    "  5  网络问题，无法连接 Veltrano\n";

// Levenshtein distance in a single row: after round i, row[j] is the number of edits from the
// first i bytes of `a` to the first j bytes of `b`. For "fx" and "fix" the row goes from 0 1 2 3
// to 1 0 1 2 and then 2 1 1 1, so the distance is 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value to the upper left, which the row itself loses as soon
        // as it is overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            // The cheapest of dropping a byte of `a`, adding one of `b`, or replacing one, which
            // costs nothing when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string overview() {
    std::string text =
        "Veltrano 接入助手：在终端里运行一个命令（桌面版不带参数时打开窗口）。\n\n用法：" +
        std::string(kProgram) + " <命令> [参数] [--json]\n\n命令：\n";
    for (const auto& c : commands())
        text += "  " + std::string(c.name) + std::string(10 - c.name.size(), ' ') +
                std::string(c.summary) + "\n";
    text += "  help      显示帮助；help 命令名 显示这个命令的用法\n";
    text += "  version   显示版本号\n\n";
    text +=
        "密钥只从 --key-stdin、--key-file 或 --key-env 读取，不能写在命令行里；都没有给出时，"
        "在终端里会提示输入（输入时不显示）。\n";
    text +=
        "--json 输出一个 JSON 文档（version、ok、exitStatus、message、changed、files、"
        "findings…）。\n\n";
    return text + kExitStatuses;
}

std::string commandHelp(const Command& c) {
    CLI::App cli(std::string(c.summary), std::string(c.name));
    // The options need somewhere to bind to, but nothing is parsed here, so these values stay at
    // their defaults.
    CommandArgs unused;
    c.define(cli, unused);
    std::string text = "用法：" + std::string(kProgram) + " " + std::string(c.usage) +
                       " [--json]\n" + std::string(c.summary) + "\n";
    for (const CLI::Option* o : cli.get_options()) {
        // This parser still has CLI11's default help option, which is skipped by name.
        if (o->get_name().empty() || o->get_name() == "--help") continue;
        text += "  " + o->get_name() + "  " + o->get_description() + "\n";
    }
    return text + "\n" + kExitStatuses;
}

Outcome shown(std::string text) {
    Outcome o;
    o.message = std::move(text);
    return o;
}

}  // namespace

std::optional<Outcome> answerHelpOrVersion(const std::vector<std::string>& args,
                                           std::string_view version) {
    if (args.empty()) return shown(overview());
    const std::string& first = args.front();
    // Counts as a version request in first place only; after a command's name, --version is left
    // to that command's parser.
    if (first == "version" || first == "--version") {
        Outcome o = shown("Veltrano 接入助手 " + std::string(version));
        o.data = {{"version", version}};
        return o;
    }
    // Help is honoured anywhere, so "connect --help" works although the required client is
    // missing.
    const bool asked = std::any_of(args.begin(), args.end(),
                                   [](const std::string& a) { return a == "--help" || a == "-h"; });
    if (first != "help" && !asked) return std::nullopt;
    const std::string topic = first == "help" ? (args.size() > 1 ? args[1] : "") : first;
    // "help --json" puts the flag where a topic would stand, so it gets the general help.
    if (topic.empty() || topic == "--help" || topic == "-h" || topic == "--json")
        return shown(overview());
    for (const auto& c : commands())
        if (c.name == topic) return shown(commandHelp(c));
    return unknownCommand(topic);
}

Outcome unknownCommand(const std::string& name) {
    std::string sentence = "未知的命令：" + name + "。";
    const Command* nearest = nullptr;
    std::size_t best = 3;  // more edits than two is no longer a typo
    // The comparison is strict, so of two equally near names the earlier row wins. "conect" is one
    // edit from "connect" and is answered with it.
    for (const auto& c : commands())
        if (auto d = editDistance(name, c.name); d < best) best = d, nearest = &c;
    if (nearest != nullptr) sentence += "你是不是想用 " + std::string(nearest->name) + "？";
    return usageError(sentence + "运行 " + kProgram + " help 查看全部命令。");
}

// Two kinds of error get a wording of their own. Any other keeps the general sentence, and the
// parser's text is left out of it.
std::string parseErrorSentence(const Command& command, const std::string& error,
                               const std::string& detail) {
    const std::string name(command.name);
    std::string sentence = "命令 " + name + " 的参数有误";
    if (error == "ExtrasError") {
        // The parser's text ends with the arguments it did not expect.
        const auto colon = detail.rfind(": ");
        const std::string extra = colon == std::string::npos ? "" : detail.substr(colon + 2);
        // A leading dash tells an unknown option from a surplus argument.
        sentence = (extra.starts_with("-") ? "未知的选项：" : "多余的参数：") + extra;
    } else if (error == "RequiredError") {
        sentence = "命令 " + name + " 缺少参数";
    }
    return sentence + "。用法：" + kProgram + " " + std::string(command.usage) + "；运行 " +
           kProgram + " help " + name + " 查看说明。";
}

}  // namespace veltrano
