/*
 * Reduces a client's configuration file to connected, not connected or one of three fixed
 * messages, dropping the underlying error's details on the way.
 */
#include "configfiles/client_status.hpp"

#include "configfiles/guarded.hpp"

namespace veltrano {

Result<bool> configuredBy(const Result<std::filesystem::path>& path, const ConfigTest& test) {
    if (!path) return fail("无法找到客户端配置");
    auto read = readConfig(*path);
    if (!read) return fail("无法读取客户端配置");
    if (!read->exists || read->bytes.empty()) return false;
    auto connected = test(read->bytes);
    if (!connected) return fail("无法识别客户端配置");
    return *connected;
}

}  // namespace veltrano
