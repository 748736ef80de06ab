// bvssc: controls the machine's services from a terminal, a script or a test.
//
//   bvssc query NAME              prints the state as one word and exits 0
//   bvssc start|stop|pause|continue NAME
//                                 asks for the change, waits (at most 30 s) until the state
//                                 settles and prints it
//   bvssc create NAME BINARY [DISPLAYNAME]
//   bvssc delete NAME
//
// State words: STOPPED, START_PENDING, STOP_PENDING, RUNNING, CONTINUE_PENDING, PAUSE_PENDING,
// PAUSED, NOT_INSTALLED. Exit 0 on success, 1 when an operation fails (the reason on standard
// error), 2 on bad arguments.
#include "services/services.h"

#include <filesystem>
#include <iostream>
#include <string>

using namespace bvs::svc;

namespace {

constexpr int kWaitMs = 30000;

int usage() {
    std::cerr << "usage: bvssc query|start|stop|pause|continue|delete NAME | "
                 "create NAME BINARY [DISPLAYNAME]\n";
    return 2;
}

/// Waits until the state settles, prints it and checks that it is the one asked for.
int settle(const std::string& name, State wanted) {
    State s = waitSettled(name, kWaitMs);
    std::cout << stateWord(s) << "\n";
    if (s == wanted) return 0;
    std::cerr << "bvssc: " << name << " is " << stateWord(s) << ", not " << stateWord(wanted)
              << (isPending(s) ? " after 30 seconds" : "")
              << " (the event log and the service's output under the machine root tell more)\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string cmd = argv[1];
    std::string name = argv[2];
    try {
        if (cmd == "query" && argc == 3) {
            std::cout << stateWord(queryState(name)) << "\n";
            return 0;
        }
        if (cmd == "start" && argc == 3) {
            startService(name);
            return settle(name, State::Running);
        }
        if (cmd == "stop" && argc == 3) {
            stopService(name);
            return settle(name, State::Stopped);
        }
        if (cmd == "pause" && argc == 3) {
            pauseService(name);
            return settle(name, State::Paused);
        }
        if (cmd == "continue" && argc == 3) {
            continueService(name);
            return settle(name, State::Running);
        }
        if (cmd == "create" && (argc == 4 || argc == 5)) {
            std::string binary = argv[3];
            // A host path given relative to the current folder is registered as an absolute one.
            if (!binary.empty() && binary[0] != '/' && binary.find(':') == std::string::npos)
                binary = std::filesystem::absolute(binary).string();
            createService(name, argc == 5 ? argv[4] : name, binary);
            return 0;
        }
        if (cmd == "delete" && argc == 3) {
            deleteService(name);
            return 0;
        }
    } catch (const ServiceError& e) {
        std::cerr << "bvssc: " << cmd << " " << name << ": " << e.what() << " (" << e.number()
                  << ")\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "bvssc: " << cmd << " " << name << ": " << e.what() << "\n";
        return 1;
    }
    return usage();
}
