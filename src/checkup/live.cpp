#include "checkup/live.hpp"

#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "checkup/proxy.hpp"
#include "checkup/settings_json.hpp"
#include "claude/code.hpp"
#include "codex/config.hpp"
#include "configfiles/guarded.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// The gateway's own words: error.message of a JSON answer, else the text, short and key-free.
std::string gatewayText(const std::string& body, const std::string& key) {
    // With exceptions off, a body that isn't JSON gives a discarded value; it is no object, so the
    // raw text is kept.
    const json doc = json::parse(body, nullptr, false);
    std::string text = body;
    if (doc.is_object() && doc.contains("error")) {
        const json& e = doc["error"];
        text = e.is_object()   ? textMember(e, "message")
               : e.is_string() ? e.get<std::string>()
                               : body;
    }
    // The empty check matters: an empty key would match at every position and the loop would not
    // end. Masking comes before the cut to 300, or a key lying across the cut would be left in
    // part.
    if (!key.empty())
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key))
            text.replace(at, key.size(), "****");
    text = std::string(trimSpace(text));
    if (text.size() > 300) text = text.substr(0, 300) + "…";
    return text;
}

std::string bearerKey(const PostRequest& r) {
    // 7 is the length of "Bearer " with its space; the match on the header name is case-sensitive,
    // as both builders write it.
    for (const auto& [name, value] : r.headers)
        if (name == "Authorization" && value.starts_with("Bearer ")) return value.substr(7);
    return {};
}

}  // namespace

std::string savedUserValue(UserEnvironment& env, const std::string& name) {
    auto v = env.read(name);
    return v && (v->kind == EnvKind::String || v->kind == EnvKind::ExpandString) ? v->text : "";
}

Result<PostRequest> codexLiveRequest(const CheckupWorld& world) {
    auto path = codexPath(world.folders);
    if (!path) return fail(path.error());
    auto read = readConfig(*path);
    if (!read || !read->exists) return fail("没有找到 Codex 配置；请先连接。");
    auto doc = parseTOML(read->bytes);
    if (!doc) return fail("Codex 配置不是有效的 TOML。");
    const auto* model = doc->get_as<std::string>("model");
    const std::string key = savedUserValue(world.user, kCodexKeyName);
    if (model == nullptr || key.empty()) return fail("Codex 还没有连接 Veltrano；请先连接。");
    const std::string url = gatewayApiBase(world.gatewayOrigin) + "/responses";
    const json body = {
        {"model", model->get()}, {"input", "ping"}, {"max_output_tokens", 16}, {"stream", true}};
    return PostRequest{
        url,
        {{"Authorization", "Bearer " + key},
         {"Content-Type", "application/json"},
         {"Accept", "text/event-stream"}},
        body.dump(),
        proxyFor(url, [&](const std::string& n) { return savedUserValue(world.user, n); })};
}

Result<PostRequest> claudeLiveRequest(const CheckupWorld& world) {
    auto paths = claudeCodePaths(world.folders);
    if (!paths) return fail(paths.error());
    auto read = readJsonObject(paths->settings);
    if (!read) return fail("Claude Code 用户设置无法读取：" + read.error().text());
    const std::optional<json>& found = *read;
    if (!found.has_value()) return fail("没有找到 Claude Code 用户设置；请先连接。");
    const json& settings = *found;
    const json env = settings.contains("env") ? settings["env"] : json::object();
    const std::string base(trimTrailingSlashes(textMember(env, "ANTHROPIC_BASE_URL")));
    const std::string key = textMember(env, "ANTHROPIC_AUTH_TOKEN");
    const std::string model = textMember(settings, "model");
    if (base.empty() || key.empty() || model.empty())
        return fail("Claude Code 还没有连接 Veltrano；请先连接。");
    const std::string url = base + "/v1/messages";
    const json body = {{"model", model},
                       {"max_tokens", 1},
                       {"messages", json::array({{{"role", "user"}, {"content", "ping"}}})}};
    // Claude Code's env block is applied over the user's environment.
    auto lookup = [&](const std::string& n) {
        const std::string own = textMember(env, n);
        return own.empty() ? savedUserValue(world.user, n) : own;
    };
    return PostRequest{url,
                       {{"Authorization", "Bearer " + key},
                        {"anthropic-version", "2023-06-01"},
                        {"Content-Type", "application/json"}},
                       body.dump(),
                       proxyFor(url, lookup)};
}

Finding liveFinding(const Context& ctx, HttpClient& http, const PostRequest& request) {
    const std::string via =
        request.proxy.empty() ? "" : "（经代理 " + shownProxy(request.proxy) + "）";
    auto answer = http.post(ctx, request, 4096);
    // No answer at all is reported as a network or proxy matter; an answer with a non-2xx status
    // is reported further down as a refusal.
    if (!answer)
        return {"live",
                Level::Problem,
                "实际请求没有完成" + via + "：" + answer.error().text() +
                    "。客户端也会卡在这里；请检查网络或代理。",
                {},
                {}};
    const std::string status = "HTTP " + std::to_string(answer->status);
    const std::string ms = std::to_string(answer->firstByte.count());
    if (answer->status >= 200 && answer->status < 300)
        return {"live",
                Level::Ok,
                "实际请求成功" + via + "：" + status + "，首字节用时 " + ms + " 毫秒。",
                {},
                {}};
    std::string text = "网关拒绝了实际请求" + via + "：" + status;
    const std::string said = gatewayText(answer->body, bearerKey(request));
    if (!said.empty()) text += "，" + said;
    if (answer->status == 401)
        text += "。Key 无效或已被删除，请换一个 Key 重新连接。";
    else if (answer->status == 403)
        text += "。这个 Key 不能调用所配置的模型，请检查分组或重新连接。";
    else
        text += "。";
    return {"live", Level::Problem, text, {}, {}};
}

}  // namespace veltrano
