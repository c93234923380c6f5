// WinHTTP behind the HttpClient seam. A client keeps one session and one watcher thread for all
// its requests (a session and a thread a request cost more than the exchange on a fast link); the
// watcher closes a request's handle when its context is cancelled or its whole-exchange deadline
// passes, and every blocking step is also given only the time that is left.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/winhttp_session.hpp"

namespace veltrano {

// The first type that opens is used, and the result names it beside the handle. If both are
// refused the result is default-built.
win::SystemSession win::openSystemSession() {
    // Systems before 8.1 refuse the automatic type as an invalid parameter.
    for (DWORD access :
         {DWORD{WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY}, DWORD{WINHTTP_ACCESS_TYPE_DEFAULT_PROXY}}) {
        HINTERNET h =
            WinHttpOpen(L"Veltrano", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        if (h != nullptr) return {h, access};
    }
    return {};
}

namespace {

using Clock = std::chrono::steady_clock;

// Owns a session or connection handle and may hold null. Locals close in reverse order of
// declaration, so the session is declared first, then the connection, then the request. Copying is
// off because two owners would close one handle twice.
struct Internet {
    HINTERNET h = nullptr;
    explicit Internet(HINTERNET handle) : h(handle) {}
    ~Internet() {
        if (h != nullptr) WinHttpCloseHandle(h);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
};

// The request handle, closed exactly once: by the watcher to abort, or at the end.
class Request {
  public:
    explicit Request(HINTERNET h) : h_(h) {}
    ~Request() { close(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    HINTERNET get() const { return h_; }
    // The watcher's thread and the destructor can both come here. Clearing h_ under the lock makes
    // the later call do nothing.
    void close() {
        std::lock_guard lock(m_);
        if (h_ != nullptr) WinHttpCloseHandle(h_);
        h_ = nullptr;
    }

  private:
    std::mutex m_;
    HINTERNET h_;
};

// Runs beside a client's exchanges and aborts each one on its cancellation or at its deadline.
// A plain flag and condition variable end it: a stop_token's callback, removed while another thread
// runs it, could leave MinGW's semaphore waiting for good, and the client's destructor with it.
class Watcher {
  public:
    Watcher()
        : thread_([this] {
              std::unique_lock lock(m_);
              while (!stopping_) {
                  for (Watched* w : watched_)
                      if (w->ctx.cancelled() || Clock::now() >= w->deadline) w->request.close();
                  cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return stopping_; });
              }
          }) {}
    ~Watcher() {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Holds references only, so the context and the request must outlive the guard from watch(),
    // and so must this struct, whose address is stored.
    struct Watched {
        const Context& ctx;
        Clock::time_point deadline;
        Request& request;
    };

    // Watches `w` while the returned guard lives.
    auto watch(Watched& w) {
        {
            std::lock_guard lock(m_);
            watched_.push_back(&w);
        }
        // The guard's deleter takes the entry off the list and frees nothing, as the Watched
        // belongs to the caller. Taking the lock waits for a running scan, so the watcher cannot
        // touch the entry after the guard is gone.
        auto forget = [this](Watched* done) {
            std::lock_guard lock(m_);
            std::erase(watched_, done);
        };
        return std::unique_ptr<Watched, decltype(forget)>(&w, forget);
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;  // under m_
    std::vector<Watched*> watched_;
    std::thread thread_;  // last: it starts after what it reads is there
};

struct Target {
    std::wstring host;
    std::wstring path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

Result<Target> crack(const std::string& url) {
    const std::wstring wide = win::toWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A null pointer with a nonzero length asks WinHttpCrackUrl to point into the given text
    // instead of copying. The parts are not terminated and live only as long as wide, hence the
    // assign calls with lengths below.
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == 0)
        return fail("invalid address: " + url);
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return fail("unsupported scheme: " + url);
    Target t;
    t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query comes back apart from the path and is joined again: /a and ?b=1 become /a?b=1.
    t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (t.path.empty()) t.path = L"/";
    t.port = parts.nPort;
    t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return t;
}

class WinHttpClient final : public HttpClient {
  public:
    explicit WinHttpClient(std::chrono::milliseconds timeout)
        : timeout_(timeout), session_(win::openSystemSession().handle) {
        // A redirect comes back to the caller as its own 3xx status. A session that failed to open
        // is not reported here; stream() finds the null handle, while post() opens its own session
        // and does not depend on it.
        DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (session_.h != nullptr)
            WinHttpSetOption(session_.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    }

    Result<HttpResponse> stream(const Context& ctx, const std::string& url,
                                const HttpHeaders& headers, const BodySink& sink) override {
        if (ctx.cancelled()) return fail("request cancelled");
        auto target = crack(url);
        if (!target) return fail(target.error());
        const auto deadline = Clock::now() + timeout_;
        if (session_.h == nullptr) return fail("WinHTTP is not available");
        Internet connection(WinHttpConnect(session_.h, target->host.c_str(), target->port, 0));
        if (connection.h == nullptr) return fail(win::lastError("WinHTTP"));
        Request request(openRequest(connection.h, L"GET", *target));
        if (auto ready = prepare(request.get(), headers); !ready) return fail(ready.error());
        // Declared after request, and the guard after both, so on return the guard goes first and
        // the watcher forgets the request before it is destroyed. The watcher may close the handle
        // once it is listed, so the headers are set before that.
        Watcher::Watched watched{ctx, deadline, request};
        auto watching = watcher_.watch(watched);
        return exchange(ctx, request, deadline, sink);
    }

    Result<PostAnswer> post(const Context& ctx, const PostRequest& request,
                            std::size_t bodyLimit) override {
        if (ctx.cancelled()) return fail("request cancelled");
        auto target = crack(request.url);
        if (!target) return fail(target.error());
        auto proxy = proxyName(request.proxy);
        if (!proxy) return fail(proxy.error());
        const auto start = Clock::now();
        const auto deadline = start + timeout_;
        // A session of its own: the proxy is a session's setting, never the system's here.
        Internet session(WinHttpOpen(
            L"Veltrano",
            proxy->empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
            proxy->empty() ? WINHTTP_NO_PROXY_NAME : proxy->c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
        if (session.h == nullptr) return fail(win::lastError("WinHTTP"));
        Internet connection(WinHttpConnect(session.h, target->host.c_str(), target->port, 0));
        if (connection.h == nullptr) return fail(win::lastError("WinHTTP"));
        Request req(openRequest(connection.h, L"POST", *target));
        if (auto ready = prepare(req.get(), request.headers); !ready) return fail(ready.error());
        Watcher::Watched watched{ctx, deadline, req};
        auto watching = watcher_.watch(watched);
        HINTERNET h = req.get();
        std::string payload = request.body;  // WinHTTP takes the body through a mutable pointer
        const auto size = static_cast<DWORD>(payload.size());
        if (!limitStep(h, deadline) ||
            WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, payload.data(), size, size,
                               0) == 0 ||
            !limitStep(h, deadline) || WinHttpReceiveResponse(h, nullptr) == 0)
            return std::unexpected(failure(ctx, deadline, GetLastError()));
        PostAnswer a;
        // Counts from before the session was opened, so it includes connecting and sending, up to
        // the arrival of the response headers.
        a.firstByte = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        DWORD status = 0, statusSize = sizeof status;
        if (WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                                WINHTTP_NO_HEADER_INDEX) == 0)
            return std::unexpected(failure(ctx, deadline, GetLastError()));
        a.status = static_cast<long>(status);
        const bool success = a.status >= 200 && a.status < 300;
        // For a 2xx answer the first piece is enough and the reading stops. Otherwise pieces are
        // added up to bodyLimit: with a limit of 1000 and 990 bytes held, a piece of 50 adds 10
        // and ends it. The body never passes the limit, so the subtraction cannot wrap.
        const BodySink keep{nullptr, [&](std::string_view piece) {
                                a.body.append(piece.substr(0, bodyLimit - a.body.size()));
                                return !success && a.body.size() < bodyLimit;
                            }};
        // The result is left unused: a body that breaks off still gives an answer with the status
        // and what had arrived.
        readBody(h, deadline, keep);
        return a;
    }

  private:
    // WinHTTP's form of a proxy address, host:port; SOCKS proxies it cannot use.
    static Result<std::wstring> proxyName(const std::string& proxy) {
        if (proxy.empty()) return std::wstring();
        std::string rest = proxy;
        if (const auto scheme = rest.find("://"); scheme != std::string::npos) {
            if (rest.compare(0, 5, "socks") == 0) return fail("WinHTTP cannot use a SOCKS proxy");
            rest = rest.substr(scheme + 3);
        }
        // What stands before the last @ is dropped, and then all from the first slash:
        // u:p@host:8080/ becomes host:8080.
        if (const auto at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
        return win::toWide(rest.substr(0, rest.find('/')));
    }

    // May return null; prepare() checks for it and reports the error, so it must be called next,
    // before anything changes the error code.
    static HINTERNET openRequest(HINTERNET connection, const wchar_t* verb, const Target& target) {
        return WinHttpOpenRequest(connection, verb, target.path.c_str(), nullptr,
                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  target.secure ? WINHTTP_FLAG_SECURE : 0);
    }

    // The rules of every exchange: no cookies, no redirects, only the caller's headers.
    static Status prepare(HINTERNET h, const HttpHeaders& headers) {
        if (h == nullptr) return fail(win::lastError("WinHTTP"));
        DWORD off = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
        if (!addHeaders(h, headers)) return fail("cannot build the request headers");
        return {};
    }

    static bool addHeaders(HINTERNET h, const HttpHeaders& headers) {
        for (const auto& [name, value] : headers) {
            std::string text = name;
            text += ": ";
            text += value;
            const std::wstring line = win::toWide(text);
            // The two flags together replace a header of the same name or add it if there is none,
            // so of two entries with one name the later one counts.
            if (WinHttpAddRequestHeaders(h, line.c_str(), static_cast<DWORD>(line.size()),
                                         WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) ==
                0)
                return false;
        }
        return true;
    }

    static Error failure(const Context& ctx, Clock::time_point deadline, DWORD code) {
        // Cancellation and the deadline are tested before the code, because after the watcher
        // closes the handle the code does not tell why. If both hold, cancellation is reported.
        if (ctx.cancelled()) return Error("request cancelled");
        // Wine reports a step's own time-out as the socket's WSAETIMEDOUT (10060).
        if (Clock::now() >= deadline || code == ERROR_WINHTTP_TIMEOUT || code == 10060)
            return Error("request timed out");
        return Error("WinHTTP error " + std::to_string(code));
    }

    // Only the time left for the next blocking step; false when none is left.
    static bool limitStep(HINTERNET h, Clock::time_point deadline) {
        // Rounds down to whole milliseconds, so 0.6 ms counts as none. Zero must not go on to
        // WinHttpSetTimeouts, where it means no limit at all.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        const int ms = static_cast<int>(left);
        DWORD wait = static_cast<DWORD>(ms);
        WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
        // Resolving, connecting, sending and receiving each get the full time left, so together
        // they could pass the deadline; the watcher covers that. With 5 s left, 3 s to resolve and
        // 3 s to connect break no single limit, but the watcher closes the handle.
        return WinHttpSetTimeouts(h, ms, ms, ms, ms) != 0;
    }

    // Hands the body to the sink until it ends or the sink has enough; false when it broke off.
    // Only what has arrived is read, so a body that trickles in still meets the deadline.
    static bool readBody(HINTERNET h, Clock::time_point deadline, const BodySink& sink) {
        char buf[65536];
        for (;;) {
            DWORD ready = 0, n = 0;
            if (!limitStep(h, deadline) || WinHttpQueryDataAvailable(h, &ready) == 0) return false;
            if (ready == 0) return true;
            const DWORD want = std::min(static_cast<DWORD>(sizeof buf), ready);
            if (WinHttpReadData(h, buf, want, &n) == 0) return false;
            if (n == 0) return true;
            if (!sink.data(std::string_view(buf, n))) return true;
        }
    }

    static std::optional<std::uint64_t> announcedLength(HINTERNET h) {
        ULONGLONG length = 0;
        DWORD size = sizeof length;
        // Gives nullopt when the answer has no length header, as with a chunked body. The 64-bit
        // form is needed for lengths of 4 GiB and more.
        if (WinHttpQueryHeaders(h, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64,
                                WINHTTP_HEADER_NAME_BY_INDEX, &length, &size,
                                WINHTTP_NO_HEADER_INDEX) == 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(length);
    }

    static Result<HttpResponse> exchange(const Context& ctx, Request& request,
                                         Clock::time_point deadline, const BodySink& sink) {
        HINTERNET h = request.get();
        auto broken = [&] { return std::unexpected(failure(ctx, deadline, GetLastError())); };
        if (!limitStep(h, deadline) ||
            WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                               0) == 0 ||
            !limitStep(h, deadline) || WinHttpReceiveResponse(h, nullptr) == 0)
            return broken();
        HttpResponse r;
        DWORD status = 0, size = sizeof status;
        if (WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                                WINHTTP_NO_HEADER_INDEX) == 0)
            return broken();
        r.status = static_cast<long>(status);
        // The sink hears the status and length first and can decline. A status other than 200 ends
        // here with no body read, yet is a result and not an error.
        if (!sink.headers(r.status, announcedLength(h)) || r.status != 200) return r;
        // A body broken off is also a result: r keeps the 200, and callers must look at
        // bodyBroken, since the sink may already have part of the data. A cancellation marks the
        // body broken even if it had arrived in full.
        r.bodyBroken = !readBody(h, deadline, sink) || ctx.cancelled();
        if (r.bodyBroken) r.brokenBy = failure(ctx, deadline, GetLastError()).text();
        return r;
    }

    // The watcher stands last, so its thread has ended before the session is closed.
    std::chrono::milliseconds timeout_;
    Internet session_;
    Watcher watcher_;
};

}  // namespace

std::shared_ptr<HttpClient> trustedClient(std::chrono::milliseconds timeout) {
    return std::make_shared<WinHttpClient>(timeout);
}

}  // namespace veltrano
