#pragma once
// The terminal a command runs in: its standard streams as text, whether each is a terminal, and
// the user's request to stop (Ctrl-C, or the system ending the program).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

// The program's arguments after its name, in UTF-8 (on Windows from the wide command line, so
// that a path with Chinese letters survives whatever the code page).
[[nodiscard]] std::vector<std::string> programArguments(int argc, char** argv);

enum class Stream : std::uint8_t { In, Out, Err };

// True when the stream is a terminal (a console window on Windows), not a pipe or a file.
[[nodiscard]] bool isTerminal(Stream stream);

// Writes UTF-8 text: as the console shows it when the stream is one (its code page on Windows),
// as UTF-8 bytes when it is redirected. Failures are dropped: there is nowhere to report them.
void writeText(Stream stream, std::string_view text);

// Standard input up to its end, at most `limit` bytes; more than that fails.
[[nodiscard]] Result<std::string> readStandardInput(std::size_t limit);

// One line typed at the terminal on standard input, not shown while it is typed (as ssh and gh
// ask for a password): `prompt` goes to standard error first, Backspace and Ctrl-U edit, Enter
// ends. Fails with errInputCancelled on Ctrl-C, on Ctrl-D at the start of the line, or once
// `stopped` answers true; fails when the line grows past `limit` bytes or the terminal closes.
// The terminal's own settings are back when it returns, whichever way.
[[nodiscard]] Result<std::string> readHiddenLine(std::string_view prompt, std::size_t limit,
                                                 const std::function<bool()>& stopped);
const Error& errInputCancelled();

// From now on Ctrl-C and a request to end the program call `stop` once, on a thread of its own,
// instead of ending the process; later requests are ignored. Call once, before any other thread
// starts.
void onStopRequest(std::function<void()> stop);

}  // namespace veltrano
