#pragma once
// The tools dialog's flow: a tool's status in the Codex home, the online check (remembered per
// tool for the install that follows), and installing from the built-in package or the checked
// online release, with the writes to AGENTS.md and the models' version record. The caller
// serializes the calls.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/file_tree.hpp"
#include "gateway/key_checks.hpp"
#include "platform/context.hpp"
#include "platform/user_folders.hpp"
#include "tools/release.hpp"
#include "tools/repository.hpp"
#include "tools/status.hpp"

namespace veltrano {

struct ToolResult {
    ToolStatus Status;
    std::string Message;
};

// The install's answer as the tools dialog reads it.
nlohmann::json toJson(const ToolResult& result);

class ToolService {
  public:
    ToolService(toolRepository site, keyGateway gateway, FileTree packages)
        : site_(std::move(site)), gateway_(std::move(gateway)), packages_(std::move(packages)) {}

    // The local status of `kind`; the built-in manifest is read anew each time.
    [[nodiscard]] Result<ToolStatus> status(const UserFolders& folders,
                                            std::string_view kind) const;
    // Forgets the last online check of `kind`, then asks the site. On a failed check the local
    // status is not given: the page keeps its own.
    [[nodiscard]] Result<ToolStatus> checkOnline(const Context& ctx, const UserFolders& folders,
                                                 const std::string& kind);
    // Installs `kind` from `source` ("bundled", or "online" after a check), then closes the clients
    // with `closeClients`, whose outcome ends the message.
    [[nodiscard]] Result<ToolResult> install(const Context& ctx, const UserFolders& folders,
                                             const std::string& kind, const std::string& source,
                                             const std::string& key,
                                             const std::function<Status()>& closeClients);

  private:
    // What every step starts from: the Codex home folder, the built-in packages and the status.
    struct Local {
        std::filesystem::path home;
        toolBundle bundle;
        ToolStatus status;
    };
    [[nodiscard]] Result<Local> local(const UserFolders& folders, std::string_view kind) const;
    [[nodiscard]] Result<std::string> installImage(const Context& ctx, const Local& at,
                                                   const std::string& key,
                                                   const std::string& version,
                                                   std::string_view online);
    [[nodiscard]] Result<std::string> installModels(const Context& ctx, const Local& at,
                                                    const std::string& version,
                                                    std::string_view online);

    toolRepository site_;
    keyGateway gateway_;
    FileTree packages_;
    std::map<std::string, Release, std::less<>> checked_;  // the last online check per tool
};

}  // namespace veltrano
