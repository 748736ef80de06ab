// The package file: one SQLite file (opened through SQLCipher's library without a key) with
// tables named and shaped like Windows Installer's, and the file data inside. A patch is the
// same kind of file. The SQL suits SQLite 3.15 (no UPSERT, no JSON, no window functions).
//
// Tables (keys first; text columns compare case-sensitively, as the installer's do):
//   _SummaryInformation (PID, Value)  7 Template "Intel;1033", 9 package code, 14 page count
//                                     200, 15 word count
//   Property (Property, Value)        ProductCode, ProductName, ProductVersion, Manufacturer,
//                                     ProductLanguage, and the values a setup writes before a
//                                     run; "$QUOTE$" in a value reads as an apostrophe
//   Directory (Directory, Directory_Parent, DefaultDir)
//                                     the target tree; a key that names a set property takes
//                                     its value, any other row is its parent's folder plus the
//                                     long part of DefaultDir ("." = the parent itself)
//   Feature (Feature, Feature_Parent, Title, Level), FeatureComponents (Feature_, Component_)
//   Component (Component, ComponentId, Directory_, Attributes, Condition, KeyPath)
//                                     attributes 0x4 registry key path, 0x10 permanent, 0x80
//                                     never overwrite, 0x100 64-bit (inert); an empty KeyPath
//                                     makes the component's folder its key path
//   File (File, Component_, FileName, FileSize, Version, Attributes, Sequence, SourcePath)
//                                     FileName "short|long"; attribute 0x4000: the data lies
//                                     in _FileData, else (0x2000) at SourceDir + SourcePath
//   _FileData (File_, Data)           embedded file data
//   _FileHash (File_, SHA256)         the SHA-256 (lower-case hexadecimal) of each file's data,
//                                     embedded or external, as kstpkg built it: an install
//                                     checks the data it writes against it and against the File
//                                     row's FileSize, and refuses data that differs, and a
//                                     file the table holds no (or an empty) checksum for. A
//                                     package without this table (an older one) is checked by
//                                     size only
//   CreateFolder (Directory_, Component_)
//   Registry (Registry, Root, Key, Name, Value, Component_)
//                                     Root -1 (HKLM per machine, else HKCU), 0 HKCR, 1 HKCU,
//                                     2 HKLM, 3 HKU; Value prefixes "#" DWORD, "#x" binary,
//                                     "#%" expandable, "##" a text beginning with "#", and
//                                     "[~]" separating the texts of a multi-string
//   RemoveRegistry (RemoveRegistry, Root, Key, Name, Component_)
//   Shortcut (Shortcut, Directory_, Name, Component_, Target, Arguments, Description, Icon_,
//             IconIndex, ShowCmd, WkDir)
//   ServiceInstall (ServiceInstall, Name, DisplayName, ServiceType, StartType, ErrorControl,
//                   LoadOrderGroup, Dependencies, StartName, Password, Arguments, Component_,
//                   Description, ImagePath)
//                                     a service registration; ImagePath (ours) is the
//                                     program, else the component's key path file; the
//                                     password is never stored anywhere
//   ServiceControl (ServiceControl, Name, Event, Arguments, Wait, Component_)
//                                     Event bits: 0x1 start, 0x2 stop, 0x8 delete on install;
//                                     0x10 start, 0x20 stop, 0x80 delete on removal
//   ProgId, MsiAssembly, MsiAssemblyName
//                                     present and maybe empty, for the setup's own queries
//
// A patch (.msp) is a package file holding the rows to add or replace, their file data, and
// _PatchDelete (Table, Key) for rows to delete; see patch.h.
//
// The cached copy of an installed package (C:\Windows\Installer\{ProductCode}.msi) adds the
// install record, see install_record.h.
#pragma once

#include "msi/sql.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::msi {

/// Component attributes.
enum : int {
    kComponentRegistryKeyPath = 0x4,
    kComponentPermanent = 0x10,
    kComponentNeverOverwrite = 0x80,
    kComponent64Bit = 0x100,
};

/// File attributes: where the data lies, and whether the file is a program the host must be
/// able to run.
enum : int {
    kFileExternal = 0x2000,
    kFileEmbedded = 0x4000,
    kFileExecutable = 0x10000,
};

/// ServiceControl events.
enum : int {
    kServiceStartOnInstall = 0x1,
    kServiceStopOnInstall = 0x2,
    kServiceDeleteOnInstall = 0x8,
    kServiceStartOnRemove = 0x10,
    kServiceStopOnRemove = 0x20,
    kServiceDeleteOnRemove = 0x80,
};

/// Summary information property ids.
enum : int {
    PID_TEMPLATE = 7,
    PID_REVNUMBER = 9,
    PID_PAGECOUNT = 14,
    PID_WORDCOUNT = 15,
};

/// The tables a package carries, in the order `createPackage` makes them.
const std::vector<std::string>& packageTables();

/// The page size of a package that carries much file data: an install then reads the data in
/// reads of this size. Smaller packages keep SQLite's 4 KB pages, which waste less space.
inline constexpr int kLargeDataPageSize = 64 * 1024;
/// How much file data makes a package one of large data.
inline constexpr uintmax_t kLargeDataBytes = 8 * 1024 * 1024;

/// Creates an empty package file at `file` (replacing one there) with every table; with
/// `largeData`, in pages of kLargeDataPageSize.
sql::Connection createPackage(const std::filesystem::path& file, bool largeData = false);

/// Makes the table `name` of packageTables() in `db` when it has none (a package built before the
/// table was part of a package).
void addPackageTable(sql::Connection& db, std::string_view name);

/// The first fault of the package's File and Directory rows, or "" when they are sound, so that
/// no row can place a file outside its folder:
/// - a File row's FileName (each part of "short|long") names one entry of its folder: not empty,
///   not "." or "..", without a separator ("\" or "/") or a drive colon;
/// - a File row's SourcePath lies below the source folder: no drive, no leading separator, no
///   ".." part;
/// - a File row names a component of the package;
/// - a Directory row's DefaultDir ("target:source", each "short|long") holds no "..", no
///   separator and no further colon.
/// Checked when a package is built and before a package installs.
std::string fileAndDirectoryRowFault(sql::Connection& package);

/// The first key that a table of the package holds more than once, as "the File table holds
/// the key "F1" twice", or "" when every key is unique. Each table of packageTables() that the
/// package has is read by the key columns it is made with here, whatever the file's own table
/// declares, so that a package built by other means cannot bring two rows of one key.
std::string duplicateKeyFault(sql::Connection& package);

/// The long part of a "short|long" name.
std::string longName(std::string_view name);

/// The name in "short|long" form: the first six characters (counted as characters, not bytes)
/// with surrounding blanks trimmed, "~1|", then the whole name.
std::string shortLongName(std::string_view name);

} // namespace bvs::msi
