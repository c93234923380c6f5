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

Result<std::string> writeBackup(const std::filesystem::path& target, const std::string& bytes) {
    auto backup =
        NewFile::create(target.parent_path(), utf8Of(target.filename()) + ".veltrano-", ".bak");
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
    if (!entry->regular || entry->size > kConfigSizeCap) return fail(kNotPlain);
    auto bytes = readRegularFile(path, kConfigSizeCap);
    // The entry changed between the look and the read: the same refusal as before it.
    if (!bytes && (bytes.error().is(errIrregularFile()) || bytes.error().is(errFileTooLarge())))
        return fail(kNotPlain);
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

    auto now = readConfig(path);
    if (!now) return failed(now.error());
    if (now->exists != existedBefore || now->bytes != before) return failed(Error(kChanged));

    std::string backup;
    if (existedBefore) {
        auto made = writeBackup(path, before);
        if (!made) return failed(made.error());
        backup = std::move(*made);
    }
    return {std::move(backup), replaceFile(guard.path, path)};
}

Saved applyConfig(const std::filesystem::path& path, const ConfigChange& change) {
    auto read = readConfig(path);
    if (!read) return failed(read.error());
    auto next = change(read->bytes);
    if (!next) return failed(next.error());
    return saveConfig(path, read->bytes, read->exists, *next);
}

}  // namespace veltrano
