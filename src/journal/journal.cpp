#include "journal/journal.hpp"

#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "platform/files.hpp"
#include "platform/sha256.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

// These words are the stored form of the kind. fromRecord reads the same three back, so both must
// change together.
const char* kindName(EnvKind kind) {
    switch (kind) {
        case EnvKind::String:
            return "string";
        case EnvKind::ExpandString:
            return "expandable";
        default:
            return "absent";
    }
}

// The first variable keeps the name older journals gave the key's backup.
std::filesystem::path variableBackupPath(const std::filesystem::path& stateFolder,
                                         const std::string& client, std::size_t index,
                                         const std::string& name) {
    if (index == 0) return stateFolder / (client + "-variable-before.txt");
    return stateFolder / (client + "-" + name + "-before.txt");
}

json variableRecord(const JournalVariable& v) {
    return {{"name", v.name},
            {"wrote", v.wrote},
            {"before", kindName(v.before)},
            {"backup", utf8Of(v.backup)}};
}

Result<JournalVariable> variableFrom(const json& v) {
    const std::string before = v.at("before").get<std::string>();
    const EnvKind kind = before == "string"       ? EnvKind::String
                         : before == "expandable" ? EnvKind::ExpandString
                                                  : EnvKind::Absent;
    if (kind == EnvKind::Absent && before != "absent") return fail("unknown kind");
    return JournalVariable{v.at("name").get<std::string>(), v.at("wrote").get<std::string>(), kind,
                           pathFromUtf8(v.at("backup").get<std::string>())};
}

json toRecord(const Journal& j) {
    json files = json::array();
    for (const auto& f : j.files)
        files.push_back({{"path", utf8Of(f.path)}, {"wrote", f.wrote}, {"backup", f.backup}});
    json out = {{"client", j.client}, {"files", files}};
    // The key alone stays where older programs read it; the rest follow in "variables".
    if (j.variables.size() == 1) out["variable"] = variableRecord(j.variables[0]);
    if (j.variables.size() > 1) {
        out["variables"] = json::array();
        for (const auto& v : j.variables) out["variables"].push_back(variableRecord(v));
    }
    return out;
}

Result<Journal> fromRecord(const json& r, const std::string& client) {
    Journal j;
    try {
        j.client = r.at("client").get<std::string>();
        for (const auto& f : r.at("files"))
            j.files.push_back({pathFromUtf8(f.at("path").get<std::string>()),
                               f.at("wrote").get<std::string>(),
                               f.at("backup").get<std::string>()});
        std::vector<json> records;
        if (r.contains("variable")) records.push_back(r["variable"]);
        if (r.contains("variables"))
            for (const auto& v : r.at("variables")) records.push_back(v);
        for (const auto& v : records) {
            auto read = variableFrom(v);
            if (!read) return fail(read.error());
            j.variables.push_back(std::move(*read));
        }
    } catch (const json::exception&) {
        return fail("missing or mistyped member");
    }
    if (j.client != client) return fail("the record is another client's");
    return j;
}

// The variable as the connect changed it; nullopt when it did not.
Result<std::optional<JournalVariable>> noteVariable(const std::filesystem::path& stateFolder,
                                                    const std::string& client, std::size_t index,
                                                    const std::string& name, const EnvValue& before,
                                                    const EnvValue& after) {
    if (after.kind == before.kind && after.text == before.text) return std::nullopt;
    JournalVariable v{name, sha256Hex(after.text), before.kind, {}};
    if (before.kind == EnvKind::String || before.kind == EnvKind::ExpandString) {
        v.backup = variableBackupPath(stateFolder, client, index, name);
        if (auto made = makePrivateFolders(stateFolder); !made) return fail(made.error());
        if (auto saved = writePrivateFile(v.backup, before.text); !saved)
            return fail(saved.error());
    }
    return v;
}

Status writeJournal(const std::filesystem::path& stateFolder, const Journal& journal) {
    const auto path = journalPath(stateFolder, journal.client);
    if (auto made = makePrivateFolders(stateFolder); !made) return made;
    // The present record is read first because saveConfig takes the bytes before and whether the
    // file existed, as it does for client files.
    auto now = readConfig(path);
    if (!now) return fail(now.error());
    const Saved saved = saveConfig(path, now->bytes, now->exists, toRecord(journal).dump(2) + "\n");
    // The journal replaced is of no further use: only the last connect can be undone.
    if (saved.status && !saved.backupPath.empty())
        removeFileQuietly(pathFromUtf8(saved.backupPath));
    return saved.status;
}

}  // namespace

SaveStep SaveRecorder::step() const {
    // The lambda holds its own reference to the list, so it stays usable after the recorder is
    // gone.
    return [files = files_](const std::filesystem::path& path, const std::string& before,
                            bool existed, const std::string& after) {
        Saved saved = saveConfig(path, before, existed, after);
        // A failed save or one that leaves the same bytes is not noted. A newly created file is
        // noted even when empty, since `existed` is false then.
        if (saved.status && !(existed && before == after))
            files->push_back({path, sha256Hex(after), saved.backupPath});
        return saved;
    };
}

std::filesystem::path journalPath(const std::filesystem::path& stateFolder,
                                  const std::string& client) {
    return stateFolder / ("last-connect-" + client + ".json");
}

Result<std::string> journaledConnect(const UserFolders& folders, UserEnvironment& env,
                                     const std::string& client,
                                     const std::vector<std::string>& variables,
                                     const ConnectRun& connect, ConnectNotes* notes) {
    // A variable that cannot be read before is left out of the record: undo will not touch it.
    std::vector<std::pair<std::string, EnvValue>> before;
    for (const auto& name : variables)
        if (auto read = env.read(name)) before.emplace_back(name, *read);
    SaveRecorder recorder;
    auto done = connect(recorder.step());
    if (!done) return done;
    ConnectNotes seen{recorder.files(), {}};
    std::vector<EnvValue> after;
    bool unread = false;
    for (const auto& [name, value] : before) {
        auto read = env.read(name);
        unread = unread || !read;
        after.push_back(read ? *read : EnvValue{});
        if (!read || read->kind != value.kind || read->text != value.text)
            seen.variables.push_back(name);
    }
    if (notes != nullptr) *notes = seen;
    if (!seen.changed()) return done;
    const char* const kNotNoted = "\n未能记录本次连接，将无法撤销：";
    if (folders.stateFolder.empty()) return *done + kNotNoted + "找不到助手的状态文件夹";
    if (unread) return *done + kNotNoted + "无法读取用户环境变量";
    Journal journal{client, recorder.files(), {}};
    for (std::size_t i = 0; i < before.size(); ++i) {
        auto noted = noteVariable(folders.stateFolder, client, i, before[i].first, before[i].second,
                                  after[i]);
        if (!noted) return *done + kNotNoted + noted.error().text();
        std::optional<JournalVariable> variable = std::move(*noted);
        if (variable) journal.variables.push_back(std::move(*variable));
    }
    if (auto written = writeJournal(folders.stateFolder, journal); !written)
        return *done + kNotNoted + written.error().text();
    return done;
}

Result<std::optional<Journal>> readJournal(const std::filesystem::path& stateFolder,
                                           const std::string& client) {
    auto read = readConfig(journalPath(stateFolder, client));
    if (!read) return fail(read.error());
    if (!read->exists) return std::nullopt;
    // With exceptions switched off, malformed text gives a discarded value, which the next line
    // turns into a failure.
    const json record = json::parse(read->bytes, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return fail("not a JSON object");
    auto journal = fromRecord(record, client);
    if (!journal) return fail(journal.error());
    return std::optional<Journal>(std::move(*journal));
}

void forgetJournal(const std::filesystem::path& stateFolder, const Journal& journal) {
    removeFileQuietly(journalPath(stateFolder, journal.client));
    for (const auto& v : journal.variables)
        if (!v.backup.empty()) removeFileQuietly(v.backup);
}

}  // namespace veltrano
