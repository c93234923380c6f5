#include "codex/catalog.hpp"

#include <algorithm>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "codex/config.hpp"
#include "configfiles/guarded.hpp"
#include "platform/path_text.hpp"

namespace veltrano {
namespace {

using nlohmann::json;

const std::vector<std::string> kGPT62 = {"gpt-6.2-sol", "gpt-6.2-astra"};

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    return a == b || samePathText(utf8Of(a), utf8Of(b));
}

// Folds "." and ".." by text alone, so the file need not exist and links are not followed:
// "/a/b/../c.json" becomes "/a/c.json".
Result<std::filesystem::path> absoluteClean(const std::filesystem::path& p) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(p, ec);
    if (ec) return fail(ec.message());
    return abs.lexically_normal();
}

// The entry's slug; empty when the entry is not an object or its slug is not a string.
std::string slugOf(const RawJson& entry) {
    // Entries come from a validated catalog, so their text need not be validated again.
    if (!entry.text.starts_with('{')) return {};
    const JsonObject members = objectMembers(entry.text);
    auto slug = members.find("slug");
    if (slug == members.end()) return {};
    // Parsing with exceptions off turns malformed text into a discarded value, which is not a
    // string and so gives an empty slug.
    json value = json::parse(slug->second.text, nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Where the plan reads the configured catalog from, and what it found there.
struct CurrentCatalog {
    // Empty when config.toml names no catalog. A path with exists false means that it names a file
    // that is not there.
    std::filesystem::path path;
    std::string bytes;
    bool exists = false;
};

// A missing setting is a normal, empty answer, but one that is blank or not a string is an error,
// so a broken setting is not silently replaced.
Result<CurrentCatalog> currentCatalog(const std::filesystem::path& home,
                                      const std::filesystem::path& userHome,
                                      const toml::table& doc) {
    const toml::node* value = doc.get("model_catalog_json");
    if (value == nullptr) return CurrentCatalog{};
    const auto* text = value->as_string();
    if (text == nullptr || trimSpace(text->get()).empty())
        return fail("Codex 配置的模型目录路径无效");
    auto path = resolveCodexCatalogPath(home, userHome, text->get());
    if (!path) return fail("无法解析现有 Codex 模型目录路径");
    auto read = readConfig(*path);
    if (!read) return fail("无法读取现有 Codex 模型目录，已保留原配置");
    return CurrentCatalog{*path, std::move(read->bytes), read->exists};
}

std::string writeCatalog(const codexModelCatalog& c) {
    // The fields still carry the "models" text as it was read, so it must be overwritten with the
    // merged list; the other top-level fields pass through.
    JsonMap doc = toNodes(c.fields);
    JsonList models(c.models.begin(), c.models.end());
    doc["models"] = std::move(models);
    return writeCompact(doc) + "\n";
}

}  // namespace

Result<std::string> builtinCatalog(const FileTree& packages) {
    // An empty FileTree is handled like a missing file instead of being called.
    auto file = packages ? packages("packages/official-models.json") : std::nullopt;
    if (!file) return fail("未找到内置 GPT 模型目录，请重新下载接入助手");
    return std::string(*file);
}

Result<codexModelCatalog> readCodexModelCatalog(std::string_view bytes) {
    const char* const kNoModels = "模型目录必须包含有效的 models 列表";
    codexModelCatalog c;
    auto fields = jsonObject(bytes);
    if (!fields) return fail(kNoModels);
    c.fields = std::move(*fields);
    auto models = c.fields.find("models");
    if (models == c.fields.end()) return fail(kNoModels);
    auto entries = jsonArray(models->second.text);
    if (!entries) return fail(kNoModels);
    c.models = std::move(*entries);
    // Refusing empty and repeated slugs makes index and models match one to one, which addGPT62
    // relies on when it replaces by position.
    for (std::size_t i = 0; i < c.models.size(); ++i) {
        const std::string slug = slugOf(c.models[i]);
        if (slug.empty()) return fail("模型目录有缺少 ID 的条目");
        if (!c.index.emplace(slug, i).second) return fail("模型目录含有重复 ID");
    }
    return c;
}

bool usableGPT62Model(const RawJson& entry) {
    const json e = json::parse(entry.text, nullptr, false);
    if (!e.is_object()) return false;
    // A missing member reads as null, which the type checks below reject without an exception.
    auto member = [&](const char* name) { return e.contains(name) ? e.at(name) : json(); };
    const json visibility = member("visibility"), api = member("supported_in_api"),
               levels = member("supported_reasoning_levels");
    if (!visibility.is_string() || visibility.get<std::string>() != "list") return false;
    if (!api.is_boolean() || !api.get<bool>()) return false;
    if (!levels.is_array()) return false;
    bool high = false;
    for (const auto& level : levels) {
        // A null level is skipped, but any other malformed one makes the model unusable even after
        // "high" was found: [null, {"effort":"high"}] passes, [{"effort":"high"}, 3] does not.
        if (level.is_null()) continue;
        if (!level.is_object()) return false;
        const json effort = level.contains("effort") ? level.at("effort") : json();
        const json description = level.contains("description") ? level.at("description") : json();
        if (!(effort.is_string() || effort.is_null()) ||
            !(description.is_string() || description.is_null()))
            return false;
        high = high || (effort.is_string() && effort.get<std::string>() == "high");
    }
    return high;
}

Result<bool> codexModelCatalog::addGPT62(const std::vector<RawJson>& sourceModels,
                                         const std::map<std::string, std::size_t>& sourceIndex) {
    bool changed = false;
    for (const auto& slug : kGPT62) {
        auto from = sourceIndex.find(slug);
        // The source is checked even if this catalog already has a usable entry. A failure on the
        // second slug can leave the first already merged, so the caller must drop the object on
        // error.
        if (from == sourceIndex.end() || !usableGPT62Model(sourceModels[from->second]))
            return fail("内置模型目录缺少支持 High 的 GPT-6.2，请重新下载接入助手");
        const RawJson& entry = sourceModels[from->second];
        if (auto here = index.find(slug); here != index.end()) {
            if (usableGPT62Model(models[here->second])) continue;
            models[here->second] = entry;
        } else {
            // The size before the push is the new entry's position: with five models it is stored
            // as 5. Swapping the two lines would make the index point past the end.
            index.emplace(slug, models.size());
            models.push_back(entry);
        }
        changed = true;
    }
    return changed;
}

Result<std::filesystem::path> resolveCodexCatalogPath(const std::filesystem::path& codexHome,
                                                      const std::filesystem::path& userHome,
                                                      const std::string& configured) {
    std::filesystem::path p = pathFromUtf8(configured);
    if (configured.starts_with("~/") || configured.starts_with("~\\")) {
        if (userHome.empty()) return fail("the user's home folder is not known");
        // Both "~" and the separator are cut off; a leftover leading separator would make the
        // right side rooted and discard userHome. A bare "~" does not match and is treated as a
        // name under codexHome.
        p = userHome / pathFromUtf8(configured.substr(2));
    } else if (!p.is_absolute()) {
        p = codexHome / p;
    }
    return absoluteClean(p);
}

Result<catalogChange> prepareGPT62Catalog(const std::filesystem::path& codexHome,
                                          const std::filesystem::path& userHome, toml::table& doc,
                                          std::string_view builtin) {
    auto official = readCodexModelCatalog(builtin);
    if (!official) return fail("内置 GPT 模型目录无效，请重新下载接入助手");
    auto home = absoluteClean(codexHome);
    if (!home) return fail("无法找到 Codex 配置目录");
    auto current = currentCatalog(*home, userHome, doc);
    if (!current) return fail(current.error());

    // Starts from the built-in catalog when none is configured or the named file is missing.
    // addGPT62 then reports no change, yet a write is still planned because current->exists is
    // false.
    codexModelCatalog base = *official;
    if (current->exists) {
        auto parsed = readCodexModelCatalog(current->bytes);
        if (!parsed) return fail("现有 Codex 模型目录格式无效，已保留原配置");
        base = std::move(*parsed);
    }
    auto changed = base.addGPT62(official->models, official->index);
    if (!changed) return fail(changed.error());
    // An empty change means no write, and the document keeps its own setting.
    if (current->exists && !*changed) return catalogChange{};

    const std::filesystem::path imported = *home / kImportCatalogName;
    catalogChange plan;
    // The import catalog under the Codex home is updated in place; any other configured file is
    // left alone and its merged content goes to the GPT-6.2 name. With "my.json" configured,
    // my.json stays as it is and the new file holds its models plus the added ones.
    plan.path = !current->path.empty() && samePath(current->path, imported)
                    ? imported
                    : *home / kGPT62CatalogName;
    // True when the configuration already names the target, so the bytes read above serve as the
    // old content and the setting needs no edit.
    plan.active = !current->path.empty() && samePath(current->path, plan.path);
    if (plan.active) {
        plan.old = current->bytes;
        plan.exists = current->exists;
    } else {
        // The target may exist although the configuration does not name it, so its present bytes
        // are recorded before the setting is pointed at it.
        auto target = readConfig(plan.path);
        if (!target) return fail("无法读取接入助手的 GPT-6.2 模型目录");
        plan.old = std::move(target->bytes);
        plan.exists = target->exists;
        doc.insert_or_assign("model_catalog_json", utf8Of(plan.path));
    }
    plan.next = writeCatalog(base);
    return plan;
}

Result<CodexConnectionPlan> prepareCodexConnection(const std::filesystem::path& configPath,
                                                   const std::filesystem::path& userHome,
                                                   std::string_view configBytes,
                                                   std::string_view builtin,
                                                   std::string_view apiBase) {
    CodexConnectionPlan plan;
    auto config = codexConfig(configBytes, apiBase, [&](toml::table& doc) -> Status {
        // Runs inside codexConfig's edit, so a new model_catalog_json value is part of the same
        // config text. The file's folder serves as the Codex home.
        auto change = prepareGPT62Catalog(configPath.parent_path(), userHome, doc, builtin);
        if (!change) return fail(change.error());
        plan.catalog = std::move(*change);
        return {};
    });
    if (!config) return fail(config.error());
    plan.config = std::move(*config);
    return plan;
}

}  // namespace veltrano
