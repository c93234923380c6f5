#pragma once
// A connect or an undo rehearsed: the same steps run, but every save and every change to the
// user's environment is only noted, so the caller can show what would happen and nothing is
// written.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "configfiles/guarded.hpp"
#include "platform/user_environment.hpp"

namespace veltrano {

// One file as it is and as it would be. `removed`: it would be deleted.
struct PlannedFile {
    std::filesystem::path path;
    std::string before;
    bool existed = false;
    std::string after;
    bool removed = false;
};

// The variable as it is and as it would be (Absent: removed).
struct PlannedVariable {
    std::string name;
    EnvValue before;
    EnvValue after;
};

struct ChangePlan {
    std::vector<PlannedFile> files;
    std::vector<PlannedVariable> variables;
};

// A save step that writes nothing: it notes each change (the last one per file wins) and reports
// success, as the guarded writer would when nothing is in the way.
class PlanRecorder {
  public:
    PlanRecorder() : files_(std::make_shared<std::vector<PlannedFile>>()) {}
    [[nodiscard]] SaveStep step() const;
    [[nodiscard]] const std::vector<PlannedFile>& files() const { return *files_; }

  private:
    std::shared_ptr<std::vector<PlannedFile>> files_;
};

// The user's environment as a rehearsal sees it: reads see the rehearsed writes, the real store
// is never written and nothing is announced.
class PlanningEnvironment : public UserEnvironment {
  public:
    explicit PlanningEnvironment(UserEnvironment& real) : real_(real) {}
    [[nodiscard]] Result<EnvValue> read(const std::string& name) override;
    [[nodiscard]] Status write(const std::string& name, EnvKind kind,
                               const std::string& text) override;
    [[nodiscard]] Status remove(const std::string& name) override;
    void announce() override {}
    // Each variable whose rehearsed value differs from the real one.
    [[nodiscard]] std::vector<PlannedVariable> changes();

  private:
    UserEnvironment& real_;
    std::map<std::string, EnvValue> written_;
};

}  // namespace veltrano
