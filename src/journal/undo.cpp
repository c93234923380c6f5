#include "journal/undo.hpp"

#include "base/paths.hpp"
#include "configfiles/put_back.hpp"
#include "platform/files.hpp"
#include "platform/sha256.hpp"

namespace veltrano {
namespace {

const char* const kCorrupt = "连接记录已损坏，无法撤销。";

// Whether `path` is absolute and, taken as written, inside `root`.
bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    // An empty root has no elements to mismatch and would contain every absolute path.
    // inUserFolders passes one when the home folder is not known.
    if (root.empty() || !path.is_absolute()) return false;
    // Resolves ".." in the text without following links: "/home/u/a/../../x" becomes "/home/x",
    // which is outside "/home/u".
    const auto p = path.lexically_normal();
    const auto r = root.lexically_normal();
    // Compared element by element and not as text, so that "/home/user2" does not count as inside
    // "/home/user".
    auto pi = p.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) continue;  // the trailing separator of a folder written with one
        if (pi == p.end() || *pi != *ri) return false;
    }
    return pi != p.end();
}

bool inUserFolders(const std::filesystem::path& path, const UserFolders& f) {
    for (const auto& root : {f.home.value_or(std::filesystem::path()), f.codexHome, f.claudeConfig,
                             f.localAppData, f.appData, f.configHome})
        if (inside(path, root)) return true;
    return false;
}

// The guarded writer's backup of `file`: beside it, named after it.
bool backupOf(const std::filesystem::path& backup, const std::filesystem::path& file) {
    // For "config.toml" a name such as "config.toml.veltrano-1.bak" in the same folder passes; the
    // part between prefix and suffix is not examined.
    const std::string name = utf8Of(backup.filename());
    return backup.parent_path() == file.parent_path() &&
           name.starts_with(utf8Of(file.filename()) + ".veltrano-") && name.ends_with(".bak");
}

// Refuses a journal that names a file outside the user's folders or a backup anywhere else.
Status checkJournal(const Journal& j, const UserFolders& folders) {
    for (const auto& f : j.files) {
        if (!inUserFolders(f.path, folders) ||
            (!f.backup.empty() && !backupOf(pathFromUtf8(f.backup), f.path)))
            return fail(
                Error(kCorrupt).withDetail("outside the user's folders: " + utf8Of(f.path)));
    }
    for (const auto& v : j.variables)
        if (!v.backup.empty() &&
            v.backup.parent_path().lexically_normal() != folders.stateFolder.lexically_normal())
            return fail(Error(kCorrupt).withDetail("variable backup elsewhere"));
    return {};
}

Result<Journal> loadChecked(const UserFolders& folders, const std::string& client) {
    if (folders.stateFolder.empty()) return fail("找不到助手的状态文件夹。");
    auto journal = readJournal(folders.stateFolder, client);
    // A record that cannot be read or parsed is reported as damaged, with the cause as detail; a
    // record that does not exist gets its own message below.
    if (!journal) return fail(Error(kCorrupt).withDetail(journal.error().text()));
    std::optional<Journal>& found = *journal;
    if (!found.has_value()) return fail(kNothingToUndo);
    if (auto ok = checkJournal(*found, folders); !ok) return fail(ok.error());
    return std::move(*found);
}

std::string undoFile(const JournalFile& f) {
    const std::string name = utf8Of(f.path);
    auto entry = examineEntry(f.path);
    // The entry is examined before its content is read, so that a missing file or a link gets its
    // own answer.
    if (!entry) return name + "：无法读取，未改动";
    if (!entry->exists) return name + (f.backup.empty() ? "：已不存在" : "：已被删除，未恢复");
    if (!entry->regular) return name + "：已不是普通文件（可能是链接），未改动";
    auto now = readConfig(f.path);
    if (!now) return name + "：" + now.error().text() + "，未改动";
    // The digest decides whether the file is still as the connect left it. One byte edited since
    // then leaves it alone, since going back would lose that edit.
    if (sha256Hex(now->bytes) != f.wrote) return name + "：连接后已被其他程序修改，未改动";
    // No backup means the connect created the file, so going back means deleting it.
    if (f.backup.empty()) {
        auto removed = removeFile(f.path);
        return name +
               (removed ? "：已删除（连接时新建）" : "：无法删除，" + removed.error().text());
    }
    auto old = readConfig(pathFromUtf8(f.backup));
    if (!old || !old->exists) return name + "：找不到连接前的备份，未改动";
    // Goes through the guarded writer, with the bytes just checked as the content before. The
    // backup it reports is named in the line, so the undone state can be found again.
    const Saved saved = saveConfig(f.path, now->bytes, true, old->bytes);
    if (!saved.status)
        return name + "：无法恢复，" + saved.status.error().text() + "；连接前的内容在 " + f.backup;
    return name + "：已恢复为连接前的内容" + backupLine(saved.backupPath, "；撤销前的内容备份：");
}

std::string undoVariable(const JournalVariable& v, UserEnvironment& env) {
    auto now = env.read(v.name);
    if (!now) return v.name + "：无法读取，未改动";
    if ((now->kind != EnvKind::String && now->kind != EnvKind::ExpandString) ||
        sha256Hex(now->text) != v.wrote)
        return v.name + "：连接后已被修改，未改动";
    Status done;
    if (v.before == EnvKind::Absent) {
        done = env.remove(v.name);
    } else {
        auto old = readRegularFile(v.backup, std::uint64_t{64} * 1024);
        if (!old) return v.name + "：找不到连接前的值，未改动";
        done = env.write(v.name, v.before, *old);
    }
    if (!done) return v.name + "：无法恢复，" + done.error().text();
    env.announce();
    return v.name + (v.before == EnvKind::Absent ? "：已移除（连接前没有这个变量）"
                                                 : "：已恢复为连接前的值");
}

// The file as the undo would leave it; nullopt where the undo would leave it alone.
std::optional<PlannedFile> rehearseFile(const JournalFile& f) {
    auto now = readConfig(f.path);
    if (!now || !now->exists || sha256Hex(now->bytes) != f.wrote) return std::nullopt;
    // `removed` tells this deletion apart from a file that would be left empty; `after` is "" in
    // both cases.
    if (f.backup.empty()) return PlannedFile{f.path, now->bytes, true, "", true};
    auto old = readConfig(pathFromUtf8(f.backup));
    if (!old || !old->exists) return std::nullopt;
    return PlannedFile{f.path, now->bytes, true, old->bytes, false};
}

std::optional<PlannedVariable> rehearseVariable(const JournalVariable& v, UserEnvironment& env) {
    auto now = env.read(v.name);
    if (!now || (now->kind != EnvKind::String && now->kind != EnvKind::ExpandString) ||
        sha256Hex(now->text) != v.wrote)
        return std::nullopt;
    if (v.before == EnvKind::Absent) return PlannedVariable{v.name, *now, EnvValue{}};
    auto old = readRegularFile(v.backup, std::uint64_t{64} * 1024);
    if (!old) return std::nullopt;
    return PlannedVariable{v.name, *now, EnvValue{v.before, *old}};
}

}  // namespace

Result<ChangePlan> rehearseUndo(const UserFolders& folders, UserEnvironment& env,
                                const std::string& client) {
    auto journal = loadChecked(folders, client);
    if (!journal) return fail(journal.error());
    ChangePlan plan;
    for (auto f = journal->files.rbegin(); f != journal->files.rend(); ++f)
        if (auto planned = rehearseFile(*f)) plan.files.push_back(std::move(*planned));
    for (const auto& v : journal->variables)
        if (auto planned = rehearseVariable(v, env)) plan.variables.push_back(std::move(*planned));
    return plan;
}

Result<std::vector<std::string>> undoPlan(const UserFolders& folders, const std::string& client) {
    auto journal = loadChecked(folders, client);
    if (!journal) return fail(journal.error());
    std::vector<std::string> items;
    for (const auto& f : journal->files) items.push_back(utf8Of(f.path));
    for (const auto& v : journal->variables) items.push_back("用户环境变量 " + v.name);
    return items;
}

Result<std::string> undoConnect(const UserFolders& folders, UserEnvironment& env,
                                const std::string& client) {
    auto journal = loadChecked(folders, client);
    if (!journal) return fail(journal.error());
    std::string report = "已撤销上次连接：";
    // Last written first, so that each file goes back over what the connect saw.
    for (auto f = journal->files.rbegin(); f != journal->files.rend(); ++f)
        report += "\n" + undoFile(*f);
    for (const auto& v : journal->variables) report += "\n" + undoVariable(v, env);
    if (journal->files.empty() && journal->variables.empty())
        report += "\n上次连接没有改动任何文件。";
    forgetJournal(folders.stateFolder, *journal);
    return report;
}

}  // namespace veltrano
