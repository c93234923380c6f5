// libcurl behind the HttpClient seam.
#include <algorithm>

#include "platform/http.hpp"
#include "platform/linux/curl_pool.hpp"
#include "platform/trust_store.hpp"

namespace veltrano {
namespace {

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

struct Transfer {
    CURL* handle;
    const Context* ctx;
    const BodySink* sink;
    bool headersSeen = false;
    bool stoppedByUs = false;  // the sink ended the transfer on purpose
};

// Hands the status and the announced length to the sink, once; false when it wants no body.
bool announce(Transfer& t) {
    if (t.headersSeen) return true;
    t.headersSeen = true;
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    std::optional<std::uint64_t> announced;
    if (length >= 0) announced = static_cast<std::uint64_t>(length);
    return t.sink->headers(status, announced) && status == 200;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (!announce(*t) || !t->sink->data(std::string_view(data, n))) {
        t->stoppedByUs = true;
        return 0;
    }
    return n;
}

// A POST's answer: the first piece of a 2xx, else up to the limit.
struct Collected {
    std::string body;
    std::size_t limit = 0;
    bool stoppedByUs = false;
    CURL* handle = nullptr;
};

size_t onPostBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const size_t n = size * count;
    c->body.append(data, std::min(n, c->limit - c->body.size()));
    long status = 0;
    curl_easy_getinfo(c->handle, CURLINFO_RESPONSE_CODE, &status);
    if (c->body.size() < c->limit && (status < 200 || status >= 300)) return n;
    c->stoppedByUs = true;
    return 0;
}

// The caller's headers as libcurl's list; empty optional when it cannot be built.
std::optional<HeaderList> headerList(const HttpHeaders& headers) {
    HeaderList list;
    for (const auto& [name, value] : headers) {
        std::string line = name;
        line += ": ";
        line += value;
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (next == nullptr) return std::nullopt;
        // Appending to a list keeps its head; only the first append makes one.
        if (!list) list.reset(next);
    }
    return list;
}

// An https address verifies its peer against the system's certificates, found afresh for each
// request (SSL_CERT_FILE may change between them); fails when there are none.
Status trustFor(CURL* h, const std::string& url) {
    if (!url.starts_with("https://")) return {};
    auto store = systemTrustStore();
    if (!store) return fail(store.error());
    if (!store->file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, store->file.c_str());
    if (!store->folders.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, store->folders.c_str());
    return {};
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->ctx->cancelled() ? 1 : 0;
}

class CurlClient final : public HttpClient {
  public:
    explicit CurlClient(std::chrono::milliseconds timeout) : timeout_(timeout) {}

    Result<HttpResponse> stream(const Context& ctx, const std::string& url,
                                const HttpHeaders& headers, const BodySink& sink) override {
        if (ctx.cancelled()) return fail("request cancelled");
        const CurlPool::Loan h = pool_.lend();
        if (!h) return fail("cannot create an HTTP handle");
        auto list = headerList(headers);
        if (!list) return fail("cannot build the request headers");
        if (auto trusted = trustFor(h.get(), url); !trusted) return fail(trusted.error());
        Transfer t{h.get(), &ctx, &sink};
        common(h.get(), url, list->get(), &t);
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
        // Larger pieces than the default 16 KiB: a download then costs its sink fewer calls.
        curl_easy_setopt(h.get(), CURLOPT_BUFFERSIZE, 256L * 1024);
        const CURLcode rc = curl_easy_perform(h.get());
        const bool failed = rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stoppedByUs);
        HttpResponse r;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &r.status);
        // A failure once a 200's headers are in broke the body off; before them, nothing came.
        if (failed && r.status != 200) return fail(curl_easy_strerror(rc));
        if (!t.stoppedByUs) announce(t);  // an answer without a body
        r.bodyBroken = failed;
        if (failed) r.brokenBy = ctx.cancelled() ? "request cancelled" : curl_easy_strerror(rc);
        return r;
    }

    Result<PostAnswer> post(const Context& ctx, const PostRequest& request,
                            std::size_t bodyLimit) override {
        if (ctx.cancelled()) return fail("request cancelled");
        const CurlPool::Loan h = pool_.lend();
        if (!h) return fail("cannot create an HTTP handle");
        auto list = headerList(request.headers);
        if (!list) return fail("cannot build the request headers");
        if (auto trusted = trustFor(h.get(), request.url); !trusted) return fail(trusted.error());
        const BodySink none;
        Transfer t{h.get(), &ctx, &none};
        common(h.get(), request.url, list->get(), &t);
        Collected c{{}, bodyLimit, false, h.get()};
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        // Named, or none at all: the variables of this process must not choose one.
        curl_easy_setopt(h.get(), CURLOPT_PROXY, request.proxy.c_str());
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, onPostBody);
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &c);
        const CURLcode rc = curl_easy_perform(h.get());
        PostAnswer a;
        curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &a.status);
        if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && c.stoppedByUs) && a.status == 0)
            return fail(ctx.cancelled() ? "request cancelled" : curl_easy_strerror(rc));
        curl_off_t started = 0;
        curl_easy_getinfo(h.get(), CURLINFO_STARTTRANSFER_TIME_T, &started);
        a.firstByte = std::chrono::milliseconds(started / 1000);
        a.body = std::move(c.body);
        return a;
    }

  private:
    // What every exchange shares: the address, the headers, no redirects, the time-out and the
    // cancellation check.
    void common(CURL* h, const std::string& url, curl_slist* list, Transfer* t) const {
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, t);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    std::chrono::milliseconds timeout_;
    CurlPool pool_;
};

}  // namespace

std::shared_ptr<HttpClient> trustedClient(std::chrono::milliseconds timeout) {
    return std::make_shared<CurlClient>(timeout);
}

}  // namespace veltrano
