// The end of the engine's program image, and the bytes appended behind it: the script block
// behind the engine, the language file behind the archive library; and the check that a
// library may be loaded at all.
#pragma once

#include <cstdint>
#include <string>

namespace kst {

/// The end of the program image of an ELF file (the largest end of the ELF header, the section
/// header table, every section that occupies the file, the program header table and every
/// segment), so that bytes appended to the file are found exactly. 0 when the file is not ELF.
std::uint64_t ModuleImageSize(const std::string& hostPath);
/// Writes the bytes of `moduleHostPath` from `imageSize` to its end into a new file
/// `targetHostPath`, created exclusively and without following links. Returns false when nothing
/// lies behind the image or the file could not be written (no partial file stays).
bool ExtractModuleOverlay(const std::string& moduleHostPath, std::uint64_t imageSize,
                          const std::string& targetHostPath);
/// Why the file at `hostPath` must not be loaded as a library, or "" when it may: it must be a
/// regular file (after links) and an ELF shared library of the running program's class, byte
/// order and machine, whose program headers, loadable segments and section headers all lie
/// within the file. The loader maps a library's segments as its headers describe them, and
/// touching a mapped page past the end of a cut file kills the process (SIGBUS): a library the
/// engine loads is checked first. Reads the headers alone; a FIFO or device is never opened.
std::string LibraryLoadFault(const std::string& hostPath);

} // namespace kst
