#include "wsl/place.hpp"

#include "base/text.hpp"
#include "platform/child.hpp"

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;

// The scripts take their inputs as positional parameters, never as text inside the script.
// $1: the digest; the rest: the program's arguments. When the distribution suits and our program
// there is the one carried, it runs at once (saying so on stderr first); otherwise the script says
// what it found, one line each, and exits 98.
const char* const kProbeOrRun =
    "p=\"$HOME/.local/share/veltrano-quick-connect/veltrano-quick-connect\"; m=$(uname -m); "
    "u=$(id -u); w=read-only; "
    "if [ -n \"$HOME\" ] && [ -d \"$HOME\" ] && [ -w \"$HOME\" ]; then w=writable; fi; s=none; "
    "if [ -f \"$p\" ]; then s=$(sha256sum <\"$p\" | cut -c1-64); fi; "
    "if [ \"$m\" = x86_64 ] && [ \"$u\" != 0 ] && [ $w = writable ] && [ \"$s\" = \"$1\" ]; then "
    "echo veltrano-wsl-run >&2; shift; exec \"$p\" \"$@\"; fi; "
    "printf 'veltrano-wsl-probe\\n%s\\n%s\\n%s\\n%s\\n%s\\n' \"$m\" \"$u\" \"$HOME\" $w \"$s\"; "
    "exit 98";
constexpr int kProbed = 98;
// $1: the digest the unpacked program must have. A mismatch exits 97 and leaves nothing.
const char* const kCopy =
    "set -e; d=\"$HOME/.local/share/veltrano-quick-connect\"; mkdir -p \"$d\"; "
    "t=\"$d/.incoming-$$\"; trap 'rm -f \"$t\"' EXIT; gzip -dc >\"$t\"; "
    "[ \"$(sha256sum <\"$t\" | cut -c1-64)\" = \"$1\" ] || exit 97; chmod 755 \"$t\"; "
    "mv -f \"$t\" \"$d/veltrano-quick-connect\"; trap - EXIT";
// $1: the digest; the rest: the program's arguments. Checked again just before it runs.
const char* const kRun =
    "p=\"$HOME/.local/share/veltrano-quick-connect/veltrano-quick-connect\"; "
    "[ \"$(sha256sum <\"$p\" | cut -c1-64)\" = \"$1\" ] || exit 97; shift; exec \"$p\" \"$@\"";
constexpr int kDigestMismatch = 97;
constexpr std::size_t kAnswerLimit = std::size_t{1} << 20;

std::string named(const std::string& name, const std::string& rest) {
    return "WSL 发行版“" + name + "”" + rest;
}

Result<ChildOutcome> runScript(const Context& ctx, const WslHost& host, const std::string& name,
                               const char* script, std::vector<std::string> args,
                               std::optional<std::string> input, std::chrono::milliseconds limit) {
    std::vector<std::string> argv = {"-d", name, "--exec", "/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildCommand c{host.program,     argv, "",          processEnvironment(),
                   std::move(input), true, kAnswerLimit};
    auto done = runChild(ctx, c, Clock::now() + limit);
    if (!done)
        return fail(Error(named(name, "无法进入：找不到或不能运行 wsl.exe。"))
                        .withDetail(done.error().text()));
    if (done->killed) {
        if (ctx.cancelled()) return fail(named(name, "：操作已取消。"));
        return fail(named(name, "在 " + std::to_string(limit.count() / 1000) +
                                    " 秒内没有响应，其中没有改动任何内容。"));
    }
    return done;
}

struct Probe {
    std::string machine, uid, home, writable, copy;
};

std::optional<Probe> readProbe(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.emplace_back(trimSpace(std::string_view(out).substr(at, end - at)));
        at = end + 1;
    }
    if (lines.size() < 6 || lines[0] != "veltrano-wsl-probe") return std::nullopt;
    return Probe{lines[1], lines[2], lines[3], lines[4], lines[5]};
}

// Whether our program can run where the probe looked; fails naming what is in the way.
Status suits(const std::string& name, const ChildOutcome& done) {
    auto p = readProbe(done.out);
    if (!p)
        return fail(Error(named(name, "无法启动，或其中没有 /bin/sh；其中没有改动任何内容。"))
                        .withDetail(done.err));
    if (p->machine != "x86_64")
        return fail(
            named(name, "是 " + p->machine +
                            " 系统，接入助手只带有 x86-64 的 Linux 程序；其中没有改动任何内容。"));
    if (p->uid == "0")
        return fail(named(name, "的默认用户是 root；请先在其中创建普通用户并设为默认用户。"));
    if (p->writable != "writable")
        return fail(named(
            name, "中默认用户的主文件夹（" + p->home + "）不存在或不可写；其中没有改动任何内容。"));
    return {};
}

Status placeProgram(const Context& ctx, const WslHost& host, const std::string& name,
                    const LinuxProgram& program) {
    auto done = runScript(ctx, host, name, kCopy, {program.digest}, std::string(program.gzip),
                          host.runLimit);
    if (!done) return fail(done.error());
    if (done->exitCode == kDigestMismatch)
        return fail(named(name,
                          "中复制的 Linux 程序与接入助手携带的 SHA-256 不符，没有运行它；"
                          "其中没有改动任何内容。"));
    if (done->exitCode != 0)
        return fail(Error(named(name,
                                "中无法写入 ~/.local/share/veltrano-quick-connect/；"
                                "其中没有改动任何内容。"))
                        .withDetail(done->err));
    return {};
}

}  // namespace

Result<PlaceAnswer> runInDistribution(const Context& ctx, const WslHost& host,
                                      const std::string& name,
                                      const std::vector<std::string>& arguments,
                                      const std::optional<std::string>& input) {
    auto program = host.linuxProgram();
    if (!program) return fail("这个版本的接入助手没有携带 Linux 程序，无法连接 WSL 发行版。");
    std::vector<std::string> args = {program->digest};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // One call when our program is in place (it may start the distribution first), three when
    // it has to be copied in.
    auto first =
        runScript(ctx, host, name, kProbeOrRun, args, input, host.startLimit + host.runLimit);
    if (!first) return fail(first.error());
    if (first->exitCode != kProbed) {
        if (first->err.find("veltrano-wsl-run") == std::string::npos)
            return fail(Error(named(name, "无法启动，或其中没有 /bin/sh；其中没有改动任何内容。"))
                            .withDetail(first->err));
        return PlaceAnswer{first->exitCode, first->out, first->err};
    }
    if (auto fit = suits(name, *first); !fit) return fail(fit.error());
    if (auto placed = placeProgram(ctx, host, name, *program); !placed) return fail(placed.error());
    auto done = runScript(ctx, host, name, kRun, args, input, host.runLimit);
    if (!done) return fail(done.error());
    if (done->exitCode == kDigestMismatch)
        return fail(named(name, "中的 Linux 程序与接入助手携带的 SHA-256 不符，没有运行它。"));
    return PlaceAnswer{done->exitCode, done->out, done->err};
}

}  // namespace veltrano
