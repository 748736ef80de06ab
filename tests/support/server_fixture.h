// A machine of its own with a program folder holding a copy of BVSServer and the shipped
// databases, and the settings to listen on 127.0.0.1 and a free port; helpers to run the
// server and read its log and the event log.
#pragma once

#include "free_port.h"
#include "registry/registry.h"
#include "run_process.h"
#include "temp_machine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <vector>

extern char** environ;

namespace bvs::test {

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Lines of a file without their CR LF or LF.
inline std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class ServerMachine {
  public:
    ServerMachine() : folder(machine.root() / "prog"), port(freePort()) {
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(BVS_BIN_DIR) + "/BVSServer", folder / "BVSServer");
        // The databases with the key they ship with, which the server opens on a machine
        // without the setting dbpassword.
        auto r = runProcess(std::string(BVS_BIN_DIR) + "/bvsmkdb", {folder.string(), "--shipped"},
                            {{"BVS_ADMIN_PASSWORD", "adminpw"}});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        setSetting("IPaddress", "127.0.0.1");
        setSetting("Port", std::to_string(port));
    }
    void setSetting(const std::string& name, const std::string& value) {
        reg::Registry reg;
        reg.setValue(reg::Root::HKLM, "SOFTWARE\\BVS", name, reg::Value::sz(value));
    }
    std::string server() const { return (folder / "BVSServer").string(); }
    /// BVS.log's lines with the time stamps of general lines and the date and time of service
    /// lines taken off ("BVS Service Started: ", "Grooming recordsets").
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (auto line : fileLines(folder / "BVS.log")) {
            if (line.size() > 20 && line[2] == '/' && line[5] == '/' && line[13] == ':')
                line = line.substr(20);
            else if (auto colon = line.find(": ");
                     colon != std::string::npos && line.rfind("BVS Service", 0) == 0)
                line = line.substr(0, colon + 2);
            out.push_back(line);
        }
        return out;
    }
    /// The event log's entries of one source as "type id text".
    std::vector<std::string> events(const std::string& source = "BVSWebServer") const {
        std::vector<std::string> out;
        for (const auto& line : fileLines(machine.root() / "eventlog.txt")) {
            std::vector<std::string> f;
            std::string cur;
            for (char c : line) {
                if (c == '\t')
                    f.push_back(cur), cur.clear();
                else
                    cur += c;
            }
            f.push_back(cur);
            if (f.size() == 5 && f[1] == source) out.push_back(f[2] + " " + f[3] + " " + f[4]);
        }
        return out;
    }
    /// Starts the server by hand in the background; with `output`, its standard output goes to
    /// that file, as a terminal would show it.
    pid_t spawnServer(std::vector<std::string> args = {},
                      const std::filesystem::path& output = {}) {
        std::string program = server();
        std::vector<char*> argv{program.data()};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty())
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
        ::posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    /// Waits for a process of ours and gives its exit status (-1 when killed by a signal).
    static int waitExit(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempMachine machine;
    std::filesystem::path folder; ///< the program folder
    int port;                     ///< the Port setting
};

} // namespace bvs::test
