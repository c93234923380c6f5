#include "base/paths.hpp"
#include "cli/places.hpp"
#include "cli/plan_text.hpp"
#include "cli/runners.hpp"
#include "codex/config.hpp"

namespace veltrano {
namespace {

bool checkable(const std::string& client) {
    return client == "codex" || client == "claude-code" || client == "opencode";
}

const char* const kClientChoices = "codex、claude-code、opencode";

const char* clientLabel(const std::string& client) {
    return client == "claude-code" ? "Claude" : client == "opencode" ? "OpenCode" : "Codex";
}

// A missing level counts as "ok" and an unknown one is printed as it stands. For example, level
// "warning", text "X" and file "F" give "[注意] X（F）".
std::string findingLine(const nlohmann::json& f) {
    static const std::map<std::string, std::string> kLevels = {
        {"ok", "正常"}, {"warning", "注意"}, {"problem", "问题"}};
    const std::string level = f.value("level", "ok");
    std::string line =
        "[" + (kLevels.contains(level) ? kLevels.at(level) : level) + "] " + f.value("text", "");
    if (f.contains("file")) line += "（" + f["file"].get<std::string>() + "）";
    // The id printed here is the one runFix looks for, so the line can be run as shown.
    if (f.contains("action"))
        line += "\n    可执行：veltrano-quick-connect fix " + f["action"].value("id", "") + "  # " +
                f["action"].value("label", "");
    return line + "\n";
}

}  // namespace

Outcome runStatus(App& app, const CommandArgs& a, Terminal& term) {
    std::vector<std::string> clients = {"codex", "claude-code", "opencode"};
    if (!a.first.empty()) {
        if (!checkable(a.first)) return notOneOf("客户端", a.first, kClientChoices);
        clients = {a.first};
    }
    Outcome o;
    o.data = nlohmann::json::object();
    for (const auto& c : clients) {
        auto connected = callOperation(app, "ConnectionStatus", {c});
        if (!connected) return failed(connected.error());
        o.data[c] = {{"connected", connected->get<bool>()}};
        o.message += std::string(clientLabel(c)) + "：" +
                     (connected->get<bool>() ? "已配置 Veltrano" : "尚未配置 Veltrano") + "\n";
    }
    if (a.first.empty()) addDistributionStatus(app, o);
    if (a.online) return addKeyExpiry(app, std::move(o), term);
    return o;
}

namespace {

Outcome connectWindows(App& app, const CommandArgs& a, const std::string& key) {
    if (a.dryRun) {
        auto plan = app.rehearseConnect(a.first, key);
        if (!plan) return failed(plan.error());
        Outcome o;
        o.message = "演练：以下是连接将做的改动，没有写入任何内容，也没有关闭客户端。";
        describePlan(*plan, o);
        return o;
    }
    auto done = app.connect(a.first, key);
    if (!done) return failed(done.error());
    Outcome o;
    o.message = done->message;
    o.changed = done->notes.changed();
    for (const auto& f : done->notes.files)
        o.files.push_back({utf8Of(f.path), f.backup.empty() ? "created" : "written", f.backup});
    for (const auto& name : done->notes.variables)
        o.variables.push_back({{"name", name}, {"action", "set"}});
    return o;
}

}  // namespace

Outcome runConnect(App& app, const CommandArgs& a, Terminal& term) {
    if (a.first != "codex-gpt62" && !checkable(a.first))
        return notOneOf("客户端", a.first, "codex、codex-gpt62、claude-code、opencode");
    auto key = readKey(a.key, term);
    if (!key) {
        Outcome o = failed(key.error());
        if (o.status == ExitStatus::Failed) o.status = ExitStatus::Usage;
        return o;
    }
    Outcome o = connectWindows(app, a, *key);
    if (a.wsl.empty()) return o;
    std::vector<std::string> after;
    if (a.dryRun) after.emplace_back("dry-run");
    return withDistributions(app, o, a, "connect", "ConfigureWsl", {a.first, *key}, after);
}

namespace {

Outcome checkupWindows(App& app, const CommandArgs& a) {
    auto findings = callOperation(app, "Checkup", {a.first});
    if (!findings) return failed(findings.error());
    Outcome o;
    o.findings = *findings;
    if (a.live) {
        auto live = callOperation(app, "CheckupRequest", {a.first});
        if (!live) return failed(live.error());
        o.findings.push_back(*live);
    }
    for (const auto& f : o.findings) o.message += findingLine(f);
    if (o.message.empty()) o.message = "没有发现问题。\n";
    return o;
}

Outcome undoWindows(App& app, const CommandArgs& a) {
    auto plan = app.rehearseUndo(a.first);
    if (!plan) return failed(plan.error());
    Outcome o;
    if (a.dryRun) {
        o.message = "演练：以下是撤销将做的改动，没有写入任何内容。";
        describePlan(*plan, o);
        return o;
    }
    auto done = callOperation(app, "Undo", {a.first});
    if (!done) return failed(done.error());
    o.message = done->get<std::string>();
    o.changed = !plan->files.empty() || !plan->variables.empty();
    for (const auto& f : plan->files)
        o.files.push_back({utf8Of(f.path), f.removed ? "removed" : "restored", ""});
    for (const auto& v : plan->variables)
        o.variables.push_back(
            {{"name", v.name},
             {"action", v.after.kind == EnvKind::Absent ? "removed" : "restored"}});
    return o;
}

}  // namespace

Outcome runCheckup(App& app, const CommandArgs& a, Terminal&) {
    if (!checkable(a.first)) return notOneOf("客户端", a.first, kClientChoices);
    Outcome o = checkupWindows(app, a);
    if (a.wsl.empty()) return o;
    std::vector<std::string> after;
    if (a.live) after.emplace_back("live");
    return withDistributions(app, o, a, "checkup", "CheckupWsl", {a.first}, after);
}

Outcome runFix(App& app, const CommandArgs& a, Terminal&) {
    std::string client = a.client;
    if (!client.empty() && !checkable(client)) return notOneOf("客户端", client, kClientChoices);
    for (const std::string c : {"codex", "claude-code", "opencode"}) {
        if (!client.empty()) break;
        auto findings = callOperation(app, "Checkup", {c});
        if (!findings) return failed(findings.error());
        for (const auto& f : *findings)
            if (f.contains("action") && f["action"].value("id", "") == a.first) client = c;
    }
    if (client.empty())
        return usageError("检查结果里没有这个操作：" + a.first +
                          "。请先运行 veltrano-quick-connect checkup 查看可执行的操作。");
    auto done = callOperation(app, "CheckupAction", {client, a.first});
    if (!done) return failed(done.error());
    Outcome o;
    o.message = done->get<std::string>();
    o.changed = true;
    return o;
}

Outcome runUndo(App& app, const CommandArgs& a, Terminal&) {
    if (!checkable(a.first)) return notOneOf("客户端", a.first, kClientChoices);
    Outcome o = undoWindows(app, a);
    if (a.wsl.empty()) return o;
    std::vector<std::string> after;
    if (a.dryRun) after.emplace_back("dry-run");
    return withDistributions(app, o, a, "undo", "UndoWsl", {a.first}, after);
}

}  // namespace veltrano
