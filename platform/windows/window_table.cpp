// The machine's window table (see window_table.h).
#include "windows/window_table.h"

#include "machine/machine.h"
#include "machine/replacement_file.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <unistd.h>

namespace bvs::windows {
namespace {

namespace fs = std::filesystem;

void writeEntry(const fs::path& file, std::string_view className, std::string_view title) {
    machine::ReplacementFile out(file);
    out.write(std::string(className) + "\n" + std::string(title) + "\n");
    out.commit(0644);
}

// The id's leading number is the owner's pid, because strtol stops at the '.', so "1234.2" gives
// 1234. Signal 0 only tests whether the process exists. EPERM means it exists but belongs to
// another user, so it still counts as running.
bool running(const std::string& id) {
    const pid_t pid = static_cast<pid_t>(std::strtol(id.c_str(), nullptr, 10));
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// A line of a table entry, its line break removed.
std::string oneLine(std::string_view text) {
    // Class and title are one line each in the entry file, so a line break in either would shift
    // what the readers take as the title.
    std::string line(text);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

} // namespace

fs::path tableFolder() {
    const fs::path folder = machine::root() / "windows";
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string registerWindow(std::string_view className, std::string_view title) {
    // Together with the pid, this per-process counter keeps ids distinct among running processes;
    // the first window of pid 1234 is "1234.1".
    static std::atomic<int> next{1};
    const std::string id = std::to_string(::getpid()) + "." + std::to_string(next++);
    writeEntry(tableFolder() / id, oneLine(className), oneLine(title));
    return id;
}

void retitleWindow(std::string_view id, std::string_view title) {
    const fs::path file = tableFolder() / std::string(id);
    std::ifstream in(file);
    std::string className;
    // The class is read back from the existing entry, so a retitle keeps it. An entry that is
    // already gone is not recreated.
    if (!std::getline(in, className)) return;
    writeEntry(file, className, oneLine(title));
}

void unregisterWindow(std::string_view id) {
    // Errors are ignored, so removing an id twice or one never registered does nothing.
    std::error_code ec;
    fs::remove(tableFolder() / std::string(id), ec);
    fs::remove(closeRequestFile(id), ec);
}

std::vector<Window> listWindows() {
    std::vector<std::pair<fs::file_time_type, Window>> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tableFolder(), ec)) {
        const std::string id = entry.path().filename().string();
        // Skipped: close requests and entries being written (hidden temporary names).
        if (id.empty() || id[0] == '.' || id.find('.') == std::string::npos ||
            entry.path().extension() == ".close")
            continue;
        // Entries of ended programs are removed here, together with their close requests.
        if (!running(id)) {
            unregisterWindow(id);
            continue;
        }
        std::ifstream in(entry.path());
        Window w{id, {}, {}};
        // An entry without a first line is skipped but not removed.
        if (!std::getline(in, w.className)) continue;
        std::getline(in, w.title);
        found.emplace_back(entry.last_write_time(ec), std::move(w));
    }
    // Sorted by modification time, so a retitled window moves later. stable_sort keeps directory
    // order among equal times.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Window> list;
    for (auto& [time, w] : found)
        list.push_back(std::move(w));
    return list;
}

fs::path closeRequestFile(std::string_view id) {
    return tableFolder() / (std::string(id) + ".close");
}

bool requestClose(std::string_view id) {
    std::error_code ec;
    // Without an entry, no request file is left behind. Without O_EXCL, a repeated request also
    // succeeds and leaves a single file. O_NOFOLLOW refuses a symbolic link at that name.
    if (!fs::exists(tableFolder() / std::string(id), ec)) return false;
    const int fd =
        ::open(closeRequestFile(id).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace bvs::windows
