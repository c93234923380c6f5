/*
 * Takes an argument list through to one printed result and one exit status. wantsCommandLine
 * decides whether the arguments belong to the terminal at all. runCommandLine then refuses a typed
 * key, answers help and version, parses what remains and calls the command's runner. Whatever step
 * ends it yields an Outcome, and finish prints that and turns it into the status.
 */
#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <variant>

#include "cli/commands.hpp"
#include "cli/help.hpp"
#include "cli/outcome.hpp"

namespace veltrano {
namespace {

const Command* findCommand(std::string_view name) {
    for (const auto& c : commands())
        if (c.name == name) return &c;
    return nullptr;
}

// A key typed as an argument is refused before anything is parsed, so no message can repeat it.
bool keyOnCommandLine(const std::vector<std::string>& args) {
    // "sk-" counts at the start of an argument or right after "=", so "--key-env=sk-x" is caught
    // while a word such as "task-1" passes.
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--key" || a.starts_with("--key=") || a.starts_with("sk-") ||
               a.find("=sk-") != std::string::npos;
    });
}

struct Parsed {
    const Command* command = nullptr;
    CommandArgs args;
    bool asJson = false;
};

// CLI11 reports a bad command line by throwing; here that becomes a usage sentence.
std::variant<Parsed, Outcome> parse(const std::vector<std::string>& args) {
    Parsed p;
    // Needs at least one argument; answerHelpOrVersion has already answered an empty list by the
    // time this runs.
    const Command* command = findCommand(args.front());
    if (command == nullptr) return unknownCommand(args.front());
    CLI::App cli(std::string(command->summary), std::string(command->name));
    // Called without a name, this removes CLI11's own help option. Help requests are answered
    // before parsing and do not reach it.
    cli.set_help_flag();
    cli.add_flag("--json", p.asJson, "输出一个 JSON 文档");
    // The options are bound to the fields of `p.args` by reference and written during cli.parse,
    // so `p` must stay where it is until the parse is over.
    command->define(cli, p.args);
    // Stopping one short of rend() leaves out the command's name: "fix a --client codex" becomes
    // codex, --client, a.
    std::vector<std::string> rest(args.rbegin(), args.rend() - 1);  // CLI11 takes them reversed
    try {
        cli.parse(rest);
    } catch (const CLI::ExtrasError& e) {
        return usageError(parseErrorSentence(*command, "ExtrasError", e.what()));
    } catch (const CLI::ParseError& e) {
        return usageError(parseErrorSentence(*command, e.get_name(), e.what()));
    }
    p.command = command;
    return p;
}

int finish(Outcome o, const std::string& command, bool asJson, Terminal& term) {
    // After an interruption any failure is reported as status 1, even one that was a network
    // failure (5). A command that still completed keeps its success.
    if (o.status != ExitStatus::Done && term.stopped()) {
        o.message = "已中断。" + o.message;
        o.status = ExitStatus::Failed;
    }
    // The JSON document goes to standard output for failures too, so a program reads one stream;
    // plain failures go to standard error.
    if (asJson) {
        term.out(toJson(o, command).dump(2) + "\n");
    } else if (o.status == ExitStatus::Done) {
        std::string text = maskKeys(o.message);
        if (!text.empty() && !text.ends_with("\n")) text += "\n";
        // The detail is printed as it stands, so whoever fills it must mask keys first, as
        // describePlan does for diffs and values.
        term.out(text + o.detail);
    } else {
        term.err(maskKeys(o.message) + "\n");
    }
    return static_cast<int>(o.status);
}

// Looks at the raw arguments because the output form must be known even when parsing fails or
// never starts.
bool wantsJson(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

}  // namespace

bool wantsCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const std::string& first = args.front();
    if (first == "--smoke-ui") return false;
    // A file dropped on the program's icon arrives as its path: that still opens the window.
    if (first.find_first_of("/\\:") != std::string::npos) return false;
    // Any other option keeps opening the window, as it always has ("--SMOKE-UI" included).
    if (first.starts_with("-"))
        return first == "--help" || first == "-h" || first == "--version" || first == "--json";
    // The cast matters because isalpha is undefined for negative values, which bytes of non-ASCII
    // text can be. An empty argument reads its terminating NUL and gives false.
    return std::isalpha(static_cast<unsigned char>(first[0])) != 0;
}

int runCommandLine(App& app, const std::vector<std::string>& args, Terminal& term,
                   std::string_view version) {
    const bool asJson = wantsJson(args);
    const std::string name = args.empty() ? "help" : args.front();
    try {
        if (keyOnCommandLine(args))
            return finish(usageError(kKeyOnCommandLine), name, asJson, term);
        if (auto answered = answerHelpOrVersion(args, version))
            return finish(*answered, name, asJson, term);
        auto parsed = parse(args);
        if (auto* bad = std::get_if<Outcome>(&parsed)) return finish(*bad, name, asJson, term);
        const Parsed& p = std::get<Parsed>(parsed);
        return finish(p.command->run(app, p.args, term), name, p.asJson, term);
    } catch (...) {
        return finish(failed(Error("操作未能完成，请重试。")), name, asJson, term);
    }
}

}  // namespace veltrano
