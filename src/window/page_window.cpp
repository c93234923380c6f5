/*
 * Connects the page's named calls to the native window. bind() registers the operations, attach()
 * supplies the shell they act on and detach() withdraws it; outside that span they return an empty
 * value, an error or nothing. The shell pointer is atomic because detach() may run while a call is
 * in progress.
 */
#include "window/page_window.hpp"

#include <utility>

#include "gateway/key_checks.hpp"
#include "window/fit.hpp"

namespace veltrano {
namespace {
const char* const kNotReady = "窗口尚未就绪，请稍后重试。";
}  // namespace

nlohmann::json toJson(const AppInfo& info) {
    return {{"version", info.Version}, {"domain", info.Domain}, {"qqGroup", info.QQGroup}};
}

PageWindow::PageWindow(Links links, std::string version, bool smoke,
                       std::chrono::milliseconds smokeLimit)
    : links_(std::move(links)),
      version_(std::move(version)),
      smoke_(smoke),
      smokeLimit_(smokeLimit) {}

void PageWindow::attach(Shell& shell) {
    // Set before the watch starts, so a page reporting its height finds a shell.
    shell_ = &shell;
    fitAssistantWindow(shell, 0, true);
    if (smoke_) watch_.start(shell, smokeLimit_);
}

void PageWindow::detach() {
    // Cleared before stop(), which joins the watch thread, so no new operation picks up the shell
    // during that wait.
    shell_ = nullptr;
    watch_.stop();
}

AppInfo PageWindow::Started() const {
    return {version_, links_.siteDomain, links_.qqGroup};
}

std::string PageWindow::ClipboardAPIKey() {
    // One load into a local: the null test and the use then see the same pointer even if detach()
    // runs between them.
    Shell* shell = shell_;
    if (smoke_ || shell == nullptr) return {};
    auto text = shell->readClipboard();
    if (!text) return {};
    auto key = validateKey(*text);
    return key ? *key : std::string();
}

Status PageWindow::CopyGroup() {
    Shell* shell = shell_;
    if (shell == nullptr) return fail(kNotReady);
    return shell->writeClipboard(links_.qqGroup);
}

void PageWindow::OpenGuide(const std::string& key) {
    auto address = guideAddress(links_, key);
    Shell* shell = shell_;
    if (address && shell != nullptr) shell->openInBrowser(*address);
}

void PageWindow::FitWindow(long long pageHeight) {
    Shell* shell = shell_;
    // The range is checked on the long long, before the cast to int could change the value.
    if (pageHeight < 1 || pageHeight > kMaxPageHeight || shell == nullptr) return;
    const bool fitted = fitAssistantWindow(*shell, static_cast<int>(pageHeight), false);
    if (smoke_) watch_.reported(*shell, fitted);
}

Result<std::string> PageWindow::chooseUpdatePath(const std::string& name) {
    Shell* shell = shell_;
    if (shell == nullptr) return fail(kNotReady);
    return shell->saveFileDialog("保存新版接入助手", name, {{"Windows 应用 (*.exe)", "*.exe"}});
}

void PageWindow::bind(std::map<std::string, BoundCall>& operations) {
    using nlohmann::json;
    operations["Started"] = boundCall(this, &PageWindow::Started);
    operations["ClipboardAPIKey"] = boundCall(this, &PageWindow::ClipboardAPIKey);
    operations["CopyGroup"] = boundCall(this, &PageWindow::CopyGroup);
    operations["FitWindow"] = [this](const json& args) -> Result<json> {
        // The type is tested first because get() throws on a mismatch; a fractional height such as
        // 812.5 is ignored.
        if (!args.empty() && args[0].is_number_integer()) FitWindow(args[0].get<long long>());
        return json(nullptr);
    };
    operations["OpenGuide"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_string()) OpenGuide(args[0].get<std::string>());
        return json(nullptr);
    };
}

}  // namespace veltrano
