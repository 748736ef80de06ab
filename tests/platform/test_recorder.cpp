// A program for tests of how programs are started: it appends what it received to
// $BVS_MACHINE/recorded.txt, one "key=value" line each (every argument after the program, the
// working folder, where its standard output goes, each open descriptor, every environment
// entry) and a line "---", then exits 0.
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    const char* machine = std::getenv("BVS_MACHINE");
    if (!machine) return 2;
    std::ostringstream out;
    for (int i = 1; i < argc; ++i)
        out << "arg=" << argv[i] << "\n";
    char cwd[PATH_MAX];
    out << "cwd=" << (::getcwd(cwd, sizeof cwd) ? cwd : "") << "\n";
    char target[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    out << "stdout=" << (n > 0 ? std::string(target, static_cast<size_t>(n)) : "") << "\n";
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(fds))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != ::dirfd(fds))
                out << "fd=" << e->d_name << "\n";
        ::closedir(fds);
    }
    for (char** e = environ; *e; ++e)
        out << "env=" << *e << "\n";
    out << "---\n";
    std::ofstream(std::string(machine) + "/recorded.txt", std::ios::app) << out.str();
    return 0;
}
