#pragma once
// The one application object. The page reaches it only through the table of bound operations:
// each takes the page's JSON arguments and answers a JSON value or an error whose text the page
// shows as it is.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "gateway/key_checks.hpp"
#include "locale/chinese.hpp"
#include "platform/claude_policy.hpp"
#include "platform/context.hpp"
#include "platform/http.hpp"
#include "platform/shell.hpp"
#include "platform/user_environment.hpp"
#include "tools/release.hpp"
#include "tools/repository.hpp"
#include "tools/status.hpp"
#include "update/updater.hpp"

namespace veltrano {

// The answer of every operation that runs after the window has gone.
inline constexpr const char* kWindowClosed = "窗口已关闭，操作没有执行。";

// What every tool operation starts from: the Codex home folder, the built-in packages and the
// tool's local status.
struct ToolEnvironment {
    std::filesystem::path home;
    toolBundle bundle;
    ToolStatus status;
};

struct ToolResult {
    ToolStatus Status;
    std::string Message;
};

// The service's addresses and the community group, as the page and the guide links use them.
struct Links {
    std::string siteOrigin;
    std::string siteDomain;
    std::string docsOrigin;
    std::string qqGroup;
    std::string qqInvite;
};

struct AppInfo {
    std::string Version;
    std::string Domain;
    std::string QQGroup;
};

// The page's argument at `i` as text; a missing or non-text argument is a caller fault.
[[nodiscard]] Result<std::string> textArg(const nlohmann::json& args, std::size_t i);

using Operation = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

class App {
  public:
    App(updater updates, toolRepository tools, keyGateway keys, Links links, bool smokeTest);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The shell's on-start hook: from here on shell calls and requests use this context. In smoke
    // mode it also starts the watch that closes a window whose page never reports its height.
    void attachShell(const Context& context, Shell& shell);

    // The window has gone: cancels requests in flight, waits until the operation holding the lock
    // has finished (so a connect is complete or undone), and refuses every later one. Call it
    // before App is destroyed.
    void shutDown();

    // Runs the bound operation `name` with the page's argument array.
    [[nodiscard]] Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args);
    std::vector<std::string> operationNames() const;

    AppInfo Started() const;
    std::string ClipboardAPIKey();
    [[nodiscard]] Status CopyGroup();
    void OpenGuide(const std::string& key);
    [[nodiscard]] Result<bool> ConnectionStatus(const std::string& client);
    [[nodiscard]] Result<std::string> Configure(const std::string& client, const std::string& key);
    void FitWindow(long long pageHeight);
    [[nodiscard]] Result<UpdateStatus> CheckUpdate();
    [[nodiscard]] Result<std::string> DownloadUpdate();
    [[nodiscard]] Result<ToolStatus> GetToolStatus(const std::string& kind);
    // On a failed online check the local status is not shown: the page keeps its own.
    [[nodiscard]] Result<ToolStatus> CheckToolUpdate(const std::string& kind);
    [[nodiscard]] Result<std::string> SetChinese();
    [[nodiscard]] Result<ToolResult> InstallTool(const std::string& kind, const std::string& source,
                                                 const std::string& key);
    // Under `mutex`. The built-in manifest is read anew each time.
    [[nodiscard]] Result<ToolEnvironment> toolEnvironment(std::string_view kind) const;

    Context ctx;
    std::mutex mutex;  // held for the whole run of every operation that writes or downloads
    updater update;
    Release latest;  // under `mutex`: the manifest of the last successful check
    toolRepository toolRepo;
    std::map<std::string, toolRelease, std::less<>>
        toolUpdates;  // under `mutex`: last online check
    keyGateway gateway;
    const bool smoke;
    std::atomic<bool> ready{false};
    std::function<Status()> closeClient;  // empty: closeOpenAIClients
    std::shared_ptr<UserEnvironment> environment = userEnvironment();
    FileTree packages;        // the built-in package files
    FileTree localeScripts;   // the language scripts
    LocaleSetup setupLocale;  // empty: installDesktopLocale with localeScripts
    std::shared_ptr<PolicyStore> policies = policyStore();
    // Smoke mode: how long the page may take to report its height before the window is closed
    // and the run counts as failed.
    std::chrono::milliseconds smokeLimit{30000};

  private:
    void bind();
    void bindTools();
    // The image or models step of InstallTool; the message before the clients are closed.
    [[nodiscard]] Result<std::string> installImage(const ToolEnvironment& env,
                                                   const std::string& key,
                                                   const std::string& version,
                                                   std::string_view online);
    [[nodiscard]] Result<std::string> installModels(const ToolEnvironment& env,
                                                    const std::string& version,
                                                    std::string_view online);
    [[nodiscard]] Status closeClients();
    Shell* shell_ = nullptr;
    Links links_;
    std::map<std::string, Operation> operations_;
    bool closed_ = false;      // under `mutex`
    std::jthread smokeWatch_;  // last, so it stops before anything it reads goes
};

// The window options and bound operations for the shell, as start-up hands them over.
ShellOptions shellOptions(App& app);

// The application as start-up builds it: the build's addresses and the three trusted clients.
std::unique_ptr<App> makeApp(bool smoke);

// Smoke mode: exactly one argument after the program, and it is exactly "--smoke-ui".
bool smokeMode(int argc, const char* const* argv);

}  // namespace veltrano
