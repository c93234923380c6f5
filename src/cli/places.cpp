#include "cli/places.hpp"

#include <algorithm>

#include "cli/runners.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// The place's section as a person reads it.
std::string placeSection(const std::string& place, const std::string& message,
                         const std::string& detail) {
    std::string text = place + "：\n" + message;
    if (!text.ends_with("\n")) text += "\n";
    return text + detail;
}

json placeFailure(const std::string& place, const Outcome& o) {
    json doc = toJson(o, "");
    doc.erase("command");
    doc["place"] = place;
    return doc;
}

}  // namespace

Outcome withDistributions(App& app, const Outcome& windows, const CommandArgs& a,
                          const std::string& command, const std::string& operation,
                          const std::vector<std::string>& before,
                          const std::vector<std::string>& after) {
    Outcome o = windows;
    json first = toJson(windows, command);
    first.erase("command");
    first["place"] = "Windows";
    o.places = json::array({first});
    o.message = placeSection("Windows", windows.message, windows.detail);
    o.detail.clear();
    int worst = static_cast<int>(windows.status);
    auto names = app.wslChoose(a.wsl);
    if (!names) {
        Outcome bad = failed(names.error());
        o.places.push_back(placeFailure("WSL " + a.wsl, bad));
        o.message += placeSection("WSL " + a.wsl, bad.message, "");
        worst = std::max(worst, static_cast<int>(bad.status));
    }
    for (const auto& name : names ? *names : json::array()) {
        std::vector<std::string> args = before;
        args.push_back(name.get<std::string>());
        args.insert(args.end(), after.begin(), after.end());
        auto answer = callOperation(app, operation, args);
        if (!answer) {
            Outcome bad = failed(answer.error());
            o.places.push_back(placeFailure(name.get<std::string>(), bad));
            o.message += placeSection("WSL " + name.get<std::string>(), bad.message, "");
            worst = std::max(worst, static_cast<int>(bad.status));
            continue;
        }
        const json& doc = (*answer)["document"];
        json entry = doc.is_object() ? doc
                                     : json{{"ok", false},
                                            {"exitStatus", (*answer)["exitStatus"]},
                                            {"message", (*answer)["message"]}};
        entry.erase("command");
        entry["place"] = name;
        o.places.push_back(entry);
        o.message += placeSection("WSL " + name.get<std::string>(), (*answer)["message"],
                                  doc.is_object() ? doc.value("detail", "") : "");
        if (doc.is_object() && doc.value("changed", false)) o.changed = true;
        worst = std::max(worst, (*answer)["exitStatus"].get<int>());
    }
    o.status = static_cast<ExitStatus>(std::clamp(worst, 0, 5));
    return o;
}

void addDistributionStatus(App& app, Outcome& o) {
    auto found = callOperation(app, "WslStatus", {});
    o.data["wsl"] = found ? *found : json::array();
    if (!found) return;
    for (const auto& d : *found) {
        const std::string state = d.value("state", "");
        std::string line = "WSL " + d.value("name", "") + "：";
        if (state == "running") {
            const json& c = d["clients"];
            const char* separator = "";
            for (const auto& [id, label] :
                 {std::pair{"codex", "Codex"}, std::pair{"claude-code", "Claude Code"},
                  std::pair{"opencode", "OpenCode"}}) {
                const bool on = c.contains(id) && c[id].value("connected", false);
                line +=
                    std::string(separator) + label + (on ? " 已配置" : " 尚未配置") + " Veltrano";
                separator = "，";
            }
        } else if (state == "stopped") {
            line += "未运行（连接或检查时会启动它）";
        } else {
            line += "不可用：" + d.value("why", "");
        }
        o.message += line + "\n";
    }
}

}  // namespace veltrano
