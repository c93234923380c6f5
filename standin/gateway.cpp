#include "gateway.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

#include "common.hpp"

namespace standin {
namespace {

// What a call to a model gets, for a model the key lists.
enum class Call : std::uint8_t { Answer, Refuse, Stall };

// One key's scripted behaviour. A status other than 200 applies to usage and model list requests
// and goes out without a body; model calls turn it into 403.
struct Answer {
    int status = 200;
    std::string usage;   // body of /v1/usage
    std::string models;  // body of /v1/models
    Call call = Call::Answer;
};

std::string modelList(const std::vector<std::string>& ids) {
    std::string out = R"({"object":"list","data":[)";
    // The comma goes before each element but the first, so an empty list still gives valid JSON
    // with "data":[].
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + std::string(R"({"id":")") + ids[i] + R"(","object":"model"})";
    return out + "]}";
}

const std::string kValid = R"({"isValid":true,"status":"active","expires_at":null})";

// Its model list comes after 6 s: a connect that holds the assistant's lock that long.
const char* const kSlowKey = "sk-veltrano-slow-demo";

// A usage answer whose key ends `left` from the first time it is asked for.
std::string expiringIn(std::chrono::hours left) {
    using namespace std::chrono;
    // Dropping the fraction of a second makes the time of day a whole number of seconds, which the
    // format below needs.
    const auto end = floor<seconds>(system_clock::now() + left);
    // Splits the instant into midnight and the remainder: 2030-03-04 05:06:07 gives the date
    // 2030-03-04 and the time 05:06:07, printed as 2030-03-04T05:06:07Z.
    const auto day = floor<days>(end);
    const year_month_day date{day};
    const hh_mm_ss time{end - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return R"({"isValid":true,"status":"active","expires_at":")" + std::string(text) + R"("})";
}

const std::map<std::string, Answer>& answers() {
    // Built once, on the first lookup, and only read afterwards, so worker threads share it
    // without a lock. Relative expiry dates are therefore fixed at that moment and do not move
    // with later requests. Rows that leave out the last field answer model calls normally.
    static const std::map<std::string, Answer> table = {
        {"sk-veltrano-gpt-demo",
         {200, kValid, modelList({"gpt-6.2-sol", "gpt-6.2-astra", "gpt-5.1-codex"})}},
        {"sk-veltrano-claude-demo",
         {200, kValid,
          modelList({"claude-sonnet-4-5", "claude-opus-4-1", "claude-haiku-4-5", "gpt-4o"})}},
        {"sk-veltrano-image-demo", {200, kValid, modelList({"gpt-image-2.6-sunburst"})}},
        {"sk-veltrano-sol-only-demo", {200, kValid, modelList({"gpt-6.2-sol"})}},
        {"sk-veltrano-expired-demo", {200, R"({"isValid":true,"status":"expired"})", ""}},
        {"sk-veltrano-expired-date-demo",
         {200, R"({"isValid":true,"status":"active","expires_at":"2020-01-01T00:00:00Z"})", ""}},
        {"sk-veltrano-quota-demo", {200, R"({"isValid":true,"status":"quota_exhausted"})", ""}},
        {"sk-veltrano-disabled-demo", {200, R"({"isValid":false,"status":"disabled"})", ""}},
        {"sk-veltrano-forbidden-demo", {403, "", ""}},
        {"sk-veltrano-busy-demo", {429, "", ""}},
        {"sk-veltrano-redirect-demo", {302, "", ""}},
        {"sk-veltrano-norun-demo",
         {200, kValid, modelList({"gpt-6.2-sol", "gpt-6.2-astra", "claude-sonnet-4-5"}),
          Call::Refuse}},
        {"sk-veltrano-stall-demo",
         {200, kValid, modelList({"gpt-6.2-sol", "gpt-6.2-astra", "claude-sonnet-4-5"}),
          Call::Stall}},
        {"sk-veltrano-expiring-demo",
         {200, expiringIn(std::chrono::hours(24 * 5 + 1)),
          modelList({"gpt-6.2-sol", "gpt-6.2-astra", "claude-sonnet-4-5"})}},
        {kSlowKey, {200, kValid, modelList({"gpt-6.2-sol", "gpt-6.2-astra", "claude-sonnet-4-5"})}},
    };
    return table;
}

// Any key of this form is valid for every group, so a test can follow a key no one else uses.
const Answer& canary() {
    static const Answer a{
        200, kValid,
        modelList({"gpt-6.2-sol", "gpt-6.2-astra", "claude-sonnet-4-5", "gpt-image-2.6-sunburst"})};
    return a;
}

// The demo key named by the request's bearer token (or, for model calls, x-api-key); anything
// else is unknown (401).
const Answer* lookup(const httplib::Request& req) {
    std::string auth = req.get_header_value("Authorization");
    // x-api-key counts only when Authorization is empty; it is rewritten as a bearer value so that
    // one path handles both.
    if (auth.empty() && req.has_header("x-api-key"))
        auth = "Bearer " + req.get_header_value("x-api-key");
    // rfind with position 0 is a prefix test; it does not search the rest of the string.
    if (auth.rfind("Bearer ", 0) != 0) return nullptr;
    // Tested before the table, which has no row for these keys because their endings vary.
    if (auth.rfind("Bearer sk-veltrano-canary-", 0) == 0) return &canary();
    // 7 is the length of "Bearer ", so the bare key remains.
    auto it = answers().find(auth.substr(7));
    return it == answers().end() ? nullptr : &it->second;
}

// The member pointer picks which body to send, so usage and model list requests share the same
// status handling.
void reply(const httplib::Request& req, httplib::Response& res, std::string Answer::*body) {
    const Answer* a = lookup(req);
    if (a == nullptr) {
        res.status = 401;
        res.set_content(R"({"error":{"message":"invalid api key"}})", "application/json");
        return;
    }
    res.status = a->status;
    if (a->status == 302) res.set_header("Location", "/elsewhere");
    const std::string& content = a->*body;
    // An empty body under status 200 becomes an empty model list: the expired demo key gets its
    // status from /v1/usage and "data":[] from /v1/models.
    if (a->status == 200)
        res.set_content(content.empty() ? modelList({}) : content, "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content(R"({"error":{"message":")" + message + R"("}})", "application/json");
}

// The model named in a call's JSON body; empty when there is none.
std::string calledModel(const httplib::Request& req) {
    // A plain text search, not a JSON parse: it matches only when no space follows the colon.
    const std::string marker = R"("model":")";
    const auto at = req.body.find(marker);
    if (at == std::string::npos) return {};
    const auto start = at + marker.size();
    // For {"model":"gpt-4o"} the marker is found at 1 and is 9 long, so start is 10; the closing
    // quote at 16 gives a length of 6.
    return req.body.substr(start, req.body.find('"', start) - start);
}

}  // namespace

void linger(const std::atomic<bool>& stopping, std::chrono::milliseconds limit) {
    // The steady clock keeps the wait's length unaffected by changes to the system time.
    const auto end = std::chrono::steady_clock::now() + limit;
    // Sleeping in 20 ms slices lets a long wait notice the stop flag soon after it is raised.
    while (!stopping && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::string sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        // High half first, so the byte 0x5a becomes "5a"; the 32-byte digest gives 64 characters.
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

namespace {

// `base` with one more member.
nlohmann::json with(nlohmann::json base, const char* name, nlohmann::json value) {
    base[name] = std::move(value);
    return base;
}

std::string event(const std::string& type, nlohmann::json data) {
    data["type"] = type;
    return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}

// A Responses stream of one message "p", with the item and content-part events a client library
// builds its answer from.
std::string responsesStream(const std::string& model) {
    using nlohmann::json;
    const json part = {{"type", "output_text"}, {"text", "p"}, {"annotations", json::array()}};
    const json item = {{"id", "msg_standin"},
                       {"type", "message"},
                       {"status", "completed"},
                       {"role", "assistant"},
                       {"content", {part}}};
    json response = {{"id", "resp_standin"},    {"object", "response"}, {"created_at", 0},
                     {"status", "in_progress"}, {"model", model},       {"output", json::array()}};
    const json at = {{"item_id", "msg_standin"}, {"output_index", 0}, {"content_index", 0}};
    std::string out = event("response.created", {{"response", response}});
    json started = item;
    started["status"] = "in_progress";
    started["content"] = json::array();
    out += event("response.output_item.added", {{"output_index", 0}, {"item", started}});
    json empty = part;
    empty["text"] = "";
    out += event("response.content_part.added", with(at, "part", empty));
    out += event("response.output_text.delta", with(at, "delta", "p"));
    out += event("response.output_text.done", with(at, "text", "p"));
    out += event("response.content_part.done", with(at, "part", part));
    out += event("response.output_item.done", {{"output_index", 0}, {"item", item}});
    response["status"] = "completed";
    response["output"] = {item};
    response["usage"] = {{"input_tokens", 1},
                         {"output_tokens", 1},
                         {"total_tokens", 2},
                         {"input_tokens_details", {{"cached_tokens", 0}}},
                         {"output_tokens_details", {{"reasoning_tokens", 0}}}};
    return out + event("response.completed", {{"response", response}});
}

// A Messages stream of one text block "p".
std::string messagesStream(const std::string& model) {
    using nlohmann::json;
    const json usage = {{"input_tokens", 1}, {"output_tokens", 1}};
    std::string out = event("message_start", {{"message",
                                               {{"id", "msg_standin"},
                                                {"type", "message"},
                                                {"role", "assistant"},
                                                {"content", json::array()},
                                                {"model", model},
                                                {"stop_reason", nullptr},
                                                {"stop_sequence", nullptr},
                                                {"usage", usage}}}});
    out += event("content_block_start",
                 {{"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    out += event("content_block_delta",
                 {{"index", 0}, {"delta", {{"type", "text_delta"}, {"text", "p"}}}});
    out += event("content_block_stop", {{"index", 0}});
    out += event("message_delta",
                 {{"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                  {"usage", {{"output_tokens", 1}}}});
    return out + event("message_stop", json::object());
}

}  // namespace

int keyAccess(const httplib::Request& req, const std::string& model) {
    const Answer* a = lookup(req);
    if (a == nullptr) return 401;
    // The quotes are part of the search, so "claude-sonnet-4" does not match the listed
    // "claude-sonnet-4-5".
    if (a->status != 200 || a->models.find("\"" + model + "\"") == std::string::npos) return 403;
    return 200;
}

void Server::modelCalls() {
    auto call = [this](const httplib::Request& req, httplib::Response& res, bool stream) {
        const Answer* a = lookup(req);
        if (a == nullptr) return refuse(res, 401, "invalid api key");
        const std::string model = calledModel(req);
        if (a->status != 200 || model.empty() ||
            a->models.find("\"" + model + "\"") == std::string::npos)
            return refuse(res, 403, "model " + model + " is not available for this key");
        if (a->call == Call::Refuse)
            return refuse(res, 403, "model " + model + " is not enabled for this group");
        if (a->call == Call::Stall) linger(stopping_, std::chrono::seconds(30));
        if (stream) return res.set_content(responsesStream(model), "text/event-stream");
        if (req.body.find(R"("stream":true)") != std::string::npos)
            return res.set_content(messagesStream(model), "text/event-stream");
        res.set_content(R"({"id":"msg_standin","type":"message","role":"assistant",)"
                        R"("content":[{"type":"text","text":"p"}],"model":")" +
                            model + R"(","stop_reason":"max_tokens"})",
                        "application/json");
    };
    http_.Post("/v1/responses", [call](const auto& req, auto& res) { call(req, res, true); });
    http_.Post("/v1/messages", [call](const auto& req, auto& res) { call(req, res, false); });
}

void Server::transportScenarios() {
    http_.Get(R"(/test/bytes/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const auto n = std::stoul(req.matches[1].str());
        // The size is capped at 64 MiB (67108864 bytes), so a larger number in the path does not
        // allocate more.
        res.set_content(std::string(std::min<unsigned long>(n, 64UL << 20), 'x'), "text/plain");
    });
    http_.Get("/test/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Location", "/test/bytes/1");
    });
    http_.Get(R"(/test/stall(/.*)?)", [this](const httplib::Request&, httplib::Response& res) {
        // The library sends the headers only after the handler returns, so this wait delays the
        // whole reply, not just its body.
        linger(stopping_, std::chrono::seconds(30));
        res.set_content("late", "text/plain");
    });
    http_.Get("/test/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [this](std::size_t, httplib::DataSink& sink) {
                                             linger(stopping_, std::chrono::milliseconds(100));
                                             // One byte per round, about every 100 ms. Returning
                                             // false ends the stream, either on shutdown or when
                                             // the write fails.
                                             return !stopping_ && sink.write("x", 1);
                                         });
    });
}

// Descriptions for people, kept apart from answers(): a key added or changed there needs its line
// here too. The canary and "any other" entries describe patterns and are not usable keys.
const std::vector<DemoKey>& demoKeys() {
    static const std::vector<DemoKey> keys = {
        {"sk-veltrano-gpt-demo", "valid, GPT group: gpt-6.2-sol, gpt-6.2-astra, gpt-5.1-codex"},
        {"sk-veltrano-claude-demo", "valid, Claude group: three claude-* models and gpt-4o"},
        {"sk-veltrano-image-demo", "valid, image group: gpt-image-2.6-sunburst"},
        {"sk-veltrano-sol-only-demo", "valid, GPT group offering gpt-6.2-sol only"},
        {"sk-veltrano-expired-demo", "isValid true, status \"expired\""},
        {"sk-veltrano-expired-date-demo", "isValid true, expires_at in 2020"},
        {"sk-veltrano-quota-demo", "status \"quota_exhausted\""},
        {"sk-veltrano-disabled-demo", "isValid false, status \"disabled\""},
        {"sk-veltrano-forbidden-demo", "HTTP 403"},
        {"sk-veltrano-busy-demo", "HTTP 429"},
        {"sk-veltrano-redirect-demo", "HTTP 302 to /elsewhere"},
        {"sk-veltrano-norun-demo", "valid, lists GPT and Claude models; every model call gets 403"},
        {"sk-veltrano-stall-demo",
         "valid, lists GPT and Claude models; model calls answer after 30 s"},
        {"sk-veltrano-expiring-demo", "valid for GPT and Claude, expires in five days"},
        {"sk-veltrano-slow-demo", "valid for GPT and Claude; the model list comes after 6 s"},
        {"sk-veltrano-canary-…", "valid for every group (GPT, Claude and image models)"},
        {"(any other sk- key)", "HTTP 401"},
    };
    return keys;
}

std::vector<std::string> Server::requested() const {
    // Returns a copy made under the lock, since worker threads may be appending to the log.
    std::lock_guard lock(logged_);
    return requested_;
}

std::vector<Server::SeenCall> Server::callsSeen() const {
    std::lock_guard lock(logged_);
    return calls_;
}

namespace {

std::unique_ptr<httplib::Server> makeServer(const Tls& tls) {
    if (tls.certFile.empty()) return std::make_unique<httplib::Server>();
    return std::make_unique<httplib::SSLServer>(tls.certFile.c_str(), tls.keyFile.c_str());
}

}  // namespace

Server::Server(int port, const UpdateSite& updates, const ToolSite& tools, const Tls& tls)
    : tls_(!tls.certFile.empty()), owned_(makeServer(tls)), http_(*owned_) {
    if (!http_.is_valid()) return;
    // As web servers are set: without it a reply's second segment waits for the client's delayed
    // acknowledgement on a connection that is kept alive.
    http_.set_tcp_nodelay(true);
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(logged_);
        requested_.push_back(req.path);
        if (req.method == "POST" && (req.path == "/v1/messages" || req.path == "/v1/responses"))
            calls_.push_back({req.path, req.get_header_value("Authorization"),
                              req.get_header_value("x-api-key")});
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http_.Get("/v1/usage", [](const auto& req, auto& res) { reply(req, res, &Answer::usage); });
    http_.Get("/v1/models", [this](const auto& req, auto& res) {
        if (req.get_header_value("Authorization") == std::string("Bearer ") + kSlowKey)
            linger(stopping_, std::chrono::seconds(6));
        reply(req, res, &Answer::models);
    });
    transportScenarios();
    modelCalls();
    serveUpdates(http_, updates, stopping_);
    serveTools(http_, tools, stopping_);
    serveImages(http_, stopping_);
    port_ = port == 0 ? http_.bind_to_any_port("127.0.0.1")
                      : (http_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return;
    thread_ = std::thread([this] { http_.listen_after_bind(); });
    // A stop that comes before the listening loop has begun is lost, and the loop then never
    // ends: a short test's destructor would wait for it forever.
    for (int i = 0; i < 5000 && !http_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
    // Raised first, so handlers waiting in linger() return promptly; otherwise the join could last
    // as long as a 30 s stall.
    stopping_ = true;
    http_.stop();
    if (thread_.joinable()) thread_.join();
}

}  // namespace standin
