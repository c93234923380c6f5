#pragma once
// HTTP GET (and a POST for the check-up) with a whole-exchange time-out, no redirects followed (a
// 3xx is the answer), no cookie store, and cancellation by context. Only the headers the caller
// names are added.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/context.hpp"

namespace veltrano {

struct HttpResponse {
    long status = 0;
    // The body of a 200 answer, at most `bodyLimit` bytes of it; other answers' bodies are not
    // read. Empty for a streamed answer.
    std::string body;
    // A 200 answer whose body broke off (read error, time-out or cancellation after the headers):
    // the answer arrived, but `body` is not all of it. `brokenBy` says why.
    bool bodyBroken = false;
    std::string brokenBy;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where a streamed answer goes. `headers` sees the status and the announced length (empty when
// the answer announces none) once the headers are in; `data` then gets a 200 answer's body piece
// by piece. Either returning false ends the transfer there, without error.
struct BodySink {
    std::function<bool(long status, std::optional<std::uint64_t> length)> headers;
    std::function<bool(std::string_view piece)> data;
};

// One POST as a client program sends it, made to check that the program would get through.
struct PostRequest {
    std::string url;
    HttpHeaders headers;
    std::string body;
    std::string proxy;  // the proxy's address to go through; empty: straight to the host
};

struct PostAnswer {
    long status = 0;
    // The first bytes of the answer whatever its status, at most the limit; of a 2xx answer only
    // the first piece, so that a stream that goes on is not waited for.
    std::string body;
    std::chrono::milliseconds firstByte{0};  // from the start until the answer's first byte
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // A transport failure before the answer's headers (connection, name, TLS, time-out,
    // cancellation) is an error; any status code is a response. Reading stops after `bodyLimit`
    // bytes without error, so a caller that passes its cap + 1 can tell an oversized body by its
    // length.
    [[nodiscard]] Result<HttpResponse> get(const Context& ctx, const std::string& url,
                                           const HttpHeaders& headers, std::size_t bodyLimit);
    // The same exchange with the body handed to `sink` as it arrives, so that no more than a
    // piece of it is held at a time.
    [[nodiscard]] virtual Result<HttpResponse> stream(const Context& ctx, const std::string& url,
                                                      const HttpHeaders& headers,
                                                      const BodySink& sink) = 0;
    // The same rules for a POST, with the whole answer's start timed. A 3xx is the answer.
    [[nodiscard]] virtual Result<PostAnswer> post(const Context& ctx, const PostRequest& request,
                                                  std::size_t bodyLimit) = 0;
};

// The program's only way to make a client: the time-out covers connection, headers and body.
std::shared_ptr<HttpClient> trustedClient(std::chrono::milliseconds timeout);

}  // namespace veltrano
