// Measures the package engine against a plain copy and delete of the same files, in one run:
// for each file count (100, 1,000 and 10,000 unless given) a payload of files of 14 KB on
// average, all in one folder (or PER_FOLDER to a folder, each folder one "Install Files"
// statement), is built into a package, then installed and removed on a temporary machine, and
// copied with std::filesystem and deleted, the four taking turns in every round so that all see
// the same load from the rest of the machine. Prints the median of the rounds for each, the
// medians of each round's ratios install / copy and removal / install, how removal grows from
// one count to the next, and the load average before and after.
//
//   msi_bench [--per-folder PER_FOLDER] [ROUNDS [COUNT...]]
//                                (default 5 rounds; kstpkg must lie beside msi_bench, as in
//                                 build/bin)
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

constexpr size_t kMeanBytes = 14 * 1000;
int filesPerFolder = 0; ///< 0: all in one folder

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

fs::path selfFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).parent_path()
                 : fs::current_path();
}

std::string folderName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", n);
    return name;
}

int perFolder(int count) {
    return filesPerFolder > 0 ? filesPerFolder : count;
}

// `count` files of varied sizes (a quarter to seven quarters of the mean).
void writePayload(const fs::path& root, int count) {
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / folderName(i / perFolder(count));
        if (i % perFolder(count) == 0) fs::create_directories(folder);
        const size_t size = kMeanBytes / 4 + (static_cast<size_t>(i) * 7919) % (kMeanBytes * 3 / 2);
        std::string data(size, '\0');
        for (auto& c : data)
            c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
        std::ofstream(folder / ("file" + std::to_string(i) + ".dat"), std::ios::binary) << data;
    }
}

// Medians of the rounds; the ratios are the medians of each round's own ratio, whose two
// runs follow each other and so see the same load.
struct Figures {
    int files = 0;
    double install = 0, removal = 0, copy = 0, remove = 0;
    double installPerCopy = 0, removalPerInstall = 0;
};

// Builds the package of `count` files and measures it; false when a step fails.
bool measure(const fs::path& work, int count, int rounds, Figures& out) {
    const fs::path payload = work / "payload", machine = work / "machine";
    fs::remove_all(payload);
    writePayload(payload, count);
    const int folders = (count + perFolder(count) - 1) / perFolder(count);

    // One "Install Files" statement per folder, each into its own target folder.
    std::string source = "product: {11111111-2222-3333-4444-555555555555}\n"
                         "state: {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}\n"
                         "title: Bench\nversion: 1.0.0\n";
    std::string line = "ADDLOCAL=ALL ALLUSERS=1";
    for (int f = 0; f < folders; ++f) {
        char id[16];
        std::snprintf(id, sizeof id, "%08X", 0x1000 + f);
        source += "\nstatement: Install Files\npackage: " + std::string(id) + "\n| " +
                  folderName(f) + "\n| *\n| $TARGETDIR$\n";
        line += " A" + std::string(id) + "=TRUE " +
                msi::commandLineItem("P" + std::string(id) + "_1",
                                     "C:\\Program Files\\Bench\\" + folderName(f));
    }
    std::ofstream(work / "bench.kst") << source;
    const fs::path package = work / "bench.msi";
    const std::string command = (selfFolder() / "kstpkg").string() + " build '" +
                                (work / "bench.kst").string() + "' '" + package.string() +
                                "' --payload '" + payload.string() + "' >/dev/null";
    auto t = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "msi_bench: kstpkg build failed\n");
        return false;
    }
    std::printf("%d files in %d folder(s), package %.1f MB, built in %.2f s\n", count, folders,
                static_cast<double>(fs::file_size(package)) / 1e6, seconds(t));

    const fs::path copyTarget = machine / "drive_c" / "Copy";
    std::vector<double> installs, removals, copies, deletes;
    for (int r = 0; r < rounds; ++r) {
        t = std::chrono::steady_clock::now();
        if (msi::MsiInstallProduct(package.string(), line) != msi::ERROR_SUCCESS) return false;
        installs.push_back(seconds(t));
        t = std::chrono::steady_clock::now();
        if (msi::MsiInstallProduct(package.string(), "REMOVE=ALL") != msi::ERROR_SUCCESS)
            return false;
        removals.push_back(seconds(t));

        fs::create_directories(copyTarget.parent_path());
        t = std::chrono::steady_clock::now();
        fs::copy(payload, copyTarget, fs::copy_options::recursive);
        copies.push_back(seconds(t));
        t = std::chrono::steady_clock::now();
        fs::remove_all(copyTarget);
        deletes.push_back(seconds(t));
    }
    std::vector<double> installPerCopy, removalPerInstall;
    for (int r = 0; r < rounds; ++r) {
        installPerCopy.push_back(installs[r] / copies[r]);
        removalPerInstall.push_back(removals[r] / installs[r]);
    }
    out = {count,           median(installs),       median(removals),         median(copies),
           median(deletes), median(installPerCopy), median(removalPerInstall)};
    fs::remove(package);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--per-folder") {
        filesPerFolder = std::max(1, std::atoi(args[1].c_str()));
        args.erase(args.begin(), args.begin() + 2);
    }
    const int rounds = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 5;
    std::vector<int> counts;
    for (size_t i = 1; i < args.size(); ++i)
        counts.push_back(std::max(1, std::atoi(args[i].c_str())));
    if (counts.empty()) counts = {100, 1000, 10000};

    std::string tmpl = (fs::temp_directory_path() / "bvs-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const fs::path work = tmpl;
    ::setenv("BVS_MACHINE", (work / "machine").c_str(), 1);

    std::printf("load average before: %s\n", loadAverage().c_str());
    std::vector<Figures> figures;
    for (const int count : counts) {
        Figures f;
        if (!measure(work, count, rounds, f)) {
            std::fprintf(stderr, "msi_bench: the run of %d files failed\n", count);
            fs::remove_all(work);
            return 1;
        }
        figures.push_back(f);
    }
    std::printf("load average after:  %s\n\n", loadAverage().c_str());
    std::printf("median of %d rounds, seconds\n", rounds);
    std::printf("%7s %9s %9s %8s %9s %9s %8s %9s\n", "files", "install", "copy", "inst/cp",
                "removal", "delete", "rem/inst", "rem grow");
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figures& f = figures[i];
        char grow[16] = "-";
        if (i > 0) std::snprintf(grow, sizeof grow, "%.1f", f.removal / figures[i - 1].removal);
        std::printf("%7d %9.3f %9.3f %8.2f %9.3f %9.3f %8.2f %9s\n", f.files, f.install, f.copy,
                    f.installPerCopy, f.removal, f.remove, f.removalPerInstall, grow);
    }
    fs::remove_all(work);
    return 0;
}
