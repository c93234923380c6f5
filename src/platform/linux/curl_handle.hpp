#pragma once
// An owned libcurl handle, made after the library's one-time set-up.
#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace veltrano {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// A new handle, or an empty one when libcurl cannot make it. The TLS library is set up on the
// first request rather than at start-up, which most runs of the window never pay for.
inline CurlHandle newCurlHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init());
}

}  // namespace veltrano
