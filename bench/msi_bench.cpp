// Measures the package engine against a plain copy of the same files, in the same run: a
// package of about 7 MB in 500 files (the size of the product's payload) is installed and
// removed on a temporary machine, and the payload folder is copied with std::filesystem and
// deleted. Prints the median times and the ratio install / copy.
//
//   msi_bench [ROUNDS]      (default 5; kstpkg must lie beside msi_bench, as in build/bin)
#include "msi/command_line.h"
#include "msi/installer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace msi = bvs::msi;

namespace {

constexpr int kFiles = 500;
constexpr size_t kTotalBytes = 7 * 1000 * 1000;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

fs::path selfFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path()
                 : fs::current_path();
}

// 500 files of varied sizes (between a quarter and seven quarters of the mean) in one folder.
void writePayload(const fs::path& folder) {
    fs::create_directories(folder);
    const size_t mean = kTotalBytes / kFiles;
    unsigned seed = 12345;
    for (int i = 0; i < kFiles; ++i) {
        const size_t size = mean / 4 + (static_cast<size_t>(i) * 7919) % (mean * 3 / 2);
        std::string data(size, '\0');
        for (auto& c : data)
            c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
        std::ofstream(folder / ("file" + std::to_string(i) + ".dat"), std::ios::binary) << data;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string tmpl = (fs::temp_directory_path() / "bvs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    const fs::path payload = work / "payload", machine = work / "machine";
    ::setenv("BVS_MACHINE", machine.c_str(), 1);
    writePayload(payload / "bin");

    std::ofstream(work / "bench.kst")
        << "product: {11111111-2222-3333-4444-555555555555}\n"
           "state: {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n"
           "title: Bench\nversion: 1.0.0\n\n"
           "statement: Install Files\npackage: 0000002A\n| bin\n| *\n| "
           "$TARGETDIR$\n";
    const std::string command =
        (selfFolder() / "kstpkg").string() + " build '" + (work / "bench.kst").string() + "' '" +
        (work / "bench.msi").string() + "' --payload '" + payload.string() + "' >/dev/null";
    auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "msi_bench: kstpkg build failed\n");
        return 1;
    }
    std::printf("package of %d files, %zu bytes: built in %.3f s\n", kFiles, kTotalBytes,
                seconds(t));

    const std::string line = "ADDLOCAL=ALL ALLUSERS=1 A0000002A=TRUE " +
                             msi::commandLineItem("P0000002A_1", "C:\\Program Files\\Bench");
    const fs::path copyTarget = machine / "drive_c" / "Copy";
    std::vector<double> installs, removals, copies, deletes;
    for (int r = 0; r < rounds; ++r) {
        t = std::chrono::steady_clock::now();
        if (msi::MsiInstallProduct((work / "bench.msi").string(), line) != msi::ERROR_SUCCESS)
            return 1;
        installs.push_back(seconds(t));
        t = std::chrono::steady_clock::now();
        if (msi::MsiInstallProduct((work / "bench.msi").string(), "REMOVE=ALL") !=
            msi::ERROR_SUCCESS)
            return 1;
        removals.push_back(seconds(t));

        fs::create_directories(copyTarget.parent_path());
        t = std::chrono::steady_clock::now();
        fs::copy(payload / "bin", copyTarget, fs::copy_options::recursive);
        copies.push_back(seconds(t));
        t = std::chrono::steady_clock::now();
        fs::remove_all(copyTarget);
        deletes.push_back(seconds(t));
    }
    std::printf("install: %.3f s   plain copy: %.3f s   ratio install/copy: %.1f\n",
                median(installs), median(copies), median(installs) / median(copies));
    std::printf("remove:  %.3f s   plain delete: %.3f s   ratio remove/delete: %.1f\n",
                median(removals), median(deletes), median(removals) / median(deletes));
    fs::remove_all(work);
    return 0;
}
