#pragma once
// The record of the last connect per client, kept in this program's state folder so that the
// connect can be undone exactly: for each file it changed, the digest of what it left there and
// where the bytes before lie (the guarded writer's backup beside the file, or none for a file it
// created), and each variable's value before (in a private file of its own, never in the record).
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "configfiles/guarded.hpp"
#include "platform/user_environment.hpp"
#include "platform/user_folders.hpp"

namespace veltrano {

struct JournalFile {
    std::filesystem::path path;
    std::string wrote;   // SHA-256 of the bytes the connect left there
    std::string backup;  // the bytes before; empty: the connect created the file
};

struct JournalVariable {
    std::string name;
    std::string wrote;  // SHA-256 of the value the connect set
    EnvKind before = EnvKind::Absent;
    std::filesystem::path backup;  // the value before (String or ExpandString only)
};

struct Journal {
    std::string client;  // "codex" or "claude-code"
    std::vector<JournalFile> files;
    std::vector<JournalVariable> variables;  // in the order the connect set them
};

// The guarded save, noting every file it changed. Copies share one list.
class SaveRecorder {
  public:
    SaveRecorder() : files_(std::make_shared<std::vector<JournalFile>>()) {}
    [[nodiscard]] SaveStep step() const;
    [[nodiscard]] const std::vector<JournalFile>& files() const { return *files_; }

  private:
    std::shared_ptr<std::vector<JournalFile>> files_;
};

using ConnectRun = std::function<Result<std::string>(const SaveStep& save)>;

// What a connect changed: the files whose bytes it replaced or created, and the variables that now
// hold another value. Both empty: the connect found everything as it would leave it.
struct ConnectNotes {
    std::vector<JournalFile> files;
    std::vector<std::string> variables;
    [[nodiscard]] bool changed() const { return !variables.empty() || !files.empty(); }
};

// Runs `connect` with its saves noted; when it succeeds and changed something, its journal
// replaces the client's last one (a connect that changed nothing keeps the last one, so that undo
// still reaches the bytes before). `variables` name the environment values the connect sets. A
// journal that cannot be written does not undo the connect: one more line says so.
// `notes`, when given, receives what changed.
[[nodiscard]] Result<std::string> journaledConnect(const UserFolders& folders, UserEnvironment& env,
                                                   const std::string& client,
                                                   const std::vector<std::string>& variables,
                                                   const ConnectRun& connect,
                                                   ConnectNotes* notes = nullptr);

// The client's last journal; nullopt when there is none. A record that does not parse fails.
[[nodiscard]] Result<std::optional<Journal>> readJournal(const std::filesystem::path& stateFolder,
                                                         const std::string& client);

// Removes the client's journal and the variables' backups it names.
void forgetJournal(const std::filesystem::path& stateFolder, const Journal& journal);

std::filesystem::path journalPath(const std::filesystem::path& stateFolder,
                                  const std::string& client);

}  // namespace veltrano
