// The files running processes use. See files_in_use.h.
//
// The mapped files are named by path in /proc/<pid>/maps and looked up with stat, so that
// their device and inode are those a stat of the installer's own target gives, also on file
// systems (overlays) whose maps report the underlying device.
#include "process/files_in_use.h"

#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace bvs::process {

std::set<std::pair<dev_t, ino_t>> filesInUse() {
    std::set<std::pair<dev_t, ino_t>> out;
    std::set<std::string> mapped;
    std::error_code ec;
    auto add = [&](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) out.emplace(st.st_dev, st.st_ino);
    };
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
        add((entry.path() / "exe").string());
        std::ifstream maps(entry.path() / "maps");
        for (std::string line; std::getline(maps, line);) {
            // address perms offset dev inode path: the path starts at the first "/" after the
            // fixed fields.
            const size_t slash = line.find('/');
            if (slash != std::string::npos) mapped.insert(line.substr(slash));
        }
    }
    for (const auto& path : mapped)
        add(path);
    return out;
}

} // namespace bvs::process
