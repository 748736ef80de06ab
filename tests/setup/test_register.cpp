// A library with the two registration entry points, for "Register Library": registering writes
// "registered" into $BVS_MACHINE/registration.txt and succeeds (0); unregistering writes
// "unregistered" and fails (1).
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
void record(const char* what) {
    if (const char* machine = std::getenv("BVS_MACHINE"))
        std::ofstream(std::string(machine) + "/registration.txt", std::ios::app) << what << "\n";
}
} // namespace

extern "C" int DllRegisterServer() {
    record("registered");
    return 0;
}

extern "C" int DllUnregisterServer() {
    record("unregistered");
    return 1;
}
