/*
 * Keeps one marked block in each login shell's start file. hookLoginShells reads a file through
 * startFile, computes the new text with withShellBlock and saves only if it differs, so repeating
 * a connect with the same hook writes nothing. A failure becomes a note and the loop goes on to
 * the next shell.
 */
#include "codex/login_shells.hpp"

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

constexpr std::string_view kBegin =
    "# >>> Veltrano 接入助手：登录 shell 读取已保存的接入 Key >>>\n";
constexpr std::string_view kEnd = "# <<< Veltrano 接入助手 <<<\n";

// The start file's text, or why it is not ours to change.
Result<ConfigRead> startFile(const std::filesystem::path& path) {
    auto entry = examineEntry(path);
    if (!entry) return fail(entry.error());
    if (entry->exists && !entry->regular) return fail("它不是普通文件（可能是链接）");
    auto read = readConfig(path);
    if (!read) return fail(read.error());
    // The markers hold UTF-8 text, so adding them to a file in another encoding would mix two
    // encodings. A missing file reads as empty text and is created with just the block.
    if (!isUtf8(read->bytes)) return fail("它不是 UTF-8 文本");
    return read;
}

}  // namespace

// The body must end in its own line feed, as nothing is put between it and the end marker.
std::string withShellBlock(std::string_view text, std::string_view body) {
    std::string block = std::string(kBegin) + std::string(body) + std::string(kEnd);
    const auto begin = text.find(kBegin);
    const auto end = begin == std::string_view::npos ? begin : text.find(kEnd, begin);
    if (end != std::string_view::npos)
        return std::string(text.substr(0, begin)) + block +
               std::string(text.substr(end + kEnd.size()));
    std::string out(text);
    // Leaves one blank line before the block: "a" and "a\n" both become "a\n\n" plus the block,
    // while an empty file gets the block alone.
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    return out + block;
}

std::string hookLoginShells(const std::vector<LoginShell>& shells, const SaveStep& save) {
    std::string notes;
    for (const auto& shell : shells) {
        auto read = startFile(shell.startFile);
        // Stays a success when the block is already up to date and neither branch below assigns
        // it.
        Status saved;
        if (!read) {
            saved = fail(read.error());
        } else if (const std::string next = withShellBlock(read->bytes, shell.hook);
                   next != read->bytes) {
            if (auto folder = makePrivateFolders(shell.startFile.parent_path()); !folder)
                saved = folder;
            else
                saved = save(shell.startFile, read->bytes, read->exists, next).status;
        }
        if (!saved)
            notes += "\n未改动 " + shell.name + " 的启动文件 " + utf8Of(shell.startFile) + "（" +
                     saved.error().text() + "），新的 " + shell.name + " 登录会话读不到接入 Key。";
    }
    return notes;
}

}  // namespace veltrano
