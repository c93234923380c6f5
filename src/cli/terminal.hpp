#pragma once
// The terminal as the command line sees it: where text goes, where a key may be read from, and
// what the process's environment holds. Start-up hands in the real one; a test hands in its own.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace veltrano {

struct Terminal {
    std::function<void(std::string_view)> out;  // results
    std::function<void(std::string_view)> err;  // failures, usage errors and progress
    std::function<Result<std::string>(std::size_t limit)> readInput;
    // One line typed at the terminal and not shown (the key asked for), given up once `stopped`
    // answers true; empty: nothing to ask.
    std::function<Result<std::string>(std::string_view prompt, std::size_t limit,
                                      const std::function<bool()>& stopped)>
        readHidden;
    bool inputIsTerminal = false;
    bool errIsTerminal = false;                                  // progress is shown only then
    std::function<std::string(std::string_view name)> variable;  // empty when not set
    std::function<bool()> stopped = [] { return false; };        // the user asked to stop (Ctrl-C)
};

// The process's own streams and environment.
[[nodiscard]] Terminal systemTerminal();

}  // namespace veltrano
