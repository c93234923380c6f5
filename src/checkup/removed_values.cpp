/*
 * Keeps a JSON object of removed variables, by name, in the state folder. Each public function
 * loads the whole store afresh; the two that change it edit the object in memory and save it all
 * back, so no state lives between calls.
 */
#include "checkup/removed_values.hpp"

#include <nlohmann/json.hpp>

#include "base/paths.hpp"
#include "configfiles/guarded.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

std::filesystem::path storePath(const UserFolders& folders) {
    return folders.stateFolder / "removed-variables.json";
}

struct Store {
    json values = json::object();
    ConfigRead read;
};

Result<Store> load(const UserFolders& folders) {
    if (folders.stateFolder.empty()) return fail("找不到助手的状态文件夹。");
    auto read = readConfig(storePath(folders));
    if (!read) return fail(read.error());
    // The read result stays with the values because save hands its bytes and existence flag to
    // saveConfig.
    Store s{json::object(), *read};
    if (!read->exists) return s;
    s.values = json::parse(read->bytes, nullptr, false);
    // Failing here, rather than starting empty, keeps a later save from overwriting a damaged
    // store.
    if (!s.values.is_object()) return fail("已移除变量的备份已损坏。");
    return s;
}

// Saves under the guarded rules; the writer's copy of the old store goes, since it holds values.
Status save(const UserFolders& folders, const Store& s) {
    if (auto made = makePrivateFolders(folders.stateFolder); !made) return made;
    const Saved saved =
        saveConfig(storePath(folders), s.read.bytes, s.read.exists, s.values.dump(2) + "\n");
    if (!saved.backupPath.empty()) removeFileQuietly(pathFromUtf8(saved.backupPath));
    return saved.status;
}

}  // namespace

bool removedValueKept(const UserFolders& folders, const std::string& name) {
    auto s = load(folders);
    // A store that can't be loaded counts as holding nothing.
    return s && s->values.contains(name);
}

Status keepRemovedValue(const UserFolders& folders, const std::string& name,
                        const EnvValue& value) {
    auto s = load(folders);
    if (!s) return fail(s.error());
    s->values[name] = {{"expandable", value.kind == EnvKind::ExpandString}, {"text", value.text}};
    return save(folders, *s);
}

Result<EnvValue> removedValue(const UserFolders& folders, const std::string& name) {
    auto s = load(folders);
    if (!s) return fail(s.error());
    // The two branches differ in value category, so v is bound to a copy that lives as long as the
    // reference.
    const json& v = s->values.contains(name) ? s->values[name] : json();
    if (!v.is_object() || !v.contains("text") || !v["text"].is_string())
        return fail("没有 " + name + " 的备份。");
    // Anything but a literal true restores as a plain string.
    const bool expandable = v.contains("expandable") && v["expandable"] == json(true);
    return EnvValue{expandable ? EnvKind::ExpandString : EnvKind::String,
                    v["text"].get<std::string>()};
}

Status dropRemovedValue(const UserFolders& folders, const std::string& name) {
    auto s = load(folders);
    if (!s) return fail(s.error());
    s->values.erase(name);
    return save(folders, *s);
}

}  // namespace veltrano
