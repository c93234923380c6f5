// libcurl for the request; /proc for the program's own file.
#include <curl/curl.h>

#include <cstdlib>
#include <memory>

#include "os.hpp"

namespace pictavo {
namespace {

// libcurl calls this for each piece of the body as it arrives, so pieces are appended. Returning
// any count other than the one received would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

}  // namespace

std::expected<Reply, NetError> post(const std::string& url, const std::string& key,
                                    const std::string& contentType, const std::string& body,
                                    std::chrono::seconds timeout) {
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(),
                                                                   curl_easy_cleanup);
    if (!curl) return std::unexpected(NetError{NetFailure::network, "cannot start a request"});
    curl_slist* raw = curl_slist_append(nullptr, ("Authorization: Bearer " + key).c_str());
    raw = curl_slist_append(raw, ("Content-Type: " + contentType).c_str());
    // libcurl keeps only a pointer to the list, so this owner has to live until the request has
    // been performed.
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw,
                                                                              curl_slist_free_all);
    Reply reply;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    // Without an explicit size libcurl would measure the body with strlen and cut binary data at
    // its first zero byte. The body is not copied either.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
    const CURLcode done = curl_easy_perform(c);
    if (done == CURLE_OPERATION_TIMEDOUT)
        return std::unexpected(NetError{NetFailure::timeout, curl_easy_strerror(done)});
    // An HTTP status such as 404 still ends in CURLE_OK here, so it is returned as a reply with
    // its body.
    if (done != CURLE_OK)
        return std::unexpected(NetError{NetFailure::network, curl_easy_strerror(done)});
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
    return reply;
}

std::filesystem::path selfPath() {
    std::error_code ec;
    // On failure the error code is dropped and the path comes back empty.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::vector<std::string> arguments(int argc, char** argv) {
    // Needs argc of at least 1; an argc of 3 gives two strings.
    return {argv + 1, argv + argc};
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // A std::string must not be built from a null pointer, hence the test.
    return value != nullptr ? value : "";
}

// Linux makes no difference between text and binary streams.
void binaryStdin() {}

}  // namespace pictavo
