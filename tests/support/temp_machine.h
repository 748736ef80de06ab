// A machine root of its own for one test: a fresh temporary folder named by BVS_MACHINE for the
// test's lifetime, removed afterwards. Processes the test starts inherit it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bvs::test {

class TempMachine {
public:
    TempMachine() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bvs-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        root_ = made;
        const char* old = std::getenv("BVS_MACHINE");
        if (old) old_ = old, hadOld_ = true;
        ::setenv("BVS_MACHINE", root_.c_str(), 1);
    }
    ~TempMachine() {
        if (hadOld_) ::setenv("BVS_MACHINE", old_.c_str(), 1);
        else ::unsetenv("BVS_MACHINE");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    /// The machine root folder.
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_; ///< the temporary machine root
    std::string old_;            ///< BVS_MACHINE before the test
    bool hadOld_ = false;        ///< whether BVS_MACHINE was set before
};

} // namespace bvs::test
