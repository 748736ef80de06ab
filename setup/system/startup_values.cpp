// The values the start-up road fixes (see startup_values.h).
#include "system/startup_values.h"

#include <cstdio>
#include <unistd.h>

namespace kst {

std::string EngineFolder;
std::string SupportFolder;
std::string DataFolder;
std::atomic<bool> SilentMode{false};
std::vector<std::string> CommandLineOverrides;
int EngineExitCode = 0;
bool ExitCodeFromScript = false;

StartupValues& Startup() {
    static StartupValues values;
    return values;
}

void EndProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code); // Linux keeps the low 8 bits: 314 arrives as 58
}

} // namespace kst
