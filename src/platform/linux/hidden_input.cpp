// The hidden line on a Linux terminal: echo, line editing and signals off while it is read (so
// Ctrl-C arrives as a byte and cancels only the prompt), the editing done here, and the
// terminal's settings restored on every way out.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/console.hpp"
#include "platform/hidden_line.hpp"

namespace veltrano {
namespace {

// The terminal's settings as they were, put back when the owner goes.
class QuietTerminal {
  public:
    QuietTerminal() {
        if (::tcgetattr(STDIN_FILENO, &was_) != 0) return;
        termios quiet = was_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
        quiet.c_cc[VMIN] = 1;
        quiet.c_cc[VTIME] = 0;
        ok_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    }
    ~QuietTerminal() {
        if (ok_) ::tcsetattr(STDIN_FILENO, TCSANOW, &was_);
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

  private:
    termios was_{};
    bool ok_ = false;
};

// The next byte typed; nullopt once `stopped` answers true (asked every fifth of a second).
Result<std::optional<char>> nextByte(const std::function<bool()>& stopped) {
    for (;;) {
        if (stopped && stopped()) return std::optional<char>();
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 200);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail("无法读取终端输入。");
        if (ready == 0) continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("终端已关闭，没有读到输入。");
        return std::optional<char>(c);
    }
}

}  // namespace

Result<std::string> readHiddenLine(std::string_view prompt, std::size_t limit,
                                   const std::function<bool()>& stopped) {
    const QuietTerminal quiet;
    if (!quiet.ok()) return fail("无法关闭终端的回显，没有读取输入。");
    writeText(Stream::Err, prompt);
    // A UTF-8 continuation byte is 10xxxxxx.
    const LineKeys<char> keys{
        '\x04', '\x7f', [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }};
    return editHiddenLine<char>([&] { return nextByte(stopped); }, limit, keys);
}

}  // namespace veltrano
