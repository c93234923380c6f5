/*
 * Supplies the small helpers the command runners share, and runs the tools, locale and update
 * commands. Arguments are checked first, then the key or the available version, and the call that
 * installs or downloads comes last, so an early return skips it. Operations go by name through
 * callOperation, and their JSON replies become the outcome's data and message.
 */
#include <chrono>

#include "base/text.hpp"
#include "checkup/expiry.hpp"
#include "cli/runners.hpp"
#include "gateway/rfc3339.hpp"

namespace veltrano {

// The arguments become a JSON array of strings, so their order is the operation's parameter order:
// {"codex"} is sent as ["codex"].
Result<nlohmann::json> callOperation(App& app, const std::string& name,
                                     const std::vector<std::string>& args) {
    return app.call(name, nlohmann::json(args));
}

Outcome notOneOf(const std::string& what, const std::string& value, const std::string& choices) {
    return usageError("未知的" + what + "：" + value + "。可选：" + choices + "。");
}

// Goes to the error stream so that results on the output stream stay free of progress text.
void announceStep(Terminal& term, const std::string& step) {
    if (term.errIsTerminal) term.err(step + "（按 Ctrl-C 取消）\n");
}

// Appends to the outcome runStatus has built. On failure the connection data gathered so far is
// kept, but the message becomes the error's.
Outcome addKeyExpiry(App& app, Outcome o, Terminal&) {
    auto expiry = app.savedKeyExpiry();
    if (!expiry) {
        Outcome f = failed(expiry.error());
        f.data = o.data;
        return f;
    }
    const auto& end = *expiry;
    // A successful answer may still hold no date. The explicit null tells "no expiry set" apart
    // from a status run that did not ask.
    if (!end) {
        o.message += "Codex 密钥：没有设定到期时间。\n";
        o.data["keyExpiresAt"] = nullptr;
        return o;
    }
    const std::string day = utcDay(*end);
    const long long days = daysLeft(*end, std::chrono::system_clock::now());
    o.message += "Codex 密钥：有效期至 " + day + "（UTC），还有 " + std::to_string(days) + " 天\n";
    o.data["keyExpiresAt"] = day;
    o.data["keyDaysLeft"] = days;
    return o;
}

Outcome runTools(App& app, const CommandArgs& a, Terminal& term) {
    // The tool is the second argument and the action the first; when both are wrong, the tool is
    // the one reported.
    if (a.second != "image" && a.second != "models")
        return notOneOf("工具", a.second, "image、models");
    if (a.first == "status" || a.first == "check") {
        auto status = callOperation(app, a.first == "status" ? "GetToolStatus" : "CheckToolUpdate",
                                    {a.second});
        if (!status) return failed(status.error());
        Outcome o;
        o.data = *status;
        o.message = status->value("message", "");
        return o;
    }
    if (a.first != "install") return notOneOf("工具操作", a.first, "status、check、install");
    // Read before the dry-run branch, so a rehearsal without a usable key fails just as the
    // installation would.
    auto key = readKey(a.key, term);
    if (!key) return failed(key.error());
    // Also runs for a rehearsal, so "--dry-run" for an online version fails when there is none to
    // install.
    if (a.online) {
        auto checked = callOperation(app, "CheckToolUpdate", {a.second});
        if (!checked) return failed(checked.error());
        if (!checked->value("onlineAvailable", false))
            return failed(Error(checked->value("message", "没有可安装的在线新版本。")));
    }
    if (a.dryRun) {
        auto status = callOperation(app, "GetToolStatus", {a.second});
        if (!status) return failed(status.error());
        Outcome o;
        o.dryRun = true;
        o.data = *status;
        o.message = "演练：将安装" + std::string(a.online ? "在线版本 " : "内置版本 ") +
                    status->value(a.online ? "onlineVersion" : "bundledVersion", "") +
                    "。安装程序没有运行，没有写入任何内容，也没有关闭客户端。";
        return o;
    }
    announceStep(term, "正在安装 " + a.second + "…");
    auto done =
        callOperation(app, "InstallTool", {a.second, a.online ? "online" : "bundled", *key});
    if (!done) return failed(done.error());
    Outcome o;
    // The reply nests the tool's status beside its message; a reply object without "status" gives
    // null data here.
    o.data = (*done)["status"];
    o.message = done->value("message", "");
    o.changed = true;
    return o;
}

Outcome runLocale(App& app, const CommandArgs& a, Terminal&) {
    if (a.first != "zh") return notOneOf("语言", a.first, "zh");
    auto done = callOperation(app, "SetChinese", {});
    if (!done) return failed(done.error());
    Outcome o;
    o.message = done->get<std::string>();
    o.changed = true;
    return o;
}

Outcome runUpdate(App& app, const CommandArgs& a, Terminal& term) {
    if (a.first != "check" && a.first != "download")
        return notOneOf("更新操作", a.first, "check、download");
    if (a.first == "download") {
        // The path is checked before CheckUpdate runs, so a bad one costs no request.
        if (a.second.empty()) return usageError("请给出保存新版本的 .exe 路径。");
        // Looks at the last dot and ignores case: "new.EXE" passes, "new.exe.zip" does not.
        const auto dot = a.second.rfind('.');
        if (dot == std::string::npos || lowerAscii(a.second.substr(dot)) != ".exe")
            return usageError("请选择 .exe 文件");
    }
    auto checked = callOperation(app, "CheckUpdate", {});
    if (!checked) return failed(checked.error());
    Outcome o;
    o.data = *checked;
    o.message = checked->value("message", "");
    if (a.first == "check") return o;
    // The same answer is a success for "check" but a failure for "download", since nothing could
    // be saved.
    if (!checked->value("available", false)) return failed(Error(o.message));
    announceStep(term, "正在下载新版本…");
    auto saved = app.downloadUpdateTo(a.second);
    if (!saved) return failed(saved.error());
    o.message = *saved;
    o.changed = true;
    o.files.push_back({a.second, "written", ""});
    return o;
}

}  // namespace veltrano
