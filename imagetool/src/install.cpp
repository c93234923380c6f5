// The install command: every file is first written beside its place under a temporary name, and
// only when all of them are complete are they moved into place, all of them or none.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

#include "base/image_tool_layout.hpp"
#include "commands.hpp"
#include "os.hpp"
#include "skill.hpp"
#include "text.hpp"

namespace pictavo {
namespace fs = std::filesystem;
namespace {

struct Staged {
    fs::path temporary;
    fs::path target;
};

bool writeFile(const fs::path& path, const std::string& bytes, bool ownerOnly) {
    std::error_code ec;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        if (ownerOnly)
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, ec);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) return false;
    }
    return !ec;
}

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name beside `target` that no earlier install used: a running copy of the tool may still hold
// an old program moved aside before, which cannot be removed until it exits.
fs::path freshAside(const fs::path& target) {
    static std::mt19937_64 gen{std::random_device{}()};
    fs::path aside = target;
    aside += ".old-" + std::to_string(gen() % 1'000'000'000);
    return aside;
}

// Removes what earlier installs moved aside, where nothing holds it any more.
void removeOldAsides(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".old-") != std::string::npos || name.ends_with(".old"))
            if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
    }
}

struct Moved {
    fs::path target;
    std::optional<fs::path> aside;  // where the old file went, when there was one
};

// Puts back what `moved` changed, last first.
void rollBack(const std::vector<Moved>& moved) {
    std::error_code ec;
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        const Moved& m = *it;
        fs::remove(m.target, ec);
        if (m.aside) fs::rename(*m.aside, m.target, ec);
    }
}

// Moves every staged file into place, or none. Each old file is first moved aside (allowed while a
// running copy holds it open), then the new one moved in; any failure puts everything back.
bool commitAll(const std::vector<Staged>& staged) {
    std::vector<Moved> moved;
    for (const Staged& s : staged) {
        std::error_code ec;
        Moved step{s.target, std::nullopt};
        if (fs::exists(fs::symlink_status(s.target, ec))) {
            step.aside = freshAside(s.target);
            fs::rename(s.target, *step.aside, ec);
            if (ec) {
                rollBack(moved);
                return false;
            }
        }
        fs::rename(s.temporary, s.target, ec);
        if (ec) {
            std::error_code back;
            if (step.aside) fs::rename(*step.aside, s.target, back);
            rollBack(moved);
            return false;
        }
        moved.push_back(std::move(step));
    }
    std::error_code ec;
    for (const Moved& m : moved)
        if (m.aside) fs::remove(*m.aside, ec);
    return true;
}

// Removes a staged file, and only a file: whatever else sits at that name is not ours.
void removeStaged(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(path, ec))) fs::remove(path, ec);
}

int unwritable(const fs::path& where) {
    std::fprintf(stderr, "veltrano-pictavo-tool: cannot write to %s\n", utf8(where).c_str());
    return kUnwritable;
}

}  // namespace

int install(const Settings& settings, const std::string& keyInput) {
    const std::string_view firstLine = std::string_view(keyInput).substr(0, keyInput.find('\n'));
    const std::string key(trim(firstLine));
    if (!keyLooksValid(key)) {
        std::fprintf(stderr,
                     "veltrano-pictavo-tool: standard input does not hold a complete API key\n");
        return kBadKey;
    }
    const auto self = readFile(selfPath());
    if (!self || self->empty()) {
        std::fprintf(stderr, "veltrano-pictavo-tool: cannot read the tool's own program file\n");
        return kFailed;
    }
    const fs::path toolFolder =
        settings.codexHome / veltrano::image_tool::kToolsFolder / veltrano::image_tool::kFolder;
    const fs::path skillFolder = settings.codexHome / veltrano::image_tool::kSkillFolder;
    std::error_code ec;
    fs::create_directories(toolFolder, ec);
    if (ec) return unwritable(toolFolder);
    fs::create_directories(skillFolder, ec);
    if (ec) return unwritable(skillFolder);
    removeOldAsides(toolFolder);
    removeOldAsides(skillFolder);

    const fs::path exe = toolFolder / veltrano::image_tool::kProgram;
    struct Item {
        fs::path target;
        std::string bytes;
        bool ownerOnly;
    };
    const Item items[] = {
        {exe, *self, false},
        {toolFolder / veltrano::image_tool::kVersionFile, std::string(toolVersion()) + "\n", false},
        {toolFolder / veltrano::image_tool::kKeyFile, key + "\n", true},
        {skillFolder / veltrano::image_tool::kSkillFile, skillText(utf8(exe)), false},
    };
    const std::string suffix = ".installing";
    std::vector<Staged> staged;
    for (const Item& item : items) {
        Staged s{item.target, item.target};
        s.temporary += suffix;
        if (!writeFile(s.temporary, item.bytes, item.ownerOnly)) {
            removeStaged(s.temporary);
            for (const Staged& done : staged) removeStaged(done.temporary);
            return unwritable(item.target.parent_path());
        }
        staged.push_back(s);
    }
    if (!commitAll(staged)) {
        for (const Staged& left : staged) removeStaged(left.temporary);
        return unwritable(toolFolder);
    }
    std::printf("installed veltrano-pictavo-tool %s in %s\n", toolVersion(),
                utf8(toolFolder).c_str());
    return kOk;
}

}  // namespace pictavo
