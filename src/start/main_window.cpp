// Start-up of the Windows window program: a GUI program has no console to run a command in (its
// console twin does that), so every command line opens the window, as it always has.
#include "start/start.hpp"

int main(int argc, char** argv) {
    veltrano::prepareStart();
    return veltrano::runWindow(argc, argv);
}
