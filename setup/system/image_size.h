// The end of the engine's program image, and the bytes appended behind it: the script block
// behind the engine, the language file behind the archive library.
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

} // namespace kst
