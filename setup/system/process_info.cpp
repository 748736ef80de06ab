// The program's arguments and path, and the shell folders (see process_info.h).
#include "system/process_info.h"

#include "system/file_system.h"

#include "machine/machine.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace kst {
namespace {

// Filled by SetProgramArguments; every getter here reads it, so before that call it is empty and
// ParamCount is 0.
std::vector<std::string> programArgs; // argv as the program received it

} // namespace

void SetProgramArguments(int argc, char** argv) {
    programArgs.assign(argv, argv + argc);
}

int ParamCount() {
    return programArgs.empty() ? 0 : static_cast<int>(programArgs.size()) - 1;
}

// Index 0 is the resolved executable path rather than argv[0]; out-of-range indexes give empty
// text.
std::string ParamStrUnicode(int index) {
    if (index == 0) return ModuleFileNameSafe();
    if (index < 0 || index >= static_cast<int>(programArgs.size())) return {};
    return programArgs[static_cast<size_t>(index)];
}

std::string ParamStrSafe(int index) {
    return ParamStrUnicode(index);
}

std::string ModuleHostPath() {
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so one byte is kept free and the length it returns
    // builds the string; on failure argv[0] stands in.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return programArgs.empty() ? std::string() : programArgs[0];
    return std::string(buf, static_cast<size_t>(n));
}

std::string ModuleFileNameSafe() {
    return toEnginePath(ModuleHostPath());
}

bool GetSpecialFolderSafe(int folderCode, std::string& path) {
    const auto folder = bvs::machine::knownFolderByCsidl(folderCode);
    if (!folder) return false;
    // Called for its effect of creating the folder; its result is not used.
    bvs::machine::knownFolderHost(*folder); // created on first use
    path = bvs::machine::knownFolder(*folder);
    return true;
}

} // namespace kst
