/*
 * Keeps the release found by the last check and lets the download use only that one. check must
 * succeed before offeredName or download has anything to offer, and both test latest_ against
 * current_ again.
 */
#include "update/service.hpp"

#include "base/paths.hpp"
#include "signing/release_signature.hpp"

namespace veltrano {

Result<UpdateStatus> UpdateService::check(const Context& ctx) {
    // Cleared first, so a failed check leaves an empty release, which is not a valid update.
    latest_ = {};
    auto release = readLatest(site_, ctx);
    if (!release && release.error() == errReleaseSignature())
        return fail("无法验证新版的发布签名，已停止下载。");
    if (!release) return fail("无法获取更新，请稍后重试或打开下载页");
    // Stored even when it is not newer; the later calls filter it themselves.
    latest_ = *release;
    if (!newerUpdate(latest_, current_)) return UpdateStatus{"当前没有可用的新版本。", false};
    return UpdateStatus{"发现 " + latest_.Version + "，可下载校验后的新版。", true};
}

std::string UpdateService::offeredName() const {
    return newerUpdate(latest_, current_) ? updateFileName(latest_.Version) : std::string();
}

Result<std::string> UpdateService::download(const Context& ctx, const std::string& destination) {
    if (!newerUpdate(latest_, current_)) return fail("请先检查更新");
    if (!hasExeExtension(destination)) return fail("请选择 .exe 文件");
    auto saved = veltrano::download(site_, ctx, pathFromUtf8(destination), latest_, current_);
    if (!saved) return std::unexpected(Error::wrap("未能保存新版：%w", saved.error()));
    return "新版已下载并通过 SHA-256 校验。双击打开即可使用。\n" + destination;
}

}  // namespace veltrano
