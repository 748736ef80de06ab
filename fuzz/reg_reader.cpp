// Fuzz target: the .reg reader (bvsreg import). Any text may be refused with a run-time error
// naming its line; nothing else may go wrong. One registry file serves every input.
#include "registry/registry.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

/// A registry file of its own, removed with its journal files when the process ends.
struct ScratchRegistry {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("bvs-fuzz-reg-" + std::to_string(::getpid()) + ".db");
    std::unique_ptr<bvs::reg::Registry> reg;
    ScratchRegistry() {
        std::filesystem::remove(file);
        reg = std::make_unique<bvs::reg::Registry>(file);
    }
    ~ScratchRegistry() {
        reg.reset();
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::remove(file.string() + suffix, ec);
    }
};

bvs::reg::Registry& registry() {
    static ScratchRegistry scratch;
    return *scratch.reg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        bvs::reg::importReg(registry(),
                            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const std::runtime_error&) {
        // A text the reader refuses.
    }
    return 0;
}
