// Start-up of a program with the command line alone (the Windows console twin, the Linux server
// program): no argument shows the help.
#include "platform/console.hpp"
#include "start/start.hpp"

int main(int argc, char** argv) {
    veltrano::prepareStart();
    return veltrano::runTerminal(veltrano::programArguments(argc, argv));
}
