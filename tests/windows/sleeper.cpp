// A process that stays for a minute, to be found and stopped by the process tests.
#include <chrono>
#include <thread>

int main() {
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
}
