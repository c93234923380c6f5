#include "gateway/key_checks.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/patterns.hpp"
#include "base/text.hpp"
#include "gateway/rfc3339.hpp"
#include "platform/trust_store.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

constexpr const char* kBadUsage = "Veltrano 返回的密钥校验结果无法识别，请稍后重试。";
constexpr const char* kBadModels = "无法识别 Veltrano 返回的模型列表，请稍后重试。";
constexpr const char* kTooMany = "Veltrano 请求过多，请稍后重试。";

// One decoded usage answer. isValid must be present in the body; status stays empty and expiresAt
// unset when the gateway omits them or sends null.
struct Usage {
    bool isValid = false;
    std::string status;
    std::optional<TimePoint> expiresAt;
};

// A refusal of the key itself, as opposed to the way to the gateway failing.
std::unexpected<Error> refused(const std::string& sentence) {
    return fail(Error(sentence).as(errKeyRefused()));
}

std::vector<std::pair<std::string, std::string>> authHeaders(const std::string& key) {
    return {{"Accept", "application/json"}, {"Authorization", "Bearer " + key}};
}

// A 200 body within the cap, parsed; empty for anything unrecognisable.
std::optional<json> parseBody(const std::string& body) {
    // The requests pass the cap plus one as their limit, so a body that is too long can be told
    // from one that just fits.
    if (body.size() > kGatewayBodyCap) return std::nullopt;
    // The false turns exceptions off: malformed text comes back as a discarded value, tested next.
    json doc = json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

std::optional<Usage> decodeUsage(const std::string& body) {
    auto doc = parseBody(body);
    if (!doc) return std::nullopt;
    Usage u;
    auto valid = doc->find("isValid");
    // Only a real boolean will do; 1 or "true" makes the whole answer unrecognisable.
    if (valid == doc->end() || !valid->is_boolean()) return std::nullopt;
    u.isValid = valid->get<bool>();
    if (auto s = doc->find("status"); s != doc->end() && !s->is_null()) {
        if (!s->is_string()) return std::nullopt;
        u.status = s->get<std::string>();
    }
    if (auto e = doc->find("expires_at"); e != doc->end() && !e->is_null()) {
        if (!e->is_string()) return std::nullopt;
        u.expiresAt = parseRFC3339(e->get<std::string>());
        // A date that cannot be read rejects the answer; taking it as absent would make the key
        // look as if it had no expiry.
        if (!u.expiresAt) return std::nullopt;
    }
    return u;
}

std::optional<std::vector<std::string>> decodeModels(const std::string& body) {
    auto doc = parseBody(body);
    if (!doc) return std::nullopt;
    auto data = doc->find("data");
    if (data == doc->end() || !data->is_array()) return std::nullopt;
    std::vector<std::string> ids;
    for (const auto& item : *data) {
        // A null item, or one whose id is missing or null, becomes an empty id, while any other
        // wrong type rejects the whole list.
        if (item.is_null()) {
            ids.emplace_back();
            continue;
        }
        if (!item.is_object()) return std::nullopt;
        auto id = item.find("id");
        if (id == item.end() || id->is_null()) {
            ids.emplace_back();
        } else if (id->is_string()) {
            ids.push_back(id->get<std::string>());
        } else {
            return std::nullopt;
        }
    }
    return ids;
}

}  // namespace

Result<std::string> validateKey(std::string_view text) {
    // The trimmed text is what gets matched and returned, so white space pasted around the key
    // does no harm.
    const std::string_view key = trimSpace(text);
    if (!apiKeyPattern().matches(key))
        return fail(Error("请粘贴 Veltrano 对应分组的完整 API Key").as(errKeyRefused()));
    return std::string(key);
}

namespace {

// A request that did not get through: our sentence about the network, unless the cause is one the
// user must mend on this machine (no trusted certificates), whose own sentence says how.
Error unreachable(const Error& cause, const std::string& sentence) {
    if (cause.is(errNoTrustedCertificates())) return cause.as(errNetwork());
    return Error(sentence).as(errNetwork());
}

// The usage query's answer for the key; every status but 200 is its sentence.
Result<Usage> queryUsage(const Context& ctx, HttpClient& http, const std::string& origin,
                         const std::string& key) {
    auto r = http.get(ctx, origin + "/v1/usage", authHeaders(key), kGatewayBodyCap + 1);
    if (!r) return fail(unreachable(r.error(), "暂时无法连接 Veltrano，请检查网络后重试"));
    switch (r->status) {
        case 200:
            break;
        case 401:
            return refused("Veltrano 没有识别这个密钥。请从本站的 API 密钥页重新复制完整密钥。");
        case 403:
            return refused("Veltrano 拒绝使用此密钥。请检查启用状态及 IP 访问限制。");
        case 429:
            return fail(kTooMany);
        default:
            return fail(
                format("Veltrano 暂时无法验证密钥（HTTP %d）", {std::to_string(r->status)}));
    }
    auto usage = r->bodyBroken ? std::nullopt : decodeUsage(r->body);
    if (!usage) return fail(kBadUsage);
    return *usage;
}

// Whether the answer lets the key be used now.
Status usable(const Usage& usage) {
    // Either sign is enough, and an expiry equal to the current time already counts as expired.
    // This and the quota test come before isValid, so they refuse a key even when isValid is true,
    // and an invalid key gets the more exact sentence.
    const bool expired = usage.status == "expired" ||
                         (usage.expiresAt && *usage.expiresAt <= std::chrono::system_clock::now());
    if (expired) return refused("这个 Veltrano 密钥已过期，请换一个有效密钥。");
    if (usage.status == "quota_exhausted")
        return refused("这个 Veltrano 密钥已用完设定额度，请在密钥管理页检查。");
    if (usage.isValid) return {};
    return refused("这个 Veltrano 密钥当前不可用，请在密钥管理页检查。");
}

}  // namespace

Status verifyGatewayKey(const Context& ctx, HttpClient& http, const std::string& origin,
                        const std::string& key) {
    auto usage = queryUsage(ctx, http, origin, key);
    if (!usage) return fail(usage.error());
    return usable(*usage);
}

Result<std::optional<std::chrono::system_clock::time_point>> gatewayKeyExpiry(
    const Context& ctx, HttpClient& http, const std::string& origin, const std::string& key) {
    auto usage = queryUsage(ctx, http, origin, key);
    if (!usage) return fail(usage.error());
    // An expired key therefore yields an error here, not a date in the past.
    if (auto ok = usable(*usage); !ok) return fail(ok.error());
    const auto& end = usage->expiresAt;
    // This is a success with nothing inside: the key is usable and the gateway gave no end date.
    if (!end) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(*end);
}

Result<std::vector<std::string>> listGatewayModels(const Context& ctx, HttpClient& http,
                                                   const std::string& origin,
                                                   const std::string& key) {
    auto r = http.get(ctx, origin + "/v1/models", authHeaders(key), kGatewayBodyCap + 1);
    if (!r) return fail(unreachable(r.error(), "暂时无法查询 Veltrano 模型，请检查网络后重试。"));
    switch (r->status) {
        case 200:
            break;
        case 401:
        case 403:
            return refused(
                "此密钥无法查询模型。请在 Veltrano 的「API 密钥」页确认密钥有效且分组正确。");
        case 429:
            return fail(kTooMany);
        default:
            return fail(
                format("Veltrano 暂时无法查询模型（HTTP %d）。", {std::to_string(r->status)}));
    }
    auto ids = r->bodyBroken ? std::nullopt : decodeModels(r->body);
    if (!ids) return fail(kBadModels);
    return std::move(*ids);
}

Status keyGateway::requireModels(const Context& ctx, const std::string& key,
                                 std::string_view groupLabel,
                                 const std::vector<std::string>& required) const {
    auto offered = listGatewayModels(ctx, *client, origin, key);
    if (!offered) return fail(offered.error());
    std::string missing;
    // Collects every missing id before failing: if a, b and c are required and only b is offered,
    // the sentence names "a、c". An empty list of requirements passes, though the query must still
    // succeed.
    for (const auto& id : required) {
        if (std::find(offered->begin(), offered->end(), id) != offered->end()) continue;
        if (!missing.empty()) missing += "、";
        missing += id;
    }
    if (missing.empty()) return {};
    return refused(format("当前密钥不支持 %s。请到 Veltrano 的「API 密钥」页选择「%s」的密钥。",
                          {missing, groupLabel}));
}

Result<std::string> configureWithKey(const Context& ctx, HttpClient& http,
                                     const std::string& origin, std::string_view keyText,
                                     const ConnectStep& step) {
    auto key = validateKey(keyText);
    // A key that fails the format check is never sent to the gateway.
    Status checked = key ? verifyGatewayKey(ctx, http, origin, *key) : Status(fail(key.error()));
    // The added sentence, that the client configuration was not changed, holds because step has
    // not run yet. Errors from step itself are returned without it.
    if (!checked) return fail(Error::wrap("%w\n客户端配置没有改动。", checked.error()));
    return step(*key);
}

}  // namespace veltrano
