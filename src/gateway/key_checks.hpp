#pragma once
// The checks a key passes before any client file is touched: its form, its state at the gateway,
// and the models its group offers. Every failure is a complete sentence for the user; the key
// itself never appears in one.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/http.hpp"

namespace veltrano {

// Bodies of gateway answers are read up to this many bytes; more counts as unrecognisable.
inline constexpr std::size_t kGatewayBodyCap = std::size_t{4} * 1024 * 1024;

// The trimmed key when it has the gateway's key form; no network access.
[[nodiscard]] Result<std::string> validateKey(std::string_view text);

// Asks the usage endpoint whether the key may be used now (valid, not expired, quota left).
[[nodiscard]] Status verifyGatewayKey(const Context& ctx, HttpClient& http,
                                      const std::string& origin, const std::string& key);

// When the key expires, by the same usage query and the same members verifyGatewayKey reads;
// nullopt when the gateway names no end. Fails as verifyGatewayKey does for a refused key.
[[nodiscard]] Result<std::optional<std::chrono::system_clock::time_point>> gatewayKeyExpiry(
    const Context& ctx, HttpClient& http, const std::string& origin, const std::string& key);

// The model ids of the key's group, in the gateway's order, unfiltered.
[[nodiscard]] Result<std::vector<std::string>> listGatewayModels(const Context& ctx,
                                                                 HttpClient& http,
                                                                 const std::string& origin,
                                                                 const std::string& key);

struct keyGateway {
    std::shared_ptr<HttpClient> client;
    std::string origin;

    // Fails, naming the missing ids and the group to pick, unless every required id is offered.
    [[nodiscard]] Status requireModels(const Context& ctx, const std::string& key,
                                       std::string_view groupLabel,
                                       const std::vector<std::string>& required) const;
};

using ConnectStep = std::function<Result<std::string>(const std::string& key)>;

// Form test, then state query, then the caller's step with the clean key. A failed check says
// that nothing was changed; the step's own result is passed on as it is.
[[nodiscard]] Result<std::string> configureWithKey(const Context& ctx, HttpClient& http,
                                                   const std::string& origin,
                                                   std::string_view keyText,
                                                   const ConnectStep& step);

}  // namespace veltrano
