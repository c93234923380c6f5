// libcurl behind the HttpClient seam.
#include <curl/curl.h>

#include <mutex>

#include "platform/http.hpp"

namespace veltrano {
namespace {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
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

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->ctx->cancelled() ? 1 : 0;
}

class CurlClient final : public HttpClient {
  public:
    explicit CurlClient(std::chrono::milliseconds timeout) : timeout_(timeout) {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    Result<HttpResponse> stream(const Context& ctx, const std::string& url,
                                const HttpHeaders& headers, const BodySink& sink) override {
        if (ctx.cancelled()) return fail("request cancelled");
        CurlHandle h(curl_easy_init());
        if (!h) return fail("cannot create an HTTP handle");
        HeaderList list;
        for (const auto& [name, value] : headers) {
            std::string line = name;
            line += ": ";
            line += value;
            curl_slist* next = curl_slist_append(list.get(), line.c_str());
            if (next == nullptr) return fail("cannot build the request headers");
            // Appending to a list keeps its head; only the first append makes one.
            if (!list) list.reset(next);
        }
        Transfer t{h.get(), &ctx, &sink};
        curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(h.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, list.get());
        curl_easy_setopt(h.get(), CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
        curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(h.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(h.get(), CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(h.get(), CURLOPT_NOPROGRESS, 0L);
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

  private:
    std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<HttpClient> trustedClient(std::chrono::milliseconds timeout) {
    return std::make_shared<CurlClient>(timeout);
}

}  // namespace veltrano
