// Fuzz target: the script-source reader that kstpack and kstpkg compile setups from. Any text
// may be refused with a SourceError naming its line; nothing else may go wrong.
#include "script_source.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reader reads a file: one per process, rewritten for every input.
    static const std::string file = (std::filesystem::temp_directory_path() /
                                     ("bvs-fuzz-source-" + std::to_string(::getpid()) + ".txt"))
                                        .string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        (void)kst::source::readScriptSource(file);
    } catch (const kst::source::SourceError&) {
        // A source the reader refuses.
    }
    std::filesystem::remove(file);
    return 0;
}
