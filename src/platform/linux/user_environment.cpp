// The user's environment as systemd's environment.d reads it: one NAME=value line per variable in
// ~/.config/environment.d/veltrano.conf; lines of other names are kept as they are.
#include <sstream>
#include <vector>

#include "platform/files.hpp"
#include "platform/home.hpp"
#include "platform/user_environment.hpp"

namespace veltrano {
namespace {

class EnvironmentFile final : public UserEnvironment {
  public:
    Result<EnvValue> read(const std::string& name) override {
        auto lines = load();
        if (!lines) return fail(lines.error());
        for (const auto& l : *lines) {
            if (!l.starts_with(name)) continue;
            if (l.size() > name.size() && l[name.size()] == '=')
                return EnvValue{EnvKind::String, l.substr(name.size() + 1)};
            if (l.size() == name.size() || l[name.size()] == ' ' || l[name.size()] == ':')
                return EnvValue{EnvKind::Other, {}};
        }
        return EnvValue{};
    }

    Status write(const std::string& name, EnvKind, const std::string& text) override {
        if (text.find('\n') != std::string::npos) return fail("value holds a line break");
        return change(name, name + "=" + text);
    }

    Status remove(const std::string& name) override { return change(name, {}); }

    void announce() override {}

  private:
    static Result<std::filesystem::path> path() {
        auto home = homeFolder();
        if (!home) return fail(home.error());
        return *home / ".config" / "environment.d" / "veltrano.conf";
    }

    static Result<std::vector<std::string>> load() {
        auto p = path();
        if (!p) return fail(p.error());
        auto entry = examineEntry(*p);
        if (!entry) return fail(entry.error());
        std::vector<std::string> lines;
        if (!entry->exists) return lines;
        auto bytes = readRegularFile(*p, 1 << 20);
        if (!bytes) return fail(bytes.error());
        std::istringstream in(*bytes);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // Replaces the lines that name `name` by `replacement` (none when empty), keeping the rest.
    static Status change(const std::string& name, const std::string& replacement) {
        auto p = path();
        auto lines = load();
        if (!p || !lines) return fail(!p ? p.error() : lines.error());
        std::string out;
        bool placed = replacement.empty();
        for (const auto& l : *lines) {
            const bool ours =
                l.starts_with(name) && (l.size() == name.size() || l[name.size()] == '=' ||
                                        l[name.size()] == ' ' || l[name.size()] == ':');
            if (!ours) {
                out += l + "\n";
            } else if (!placed) {
                out += replacement + "\n";
                placed = true;
            }
        }
        if (!placed) out += replacement + "\n";
        if (auto made = makePrivateFolders(p->parent_path()); !made) return made;
        auto temp = NewFile::create(p->parent_path(), ".veltrano-write-", "");
        if (!temp) return fail(temp.error());
        const std::filesystem::path tempPath = temp->path();
        auto written = temp->write(out);
        auto closed = temp->close();
        Status done = !written ? written : !closed ? closed : replaceFile(tempPath, *p);
        if (!done) removeFileQuietly(tempPath);
        return done;
    }
};

}  // namespace

std::shared_ptr<UserEnvironment> userEnvironment() {
    return std::make_shared<EnvironmentFile>();
}

}  // namespace veltrano
