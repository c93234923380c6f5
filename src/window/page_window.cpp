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
    shell_ = &shell;
    fitAssistantWindow(shell, 0, true);
    if (smoke_) watch_.start(shell, smokeLimit_);
}

AppInfo PageWindow::Started() const {
    return {version_, links_.siteDomain, links_.qqGroup};
}

std::string PageWindow::ClipboardAPIKey() {
    if (smoke_ || shell_ == nullptr) return {};
    auto text = shell_->readClipboard();
    if (!text) return {};
    auto key = validateKey(*text);
    return key ? *key : std::string();
}

Status PageWindow::CopyGroup() {
    if (shell_ == nullptr) return fail(kNotReady);
    return shell_->writeClipboard(links_.qqGroup);
}

void PageWindow::OpenGuide(const std::string& key) {
    auto address = guideAddress(links_, key);
    if (address && shell_ != nullptr) shell_->openInBrowser(*address);
}

void PageWindow::FitWindow(long long pageHeight) {
    if (pageHeight < 1 || pageHeight > kMaxPageHeight || shell_ == nullptr) return;
    const bool fitted = fitAssistantWindow(*shell_, static_cast<int>(pageHeight), false);
    if (smoke_) watch_.reported(*shell_, fitted);
}

Result<std::string> PageWindow::chooseUpdatePath(const std::string& name) {
    if (shell_ == nullptr) return fail(kNotReady);
    return shell_->saveFileDialog("保存新版接入助手", name, {{"Windows 应用 (*.exe)", "*.exe"}});
}

void PageWindow::bind(std::map<std::string, BoundCall>& operations) {
    using nlohmann::json;
    operations["Started"] = boundCall(this, &PageWindow::Started);
    operations["ClipboardAPIKey"] = boundCall(this, &PageWindow::ClipboardAPIKey);
    operations["CopyGroup"] = boundCall(this, &PageWindow::CopyGroup);
    operations["FitWindow"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_number_integer()) FitWindow(args[0].get<long long>());
        return json(nullptr);
    };
    operations["OpenGuide"] = [this](const json& args) -> Result<json> {
        if (!args.empty() && args[0].is_string()) OpenGuide(args[0].get<std::string>());
        return json(nullptr);
    };
}

}  // namespace veltrano
