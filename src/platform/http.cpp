/*
 * Builds the whole-body GET on the virtual stream, gathering pieces locally and moving them into a
 * 200 response.
 */
#include "platform/http.hpp"

namespace veltrano {

Result<HttpResponse> HttpClient::get(const Context& ctx, const std::string& url,
                                     const HttpHeaders& headers, std::size_t bodyLimit) {
    std::string body;
    const BodySink sink{[](long status, std::optional<std::uint64_t>) { return status == 200; },
                        [&](std::string_view piece) {
                            // With a limit of 10 and 8 bytes held, a 5-byte piece adds 2 and
                            // returns false, ending the transfer.
                            body.append(piece.substr(0, bodyLimit - body.size()));
                            return body.size() < bodyLimit;
                        }};
    auto response = stream(ctx, url, headers, sink);
    if (response && response->status == 200) response->body = std::move(body);
    return response;
}

}  // namespace veltrano
