// The product state file and the maintenance detection. An installed product is remembered in
// its state file: the component lists, the target, all-users and start-menu choices, and the
// script variables that the script marked as persistent. When the engine runs again for the
// same product (from its cache, for maintenance or removal, or as an upgrade), DetectMaintenance
// decides between a first installation and a maintenance run and, for maintenance, restores the
// remembered state; at the end of every run the file is refreshed.
//
// The file lies in the state folder, the application-data folder + state GUID + "\" (the
// per-user folder when the package's file exists there, else the all-users one), named after
// the package: <state folder><package base name>.dat, beside the engine cache's ".par" (the
// recorded package properties, one per line) and ".lan" files. Its text is UTF-8, one item per
// line, lines ended by CR LF, lists ended by a line "$":
//   ComponentNames, ComponentStates, DeletedComponents, HiddenComponents, FixedComponents (one
//   list each), ComponentSizes (name line, size line), TARGETDIR, ALLUSERS, STARTMENU, the data
//   folder (empty when left out or missing), the persisted variables as name line and raw value
//   line, then "QZEH64WOW" and the package platform.
// A line break inside a value never starts a new line: CR LF is written as "$NEWLINE$" (which
// the value expands to when it is used) and a lone CR or LF as "$QZEHCR$" or "$QZEHLF$" (turned
// back into the character when the file is read). The file is always replaced whole (a crash
// leaves the old or the new file), and loading it merges by name, so repeated runs neither grow
// it nor count a component twice.
#pragma once

#include "registry/registry.h"

#include <initializer_list>
#include <string>

namespace kst {

/// Engine flags of one script run, cleared when the run begins; Apply Changes sets them.
/// EngineCached: the engine was cached and the state file written in this run, so the end of
/// the run rewrites the whole file. ProductRemoved: the product was removed, so the end of the
/// run writes no state file.
extern bool EngineCached;
extern bool ProductRemoved;
/// The state GUID of the installed product that a patch run targets (found by the executor
/// when a patch package is present); it names the state folder in build mode 3. Cleared when a
/// run begins.
extern std::string PatchTargetStateGuid;

/// The application-data folder with trailing backslash: the common one for all users, else the
/// user's local one (the roaming one when that is empty, then the desktop's parent +
/// "Application Data\"); on the 9x family the common files folder.
std::string GetAppDataFolder(bool allUsers);
/// The program files folder with trailing backslash; on the NT family, for a user who is no
/// administrator, the parent of the user's documents folder.
std::string DefaultProgramFolder();
/// The user's own state file of the package does not exist.
bool ProductStateMissing(const std::string& packagePath, const std::string& stateGuid);
/// The state folder: the per-user application-data folder when the package's state file exists
/// there, else the all-users one; + state GUID + "\".
std::string StateFolder(const std::string& packagePath, const std::string& stateGuid);
/// The state folder + package base name + ".dat".
std::string ProductStateFile(const std::string& packagePath, const std::string& stateGuid);
/// The registry key whose default value names the installed product's engine cache folder
/// (below HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER).
std::string IdentityCacheKey(const std::string& productGuid);

/// The program that the uninstall entry of the product titled `title` names (the value
/// UninstallString of "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\" + title),
/// without its first double quote and everything from the next one on, read from the first of
/// `roots` that has it; empty when none can be read.
std::string UninstallProgram(const std::string& title, std::initializer_list<bvs::reg::Root> roots);

/// Writes the state file at `path` (Windows path text). A full write writes the whole layout
/// (creating the file); otherwise an existing file keeps everything up to its data-folder line
/// and its platform, and gets the current persisted variables; a missing file, or one with fewer
/// than six lists, is left as it is. Throws EngineError when the file cannot be written; the old
/// file then stays whole.
void WriteProductState(const std::string& path, bool leaveOutDataFolder, bool fullWrite);
/// Reads a state file into the component lists and the variables; a missing file changes
/// nothing. Components and listed names already known keep their entries and new ones are
/// added; sizes replace those of the same name unless `dropSizes`. `selectionsOnly` gives the
/// saved states to the current components of the same names, replaces the deleted, hidden and
/// fixed lists, and drops the sizes. Either way TARGETDIR, ALLUSERS, STARTMENU and the
/// persisted variables are set (source "LoadComponents") and the platform restored.
void LoadProductState(const std::string& path, bool selectionsOnly, bool dropSizes);
/// Replaces RecordedProperties by the lines of a ".par" file when it exists.
void LoadRecordedProperties(const std::string& path);
/// The maintenance detection at the start of the executor, for the package at `packagePath`:
/// sets PRODUCTCODE, REVISIONCODE, UNINSTALLLINK, ENGINECACHE, DATADIR, NEEDSUPGRADE,
/// MAINTENANCE and NEWINSTANCE, and either restores the installed product's state or sets up a
/// first installation.
void DetectMaintenance(const std::string& packagePath);
/// The state write at the end of a run (also after a failure): nothing when the product was
/// removed or the script persists no variable; else a full write when the engine was cached in
/// this run, an update of the existing file otherwise.
void WriteProductStateAtEnd(const std::string& packagePath);

} // namespace kst
