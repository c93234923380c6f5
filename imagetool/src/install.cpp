// The install command: every file is first written beside its place under a temporary name, and
// only when all of them are complete are they moved into place.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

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

// Moves the staged file into place. A running copy of the tool may hold the old file open, so the
// old one is first moved aside (allowed while it runs) and removed when possible.
bool commit(const Staged& s) {
    std::error_code ec;
    fs::path aside = s.target;
    aside += ".old";
    const bool hadOld = fs::exists(s.target, ec);
    if (hadOld) {
        fs::remove(aside, ec);
        fs::rename(s.target, aside, ec);
        if (ec) return false;
    }
    fs::rename(s.temporary, s.target, ec);
    if (ec) {
        std::error_code back;
        if (hadOld) fs::rename(aside, s.target, back);
        return false;
    }
    if (hadOld) fs::remove(aside, ec);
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
    const fs::path toolFolder = settings.codexHome / "tools" / "veltrano-pictavo-tool";
    const fs::path skillFolder = settings.codexHome / "skills" / "veltrano-image";
    std::error_code ec;
    fs::create_directories(toolFolder, ec);
    if (ec) return unwritable(toolFolder);
    fs::create_directories(skillFolder, ec);
    if (ec) return unwritable(skillFolder);

    const fs::path exe = toolFolder / "veltrano-pictavo-tool.exe";
    struct Item {
        fs::path target;
        std::string bytes;
        bool ownerOnly;
    };
    const Item items[] = {
        {exe, *self, false},
        {toolFolder / "VERSION", std::string(toolVersion()) + "\n", false},
        {toolFolder / "api-key", key + "\n", true},
        {skillFolder / "SKILL.md", skillText(utf8(exe)), false},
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
    for (const Staged& s : staged) {
        if (!commit(s)) {
            for (const Staged& left : staged) removeStaged(left.temporary);
            return unwritable(s.target.parent_path());
        }
    }
    std::printf("installed veltrano-pictavo-tool %s in %s\n", toolVersion(),
                utf8(toolFolder).c_str());
    return kOk;
}

}  // namespace pictavo
