// The end of the engine's program image, and the bytes appended behind it: the script block
// behind the engine, the language file behind the archive library; and the loading of a
// library that has been checked first.
#pragma once

#include <cstdint>
#include <string>

namespace kst {

/// The end of the program image of an ELF file (the largest end of the ELF header, the section
/// header table, every section that occupies the file, the program header table and every
/// segment), so that bytes appended to the file are found exactly. 0 when the file is not ELF
/// or no regular file.
std::uint64_t ModuleImageSize(const std::string& hostPath);
/// Writes the bytes of `moduleHostPath` from `imageSize` to its end into a new file
/// `targetHostPath`, created exclusively and without following links. Returns false when nothing
/// lies behind the image, the module is no regular file or the file could not be written (no
/// partial file stays).
bool ExtractModuleOverlay(const std::string& moduleHostPath, std::uint64_t imageSize,
                          const std::string& targetHostPath);

/// Why a file was not loaded as a library.
struct LibraryFault {
    std::string why;      ///< "" when it was loaded
    bool damaged = false; ///< the file is cut short, or no ELF file, or its headers cannot be right
};

/// Loads the file at `hostPath` as a library (dlopen with `flags`) once it has passed the
/// checks below; the handle, or null with `fault` saying why. It must be a regular file (after
/// links), opened without waiting, and an ELF shared library of the running program's class,
/// byte order and machine, whose program headers, loadable segments and section headers all lie
/// within the file: the loader maps a library's segments as its headers describe them, and
/// touching a mapped page past the end of a cut file kills the process (SIGBUS). The check reads
/// the headers alone, and a FIFO or device is never opened. Every library the engine or its
/// plug-in helper loads (kst.lib, plug-ins, libraries it registers) is loaded so.
void* LoadCheckedLibrary(const std::string& hostPath, int flags, LibraryFault& fault);

} // namespace kst
