#pragma once
// The live request: one tiny request the way the client itself sends it, with the key and model
// it is configured with, through the proxy it would take. It costs a token or two of quota.
#include <string>

#include "base/error.hpp"
#include "checkup/checkup.hpp"
#include "platform/context.hpp"
#include "platform/http.hpp"

namespace veltrano {

// A user variable's text as a client started now would read it; empty when it is not a string.
[[nodiscard]] std::string savedUserValue(UserEnvironment& env, const std::string& name);

// The request as the client would make it; fails when the client is not set up to make one.
[[nodiscard]] Result<PostRequest> codexLiveRequest(const CheckupWorld& world);
[[nodiscard]] Result<PostRequest> claudeLiveRequest(const CheckupWorld& world);
[[nodiscard]] Result<PostRequest> opencodeLiveRequest(const CheckupWorld& world);

// Sends it and says how it went: the status, the gateway's error text (trimmed, never the key)
// and the time to the first byte.
Finding liveFinding(const Context& ctx, HttpClient& http, const PostRequest& request);

}  // namespace veltrano
