// Runs the Codex shutdown from wherever it is started and prints its outcome.
#include <cstdio>

#include "processes/shutdown.hpp"

int main() {
    auto closed = veltrano::closeOpenAIClients();
    std::fputs(closed ? "closed" : closed.error().text().c_str(), stdout);
    return 0;
}
