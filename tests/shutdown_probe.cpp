// Runs the Codex shutdown from wherever it is started and prints its outcome. The arguments are
// the main process names to look for.
#include <cstdio>

#include "processes/shutdown.hpp"

int main(int argc, char** argv) {
    veltrano::CodexImageNames names{{argv + 1, argv + argc}, {}};
    auto closed = veltrano::closeOpenAIClients({}, names);
    std::fputs(closed ? "closed" : closed.error().text().c_str(), stdout);
    return 0;
}
