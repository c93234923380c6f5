// Codex: config.toml as the connect left it, the named profile and the project configuration that
// outrank it, the model catalog, the key variable, and the variables that mislead it.
#include "base/paths.hpp"
#include "checkup/checkup.hpp"
#include "codex/catalog.hpp"
#include "codex/config.hpp"
#include "codex/wslenv.hpp"
#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "gateway/key_checks.hpp"

namespace veltrano {
namespace {

// A missing key and one of another type both give an empty text, so callers treat a number where
// text belongs as not set.
std::string textAt(const toml::table& t, std::string_view key) {
    const auto* v = t.get_as<std::string>(key);
    return v == nullptr ? std::string() : v->get();
}

// The provider, its address and key variable, and the model, each as the connect wrote it.
void writtenSettings(const toml::table& doc, const std::string& apiBase, const std::string& file,
                     Findings& out) {
    // Stays null when model_providers or its veltrano entry is absent or not a table. The checks
    // below test it before use, so a lost entry is reported as both a changed base_url and a
    // changed env_key.
    const toml::table* ours = nullptr;
    if (const auto* providers = doc.get_as<toml::table>("model_providers"))
        ours = providers->get_as<toml::table>("veltrano");
    writtenFindings(
        {{textAt(doc, "model_provider") == "veltrano", "model_provider 已不是 veltrano"},
         {ours != nullptr && textAt(*ours, "base_url") == apiBase,
          "model_providers.veltrano 的 base_url 已不是 Veltrano 的地址"},
         {ours != nullptr && textAt(*ours, "env_key") == kCodexKeyName,
          "model_providers.veltrano 的 env_key 已不是 VELTRANO_CODEX_KEY"},
         {!textAt(doc, "model").empty(), "没有设置 model"}},
        "config.toml", "配置", textAt(doc, "model"), file, out);
}

// A named profile that chooses another provider or model wins over the top-level settings.
void profileSettings(const toml::table& doc, const std::string& file, Findings& out) {
    const std::string profile = textAt(doc, "profile");
    if (profile.empty()) return;
    const toml::table* table = nullptr;
    if (const auto* profiles = doc.get_as<toml::table>("profiles"))
        table = profiles->get_as<toml::table>(profile);
    // A profile that is named but has no table leaves both texts empty and so ends as a warning.
    const std::string provider = table ? textAt(*table, "model_provider") : std::string();
    const std::string model = table ? textAt(*table, "model") : std::string();
    // Any model in the profile counts, even the same one as at the top level. A profile with
    // model_provider "veltrano" and no model gives a warning; one with a model gives a problem.
    const bool other = (!provider.empty() && provider != "veltrano") || !model.empty();
    out.push_back({"profile",
                   other ? Level::Problem : Level::Warning,
                   "config.toml 启用了命名配置 profile = \"" + profile + "\"" +
                       (other ? "，它选择了其他服务商或模型，会覆盖 Veltrano 的设置。"
                              : "，Codex 会优先使用其中的设置。") +
                       "请删除 profile 这一行，或按接入指南配置该 Profile。",
                   file,
                   {}});
}

// The model catalog the configuration names, with the configured model in it.
void catalogSettings(const toml::table& doc, const CheckupWorld& world,
                     const std::filesystem::path& home, Findings& out) {
    const std::string configured = textAt(doc, "model_catalog_json");
    if (configured.empty()) return;
    auto path = resolveCodexCatalogPath(home, world.folders.home.value_or(std::filesystem::path()),
                                        configured);
    if (!path) return;
    const std::string file = utf8Of(*path);
    auto read = readConfig(*path);
    // Unlike a profile, a catalog that is named but absent is a problem; the return keeps the
    // missing file from being reported a second time as lacking the model.
    if (!read || !read->exists) {
        out.push_back(
            {"catalog", Level::Problem, "config.toml 指定的模型目录不存在或无法读取。", file, {}});
        return;
    }
    auto catalog = readCodexModelCatalog(read->bytes);
    const std::string model = textAt(doc, "model");
    // A catalog that cannot be parsed gets the same finding as one without the model, since
    // reconnecting is the advice for both.
    if (!catalog || !catalog->index.contains(model))
        out.push_back(
            {"catalog", Level::Problem, "模型目录中没有 " + model + "；请重新连接。", file, {}});
}

// With CODEX_HOME elsewhere, ~/.codex/config.toml is a project configuration for Codex started in
// the home folder, and its model_provider wins there.
void projectSettings(const CheckupWorld& world, const std::filesystem::path& configPath,
                     Findings& out) {
    if (!world.folders.home) return;
    const auto project = (*world.folders.home / ".codex" / "config.toml").lexically_normal();
    // When Codex uses its usual folder the two paths are the same file, already checked by
    // codexCheckup, so it is not read again. The comparison works on the path's text after "." and
    // ".." are resolved and does not follow links.
    if (project == configPath.lexically_normal()) return;
    auto read = readConfig(project);
    if (!read || !read->exists) return;
    auto doc = parseTOML(read->bytes);
    // A project file that is missing, unreadable or not valid TOML gives no finding; this check
    // speaks only when it can read a provider other than ours.
    if (!doc) return;
    const std::string provider = textAt(*doc, "model_provider");
    if (provider.empty() || provider == "veltrano") return;
    out.push_back({"project-config",
                   Level::Warning,
                   "在用户主目录中启动 Codex 时，这里的 model_provider = \"" + provider +
                       "\" 会覆盖 Veltrano 的设置。",
                   utf8Of(project),
                   {}});
}

void keyVariable(const CheckupWorld& world, Findings& out) {
    auto stored = world.user.read(kCodexKeyName);
    const bool present =
        stored && (stored->kind == EnvKind::String || stored->kind == EnvKind::ExpandString);
    if (!present || !validateKey(stored->text))
        out.push_back({"key-variable",
                       Level::Problem,
                       "用户环境变量中没有有效的 VELTRANO_CODEX_KEY；Codex 无法取得接入 Key。"
                       "请重新连接。",
                       {},
                       {}});
    else
        out.push_back({"key-variable",
                       Level::Ok,
                       "接入 Key 已保存在用户环境变量 VELTRANO_CODEX_KEY 中（" +
                           masked(stored->text) + "）。",
                       {},
                       {}});
    if (world.sharesWithWsl) {
        auto list = world.user.read(kWslEnvName);
        if (!list || !wslEnvNames(list->text, kCodexKeyName))
            out.push_back({"wslenv",
                           Level::Warning,
                           "用户环境变量 WSLENV 中没有 VELTRANO_CODEX_KEY/u；Codex 的 WSL "
                           "模式中运行的任务拿不到接入 Key。请重新连接。",
                           {},
                           {}});
    }
    if (world.connectedThisRun)
        out.push_back({"reopen-terminals",
                       Level::Warning,
                       "连接前已经打开的终端和 Codex 看不到新的 Key 变量；请关闭后重新打开。",
                       {},
                       {}});
}

}  // namespace

Result<Findings> codexCheckup(const CheckupWorld& world) {
    auto path = codexPath(world.folders);
    if (!path) return fail(path.error());
    const std::string file = utf8Of(*path);
    Findings out;
    auto read = readConfig(*path);
    if (!read) {
        out.push_back(
            {"config", Level::Problem, "无法读取 Codex 配置：" + read.error().text(), file, {}});
    } else if (!read->exists) {
        out.push_back({"config", Level::Problem, "没有找到 Codex 配置；请先连接。", file, {}});
    } else if (auto doc = parseTOML(read->bytes); !doc) {
        out.push_back({"config",
                       Level::Problem,
                       "Codex 配置不是有效的 TOML；请先在 Codex 中修复配置。",
                       file,
                       {}});
    } else {
        writtenSettings(*doc, gatewayApiBase(world.gatewayOrigin), file, out);
        profileSettings(*doc, file, out);
        catalogSettings(*doc, world, path->parent_path(), out);
    }
    projectSettings(world, *path, out);
    keyVariable(world, out);
    variableFindings(
        world,
        {{"OPENAI_API_KEY", Level::Warning, "使用 OpenAI 自带服务商时，Codex 会用这个 Key。", {}},
         {"OPENAI_BASE_URL", Level::Warning, "会把 Codex 自带的服务商指向其他地址。", {}},
         {"CODEX_HOME", Level::Problem, "从终端启动的 Codex 会读取另一个配置文件夹。",
          world.folders.codexHome.empty() ? std::filesystem::path() : world.folders.codexHome}},
        out);
    environmentProxyFindings(world, out);
    trustStoreFindings(world, out);
    return out;
}

}  // namespace veltrano
