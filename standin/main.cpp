// Runs the stand-in gateway until interrupted. Usage: veltrano-standin [--port N]
// Prints "listening on http://127.0.0.1:PORT" once it accepts requests.
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway.hpp"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    if (argc == 3 && std::string(argv[1]) == "--port") port = std::atoi(argv[2]);
    standin::Server server(port);
    if (!server.ok()) {
        std::fprintf(stderr, "veltrano-standin: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("listening on %s\n", server.origin().c_str());
    std::fflush(stdout);
    while (stopRequested == 0) pause();
    return 0;
}
