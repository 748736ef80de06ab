// The setup engine's start-up road: the program's whole life from its folders and command line,
// through the start-up forms, the script cut from behind the engine's own image, the support
// folder and archive and the package check, to the dialog preload, the script run and the
// removal of the support folder, with the engine's exit codes:
//
//   0   normal end (or the code the script set)   13  nothing appended to the engine, or a
//                                                     damaged script (checksum mismatch)
//   11  a runtime error ended the script, or a     14  support archive missing
//       failure escaped the script run            15  support archive extraction failed, or
//                                                     kst.lib does not load
//   12  cancelled: by the user, by a page that     16  package (.msi or .msp) missing
//       could not be shown, by SIGTERM or SIGINT  314 the script's compile check failed
//
// A code the script sets with "Terminate with Exit Code" stands, also after a cancel. Each
// failure leaves its reason in the setup log and, in a silent run, on standard error; a run that
// ends with another code than 0 without having said why says it last (ReportExitReason).
//
// Linux keeps 8 bits of an exit status, so 314 arrives as 58.
#pragma once

namespace kst {

/// Runs the road with the program's arguments (SetProgramArguments first) and gives the exit
/// code. Exit codes 13 to 16 and 314 end the process at once.
int RunStartupRoad();

} // namespace kst
