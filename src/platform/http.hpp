#pragma once
// HTTP GET with a whole-exchange time-out, no redirects followed (a 3xx is the answer), no cookie
// store, and cancellation by context. Only the headers the caller names are added.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/context.hpp"

namespace veltrano {

struct HttpResponse {
    long status = 0;
    // The body of a 200 answer, at most `bodyLimit` bytes of it; other answers' bodies are not
    // read.
    std::string body;
    // A 200 answer whose body broke off (read error, time-out or cancellation after the headers):
    // the answer arrived, but `body` is not all of it.
    bool bodyBroken = false;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // A transport failure before the answer's headers (connection, name, TLS, time-out,
    // cancellation) is an error; any status code is a response. Reading stops after `bodyLimit`
    // bytes without error, so a caller that passes its cap + 1 can tell an oversized body by its
    // length.
    [[nodiscard]] virtual Result<HttpResponse> get(
        const Context& ctx, const std::string& url,
        const std::vector<std::pair<std::string, std::string>>& headers, std::size_t bodyLimit) = 0;
};

// The program's only way to make a client: the time-out covers connection, headers and body.
std::shared_ptr<HttpClient> trustedClient(std::chrono::milliseconds timeout);

}  // namespace veltrano
