// The files that the tools are given, driven as a person or a script runs them: each file a
// command reads, each file it writes and each file of a folder it packs, with something other
// than a regular file in its place. Every such file is looked at before anything opens it, so
// the command ends at once, with exit code 1, naming the file and what stands there, and leaves
// it as it was. A FIFO would hold a command that opens it for ever: every run is ended after a
// minute, and fails then.
#include "package_fixture.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

using namespace bvs::test;

namespace {

// What the file under test is to its command.
enum class Role {
    Read,         ///< a file it reads: nothing there is refused too
    FileOrFolder, ///< a file it reads, or a folder it reads whole
    Write,        ///< a file it writes: nothing there is what it makes
    Entry,        ///< a file of a folder it reads whole: a subfolder or nothing there is fine
};

struct FileArgument {
    const char* label;
    const char* tool;
    std::vector<std::string> args; ///< as they stand; "{}" the file, "./x" below the work folder
    const char* file;              ///< the file under test, below the work folder
    Role role;
    const char* result = ""; ///< what standard output begins with (the engine's result line)
    friend void PrintTo(const FileArgument& a, std::ostream* os) { *os << a.label; }
};

// The things that can stand under a file's name.
enum class Kind { Fifo, Folder, Device, Socket, Nothing, LinkToNothing };

// Makes `kind` at `path`; returns what the refusal says of it.
std::string make(Kind kind, const fs::path& path) {
    fs::create_directories(path.parent_path());
    switch (kind) {
    case Kind::Fifo:
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return "it is a FIFO, not a regular file";
    case Kind::Folder:
        fs::create_directories(path / "inside");
        return "it is a folder, not a regular file";
    case Kind::Device:
        fs::create_symlink("/dev/zero", path);
        return "it is a character device, not a regular file";
    case Kind::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        return "it is a socket, not a regular file";
    }
    case Kind::Nothing:
        return "there is no such file";
    case Kind::LinkToNothing:
        fs::create_symlink(path.parent_path() / "nowhere", path);
        return "it is a link to \"" + (path.parent_path() / "nowhere").string() +
               "\", which leads to no file";
    }
    return {};
}

} // namespace

class FileArguments : public PackageMachine, public ::testing::WithParamInterface<FileArgument> {
  protected:
    void SetUp() override {
        PackageMachine::SetUp();
        writeFile(work_ / "sample.kst", sampleSource());
        writeFile(work_ / "setup.kst", "product: " + kSampleProduct + "\nstate: " + kSampleState +
                                           "\ntitle: Sample\nversion: 1.2.3\n");
        writeFile(work_ / "regular", "not what a command wants, but a regular file");
        fs::create_directories(work_ / "support");
        fs::create_directories(work_ / "media/block");
        fs::create_directories(work_ / "dialogs");
        fs::create_directories(work_ / "databases");
    }
};

TEST_P(FileArguments, AreRefusedAtOnceWithTheFileAndWhatItIs) {
    const FileArgument& a = GetParam();
    const fs::path file = work_ / a.file;
    std::vector<std::string> args = {"--signal=KILL", "60",
                                     std::string(BVS_BIN_DIR) + "/" + a.tool};
    for (const std::string& arg : a.args)
        args.push_back(arg == "{}"               ? file.string()
                       : arg.rfind("./", 0) == 0 ? (work_ / arg.substr(2)).string()
                                                 : arg);
    for (const Kind kind : {Kind::Fifo, Kind::Folder, Kind::Device, Kind::Socket, Kind::Nothing,
                            Kind::LinkToNothing}) {
        if (a.role == Role::Write && kind == Kind::Nothing) continue;
        if (a.role == Role::Entry && kind == Kind::Nothing) continue;
        if ((a.role == Role::Entry || a.role == Role::FileOrFolder) && kind == Kind::Folder)
            continue;
        const std::string what = make(kind, file);
        SCOPED_TRACE(what);
        struct stat before {};
        const bool there = ::lstat(file.c_str(), &before) == 0;
        const ProcessResult r = runProcess("/usr/bin/timeout", args);
        EXPECT_EQ(r.exitCode, 1) << "137: still running after a minute\n" << r.out << r.err;
        const std::string refusal =
            file.string() + (a.role == Role::Write ? " cannot be written: " : " cannot be used: ") +
            what;
        EXPECT_NE((r.out + r.err).find(refusal), std::string::npos) << refusal << "\n"
                                                                    << r.out << r.err;
        EXPECT_EQ(r.out.rfind(a.result, 0), 0u) << r.out;
        struct stat after {};
        EXPECT_EQ(::lstat(file.c_str(), &after) == 0, there);
        if (there) {
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
        }
        fs::remove_all(file);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, FileArguments,
    ::testing::Values(
        FileArgument{"kstpkg_build_script",
                     "kstpkg",
                     {"build", "{}", "./out.msi", "--payload", "./payload"},
                     "script.kst",
                     Role::Read},
        FileArgument{"kstpkg_build_package",
                     "kstpkg",
                     {"build", "./sample.kst", "{}", "--payload", "./payload"},
                     "out.msi",
                     Role::Write},
        FileArgument{"kstpkg_build_payload",
                     "kstpkg",
                     {"build", "./sample.kst", "./out.msi", "--payload", "./payload"},
                     "payload/bin/x.txt",
                     Role::Entry},
        FileArgument{"kstpkg_dump", "kstpkg", {"dump", "{}"}, "in.msi", Role::Read},
        FileArgument{"kstpkg_install", "kstpkg", {"install", "{}"}, "in.msi", Role::Read, "1619: "},
        FileArgument{"kstpkg_apply", "kstpkg", {"apply", "{}"}, "in.msp", Role::Read, "1635: "},
        FileArgument{"kstpkg_patch_older",
                     "kstpkg",
                     {"patch", "{}", "./regular", "./out.msp"},
                     "old.msi",
                     Role::Read},
        FileArgument{"kstpkg_patch_newer",
                     "kstpkg",
                     {"patch", "./regular", "{}", "./out.msp"},
                     "new.msi",
                     Role::Read},
        FileArgument{"kstpkg_patch_patch",
                     "kstpkg",
                     {"patch", "./regular", "./regular", "{}"},
                     "out.msp",
                     Role::Write},
        FileArgument{"kstpack_script", "kstpack", {"{}", "./out/setup"}, "script.kst", Role::Read},
        FileArgument{"kstpack_setup", "kstpack", {"./setup.kst", "{}"}, "out/setup", Role::Write},
        FileArgument{"kstpack_support",
                     "kstpack",
                     {"./setup.kst", "./out/setup", "--support", "./support"},
                     "support/plugin.dll",
                     Role::Entry},
        FileArgument{"kstpack_media",
                     "kstpack",
                     {"./setup.kst", "./out/setup", "--media", "./media"},
                     "media/block/data.bin",
                     Role::Entry},
        FileArgument{"kstpack_engine",
                     "kstpack",
                     {"./setup.kst", "./out/setup", "--engine", "{}"},
                     "kststub",
                     Role::Read},
        FileArgument{"bvsreg_import", "bvsreg", {"import", "{}"}, "in.reg", Role::Read},
        FileArgument{
            "bvsreg_export", "bvsreg", {"export", "HKLM\\SOFTWARE", "{}"}, "out.reg", Role::Write},
        FileArgument{"bvsmkdb_database",
                     "bvsmkdb",
                     {"./databases", "--force"},
                     "databases/bvs2k.mdb",
                     Role::Write},
        FileArgument{"bvsmachine_password",
                     "bvsmachine",
                     {"accounts", "add", "alice", "{}"},
                     "password",
                     Role::Read},
        FileArgument{"kstdlg_check", "kstdlg", {"check", "{}"}, "page.dfm", Role::FileOrFolder},
        FileArgument{"kstdlg_check_folder",
                     "kstdlg",
                     {"check", "./dialogs"},
                     "dialogs/page.dfm",
                     Role::Entry},
        FileArgument{
            "kstdlg_show", "kstdlg", {"show", "{}", "--png", "./out.png"}, "page.dfm", Role::Read},
        FileArgument{"kstdlg_show_picture",
                     "kstdlg",
                     {"show", "./regular", "--png", "{}"},
                     "out.png",
                     Role::Write},
        FileArgument{"kstdlg_embed", "kstdlg", {"embed", "{}"}, "picture.png", Role::Read}),
    [](const ::testing::TestParamInfo<FileArgument>& info) { return info.param.label; });
