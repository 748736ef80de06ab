// A plug-in library for the tests of plug-in statements. Its parameter text chooses what it
// does: "echo" answers the variables it got, "add NAME=VALUE" adds a variable, "progress NAME"
// reports progress and adds NAME holding the callback's answer, "fail" fails its first call,
// "refuse REASON" fails it and gives REASON through RunTimeFailure, "empty" answers nothing,
// "crash" crashes in its first call, "overrun" writes far past the length it announced, "odd"
// answers a name without its value, "hang FILE" starts a child that ignores SIGTERM and sleeps,
// writes its own process id and the child's into FILE (a host path) and never returns. Each
// call also prints to its standard output, which must not disturb the engine.
#include "plugin_calls/plugin_interface.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string reason; // what RunTimeFailure gives

} // namespace

extern "C" __attribute__((visibility("default"))) const char* KST_PLUGIN_CALL RunTimeFailure() {
    return reason.c_str();
}

extern "C" __attribute__((visibility("default"))) int32_t KST_PLUGIN_CALL
RunTimeExecute(intptr_t window, const char* variables, const char* parameters,
               KstPluginProgress progress, int32_t* value, char* buffer) {
    std::printf("plug-in output\n");
    std::fflush(stdout);
    const std::string text = parameters;
    const std::string mode = text.substr(0, text.find(' '));
    const std::string argument =
        text.find(' ') == std::string::npos ? "" : text.substr(text.find(' ') + 1);
    std::string answer = variables;
    if (mode == "fail") return -1;
    if (mode == "refuse") {
        reason = argument;
        return -1;
    }
    if (mode == "hang") {
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGTERM, SIG_IGN);
            for (;;)
                ::pause();
        }
        std::ofstream(argument + ".part") << ::getpid() << ' ' << child << '\n';
        std::rename((argument + ".part").c_str(), argument.c_str());
        for (;;)
            ::pause();
    }
    // A crash ends the helper by the signal's default action, as a crash in any plug-in ends a
    // helper built without sanitizers: a sanitized helper's handler would take it for a fault of
    // its own and report it (the library itself is never sanitized: tests/setup/CMakeLists.txt).
    if (mode == "crash") {
        std::signal(SIGSEGV, SIG_DFL);
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    if (mode == "overrun") {
        std::signal(SIGSEGV, SIG_DFL);
        for (volatile char* p = buffer; buffer && p < buffer + (1 << 16); ++p)
            *p = 'x';
        return 1;
    }
    if (mode == "empty") answer.clear();
    if (mode == "odd") answer += ",LONELY";
    if (mode == "add") {
        const size_t eq = argument.find('=');
        answer += "," + argument.substr(0, eq) + "," + argument.substr(eq + 1);
    }
    if (mode == "progress" && !buffer)
        answer += "," + argument + "," + std::to_string(progress(50, "half way"));
    static std::string first; // the answer of the first call, so both calls agree
    if (!buffer) {
        first = answer;
        return static_cast<int32_t>(first.size());
    }
    std::memcpy(buffer, first.c_str(), first.size() + 1);
    return static_cast<int32_t>(first.size());
}
