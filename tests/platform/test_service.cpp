// A small service for the service manager's tests: it records each service event it receives
// as a line in <root>/events.txt and runs until it is stopped. With the argument "fail-start"
// its start event reports failure; with "slow-stop" its stop event waits for a file "release" in
// the root. A second argument names the service (default TestSvc), so that it can stand in for
// another program's service.
#include "services/services.h"

#include <asio.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "machine/machine.h"

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    std::string name = argc > 2 ? argv[2] : "TestSvc";
    auto note = [](const std::string& line) {
        std::ofstream(bvs::machine::root() / "events.txt", std::ios::app) << line << "\n";
    };
    asio::io_context loop;
    bvs::svc::ServiceHost host(loop, name);
    host.setHandlers({
        [&](bool& ok) {
            note("start");
            ok = mode != "fail-start";
        },
        [&] {
            note("stop");
            // "slow-stop" holds the stop event until the test lets it go (at most 10 s).
            for (int i = 0; mode == "slow-stop" && i < 1000; ++i) {
                if (std::filesystem::exists(bvs::machine::root() / "release")) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        },
        [&](bool& ok) { note("pause"); },
        [&](bool& ok) { note("continue"); },
    });
    host.setAcceptsPauseContinue(true);
    try {
        host.startDispatcher();
    } catch (const bvs::svc::ServiceError& e) {
        note("dispatcher failed " + std::to_string(e.number()));
        return 1;
    }
    loop.run();
    note("ended");
    return 0;
}
