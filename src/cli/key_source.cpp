#include "cli/key_source.hpp"

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace veltrano {
namespace {

// One line: a single line break at the end is dropped, any other makes it more than one line.
Result<std::string> oneLine(std::string text, const std::string& source) {
    // The order matters: "key\r\n" loses both characters, while "key\n\n" loses one and is refused
    // below as more than one line.
    if (text.ends_with("\n")) text.pop_back();
    if (text.ends_with("\r")) text.pop_back();
    if (text.find_first_of("\r\n") != std::string::npos)
        return fail(source + "包含多于一行，请只放入密钥本身。");
    // Also catches empty text. Blanks around a real key are kept, not trimmed.
    if (text.find_first_not_of(" \t") == std::string::npos)
        return fail(source + "是空的，没有密钥。");
    return text;
}

Result<std::string> fromFile(const std::string& name) {
    const std::string source = "密钥文件 " + name;
    const auto path = pathFromUtf8(name);
    // Examined before reading so that each reason for refusal has its own sentence. The
    // errLocalFile mark is what failed() turns into exit status 4.
    auto entry = examineEntry(path);
    if (!entry) return fail(Error(source + " 无法读取。").as(errLocalFile()));
    if (!entry->exists) return fail(Error("找不到" + source + "。").as(errLocalFile()));
    if (!entry->regular)
        return fail(
            Error(source + " 不是普通文件（链接、文件夹或设备都不接受）。").as(errLocalFile()));
    if (entry->size > kKeySourceCap)
        return fail(Error(source + " 超过 4 KiB，不像只含密钥的文件。").as(errLocalFile()));
    // The file may have grown since it was examined, so the read is given the cap as well.
    auto bytes = readRegularFile(path, kKeySourceCap);
    if (!bytes) return fail(Error(source + " 无法读取。").as(errLocalFile()));
    return oneLine(std::move(*bytes), source);
}

Result<std::string> fromInput(Terminal& term) {
    if (term.inputIsTerminal)
        return fail(
            "--key-stdin 需要从管道或文件读入密钥，但标准输入是终端。例如：cat key.txt | "
            "veltrano-quick-connect connect codex --key-stdin；在终端里去掉 --key-stdin，"
            "程序会提示输入密钥（输入时不显示）。");
    auto bytes = term.readInput(kKeySourceCap);
    if (!bytes) return fail("无法从标准输入读取密钥：" + bytes.error().text());
    return oneLine(std::move(*bytes), "标准输入");
}

// At a terminal with no source given: asked for, not shown. An empty answer is the empty key, as
// an empty field in the window is (the connect then takes the key saved before).
Result<std::string> fromPrompt(Terminal& term) {
    auto typed = term.readHidden("请粘贴 Veltrano API Key（输入时不显示；回车确认，Ctrl-C 取消）：",
                                 kKeySourceCap, term.stopped);
    if (!typed && typed.error().is(errInputCancelled()))
        return fail("已取消输入密钥，没有改动任何内容。");
    if (!typed) return fail("无法从终端读取密钥：" + typed.error().text());
    return std::string(trimSpace(*typed));
}

}  // namespace

Result<std::string> readKey(const KeySource& source, Terminal& term) {
    const int given =
        int(source.fromInput) + int(!source.file.empty()) + int(!source.variable.empty());
    if (given > 1) return fail("只能指定一种密钥来源：--key-stdin、--key-file 或 --key-env。");
    if (source.fromInput) return fromInput(term);
    if (!source.file.empty()) return fromFile(source.file);
    if (!source.variable.empty()) {
        const std::string value = term.variable(source.variable);
        if (value.empty()) return fail("环境变量 " + source.variable + " 没有设置或为空。");
        return oneLine(value, "环境变量 " + source.variable + " ");
    }
    if (term.inputIsTerminal && term.readHidden) return fromPrompt(term);
    return std::string();
}

}  // namespace veltrano
