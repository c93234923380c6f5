#pragma once
// The one application object: the table of operations the page may call, and the window's
// lifetime. Each operation takes the page's JSON arguments and answers a JSON value or an error
// whose text the page shows as it is; the work itself is done by the services handed in.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "base/bound_call.hpp"
#include "checkup/service.hpp"
#include "journal/journal.hpp"
#include "journal/plan.hpp"
#include "locale/chinese.hpp"
#include "platform/claude_policy.hpp"
#include "platform/login_shells.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"
#include "processes/shutdown.hpp"
#include "tools/service.hpp"
#include "update/service.hpp"
#include "window/page_window.hpp"
#include "wsl/service.hpp"

namespace veltrano {

// The answer of every operation that runs after the window has gone.
inline constexpr const char* kWindowClosed = "窗口已关闭，操作没有执行。";

// What the operations work with, built at start-up (or by a test).
struct AppServices {
    updater update;
    toolRepository tools;
    keyGateway gateway;
    FileTree packages;  // the built-in package files
    LocaleSetup setupLocale;
    std::function<Status(const UserFolders&)> closeClients = [](const UserFolders& f) {
        return closeOpenAIClients(f.localAppData);
    };
    std::function<UserFolders()> folders = currentUserFolders;  // asked at each operation's start
    std::shared_ptr<UserEnvironment> environment = userEnvironment();
    std::shared_ptr<UserEnvironment> machineEnvironment = veltrano::machineEnvironment();
    std::filesystem::path managedClaudeSettings = claudeManagedSettingsPath();
    std::shared_ptr<PolicyStore> policies = policyStore();
    // The login shells whose start files a Codex connect hooks and the check-up asks.
    LoginShellsOf loginShells = veltrano::loginShells;
    // How long an operation waits while another run of the assistant holds the run lock.
    std::chrono::milliseconds lockWait = std::chrono::seconds(10);
    // The WSL distributions beside Windows, and what reaches them.
    WslHost wsl = {};
    // Whether a Codex connect names its key in WSLENV, so that WSL programs started from Windows
    // (Codex's WSL mode) get it too.
    bool shareKeyWithWsl = wslEnvironmentShared();
};

// What a connect did: the message the window shows and what it changed.
struct ConnectReport {
    std::string message;
    ConnectNotes notes;
};

class App {
  public:
    // In a smoke run, a page that has not reported its height after `smokeLimit` closes the window
    // and the run counts as failed.
    App(AppServices services, Links links, bool smokeRun,
        std::chrono::milliseconds smokeLimit = std::chrono::seconds(30));

    // The shell's on-start hook: from here on shell calls and requests use this context.
    void attachShell(const Context& context, Shell& shell);
    // The shell's end hook: the window is going, and nothing reaches the shell from here on.
    void detachShell();
    // A run without a window: requests use `context`, and nothing asks a shell.
    void attachTerminal(const Context& context);
    // The window has gone: cancels requests in flight, waits until the operation holding the lock
    // has finished (so a connect is complete or undone), and refuses every later one. Call it
    // before App is destroyed.
    void shutDown();

    // Runs the bound operation `name` with the page's argument array; never throws.
    [[nodiscard]] Result<nlohmann::json> call(const std::string& name, const nlohmann::json& args);
    [[nodiscard]] std::vector<std::string> operationNames() const;
    [[nodiscard]] bool smokeRun() const { return window_.smoke(); }
    // A smoke run whose page reported its height and fitted the window.
    [[nodiscard]] bool ready() const { return window_.ready(); }

    // The operations, as the page names them, beside those of the window. ConnectionStatus takes
    // no lock; the others hold it for their whole run.
    [[nodiscard]] Result<bool> ConnectionStatus(const std::string& client);
    [[nodiscard]] Result<std::string> Configure(const std::string& client, const std::string& key);
    [[nodiscard]] Result<UpdateStatus> CheckUpdate();
    [[nodiscard]] Result<std::string> DownloadUpdate();
    [[nodiscard]] Result<ToolStatus> GetToolStatus(const std::string& kind);
    [[nodiscard]] Result<ToolStatus> CheckToolUpdate(const std::string& kind);
    [[nodiscard]] Result<std::string> SetChinese();
    [[nodiscard]] Result<ToolResult> InstallTool(const std::string& kind, const std::string& source,
                                                 const std::string& key);

    // The connect behind Configure, telling what it changed.
    [[nodiscard]] Result<ConnectReport> connect(const std::string& client, const std::string& key);
    // The same connect rehearsed: the key checks run, nothing is written and no client is closed.
    [[nodiscard]] Result<ChangePlan> rehearseConnect(const std::string& client,
                                                     const std::string& key);
    // Saves the newer build that the last CheckUpdate offered to `destination` (an ".exe" path),
    // as DownloadUpdate does after its save dialog.
    [[nodiscard]] Result<std::string> downloadUpdateTo(const std::string& destination);
    // When the key saved for Codex expires, by one usage query; nullopt when it has no end.
    [[nodiscard]] Result<std::optional<std::chrono::system_clock::time_point>> savedKeyExpiry();
    // The WSL distributions `which` stands for ("all", or one name), or the sentence why none.
    [[nodiscard]] Result<nlohmann::json> wslChoose(const std::string& which);
    // What Undo of `client` would put back, touching nothing.
    [[nodiscard]] Result<ChangePlan> rehearseUndo(const std::string& client);

  private:
    void bind();
    // The connect itself, saving through `save` and writing the key to `env`.
    [[nodiscard]] Result<std::string> connectWith(const UserFolders& folders,
                                                  const std::string& client, const std::string& key,
                                                  UserEnvironment& env, const SaveStep& save,
                                                  const std::function<Status()>& close);
    // Whether an operation writes the user's files or journals. Only writers take the lock that
    // keeps other runs of the assistant apart, so a reader never waits behind another's connect.
    enum class Access : std::uint8_t { Reads, Writes };
    // Runs `work` with the user's folders under this process's mutex (and for a writer the
    // cross-process run lock), unless the window has gone.
    template <class Work>
    auto exclusive(Access access, Work&& work) -> decltype(work(UserFolders{}));

    std::mutex mutex_;     // held for the whole run of every operation that writes or downloads
    bool closed_ = false;  // under mutex_
    Context ctx_;
    AppServices services_;
    UpdateService update_;    // under mutex_
    ToolService tools_;       // under mutex_
    CheckupService checkup_;  // under mutex_
    WslService wsl_;
    std::map<std::string, BoundCall> operations_;
    PageWindow window_;  // last, so its smoke watch stops before anything it reads goes
};

// The window options and bound operations for the shell, as start-up hands them over.
ShellOptions shellOptions(App& app);

// The application as start-up builds it: the build's addresses and the three trusted clients.
std::unique_ptr<App> makeApp(bool smoke);

}  // namespace veltrano
