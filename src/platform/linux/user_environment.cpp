// The user's environment as systemd's environment.d reads it: one NAME=value line per variable in
// ~/.config/environment.d/veltrano.conf; lines of other names are kept as they are.
#include <sstream>
#include <vector>

#include "platform/files.hpp"
#include "platform/home.hpp"
#include "platform/user_environment.hpp"

namespace veltrano {
namespace {

// Our own file in environment.d; with `machine`, /etc/environment, which this program only reads.
class EnvironmentFile final : public UserEnvironment {
  public:
    explicit EnvironmentFile(bool machine) : machine_(machine) {}

    // The first line that names the variable decides; later duplicates are not looked at. The file
    // is loaded anew on each call, so an edit made between two calls is seen.
    Result<EnvValue> read(const std::string& name) override {
        auto lines = load();
        if (!lines) return fail(lines.error());
        for (const auto& l : *lines) {
            if (!l.starts_with(name)) continue;
            // The character after the name must be checked as well: a search for PATH also meets
            // PATHEXT=x, whose next character is E, and has to pass over it.
            if (l.size() > name.size() && l[name.size()] == '=')
                return EnvValue{EnvKind::String, unquoted(l.substr(name.size() + 1))};
            // The name stands alone or is followed by a space or colon. Such a line is reported as
            // Other without text, and change() counts it as naming the variable too.
            if (l.size() == name.size() || l[name.size()] == ' ' || l[name.size()] == ':')
                return EnvValue{EnvKind::Other, {}};
        }
        return EnvValue{};
    }

    // The kind is not stored, so an ExpandString reads back as String. A line break is refused
    // because the rest of the value would become a line of its own in the file.
    Status write(const std::string& name, EnvKind, const std::string& text) override {
        if (machine_) return fail(kReadOnly);
        if (text.find('\n') != std::string::npos) return fail("value holds a line break");
        return change(name, name + "=" + text);
    }

    Status remove(const std::string& name) override {
        if (machine_) return fail(kReadOnly);
        // An empty replacement means removal; write() never passes one, since its text holds at
        // least the equals sign.
        return change(name, {});
    }

    void announce() override {}

  private:
    static constexpr const char* kReadOnly =
        "the machine's environment is not changed by this program";

    // /etc/environment may quote a value as a shell would; our own lines are never quoted.
    std::string unquoted(std::string v) const {
        // The size test keeps a lone quote character, which is both front and back, from counting
        // as a pair. A quoted value of 5 characters gives substr(1, 3); escapes inside it stay as
        // they are.
        if (machine_ && v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
            v.back() == v.front())
            return v.substr(1, v.size() - 2);
        return v;
    }

    Result<std::filesystem::path> path() const {
        if (machine_) return std::filesystem::path("/etc/environment");
        auto home = homeFolder();
        if (!home) return fail(home.error());
        return *home / ".config" / "environment.d" / "veltrano.conf";
    }

    Result<std::vector<std::string>> load() const {
        auto p = path();
        if (!p) return fail(p.error());
        auto entry = examineEntry(*p);
        if (!entry) return fail(entry.error());
        std::vector<std::string> lines;
        // A missing file is an empty list and not an error, so read() answers Absent and the first
        // write() starts a new file.
        if (!entry->exists) return lines;
        auto bytes = readRegularFile(*p, 1 << 20);
        if (!bytes) return fail(bytes.error());
        std::istringstream in(*bytes);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    // Replaces the lines that name `name` by `replacement` (none when empty), keeping the rest.
    Status change(const std::string& name, const std::string& replacement) const {
        auto p = path();
        auto lines = load();
        if (!p || !lines) return fail(!p ? p.error() : lines.error());
        std::string out;
        // Starting as placed makes a removal drop the matching lines and append nothing. Otherwise
        // the first match is replaced where it stands and further ones are dropped: A=1, X=2, B=3,
        // X=4 with X=9 becomes A=1, X=9, B=3.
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
        // The new content goes to a temporary file in the same folder first, so a failed write
        // leaves the old file as it was.
        auto temp = NewFile::create(p->parent_path(), ".veltrano-write-", "");
        if (!temp) return fail(temp.error());
        const std::filesystem::path tempPath = temp->path();
        auto written = temp->write(out);
        auto closed = temp->close();
        // The file is closed before it takes the place of the old one, and the first failure of
        // the three steps is the one reported.
        Status done = !written ? written : !closed ? closed : replaceFile(tempPath, *p);
        if (!done) removeFileQuietly(tempPath);
        return done;
    }

    // Selects the file, turns on the removal of quotes and makes write() and remove() fail.
    bool machine_;
};

}  // namespace

std::shared_ptr<UserEnvironment> userEnvironment() {
    return std::make_shared<EnvironmentFile>(false);
}

std::shared_ptr<UserEnvironment> machineEnvironment() {
    return std::make_shared<EnvironmentFile>(true);
}

}  // namespace veltrano
