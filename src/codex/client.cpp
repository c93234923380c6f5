#include "codex/client.hpp"

#include "base/text.hpp"
#include "codex/config.hpp"
#include "configfiles/client_status.hpp"

namespace veltrano {

Result<bool> codexConnectionStatus(const UserFolders& folders, std::string_view gatewayOrigin) {
    const std::string apiBase = gatewayApiBase(gatewayOrigin);
    return configuredBy(codexPath(folders), [&](const std::string& bytes) {
        return codexUsesVeltrano(bytes, apiBase);
    });
}

Result<std::string> configureCodexClient(const Context& ctx, const CodexClient& client,
                                         const std::string& typedKey) {
    const std::string apiBase = gatewayApiBase(client.gateway.origin);
    std::string typed = typedKey;
    if (trimSpace(typedKey).empty()) {
        auto saved = savedCodexKey(client.environment, client.folders, apiBase);
        if (!saved) return fail(saved.error());
        typed = *saved;
    }
    const CodexSetup setup{
        client.environment,  client.folders, client.packages, apiBase,
        client.closeClients, client.save,    client.shells,   client.shareWithWsl};
    return configureWithKey(
        ctx, *client.gateway.client, client.gateway.origin, typed,
        [&](const std::string& clean) { return codexStep(ctx, client.gateway, clean, setup); });
}

}  // namespace veltrano
