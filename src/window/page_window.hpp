#pragma once
// The page's own operations on its window: the start-up facts, the clipboard, the guide links,
// fitting the window to the page (with a smoke run's watch) and the update's save dialog. They
// take no lock: each touches the shell alone.
#include <atomic>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/bound_call.hpp"
#include "base/error.hpp"
#include "platform/shell.hpp"
#include "window/links.hpp"
#include "window/smoke_watch.hpp"

namespace veltrano {

struct AppInfo {
    std::string Version;
    std::string Domain;
    std::string QQGroup;
};
nlohmann::json toJson(const AppInfo& info);

class PageWindow {
  public:
    // In a smoke run, a page that has not reported its height after `smokeLimit` closes the window
    // and the run counts as failed.
    PageWindow(Links links, std::string version, bool smoke, std::chrono::milliseconds smokeLimit);

    // From here on the operations use `shell`, until detach().
    void attach(Shell& shell);
    // The window is going (the shell's end hook, on its thread): the smoke watch stops and no
    // operation reaches the shell again. Calls already inside the shell finish there.
    void detach();
    [[nodiscard]] bool smoke() const { return smoke_; }
    [[nodiscard]] bool ready() const { return watch_.passed(); }

    AppInfo Started() const;
    // A key of the gateway's form on the clipboard, trimmed; empty otherwise (and in a smoke run).
    std::string ClipboardAPIKey();
    [[nodiscard]] Status CopyGroup();
    void OpenGuide(const std::string& key);
    void FitWindow(long long pageHeight);
    // Asks where to save the offered program `name`; empty when the user cancelled.
    [[nodiscard]] Result<std::string> chooseUpdatePath(const std::string& name);

    // Adds the five operations above that the page calls. FitWindow and OpenGuide ignore arguments
    // they cannot use: the page's layout and links never fail.
    void bind(std::map<std::string, BoundCall>& operations);

  private:
    Links links_;
    std::string version_;
    const bool smoke_;
    const std::chrono::milliseconds smokeLimit_;
    std::atomic<Shell*> shell_{nullptr};
    SmokeWatch watch_;  // last, so it stops before anything it reads goes
};

}  // namespace veltrano
