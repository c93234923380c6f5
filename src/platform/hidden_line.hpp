#pragma once
// The line editing that both terminals' hidden prompts share, over the units each one reads (UTF-8
// bytes on Linux, UTF-16 units on Windows): Enter ends the line, Backspace drops the last
// character, Ctrl-U the whole line, Ctrl-C cancels and so does the end-of-input key at the start.
#include <cstddef>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "platform/console.hpp"

namespace veltrano {

// The keys of one terminal, and how a character ends in its units.
template <class Unit>
struct LineKeys {
    Unit endOfInput;               // Ctrl-D on Linux, Ctrl-Z on Windows
    Unit erase;                    // the terminal's Backspace besides '\b'
    bool (*continues)(Unit unit);  // a unit inside a character, not its first one
};

// Reads units from `next` (an error, or nullopt for a stop request, which counts as Ctrl-C)
// until the line ends. The line break after it goes to standard error on every way out.
template <class Unit, class Next>
Result<std::basic_string<Unit>> editHiddenLine(Next next, std::size_t limit,
                                               const LineKeys<Unit>& keys) {
    std::basic_string<Unit> line;
    struct NewLine {
        ~NewLine() { writeText(Stream::Err, "\n"); }
    } const newLine;
    for (;;) {
        Result<std::optional<Unit>> typed = next();
        if (!typed) return std::unexpected(typed.error());
        const Unit c = typed->value_or(Unit{'\x03'});
        if (c == Unit{'\x03'} || (c == keys.endOfInput && line.empty()))
            return fail(errInputCancelled());
        if (c == Unit{'\r'} || c == Unit{'\n'}) return line;
        if (c == keys.erase || c == Unit{'\b'}) {
            while (!line.empty() && keys.continues(line.back())) line.pop_back();
            if (!line.empty()) line.pop_back();
        } else if (c == Unit{'\x15'}) {
            line.clear();
        } else {
            line.push_back(c);
            if (line.size() > limit) return fail("输入的内容过长。");
        }
    }
}

}  // namespace veltrano
