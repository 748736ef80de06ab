// The installer: installs, advertises, repairs and removes a product from its package, and
// answers what is installed. The shape is Windows Installer's: MsiInstallProduct with a
// property command line, an external user-interface handler with a message filter, a log, and
// the product queries. The package file is described in package.h.
//
// Run modes, chosen by the command line (see command_line.h for its rules):
//   ADDLOCAL=ALL|features   install the features' components whose condition is true; on an
//                           installed product the run also repairs (below)
//   REINSTALL=ALL|features  repair an installed product (else 1605): every recorded component
//                           at its recorded place, writing what is missing, plus any component
//                           whose condition is now true
//   REMOVE=ALL|features     remove from the install record (else 1605), also a product whose
//                           registration alone is gone; Permanent components and components
//                           another product still holds are kept
//   ADVERTISE=ALL           register the product as advertised (state 1), install nothing
// none of them              install the features whose Level is 1 to INSTALLLEVEL (default 1)
// A product registered under another package code gives 1638 unless REINSTALLMODE holds "v".
// A NeverOverwrite component whose key path exists is left alone on install and repair.
//
// Properties of a run, later ones winning: the Property table ("$QUOTE$" read as an
// apostrophe); the standard folders (ProgramFilesFolder, CommonFilesFolder, SystemFolder,
// WindowsFolder, CommonAppDataFolder, AppDataFolder, LocalAppDataFolder, ProgramMenuFolder,
// StartMenuFolder, DesktopFolder, PersonalFolder, TempFolder; per machine when ALLUSERS is 1
// or 2), SourceDir (SRCDIR, else the package's folder); the command line; then every Directory
// key not set yet gets its resolved folder. Conditions and formatted text: condition.h,
// properties.h.
//
// Actions run in this fixed order, each only when it has items: InstallValidate,
// StopServices, DeleteServices, RemoveRegistryValues, RemoveShortcuts, RemoveFiles,
// RemoveFolders, CreateFolders, InstallFiles, CreateShortcuts, WriteRegistryValues,
// InstallServices, StartServices, RegisterProduct, PublishProduct or UnpublishProduct. One
// machine-wide lock (<machine>/installer.lock) admits one run at a time; a second gets 1618.
// File data goes to a fresh name in the target folder and is renamed into place; a shortcut is
// a "<Name>.lnk" file holding INI text ([Shortcut] Target, Arguments, WorkingDirectory,
// Description, IconLocation, ShowCmd). Folders and registry keys the run created are recorded
// and removed again, when empty, by the removal.
//
// Files: a missing target is written. A target that is there is replaced only when the package
// brings something newer: both the package row and the record have a version and the
// package's is higher, or (unversioned) the file is still the one a package wrote (its SHA-256
// equals the record's) and the package's data differs. Anything else, also a file no package
// wrote, is the user's and is kept (one the package would write identically is taken into the
// record). A target that a running process executes or has mapped is written beside it and
// renamed over it at the next restart (machine/pending_renames.h); the run then returns 3010,
// its only source. Services: ServiceInstall rows create or update the registration
// (services.h); ServiceControl rows start, stop and delete services on install and removal,
// waiting at most 30 s for each; a service that does not start or stop is an ignorable error.
//
// All or nothing: every change is noted in an undo journal on disk before it is made
// (journal.h). A run that fails or is cancelled rolls its changes back; a run killed outright
// is rolled back by the next run on the machine, before it does anything else, or by
// recoverInterruptedInstalls.
//
// The message stream of a run, sent to the handler when (1 << kind) is in its filter, with the
// type (kind << 24) | style:
//   INITIALIZE; COMMONDATA "1: 0 2: 1033 3: 1252" and "1: 1 2: <ProductName>";
//   ACTIONSTART "Action HH:MM:SS: InstallValidate. Validating install";
//   PROGRESS "1: 0 2: <T> 3: 0 4: 0" (T = total ticks: a file counts its size in bytes, at
//   least 1; every other item 1000);
//   per action with items: ACTIONSTART "Action HH:MM:SS: <Name>. <Description>", PROGRESS
//   "1: 1 2: 1000 3: 1" (each ACTIONDATA then advances 1000) or, for InstallFiles,
//   "1: 1 2: 0 3: 0" and "1: 2 2: <bytes>" per written chunk of at most 64 KiB ("1: 2 2: 1"
//   for an empty file); one ACTIONDATA per item;
//   when the run rolls back: ACTIONSTART "Action HH:MM:SS: Rollback. Rolling back action:",
//   PROGRESS "1: 0 2: <R> 3: 1 4: 0" (R = 1000 per undo record), then per record an
//   ACTIONDATA naming it and PROGRESS "1: 2 2: 1000";
//   INFO "Product: <ProductName> -- <outcome>."; TERMINATE.
// After a successful run the ticks advanced equal T.
//
// Answers: Cancel (IDCANCEL) to any message before the run commits ends it with 1602 and rolls
// back; cancels during the rollback, and to the closing INFO and TERMINATE, which follow the
// commit, are ignored. A failed item sends ERROR "Error <n>. <text>" with the style
// MB_RETRYCANCEL | MB_ICONERROR, or MB_ABORTRETRYIGNORE | MB_ICONERROR when the run may go on
// without the item; the answer Retry tries the item again (at most 3 times, then the run
// fails), Ignore goes on without it, Abort fails the run (1603), Cancel ends it (1602), and any
// other answer (also none) takes the default: go on when ignorable, else fail.
//
// Patches (patch.h): MsiApplyPatch needs one of the products the patch names installed, at the
// version the patch updates (else 1642, the log naming both versions), merges the patch into a copy
// of its cached package, repairs the components the patch touches (and installs new ones whose
// condition is true), keeps the merged package as the cached one, adds the patch code to the
// product's Patches, keeps a copy of the patch as C:\Windows\Installer\{PatchCode}.msp and keeps
// the product's package code. Before it plans anything, it reads and checks the data of every file
// whose row, data or checksum the patch brings, and needs a checksum for every file where the
// package keeps them: a patch whose data is missing, damaged or unchecked fails (1603, ERROR 1335,
// the log naming the file as the newer build places it) and changes nothing. A later run of the
// package the product was installed from (its package code) merges the product's patches into a
// copy of it first, in the order they were applied, so that a repair keeps what they brought; a run
// of another build (an upgrade) drops them, as the removal does, which reads none of them. A cached
// patch that such a merge needs and that is missing, or is anything but that patch of the product
// (a FIFO, a folder, another patch, a link out of the machine's drives), is asked for as a missing
// source is: ERROR 1311 naming the file and what stands there, Retry looking again; the run fails
// (1603) before anything changes, as a run without the patch would take back part of it. Dropping
// the cached copies (and the cached package, at the removal), a run leaves a link in their place,
// wherever it leads, where it stands with what it leads to, and the log names it.
//
// A repair (and a patch) matches the package's File rows of an installed component with the
// recorded files by their path, whatever key either has: a recorded file is repaired as above, a
// row with no recorded file is installed as an install would (so a newer build's new files arrive),
// and a recorded file no row places any more is removed when it is still the one a package wrote,
// else left to the user, and leaves the record. Folders and registry values a newer build adds to
// an installed component are written too. Every shortcut of a repaired component is made as an
// install of the package makes it: written when it is missing or holds anything else, removed from
// its old place when the package names or places it otherwise, removed when the package no longer
// has its row; one whose place a link out of the machine's drives has taken is left as it stands,
// with what the link leads to, as a removal leaves it, and the log names it. A repair or patch
// formats with the recorded properties of the product, except those the package's Property table
// now changes, and a Registry row the package changes is written again.
//
// Registration (per machine; a per-user product keeps its product and uninstall keys under
// HKCU instead, with the same values). <P> is the packed product code (guid.h):
//   HKLM\SOFTWARE\Classes\Installer\Products\<P>            ProductName, PackageCode (packed),
//       Language, Version (DWORD), Assignment (1 machine, 0 user); SourceList: PackageName,
//       LastUsedSource, Net\1.. the sources
//   <UserData>\Products\<P>\InstallProperties, where <UserData> is
//       HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Installer\UserData\S-1-5-18:
//       LocalPackage, DisplayName, DisplayVersion, Publisher,
//       InstallLocation, InstallSource, InstallDate, Language, Version, VersionMajor,
//       VersionMinor, WindowsInstaller, and the ARP flags
//   <UserData>\Components\<packed ComponentId>    value <P> = the key path (a file
//       path, a folder with a trailing "\", or "02:\key\name" for a registry key path)
//   HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{ProductCode}
//       DisplayName, DisplayVersion, Publisher, InstallLocation, InstallSource, InstallDate,
//       Language, Version, VersionMajor, VersionMinor, WindowsInstaller 1, and SystemComponent,
//       NoRemove, NoModify, NoRepair (DWORD 1) when ARPSYSTEMCOMPONENT, ARPNOREMOVE,
//       ARPNOMODIFY, ARPNOREPAIR are set
//   <product key>\Patches                    Patches: the packed codes of applied patches
//   C:\Windows\Installer\{ProductCode}.msi                  the cached package with the
//       install record (install_record.h)
// The product state is 5 when the product key and InstallProperties exist, 1 when only the
// product key does (advertised), -1 otherwise.
#pragma once

#include "msi/status.h"

#include <functional>
#include <string>
#include <string_view>

namespace bvs::msi {

/// Message kinds: the top byte of a message type.
enum : unsigned {
    INSTALLMESSAGE_FATALEXIT = 0x00000000,
    INSTALLMESSAGE_ERROR = 0x01000000,
    INSTALLMESSAGE_WARNING = 0x02000000,
    INSTALLMESSAGE_USER = 0x03000000,
    INSTALLMESSAGE_INFO = 0x04000000,
    INSTALLMESSAGE_FILESINUSE = 0x05000000,
    INSTALLMESSAGE_RESOLVESOURCE = 0x06000000,
    INSTALLMESSAGE_OUTOFDISKSPACE = 0x07000000,
    INSTALLMESSAGE_ACTIONSTART = 0x08000000,
    INSTALLMESSAGE_ACTIONDATA = 0x09000000,
    INSTALLMESSAGE_PROGRESS = 0x0A000000,
    INSTALLMESSAGE_COMMONDATA = 0x0B000000,
    INSTALLMESSAGE_INITIALIZE = 0x0C000000,
    INSTALLMESSAGE_TERMINATE = 0x0D000000,
    INSTALLMESSAGE_SHOWDIALOG = 0x0E000000,
};

/// Log mode and message filter bits: 1 << kind. In a log mode the PROGRESS bit asks for the
/// property dump at the end of the run.
enum : unsigned {
    INSTALLLOGMODE_FATALEXIT = 1u << 0,
    INSTALLLOGMODE_ERROR = 1u << 1,
    INSTALLLOGMODE_WARNING = 1u << 2,
    INSTALLLOGMODE_USER = 1u << 3,
    INSTALLLOGMODE_INFO = 1u << 4,
    INSTALLLOGMODE_FILESINUSE = 1u << 5,
    INSTALLLOGMODE_RESOLVESOURCE = 1u << 6,
    INSTALLLOGMODE_OUTOFDISKSPACE = 1u << 7,
    INSTALLLOGMODE_ACTIONSTART = 1u << 8,
    INSTALLLOGMODE_ACTIONDATA = 1u << 9,
    INSTALLLOGMODE_PROGRESS = 1u << 10,
    INSTALLLOGMODE_PROPERTYDUMP = 1u << 10,
    INSTALLLOGMODE_COMMONDATA = 1u << 11,
    INSTALLLOGMODE_INITIALIZE = 1u << 12,
    INSTALLLOGMODE_TERMINATE = 1u << 13,
    INSTALLLOGMODE_SHOWDIALOG = 1u << 14,
};

/// Answers of the handler (button ids).
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6,
                     IDNO = 7;

/// Button and icon styles of ERROR messages (the low bits of the type).
inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2,
                          MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5,
                          MB_ICONERROR = 0x10;

/// Install types of MsiApplyPatch.
inline constexpr int INSTALLTYPE_DEFAULT = 0;

/// Product states.
enum : int {
    INSTALLSTATE_INVALIDARG = -2,
    INSTALLSTATE_UNKNOWN = -1,
    INSTALLSTATE_ADVERTISED = 1,
    INSTALLSTATE_DEFAULT = 5,
};

/// The external handler: gets the context given with it, the message type and the text, and
/// answers (0 when it did not handle the message, else a button id: 1 OK, 2 Cancel, ...).
using InstallUiHandler =
    std::function<int(void* context, unsigned messageType, std::string_view message)>;

/// The sink the engine's log lines go to (one call per line, no line end).
using LogSink = std::function<void(std::string_view line)>;

/// Installs a handler for the messages in `messageFilter` (process-wide, used by the next
/// runs); returns the one before. An empty handler removes it.
InstallUiHandler MsiSetExternalUI(InstallUiHandler handler, unsigned messageFilter, void* context);

/// Stores the internal user-interface level (the engine has no interface of its own) and
/// returns the one before.
unsigned MsiSetInternalUI(unsigned level);

/// Sends the next runs' log lines of the message kinds in `logMode` to `sink`; a mode of 0 or
/// an empty sink stops logging.
unsigned MsiEnableLog(unsigned logMode, LogSink sink);

/// Runs the package at `packagePath` (Windows path text or a host path) with the property
/// command line. Returns 0, or 3010 (done; a file in use is replaced at the next restart),
/// 1602 (cancelled), 1603 (failure), 1605 (product not installed), 1618 (another run holds the
/// lock), 1619 (package cannot be opened), 1620 (not a package), 1638 (another package of the
/// product is installed), 1639 (malformed command line).
unsigned MsiInstallProduct(std::string_view packagePath, std::string_view commandLine);

/// Applies the patch at `patchPath` to the installed products it names, with the property
/// command line (`installPackage` and `installType` are accepted as Windows has them: the
/// products come from the patch). Returns what MsiInstallProduct does, or 1635 (patch cannot be
/// opened), 1636 (not a patch), 1642 (none of its products is installed).
unsigned MsiApplyPatch(std::string_view patchPath, std::string_view installPackage, int installType,
                       std::string_view commandLine);

/// The code of the `index`-th patch applied to the product; 259 (no more items) past the last,
/// 1605 for an unknown product. There are no transforms here: `transforms` is emptied.
unsigned MsiEnumPatches(std::string_view productCode, unsigned index, std::string& patchCode,
                        std::string& transforms);

/// Rolls back what runs that were killed left on the machine (what every run does first), with
/// the log set by MsiEnableLog. Returns 0 or 1618 while another run holds the install lock;
/// `rolledBack` gets the number of runs rolled back.
unsigned recoverInterruptedInstalls(int& rolledBack);

/// 5 installed, 1 advertised, -1 unknown, -2 when `productCode` is not a GUID.
int MsiQueryProductState(std::string_view productCode);

/// A registered product's property: PackageCode, ProductName, Language, Version,
/// AssignmentType, PackageName (also for an advertised product); VersionString,
/// InstalledProductName, LocalPackage, InstallLocation, InstallSource, InstallDate, Publisher
/// (installed only). 1605 for an unknown product, 1608 for an unknown property.
unsigned MsiGetProductInfo(std::string_view productCode, std::string_view property,
                           std::string& value);

/// Adds a network source folder to a registered product's source list (the user name is not
/// used: the list is the product's).
unsigned MsiSourceListAddSource(std::string_view productCode, std::string_view userName,
                                unsigned reserved, std::string_view source);

} // namespace bvs::msi
