// The program's arguments and path, and the shell folders (see process_info.h).
#include "engine/process_info.h"

#include "engine/file_system.h"

#include "machine/machine.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace kst {
namespace {

// Empty until SetProgramArguments fills it.
std::vector<std::string> programArgs; // argv as the program received it

} // namespace

void SetProgramArguments(int argc, char** argv) {
    programArgs.assign(argv, argv + argc);
}

// The count leaves out argv[0]. It is 0 before the arguments are set.
int ParamCount() {
    return programArgs.empty() ? 0 : static_cast<int>(programArgs.size()) - 1;
}

// Index 0 gives the module path through toEnginePath, not argv[0]. An index that is negative or
// past the end gives an empty string. With three stored entries, index 2 gives the last one and
// index 3 gives empty.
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
    // readlink does not add a terminator, so the string is built from the returned length. If the
    // call fails, the path falls back to argv[0], or to empty if no arguments were set.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return programArgs.empty() ? std::string() : programArgs[0];
    return std::string(buf, static_cast<size_t>(n));
}

std::string ModuleFileNameSafe() {
    return toEnginePath(ModuleHostPath());
}

// Maps the folder codes to machine known folders. An unknown code returns false and leaves path as
// it was.
bool GetSpecialFolderSafe(int folderCode, std::string& path) {
    using bvs::machine::KnownFolder;
    KnownFolder kf;
    switch (folderCode) {
    case 0x02:
        kf = KnownFolder::Programs;
        break;
    case 0x05:
        kf = KnownFolder::Personal;
        break;
    case 0x0B:
        kf = KnownFolder::StartMenu;
        break;
    case 0x10:
        kf = KnownFolder::Desktop;
        break;
    case 0x16:
        kf = KnownFolder::CommonStartMenu;
        break;
    case 0x17:
        kf = KnownFolder::CommonPrograms;
        break;
    case 0x19:
        kf = KnownFolder::CommonDesktop;
        break;
    case 0x1A:
        kf = KnownFolder::AppData;
        break;
    case 0x1C:
        kf = KnownFolder::LocalAppData;
        break;
    case 0x23:
        kf = KnownFolder::CommonAppData;
        break;
    case 0x24:
        kf = KnownFolder::Windows;
        break;
    case 0x25:
        kf = KnownFolder::System;
        break;
    case 0x26:
        kf = KnownFolder::ProgramFiles;
        break;
    case 0x28:
        kf = KnownFolder::Profile;
        break;
    // This is the one code built from another folder. It is the Program Files path with "\Common
    // Files" added, passed through ForceFoldersAnsi, and it skips the knownFolderHost call below.
    case 0x2B: // common files
        path = bvs::machine::knownFolder(KnownFolder::ProgramFiles) + "\\Common Files";
        ForceFoldersAnsi(path);
        return true;
    default:
        return false;
    }
    bvs::machine::knownFolderHost(kf); // created on first use
    path = bvs::machine::knownFolder(kf);
    return true;
}

} // namespace kst
