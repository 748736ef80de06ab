// The package properties by which the script hands its choices to the package. The statements
// that the package describes (files, registry values, shortcuts, services, ...) change nothing
// when they run: each marks its rows of the package as wanted with the property "A" + its
// package id = "TRUE" and hands its expanded arguments over as "P" + id + "_" + n. The
// properties wait in a queue until "Apply Changes", whose installer thread writes them into the
// support folder's copy of the package (installer/package_edits.h); every property queued is also
// recorded in RecordedProperties (name line, value line), which the engine cache keeps.
//
// Before the first statement runs, every statement with a package id gets "A" + id = "FALSE",
// so that only the statements the script actually ran install anything. Shortcut and ProgId
// texts are not properties: they are edited into the package's own rows just before each
// "Apply Changes" (RenameShortcuts, RenameProgIds).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kst {

/// The queue: property names and values (line breaks in "$NEWLINE$" form), written into the
/// package and emptied by WritePackageProperties.
extern std::vector<std::string> PendingPackageNames;
extern std::vector<std::string> PendingPackageValues;
/// The names of queued properties whose values come from secret variables (script/secrets.h);
/// the installer keeps them out of its log and record, and the engine cache never stores them.
extern std::set<std::string> SecretPackageProperties;

/// A text of the package's rows to change before an install.
struct PackageRename {
    std::string key;         ///< the rows: Shortcut.Directory_ or ProgId.ProgId
    std::string name;        ///< Shortcut.Name (short|long form) or the new ProgId
    std::string description; ///< the new Description
};
/// ("P" + id + "_1", short|long name, description) of every shortcut statement run.
extern std::vector<PackageRename> ShortcutRenames;
/// (ProgId as the script writes it, expanded ProgId, expanded description) of every
/// "Advertised File Type" run.
extern std::vector<PackageRename> ProgIdRenames;

/// "Transform Instance" made this run a new instance of the product: the package gets new
/// component ids, package code and product code before it installs.
extern bool NewInstancePending;
/// The component ids were renewed already in this run.
extern bool ComponentIdsRenewed;
/// The package that carries the new instance's identity (the engine cache copies it).
extern std::string InstancePackagePath;

/// Appends a property to the queue (the value's line breaks as "$NEWLINE$").
void SetMsiProperty(std::string_view name, std::string_view value);
/// Queues a property for the package.
void SetPackageProperty(std::string_view name, std::string_view value);
/// Queues a property and records its name and value in RecordedProperties; a `secret` value
/// is remembered in SecretPackageProperties.
void HandOverPackageProperty(std::string_view name, std::string_view value, bool secret = false);

/// Empties the queue, the renames and the new-instance values (start of a script run).
void ResetPackageRunValues();
/// The start-of-run marking: "A" + id = "FALSE" for every statement index below `count` that
/// has a package id, in index order, queued and recorded.
void MarkPackageStatements(int count);

/// The first queued folder that the package cannot take, as `what is "value": why` (`what` names
/// the statement whose folder it is, and the property); "" when every one can. The folders are
/// the queued properties that `folderProperties` names (the package's Directory keys), each by
/// the value the package gets: the last one queued. Each is held to the machine's one rule of
/// what is a folder of it (machine::fullPathFault), as the package engine holds its folder
/// properties; a $NAME$ left as written (a variable that is not defined) makes none.
std::string QueuedFolderFault(const std::vector<std::string>& folderProperties);

/// RecordedProperties with the values of secret properties (SecretPackageProperties and the
/// package's `hidden` ones) masked, or, with `leaveOut`, without their name and value lines.
std::vector<std::string> MaskedRecordedProperties(const std::vector<std::string>& hidden,
                                                  bool leaveOut);

} // namespace kst
