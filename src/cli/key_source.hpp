#pragma once
// Where a command takes the key from. Never its own argument: every user of the machine can read
// the arguments of every process. A key source that fails names itself; the key never appears in
// a message.
#include <string>

#include "base/error.hpp"
#include "cli/terminal.hpp"

namespace veltrano {

inline constexpr std::size_t kKeySourceCap = 4096;

struct KeySource {
    bool fromInput = false;  // --key-stdin
    std::string file;        // --key-file
    std::string variable;    // --key-env
    [[nodiscard]] bool given() const { return fromInput || !file.empty() || !variable.empty(); }
};

// The key text from the one source given, with one line break at its end dropped. With no source
// given it is asked for at a terminal, hidden, and is empty elsewhere or when the answer is empty
// (the connect then takes the key saved before, as the window does for an empty field). More than
// one source, or a source that is missing, empty, unreadable, over 4 KiB, a link, or more than one
// line, fails; so does a prompt the user cancels.
[[nodiscard]] Result<std::string> readKey(const KeySource& source, Terminal& term);

// The refusal of a key typed as an argument.
inline constexpr const char* kKeyOnCommandLine =
    "不能在命令行里直接写密钥：本机其他用户可以看到每个进程的参数。请改用 "
    "--key-stdin（从管道读入）、"
    "--key-file 文件路径（只含密钥的文件）或 --key-env 变量名（从环境变量读取）。";

}  // namespace veltrano
