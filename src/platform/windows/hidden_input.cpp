// The hidden line in a Windows console: echo, line input and Ctrl-C processing off while it is
// read (so Ctrl-C arrives as a character and cancels only the prompt), the editing done here, and
// the console's mode restored on every way out.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/console.hpp"
#include "platform/hidden_line.hpp"
#include "platform/windows/utf16.hpp"

namespace veltrano {
namespace {

// The console's input mode as it was, put back when the owner goes.
class QuietConsole {
  public:
    QuietConsole() : in_(GetStdHandle(STD_INPUT_HANDLE)) {
        if (GetConsoleMode(in_, &was_) == 0) return;
        const DWORD off = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
        ok_ = SetConsoleMode(in_, was_ & ~off) != 0;
    }
    ~QuietConsole() {
        if (ok_) SetConsoleMode(in_, was_);
    }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] HANDLE input() const { return in_; }

  private:
    HANDLE in_;
    DWORD was_ = 0;
    bool ok_ = false;
};

// The next character typed; nullopt once `stopped` answers true (asked every fifth of a second).
Result<std::optional<wchar_t>> nextCharacter(HANDLE in, const std::function<bool()>& stopped) {
    for (;;) {
        if (stopped && stopped()) return std::optional<wchar_t>();
        const DWORD waited = WaitForSingleObject(in, 200);
        if (waited == WAIT_TIMEOUT) continue;
        if (waited != WAIT_OBJECT_0) return fail("无法读取控制台输入。");
        wchar_t c = 0;
        DWORD read = 0;
        if (ReadConsoleW(in, &c, 1, &read, nullptr) == 0) return fail("无法读取控制台输入。");
        if (read == 1) return std::optional<wchar_t>(c);
    }
}

}  // namespace

Result<std::string> readHiddenLine(std::string_view prompt, std::size_t limit,
                                   const std::function<bool()>& stopped) {
    const QuietConsole quiet;
    if (!quiet.ok()) return fail("无法关闭控制台的回显，没有读取输入。");
    writeText(Stream::Err, prompt);
    // The second unit of a surrogate pair is in DC00-DFFF; the console has no Backspace but '\b'.
    const LineKeys<wchar_t> keys{L'\x1a', L'\b',
                                 [](wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }};
    auto line =
        editHiddenLine<wchar_t>([&] { return nextCharacter(quiet.input(), stopped); }, limit, keys);
    if (!line) return std::unexpected(line.error());
    return win::fromWide(*line);
}

}  // namespace veltrano
