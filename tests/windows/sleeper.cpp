// A process that stays for a minute, to be found and stopped by the process tests. Given a path,
// it first writes that file: the test then knows it is running its own code, past the loader.
#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc > 1) std::ofstream(argv[1]) << "started\n";
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
