/*
 * Checks the image tool's key, installs the image and model packages from staging folders, and
 * works out the new text of AGENTS.md. Both installers hand their files and a callback to
 * stageInstallFiles; the callback runs the program or script in the folder it is given and turns a
 * failure into a message for the user. verifyImageInstallKey returns the validated key, the form
 * installImagePackage should be given. imageDefaultsConfig only computes text, so writing the file
 * is up to its caller.
 */
#include "tools/install.hpp"

#include <array>

#include "base/image_tool_layout.hpp"
#include "base/text.hpp"
#include "tools/runner.hpp"
#include "tools/status.hpp"

namespace veltrano {
namespace {

// The script's step names this program tells the user about, in the order they are looked for.
constexpr std::array<std::string_view, 15> kImportSteps = {
    "创建 Codex 配置目录", "读取 Codex 配置",      "解析 Codex 配置",
    "解析原模型目录路径",  "读取原模型目录",       "读取原输出模型目录",
    "读取已管理模型记录",  "校验并合并模型元数据", "合并模型目录指向和桌面档位",
    "读取新版目录",        "写入并校验导入结果",   "写入暂存文件",
    "校验暂存文件",        "备份原文件",           "提交导入文件"};

// A later run finds its block by these exact texts. With either one changed, imageDefaultsConfig
// would no longer recognise blocks written before.
constexpr std::string_view kStartMarker = "<!-- veltrano-quick-connect-image-defaults:start -->";
constexpr std::string_view kEndMarker = "<!-- veltrano-quick-connect-image-defaults:end -->";

// Begins and ends with the markers and adds no line break after the last one, so that a
// replacement can join straight onto the text that followed the old block.
std::string imageDefaultsBlock() {
    return std::string(kStartMarker) +
           "\n## 接入助手设置的 Veltrano 生图默认值\n\n"
           "此段覆盖 Veltrano 生图 Skill "
           "和它的通用规则中的默认模型选择与默认静态图尺寸；其他规则继续有效。"
           "使用 Veltrano 生图 Skill 时，用户未指定模型则使用 "
           "`gpt-image-2.6-sunburst`，普通任务同样使用 "
           "Sunburst；用户明确指定模型时优先使用指定模型。\n\n"
           "使用 Sunburst 生成、参考或编辑静态图片时，未指定具体尺寸或分辨率则显式传入 2K "
           "像素尺寸：方图或未指定方向用 `--size '2048x2048'`，横图用 `--size '2048x1152'`，竖图用 "
           "`--size "
           "'1152x2048'`"
           "。用户指定的尺寸、比例或质量优先；明确指定其他模型时按该模型的参数传递。GIF "
           "继续使用 Skill 的动图参数，不强制 2K。\n" +
           std::string(kEndMarker);
}

Error importFailure(const PowerShellRun& run) {
    if (run.status.error() == errScriptBlocked())
        return Error("Windows 的 PowerShell 策略阻止了内置模型导入脚本。");
    if (run.status.error() == errDeadline())
        return Error("国产模型导入超时。请关闭正在编辑 Codex 配置的程序后重试。");
    // The first name in list order wins, not the first in the output. The line break in the
    // searched text makes the name end there, so a longer step name with the same beginning does
    // not match.
    for (std::string_view step : kImportSteps)
        if (run.output.find("失败步骤：" + std::string(step) + "\n") != std::string::npos)
            return Error("国产模型导入失败。失败步骤为「" + std::string(step) +
                         "」，请检查 Codex 配置和文件权限。");
    return Error("国产模型未能导入。请检查 Codex 配置是否有效、目录是否可写，再重试。");
}

}  // namespace

Result<std::string> verifyImageInstallKey(const Context& ctx, const keyGateway& gateway,
                                          const std::filesystem::path& codexHome,
                                          const std::string& keyText, bool installed) {
    std::string text = keyText;
    // A blank entry means "keep the saved key" only when the tool is installed. If the saved file
    // cannot be read, the text becomes empty and is left to validateKey like typed input.
    if (trimSpace(keyText).empty() && installed)
        text =
            readLocalToolFile(imageToolFolder(codexHome) / image_tool::kKeyFile, 4096).value_or("");
    auto key = validateKey(text);
    if (!key) return fail("请填写专门画图分组的完整 API 密钥。");
    if (auto checked = verifyGatewayKey(ctx, *gateway.client, gateway.origin, *key); !checked)
        return std::unexpected(checked.error());
    // Asked only after the key itself has passed, so a refused key is reported with its own error
    // rather than as a missing model.
    if (auto offered = gateway.requireModels(ctx, *key, kImageGroup, {std::string(kImageModel)});
        !offered)
        return std::unexpected(offered.error());
    return *key;
}

Status installImagePackage(const Context& ctx, const std::string& codexHome, std::string_view bytes,
                           const std::string& key, const PublisherCheck& signer,
                           std::chrono::milliseconds timeout) {
    return stageInstallFiles({{"image-tool.exe", std::string(bytes)}},
                             [&](const std::filesystem::path& folder) -> Status {
                                 const auto program = (folder / "image-tool.exe").string();
                                 // Must stay ahead of runToolProcess, since the staged program is
                                 // executed there. An unset signer skips the test.
                                 if (signer && !signer(folder / "image-tool.exe"))
                                     return fail(
                                         "在线新版生图工具的数字签名不是本程序的发布者，"
                                         "已删除，未安装。");
                                 // The key travels on standard input, ended by a line break, which
                                 // keeps it out of the command line.
                                 Status ran = runToolProcess(ctx, codexHome, folder, program,
                                                             {"install", "--key-stdin"}, key + "\n",
                                                             timeout);
                                 if (ran) return ran;
                                 return fail(
                                     "生图技能未能安装。请检查 Codex "
                                     "配置目录是否可写、旧工具是否在运行，以及画图密钥是否完整。");
                             });
}

Status installModelPackage(const Context& ctx, const std::string& codexHome,
                           std::string_view script, std::string_view catalog,
                           std::chrono::milliseconds timeout) {
    StagingSet files{{"codex-models.ps1", std::string(script)}};
    // Only fixed file names are put into the command text. PowerShell reads the Codex home from
    // the environment itself, so a user's path needs no quoting here.
    std::string command = "& '" + relativeStagedPath("codex-models.ps1") +
                          "' -CodexHomePath $env:CODEX_HOME -KeepClientsOpen";
    // With an empty catalog neither the file nor the option is added, and the script runs without
    // -CatalogFile.
    if (!catalog.empty()) {
        files.emplace("catalog.json", std::string(catalog));
        command +=
            " -CatalogFile ([IO.Path]::GetFullPath('" + relativeStagedPath("catalog.json") + "'))";
    }
    return stageInstallFiles(files, [&](const std::filesystem::path& folder) -> Status {
        const PowerShellRun run = runEmbeddedPowerShell(ctx, timeout, codexHome, folder, command);
        if (run.status) return {};
        return std::unexpected(importFailure(run));
    });
}

Result<std::string> imageDefaultsConfig(std::string_view agents) {
    const std::size_t start = agents.find(kStartMarker);
    const std::size_t end = agents.find(kEndMarker);
    // Both "abc" and "abc\n" become "abc\n\n" followed by the block, so one blank line separates
    // them; an empty text gets the block with nothing before it.
    if (start == std::string_view::npos && end == std::string_view::npos) {
        std::string out(agents);
        if (!out.empty() && !out.ends_with('\n')) out += '\n';
        if (!out.empty()) out += '\n';
        return out + imageDefaultsBlock() + "\n";
    }
    // Each second search starts one character after the first hit, so it finds only a further
    // marker. A lone marker fails the npos tests, and a reversed pair is caught by the comparison
    // below.
    const bool once = start != std::string_view::npos && end != std::string_view::npos &&
                      agents.find(kStartMarker, start + 1) == std::string_view::npos &&
                      agents.find(kEndMarker, end + 1) == std::string_view::npos;
    if (!once || end < start) return fail("已有绘图默认设置的标记不完整，未改动 AGENTS.md");
    // Text outside the markers is kept byte for byte, so applying this to its own result changes
    // nothing.
    return std::string(agents.substr(0, start)) + imageDefaultsBlock() +
           std::string(agents.substr(end + kEndMarker.size()));
}

}  // namespace veltrano
