// Start-up: build the application object and hand it to the desktop shell.
#include <cstdio>

#include "app/app.hpp"

int main(int argc, char** argv) {
    auto app = veltrano::makeApp(veltrano::smokeMode(argc, argv));
    // The desktop window is not part of this build yet; say so rather than pretend to run.
    std::fputs("Veltrano 接入助手: this build has no window yet.\n", stderr);
    return 1;
}
