// A program for tests of how programs are started and waited for: "sleeper SECONDS [CODE]"
// appends its process id to $BVS_MACHINE/sleeper.pid, sleeps, and exits with CODE (default 0).
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (const char* machine = std::getenv("BVS_MACHINE"))
        std::ofstream(std::string(machine) + "/sleeper.pid", std::ios::app) << ::getpid() << "\n";
    if (argc > 1) ::sleep(static_cast<unsigned>(std::atoi(argv[1])));
    return argc > 2 ? std::atoi(argv[2]) : 0;
}
