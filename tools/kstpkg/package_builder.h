// kstpkg's package builder: turns a script source and its payload folder into a package file.
// The rows of every package-described statement come from the statement's arguments and its
// package id <id> (the A<id> and P<id>_n properties are the ones the setup hands over when the
// statement runs):
//
//   Install Files       arg 1 payload subfolder, arg 2 file names or masks joined by ";",
//                       arg 3 target folder (P1), arg 4 options: "permanent", "neveroverwrite",
//                       "external" (data read from SourceDir at install instead of embedded)
//     -> Directory P<id>_1, Component C<id> (condition A<id>="TRUE"), File F<id>_n (+ _FileData)
//   Write Registry      arg 1 "0" write / "10" remove, arg 2 root (0 HKCR, 1 HKCU, 2 HKLM,
//                       3 HKU), args 3-5 key, name, value (P1-P3), arg 6 TRUE = permanent,
//                       or the options "permanent", "neveroverwrite" (a value already there
//                       is kept), arg 7 FALSE text / TRUE expandable / BINARY / APPEND
//                       (multi-string)
//     -> Component C<id> and Registry R<id>, or RemoveRegistry RR<id>
//   Create Folder       arg 1 the folder (P1)  -> Directory P<id>_1, Component, CreateFolder
//   Create Shortcut, Advertised Shortcut
//                       arg 1 target (P2), arg 2 name, arg 3 folder (P1), arg 4 description,
//                       arg 5 arguments (P3), arg 6 icon (P4)
//     -> Directory P<id>_1, Component C<id>, Shortcut S<id> (name in short|long form)
//   Install Service     arg 1 the program (its file name is read), arg 2 its folder (P1),
//                       arg 4 name (P2), arg 5 display name (P3), arg 6 description (P9),
//                       arg 7 TRUE = interactive, arg 8 TRUE (default) = automatic start,
//                       FALSE = on demand, arg 9 account (P4), arg 10 password (P5), arg 11
//                       error control 0-3 (default 1), arg 12 1 (default) own process or
//                       2 shared, args 13-15 load order group, dependencies, arguments (P6-P8)
//     -> Directory P<id>_1, Component C<id>, ServiceInstall SI<id> (ImagePath
//        "[$C<id>]<program>"); P<id>_5 joins MsiHiddenProperties
//   Control Service     arg 1 name (P1), arg 2 start arguments (P2), arg 3 the events (a
//                       number: 1 start, 2 stop, 8 delete on install; 16, 32, 128 on
//                       removal), arg 5 TRUE (default) = wait for the service
//     -> Component C<id>, ServiceControl SC<id>
// The other package-described statements need tables this engine does not act on; they are
// refused with their source line, as are statements without a package id and "row:" lines
// the package cannot take. "package: -" leaves a statement out on purpose. Every component
// belongs to the one feature "Complete".
//
// A "row:" line replaces the row a statement made under the same key; two "row:" lines of one
// key are refused. Every File row gets the SHA-256 of its data in _FileHash, and one whose
// FileSize is not its data's size, or whose data the build cannot read (an external file the
// payload does not hold; a FIFO, a device or a link to nothing that a mask takes, never
// opened), is refused. Two files or shortcuts of one name (compared without
// regard to case, a file by its long name) in one folder are refused, naming both sources; a
// folder is compared as the statement's target argument names it, with the Directory rows below.
#pragma once

#include "script_source.h"

#include <filesystem>

namespace kstpkg {

/// Writes the package of `source` to `out`; raises kst::source::SourceError with the source
/// line for what it cannot carry.
void buildPackage(const kst::source::ScriptSource& source, const std::filesystem::path& payload,
                  const std::filesystem::path& out);

} // namespace kstpkg
