#include "configfiles/guarded.hpp"

#include "base/paths.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

const char* const kNotPlain = "已有配置不是普通文件，或文件过大；已保留原文件";
const char* const kChanged = "另一程序刚更新了配置；请关闭该应用后重试";

Saved failed(const Error& e, std::string backup = {}) {
    return {std::move(backup), fail(e)};
}

// Removes the temporary file on every way out; after the rename there is nothing left to remove.
struct TempGuard {
    std::filesystem::path path;
    ~TempGuard() { removeFileQuietly(path); }
};

std::string backupPrefix(const std::filesystem::path& target) {
    return utf8Of(target.filename()) + ".veltrano-";
}

Result<std::string> writeBackup(const std::filesystem::path& target, const std::string& bytes) {
    auto backup = NewFile::create(target.parent_path(), backupPrefix(target), ".bak");
    if (!backup) return fail(backup.error());
    auto written = backup->write(bytes);
    if (written) written = backup->flush();
    auto closed = backup->close();
    if (!written || !closed) {
        removeFileQuietly(backup->path());
        return fail(!written ? written.error() : closed.error());
    }
    return utf8Of(backup->path());
}

}  // namespace

Result<ConfigRead> readConfig(const std::filesystem::path& path) {
    auto entry = examineEntry(path);
    if (!entry) return fail(entry.error());
    if (!entry->exists) return ConfigRead{};
    if (!entry->regular || entry->size > kConfigSizeCap)
        return fail(Error(kNotPlain).as(errLocalFile()));
    auto bytes = readRegularFile(path, kConfigSizeCap);
    // The entry changed between the look and the read: the same refusal as before it.
    if (!bytes && (bytes.error().is(errIrregularFile()) || bytes.error().is(errFileTooLarge())))
        return fail(Error(kNotPlain).as(errLocalFile()));
    if (!bytes) return fail(bytes.error());
    return ConfigRead{std::move(*bytes), true};
}

Saved saveConfig(const std::filesystem::path& path, const std::string& before, bool existedBefore,
                 const std::string& next) {
    if (existedBefore && next == before) return {};
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (auto made = makePrivateFolders(folder); !made) return failed(made.error());

    auto temp = NewFile::create(folder, ".veltrano-write-", "");
    if (!temp) return failed(temp.error());
    TempGuard guard{temp->path()};
    // On stable storage before the rename: after a power loss the target is old or new, never
    // empty.
    auto written = temp->write(next);
    if (written) written = temp->flush();
    auto closed = temp->close();
    if (!written) return failed(written.error());
    if (!closed) return failed(closed.error());

    // The backup is a second name of the file as it stands, made before the re-read so that the
    // comparison below also vouches for it; where no second name can be had, it is a copy.
    std::optional<std::filesystem::path> link;
    if (existedBefore) link = linkBeside(path, backupPrefix(path), ".bak");
    auto now = readConfig(path);
    const bool same = now && now->exists == existedBefore && now->bytes == before;
    if (link && !(same && onlyNamesOfOneFile(path, *link))) {
        removeFileQuietly(*link);
        link.reset();
    }
    if (!now) return failed(now.error());
    if (!same) return failed(Error(kChanged));

    std::string backup;
    if (link) {
        backup = utf8Of(*link);
    } else if (existedBefore) {
        auto made = writeBackup(path, before);
        if (!made) return failed(made.error());
        backup = std::move(*made);
    }
    auto renamed = replaceFile(guard.path, path);
    // Only now is the backup's file its own; until the rename its mode was the target's too.
    if (renamed && link) makeOwnerOnlyQuietly(*link);
    return {std::move(backup), std::move(renamed)};
}

Saved applyConfig(const std::filesystem::path& path, const ConfigChange& change) {
    auto read = readConfig(path);
    if (!read) return failed(read.error());
    auto next = change(read->bytes);
    if (!next) return failed(next.error());
    return saveConfig(path, read->bytes, read->exists, *next);
}

}  // namespace veltrano
