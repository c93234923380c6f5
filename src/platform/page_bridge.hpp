#pragma once
// The page side of the binding, shared by every shell: a frozen `window.veltrano` whose methods
// post {id, name, args} as JSON text to the native side and return promises that the native side
// settles with `settleScript`.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrano {

// `post` is a JavaScript function expression that hands one text message to the native side. When
// it returns a promise (a send that completes later), its rejection rejects the call.
std::string bridgeScript(const std::vector<std::string>& operations, std::string_view post);

struct PageCall {
    long long id = 0;
    std::string name;
    nlohmann::json args = nlohmann::json::array();
};

// A message posted by the bridge; empty for anything else the page might send.
std::optional<PageCall> parsePageCall(std::string_view text);

// The script that resolves (ok) or rejects call `id` with `value`.
std::string settleScript(long long id, bool ok, const nlohmann::json& value);

}  // namespace veltrano
