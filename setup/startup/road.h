// The setup engine's start-up road: the program's whole life from its folders and command line,
// through the start-up forms, the script cut from behind the engine's own image, the support
// folder and archive and the package check, to the dialog preload, the script run and the
// removal of the support folder, with the engine's exit codes:
//
//   0   normal end (or the code the script set)   13  no script appended to the engine, or a
//                                                     damaged one (its checksum does not match)
//   11  a failure escaped the script run          14  support archive missing
//   314 the script's compile check failed         15  support archive extraction failed
//                                                 16  package (.msi or .msp) missing
//
// Linux keeps 8 bits of an exit status, so 314 arrives as 58.
#pragma once

namespace kst {

/// Runs the road with the program's arguments (SetProgramArguments first) and gives the exit
/// code. Exit codes 13 to 16 and 314 end the process at once.
int RunStartupRoad();

} // namespace kst
