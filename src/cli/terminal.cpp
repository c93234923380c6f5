#include "cli/terminal.hpp"

#include "platform/console.hpp"
#include "platform/environment.hpp"

namespace veltrano {

Terminal systemTerminal() {
    return Terminal{
        .out = [](std::string_view text) { writeText(Stream::Out, text); },
        .err = [](std::string_view text) { writeText(Stream::Err, text); },
        .readInput = [](std::size_t limit) { return readStandardInput(limit); },
        .readHidden = readHiddenLine,
        .inputIsTerminal = isTerminal(Stream::In),
        .errIsTerminal = isTerminal(Stream::Err),
        .variable = [](std::string_view name) { return environmentValue(name); },
    };
}

}  // namespace veltrano
