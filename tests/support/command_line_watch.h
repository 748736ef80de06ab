// Watches the command lines of every process of the host (/proc/<pid>/cmdline, what `ps` shows
// every user) on a thread of its own while it lives, and keeps each one that holds a secret:
// for tests that a password handed to a program never stands in a command line. It samples the
// table every few milliseconds rather than spinning, so it does not take a core from the programs
// it watches on a small machine; a process that lives that long is seen.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace bvs::test {

class CommandLineWatch {
  public:
    explicit CommandLineWatch(std::string secret) : secret_(std::move(secret)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                scan();
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
    }
    ~CommandLineWatch() { finish(); }
    CommandLineWatch(const CommandLineWatch&) = delete;
    CommandLineWatch& operator=(const CommandLineWatch&) = delete;

    /// Stops watching; the command lines seen that held the secret (arguments joined by blanks).
    std::set<std::string> seen() {
        finish();
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The file's bytes; what a process that ended meanwhile still gave (reads may fail).
    static std::string commandLine(const std::filesystem::path& file) {
        std::string text;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        ::close(fd);
        return text;
    }
    void scan() {
        // Processes come and go while the folder is read: no step of the walk may throw.
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::string line = commandLine(it->path() / "cmdline");
            if (line.find(secret_) == std::string::npos) continue;
            for (char& c : line)
                if (c == '\0') c = ' ';
            std::lock_guard lock(mutex_);
            seen_.insert(line);
        }
    }

    std::string secret_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::thread thread_;
};

} // namespace bvs::test
