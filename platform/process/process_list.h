// The machine's running processes, as a process snapshot of Windows lists them.
//
// A machine's processes are the host processes of the same user whose executable lies below
// the machine root: programs started from the machine's drives. Two machines (two tests, say)
// therefore never see each other's programs, and host programs are never seen at all.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace bvs::process {

/// One running process of the machine.
struct MachineProcess {
    int pid = 0;                      ///< the host process id
    std::filesystem::path executable; ///< the host path of its program file
};

/// The running processes of the current machine.
std::vector<MachineProcess> machineProcesses();

/// Whether a process of the machine runs a program whose file name (without folder) equals
/// `fileName` without regard to letter case.
bool isMachineProcessRunning(std::string_view fileName);

} // namespace bvs::process
