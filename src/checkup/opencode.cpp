// OpenCode as it will start: our provider in its global file, whole; the key variable it names;
// what outranks the global file (a project file in the current folder, OPENCODE_CONFIG,
// OPENCODE_CONFIG_CONTENT); the lists that may keep it from loading ours; and the start model.
#include "base/paths.hpp"
#include "checkup/checkup.hpp"
#include "checkup/live.hpp"
#include "checkup/proxy.hpp"
#include "codex/config.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/jsonc.hpp"
#include "gateway/key_checks.hpp"
#include "opencode/config.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

struct OpencodeRead {
    std::string file;
    json config;  // null when there is no usable file
};

OpencodeRead readOpencode(const CheckupWorld& world, Findings& out) {
    auto path = opencodeConfigPath(world.folders);
    if (!path) {
        out.push_back(
            {"config", Level::Problem, "找不到 OpenCode 配置目录：" + path.error().text(), {}, {}});
        return {};
    }
    OpencodeRead r{utf8Of(*path), nullptr};
    auto read = readConfig(*path);
    if (!read) {
        out.push_back({"config",
                       Level::Problem,
                       "无法读取 OpenCode 配置：" + read.error().text(),
                       r.file,
                       {}});
    } else if (!read->exists) {
        out.push_back({"config", Level::Problem, "没有找到 OpenCode 配置；请先连接。", r.file, {}});
    } else if (auto doc = parseJsonc(read->bytes); !doc || !doc->is_object()) {
        out.push_back(
            {"config", Level::Problem, "OpenCode 配置不是有效的 JSON 或 JSONC 对象。", r.file, {}});
    } else {
        r.config = *doc;
    }
    return r;
}

// Our providers present in the file; a problem for each that is not whole.
std::vector<std::string> opencodeProviders(const CheckupWorld& world, const OpencodeRead& r,
                                           Findings& out) {
    std::vector<std::string> found;
    const json& all = r.config.contains("provider") ? r.config["provider"] : json();
    const std::string apiBase = gatewayApiBase(world.gatewayOrigin);
    for (const char* id : {"veltrano", "veltrano-claude"}) {
        if (!all.is_object() || !all.contains(id)) continue;
        const json& p = all[id];
        const std::string variable = std::string(id) == "veltrano" ? kCodexKeyName : kClaudeKeyName;
        const bool whole = p.is_object() && p.contains("options") && p["options"].is_object() &&
                           p["options"].value("baseURL", "") == apiBase &&
                           p["options"].value("apiKey", "") == "{env:" + variable + "}" &&
                           p.contains("models") && p["models"].is_object() && !p["models"].empty();
        if (!whole) {
            out.push_back({"provider",
                           Level::Problem,
                           std::string("OpenCode 的服务商 ") + id +
                               " 已被改动（地址、密钥来源或模型不是连接时写入的）；请重新连接。",
                           r.file,
                           {}});
            continue;
        }
        found.emplace_back(id);
        out.push_back({"provider",
                       Level::Ok,
                       std::string("OpenCode 的服务商 ") + id + " 完整，指向 " + apiBase + "。",
                       r.file,
                       {}});
        auto key = world.user.read(variable);
        const bool set = key && key->kind != EnvKind::Absent && validateKey(key->text);
        out.push_back({"key-variable",
                       set ? Level::Ok : Level::Problem,
                       set ? "接入 Key 已保存在用户环境变量 " + variable + " 中（" +
                                 masked(key->text) + "）。"
                           : "用户环境变量中没有有效的 " + variable +
                                 "；OpenCode 无法取得接入 Key。请重新连接。",
                       {},
                       {}});
        if (auto blocked = providerBlocked(r.config, id); !blocked.empty())
            out.push_back({"provider-blocked", Level::Problem, blocked, r.file, {}});
    }
    if (found.empty() && !r.config.is_null() &&
        std::none_of(out.begin(), out.end(), [](const Finding& f) { return f.kind == "provider"; }))
        out.push_back({"provider",
                       Level::Problem,
                       "OpenCode 配置中没有 Veltrano 的服务商；请先连接。",
                       r.file,
                       {}});
    return found;
}

// Files and variables OpenCode reads after the global file.
void outranking(const CheckupWorld& world, Findings& out) {
    if (const auto& here = world.folders.workingFolder; !here.empty())
        for (const auto& rel : {"opencode.json", "opencode.jsonc", ".opencode/opencode.json",
                                ".opencode/opencode.jsonc"}) {
            const auto file = here / rel;
            if (auto entry = examineEntry(file); entry && entry->exists && entry->regular)
                out.push_back(
                    {"project-config",
                     Level::Warning,
                     "在这个文件夹中启动 OpenCode 时，这里的项目配置会覆盖全局配置中相同的设置（如 "
                     "model、provider）。",
                     utf8Of(file),
                     {}});
        }
    for (const char* name : {"OPENCODE_CONFIG", "OPENCODE_CONFIG_CONTENT"}) {
        auto user = world.user.read(name);
        const bool inUser = user && user->kind != EnvKind::Absent && !user->text.empty();
        if (!inUser && environmentValue(name).empty()) continue;
        out.push_back(
            {"variable",
             Level::Warning,
             std::string("环境变量 ") + name +
                 " 已设置：OpenCode 会在全局配置之后读取它，其中相同的设置会覆盖 Veltrano 的。",
             {},
             {}});
    }
}

void startModelFinding(const OpencodeRead& r, const std::vector<std::string>& ours, Findings& out) {
    const std::string model = r.config.value("model", "");
    const auto slash = model.find('/');
    const bool mine = slash != std::string::npos &&
                      std::find(ours.begin(), ours.end(), model.substr(0, slash)) != ours.end();
    if (model.empty())
        out.push_back({"model",
                       Level::Warning,
                       "OpenCode 配置没有 model；OpenCode 会自己挑选启动模型。",
                       r.file,
                       {}});
    else
        out.push_back({"model",
                       mine ? Level::Ok : Level::Warning,
                       mine
                           ? "OpenCode 启动时使用 " + model + "。"
                           : "OpenCode 启动时使用 " + model +
                                 "，不是 Veltrano 的模型；可在 OpenCode 中切换到 Veltrano 的模型。",
                       r.file,
                       {}});
}

}  // namespace

Result<Findings> opencodeCheckup(const CheckupWorld& world) {
    Findings out;
    const OpencodeRead r = readOpencode(world, out);
    if (!r.config.is_null()) {
        const auto ours = opencodeProviders(world, r, out);
        if (!ours.empty()) startModelFinding(r, ours, out);
    }
    outranking(world, out);
    environmentProxyFindings(world, out);
    trustStoreFindings(world, out);
    return out;
}

// As OpenCode sends it: the start model's provider when it is ours, else the first of ours.
Result<PostRequest> opencodeLiveRequest(const CheckupWorld& world) {
    Findings ignored;
    const OpencodeRead r = readOpencode(world, ignored);
    if (r.config.is_null()) return fail("没有找到可用的 OpenCode 配置；请先连接。");
    const auto ours = opencodeProviders(world, r, ignored);
    if (ours.empty()) return fail("OpenCode 还没有连接 Veltrano；请先连接。");
    std::string id = ours.front();
    std::string model;
    const std::string start = r.config.value("model", "");
    if (const auto slash = start.find('/');
        slash != std::string::npos &&
        std::find(ours.begin(), ours.end(), start.substr(0, slash)) != ours.end()) {
        id = start.substr(0, slash);
        model = start.substr(slash + 1);
    }
    if (model.empty()) model = r.config["provider"][id]["models"].begin().key();
    const bool responses = id == "veltrano";
    const std::string key = savedUserValue(world.user, responses ? kCodexKeyName : kClaudeKeyName);
    if (key.empty()) return fail("OpenCode 需要的接入 Key 没有保存；请重新连接。");
    const std::string url =
        gatewayApiBase(world.gatewayOrigin) + (responses ? "/responses" : "/messages");
    const json body =
        responses
            ? json{{"model", model}, {"input", "ping"}, {"max_output_tokens", 16}, {"stream", true}}
            : json{{"model", model},
                   {"max_tokens", 1},
                   {"stream", true},
                   {"messages", json::array({{{"role", "user"}, {"content", "ping"}}})}};
    HttpHeaders headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    if (responses)
        headers.push_back({"Authorization", "Bearer " + key});
    else {
        headers.push_back({"x-api-key", key});
        headers.push_back({"anthropic-version", "2023-06-01"});
    }
    return PostRequest{url, headers, body.dump(), proxyFor(url, [&](const std::string& n) {
                           return savedUserValue(world.user, n);
                       })};
}

}  // namespace veltrano
