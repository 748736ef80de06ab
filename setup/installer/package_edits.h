// The edits the engine makes to the support folder's copy of the package before the installer
// runs it: the shortcut and ProgId texts of the statements run, the queued package properties
// (installer/package_properties.h), a new instance's identity, the platform and the word count.
// Every edit opens the package for direct writing, binds its values as parameters (quotes in a
// text are stored as they are) and commits; a failure leaves the package as it was and is
// passed over, as the installer then runs with what the package holds.
#pragma once

#include "installer/package_properties.h"

#include <string>
#include <vector>

namespace kst {

/// Sets Name, then Description, of the Shortcut rows whose Directory_ is each rename's key.
void RenameShortcuts(const std::string& packagePath, const std::vector<PackageRename>& renames);
/// Sets Description, then ProgId, of the ProgId rows whose ProgId is each rename's key.
void RenameProgIds(const std::string& packagePath, const std::vector<PackageRename>& renames);
/// Writes the queue into the package's Property table (later values winning, line breaks
/// restored, every apostrophe as "$QUOTE$"), lists the secret ones in MsiHiddenProperties, and
/// empties the queue. A new instance first gets fresh component ids (once per run), and the
/// state GUID as package code and the product GUID as ProductCode.
void WritePackageProperties(const std::string& packagePath);
/// Gives every Component row a fresh ComponentId.
void RenewComponentIds(const std::string& packagePath);
/// Makes the summary's platform ("Intel", "Intel64", "x64") that of `platform` ("Win32",
/// "ia64", "x64"); when it changes, the components' 64-bit attribute (0x100) is set for a
/// 64-bit platform and cleared for "Win32".
void SetPackagePlatform(const std::string& packagePath, const std::string& platform);
/// Sets the summary's word count to 8.
void SetPackageWordCount(const std::string& packagePath);
/// The names that the package lists in its property MsiHiddenProperties; empty when the package
/// cannot be read.
std::vector<std::string> PackageHiddenProperties(const std::string& packagePath);
/// The keys of the package's Directory rows: the properties that, when set, name a folder of the
/// installation. Empty when the package cannot be read.
std::vector<std::string> PackageFolderProperties(const std::string& packagePath);

} // namespace kst
