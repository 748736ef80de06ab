// The machine's running processes from /proc. See process_list.h.
#include "process/process_list.h"

#include "machine/machine.h"
#include "text/ascii.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bvs::process {

std::vector<MachineProcess> machineProcesses() {
    std::vector<MachineProcess> out;
    std::error_code ec;
    const std::vector<fs::path> machine = machine::machineLocations();
    // The program lies in the machine when its path relative to a location is neither empty nor
    // ".", nor starts with "..". With /m/c as a location, /m/c/x.exe gives x.exe and counts, while
    // /m/d/x gives ../d/x and does not.
    const auto inMachine = [&](const fs::path& program) {
        return std::any_of(machine.begin(), machine.end(), [&](const fs::path& place) {
            const fs::path below = program.lexically_relative(place);
            return !below.empty() && *below.begin() != ".." && below != ".";
        });
    };
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(),
                                         [](unsigned char c) { return std::isdigit(c) != 0; }))
            continue;
        struct stat st {};
        // The owner of /proc/<pid> tells whose process it is; processes of other users are
        // skipped.
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        char buf[PATH_MAX];
        // readlink adds no terminator, so n bytes build the string; one byte is left spare in the
        // buffer. Processes whose link cannot be read are skipped.
        const ssize_t n = ::readlink((entry.path() / "exe").c_str(), buf, sizeof buf - 1);
        if (n <= 0) continue;
        std::string exe(buf, static_cast<size_t>(n));
        // A program file replaced or removed while it runs is listed with this suffix.
        constexpr std::string_view kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() &&
            exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            exe.resize(exe.size() - kDeleted.size());
        if (!inMachine(exe)) continue;
        // std::stoi cannot throw here because the name was checked to be all digits.
        out.push_back({std::stoi(name), fs::path(exe)});
    }
    return out;
}

// Each call reads /proc afresh; the match is on the file name alone, ignoring case.
bool isMachineProcessRunning(std::string_view fileName) {
    for (const auto& p : machineProcesses())
        if (text::iequals(p.executable.filename().string(), fileName)) return true;
    return false;
}

} // namespace bvs::process
