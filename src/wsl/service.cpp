#include "wsl/service.hpp"

#include "wsl/distributions.hpp"
#include "wsl/place.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

const char* const kClients[] = {"codex", "claude-code", "opencode"};

bool wslClient(const std::string& client) {
    return client == "codex" || client == "codex-gpt62" || client == "claude-code" ||
           client == "opencode";
}

json failedPlace(const std::string& name, const std::string& sentence) {
    return {{"place", name}, {"exitStatus", 1}, {"message", sentence}, {"document", nullptr}};
}

}  // namespace

json WslService::place(const Context& ctx, const std::string& name,
                       std::vector<std::string> arguments,
                       const std::optional<std::string>& input) const {
    arguments.emplace_back("--json");
    auto answer = runInDistribution(ctx, host_, name, arguments, input);
    if (!answer) return failedPlace(name, answer.error().text());
    json doc = json::parse(answer->out, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("message"))
        return failedPlace(name, "WSL 发行版“" + name +
                                     "”中的 Linux 程序没有给出可读的结果（退出码 " +
                                     std::to_string(answer->exitCode) + "）。");
    return {{"place", name},
            {"exitStatus", answer->exitCode},
            {"message", doc.value("message", "")},
            {"document", doc}};
}

Result<json> WslService::status(const Context& ctx) const {
    auto found = listDistributions(ctx, host_);
    if (!found) return fail(found.error());
    json out = json::array();
    for (const auto& d : *found) {
        json entry = {{"name", d.name}, {"default", d.isDefault}, {"why", d.unusable}};
        json clients = json::object();
        for (const char* c : kClients) clients[c] = {{"connected", false}};
        if (!d.unusable.empty()) {
            entry["state"] = "unusable";
        } else if (!d.running) {
            entry["state"] = "stopped";
        } else {
            json asked = place(ctx, d.name, {"status"}, std::nullopt);
            const json& data = asked["document"].is_object() ? asked["document"]["data"] : json();
            if (asked["exitStatus"] != 0 || !data.is_object()) {
                entry["state"] = "unreachable";
                entry["why"] = asked["message"];
            } else {
                entry["state"] = "running";
                for (const char* c : kClients)
                    clients[c]["connected"] =
                        data.contains(c) && data[c].value("connected", false) == true;
            }
        }
        entry["clients"] = clients;
        out.push_back(std::move(entry));
    }
    return out;
}

Result<json> WslService::choose(const Context& ctx, const std::string& which) const {
    auto found = listDistributions(ctx, host_);
    if (!found) return fail(found.error());
    auto names = chooseDistributions(*found, which);
    if (!names) return fail(names.error());
    return json(*names);
}

json WslService::connect(const Context& ctx, const std::string& client, const std::string& key,
                         const std::string& name, bool dryRun) const {
    if (!wslClient(client)) return failedPlace(name, "请选择受支持的客户端");
    std::string sent = key;
    if (sent.empty() && client != "claude-code" && client != "opencode")
        if (auto saved = user_->read("VELTRANO_CODEX_KEY"); saved && saved->kind != EnvKind::Absent)
            sent = saved->text;
    if (sent.empty()) return failedPlace(name, "请先输入 Veltrano 密钥。");
    std::vector<std::string> args = {"connect", client, "--key-stdin"};
    if (dryRun) args.emplace_back("--dry-run");
    return place(ctx, name, args, sent + "\n");
}

json WslService::checkup(const Context& ctx, const std::string& client, const std::string& name,
                         bool live) const {
    if (client != "codex" && client != "claude-code" && client != "opencode")
        return failedPlace(name, "请选择受支持的客户端");
    std::vector<std::string> args = {"checkup", client};
    if (live) args.emplace_back("--live");
    return place(ctx, name, args, std::nullopt);
}

json WslService::undo(const Context& ctx, const std::string& client, const std::string& name,
                      bool dryRun) const {
    if (client != "codex" && client != "claude-code" && client != "opencode")
        return failedPlace(name, "请选择受支持的客户端");
    std::vector<std::string> args = {"undo", client};
    if (dryRun) args.emplace_back("--dry-run");
    return place(ctx, name, args, std::nullopt);
}

void WslService::bind(std::map<std::string, BoundCall>& operations, const WslRunner& run) const {
    auto reads = [run](const WslWork& work) { return run(work, false); };
    operations["WslStatus"] = [this, reads](const json&) {
        return reads([this](const Context& ctx) { return status(ctx); });
    };
    // (client, key, name[, "dry-run"]); (client, name[, "live"]); (client, name[, "dry-run"]).
    auto texts = [](const json& args, std::size_t least) {
        std::vector<std::string> out;
        for (const auto& a : args)
            if (a.is_string()) out.push_back(a.get<std::string>());
        return out.size() == args.size() && out.size() >= least ? out : std::vector<std::string>{};
    };
    operations["ConfigureWsl"] = [this, run, texts](const json& args) -> Result<json> {
        auto a = texts(args, 3);
        if (a.empty()) return fail("操作参数无效。");
        const bool dry = a.size() > 3 && a[3] == "dry-run";
        return run(
            [&](const Context& ctx) -> Result<json> { return connect(ctx, a[0], a[1], a[2], dry); },
            !dry);
    };
    operations["CheckupWsl"] = [this, reads, texts](const json& args) -> Result<json> {
        auto a = texts(args, 2);
        if (a.empty()) return fail("操作参数无效。");
        const bool live = a.size() > 2 && a[2] == "live";
        return reads(
            [&](const Context& ctx) -> Result<json> { return checkup(ctx, a[0], a[1], live); });
    };
    operations["UndoWsl"] = [this, run, texts](const json& args) -> Result<json> {
        auto a = texts(args, 2);
        if (a.empty()) return fail("操作参数无效。");
        const bool dry = a.size() > 2 && a[2] == "dry-run";
        return run([&](const Context& ctx) -> Result<json> { return undo(ctx, a[0], a[1], dry); },
                   !dry);
    };
}

}  // namespace veltrano
