// The statement table (see statement_table.h). Argument kinds: expanded (variable references
// replaced), path (expanded, doubled backslashes collapsed but a leading pair), Boolean ("TRUE" in
// any case, or "-1"), integer, localised (translated while a script language is active, then
// expanded), raw (as written), result variable (a name, defined when missing).
#include "script/statement_table.h"

namespace kst {

// Gives the engine's catalogue of script statements, grouped as the authoring tool presents them.
// Each group holds a heading, a text about the whole group, and its statements. Each statement
// holds its name, one text per argument in argument order, and a text for its result or effect,
// with optional further values after that. The argument order is the number used by argument
// lookups. For example, "Run Program As" lists program, working folder, parameters, show mode,
// user name, then password as its sixth text. FindStatementArgument(lists, guid, 6) reads that
// same sixth line after the GUID line, and MarkScriptSecrets marks it as secret.
const std::vector<StatementGroup>& StatementTable() {
    // A function-local static is built on the first call only, and the language makes concurrent
    // first calls wait for that single initialisation. The vector therefore lives until the
    // process ends. References and the pointers that FindStatementInfo hands out never dangle, and
    // later calls cost no copying.
    static const std::vector<StatementGroup> table = {
        {"Control flow",
         "Blocks open with \"If\" or \"Wizard Loop\" and close with \"End\"; labels stand outside "
         "blocks. A statement flagged C never runs.",
         {
             {"If",
              {"variable name, with or without enclosing $ signs (raw; localised)",
               "operator: 0 equals, 1 contains, 2 greater than, 3 contains ignoring case, 4 equals "
               "ignoring case, 5 the variable is defined; two whole numbers compare as numbers",
               "comparison value (expanded; localised)", "negate the result (Boolean)"},
              "the following statements run, or are skipped to the next \"Else If\", \"Else\" or "
              "\"End\"",
              true},
             {"Else If",
              {"variable name (as for \"If\")", "operator (as for \"If\")",
               "comparison value (as for \"If\")", "negate the result (Boolean)"},
              "evaluated only when no earlier branch of the block ran",
              true},
             {"Else", {}, "the statements up to \"End\" run when no branch ran", true},
             {"End", {}, "closes the innermost \"If\" or \"Wizard Loop\"", true},
             {"Wizard Loop",
              {},
              "the \"Display Dialog\" statements up to \"End\" run as wizard pages, Next moving "
              "forward and Back backward; nothing else may stand inside",
              true},
             {"Label", {"label name (compared without regard to case)"}, "", true},
             {"GoTo Label", {"label name (raw)"}, "the statement after the label runs next", true},
             {"Comment", {}, "", true, true},
             {"Ignore", {}, "passed over", true, true},
             {"Terminate Install", {}, "ends the script"},
         }},
        {"Variables and text",
         "Values computed inside the script. Results go into variables, names upper-cased.",
         {
             {"Set Variable",
              {"variable name, optionally followed by $QZEH$QZEH$ and TRUE to keep the value for "
               "later maintenance runs (raw)",
               "value (expanded; localised)"},
              "the variable"},
             {"Localization Variable",
              {"variable name (raw, $ signs stripped)", "value (expanded; localised)"},
              "the variable"},
             {"Evaluate Expression",
              {"condition (raw; each variable stands for its value in double quotes)",
               "result variable"},
              "TRUE, FALSE or ERROR"},
             {"Parse String",
              {"text (path)", "separator, or a count of characters (path)",
               "left result variable (may be empty)", "right result variable (may be empty)",
               "mode (integer): 0 at the first separator, 1 at the last separator, 2 after the "
               "first count characters, 3 before the last count characters",
               "trim both results (Boolean)", "ignore case (Boolean)"},
              "two variables"},
             {"Replace String",
              {"variable (raw, $ signs stripped; must exist)", "text to find (expanded)",
               "replacement (expanded)", "ignore case (Boolean)", "replace all (Boolean)"},
              "the variable"},
             {"Convert Case",
              {"variable (raw; must exist)", "TRUE upper case, FALSE lower case (Boolean)"},
              "the variable"},
             {"Convert Path",
              {"variable (raw; must exist)", "TRUE short (8.3) form, FALSE long form (Boolean)"},
              "the variable"},
             {"Extract Path",
              {"variable (raw; must exist)",
               "part (integer): 0 file name, 1 file name without extension, 2 extension, 3 "
               "folder, 4 parent folder, 5 drive, 6 doubled backslashes collapsed"},
              "the variable"},
             {"Mathematics",
              {"operand A (expanded)", "operand B (expanded)",
               "operation (integer): 0 +, 1 -, 2 *, 3 div, 4 mod, 5 and, 6 or, 7 xor, 8 shift "
               "left, 9 shift right, 10 not A, 11 character code of A, 12 character of code A, 13 "
               "to 15 random numbers",
               "result variable"},
              "decimal text; empty on any failure"},
             {"Read from Text File",
              {"file (path; a leading #READALL\\ reads the rest of the file at once)",
               "line variable", "end-of-file variable (may be empty)"},
              "the next line; TRUE or FALSE"},
             {"Write to Text File",
              {"file (path)", "line (expanded)", "insert as the first line (Boolean)"},
              "a file that cannot be written (its folder missing) is passed over with a line in "
              "the setup log; a file that exists but cannot be read, and a path whose .. climbs "
              "above its drive (or, for a relative path of a setup run from outside the "
              "machine, above the setup's folder), stop the script"},
             {"Get Environment",
              {"environment variable name (expanded; empty for the whole environment)",
               "result variable"},
              "the value"},
             {"Get Temporary File", {"result variable"}, "the full path of a new empty file"},
             {"Get INI File Settings",
              {"result variable", "file (path)", "section (path)", "key (path)"},
              "the value, or empty"},
         }},
        {"System queries",
         "What the machine is and holds, asked before anything is installed.",
         {
             {"Check Process",
              {"process file name (expanded)", "result variable"},
              "TRUE when such a process runs"},
             {"Check Service",
              {"service name (expanded)", "computer name (expanded; empty for this computer)",
               "result variable"},
              "STOPPED, STARTING, STOPPING, RUNNING, CONTINUE_PENDING, PAUSE_PENDING, PAUSED or "
              "NOTINSTALLED; NOTINSTALLED for another computer, which is out of reach (the setup "
              "log says so)"},
             {"Read Registry",
              {"result variable",
               "root (integer): 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 "
               "HKEY_USERS, 4 HKEY_CURRENT_CONFIG; any other number HKEY_CURRENT_USER",
               "key (path)", "value name (path)"},
              "the value as text; empty when it cannot be read"},
             {"Check Registry",
              {"result variable", "root (integer, as for \"Read Registry\")", "key (path)",
               "value name (path)"},
              "the value as text, or NO$KEY, NO$VALUE, BINARY$VALUE, UNKNOWN$TYPE, READ$ERROR"},
             {"Get OS or SP Level",
              {"result variable", "TRUE the system's name, FALSE the service pack (Boolean)"},
              "the name or the service-pack number"},
             {"Get System Settings",
              {"result variable", "item number (integer)"},
              "the item's answer, mostly TRUE or FALSE; empty for an item outside 0 to 75"},
             {"Get Folder Location",
              {"result variable", "folder item number (integer)", "all users (Boolean)"},
              "the folder with a trailing backslash (the items and what they give: \"Folders\" "
              "at the end); empty for an item outside 0 to 27"},
             {"Get File Version",
              {"file (path)", "result variable"},
              "major.minor.build.revision; 0.0.0.0 without version information"},
             {"Check File Version",
              {"result variable", "file (path)", "compare with another file (Boolean)",
               "the other file (path)", "a version text (expanded)"},
              "TRUE when the file's version is greater"},
             {"Does File/Folder Exist",
              {"result variable", "path (path)", "TRUE a file, FALSE a folder (Boolean)"},
              "TRUE or FALSE"},
             {"Check Disk Space",
              {"result variable (required)", "path (path)",
               "TRUE free space, FALSE total size (Boolean)"},
              "bytes, 0 when unknown"},
         }},
        {"Components",
         "The parts of the product the user may choose, and their sizes.",
         {
             {"Define Component",
              {"name (expanded; localised)", "selected (Boolean)",
               "description (expanded; localised)"},
              "a component"},
             {"Set Component State", {"name (expanded; localised)", "selected (Boolean)"}, ""},
             {"Get Component State",
              {"name (expanded; localised)", "result variable (empty: nothing is stored)"},
              "TRUE or FALSE"},
             {"Set Component Space",
              {"name (expanded; localised)", "size in bytes (expanded; no number changes nothing)"},
              ""},
             {"Get Component Space",
              {"name (expanded; localised; empty for the whole selection)",
               "result variable (empty: nothing is stored)"},
              "bytes; for the selection, those it adds to the installed product"},
             {"Set Component Choice",
              {"name (expanded; localised)", "the user may change it (Boolean)"},
              ""},
             {"Set Component Visibility", {"name (expanded; localised)", "visible (Boolean)"}, ""},
             {"Delete Component", {"name (expanded; localised)"}, ""},
         }},
        {"System changes",
         "Changes made at once, while the script runs; their failures are passed over, each "
         "with a line in the setup log that gives the reason (in a silent run also on standard "
         "error).",
         {
             {"Delete Registry",
              {"root (integer 0-4)", "key (path)", "value name (path)",
               "TRUE deletes the key, FALSE the value (Boolean)"},
              "a key the machine stands on (a root, a key one level below it, a standard key of "
              "Windows: README, \"The machine\") is not deleted: a runtime error names it; a root "
              "that is no number (also an unexpanded $NAME$) stops the script with a runtime "
              "error naming it; a key or value that is not there is no failure; a key is "
              "deleted with its subkeys, except for a 64-bit package on 64-bit Windows (\"Set 64 "
              "Bit Mode\"), which deletes a key below another key that has no subkeys, and "
              "else nothing"},
             {"Terminate Program",
              {"part of the window title (path)", "part of the window class (path)"},
              ""},
             {"Register Library",
              {"library file (path)", "TRUE registers, FALSE unregisters (Boolean)",
               "result variable"},
              "TRUE or FALSE; a failure writes its reason as the other system changes do. A .tlb "
              "file (any letter case) is a type library, read from its own "
              "header (only as far as its fields reach, within the file's first 16 MB; what is not "
              "a "
              "regular file is refused unread) and registered under "
              "HKLM\\SOFTWARE\\Classes\\TypeLib (its interfaces are not; one made for the "
              "Macintosh is refused); an .exe runs with /regserver (/unregserver) and must end "
              "with exit code 0 "
              "within "
              "two minutes; "
              "any other file is a shared library whose DllRegisterServer (DllUnregisterServer) "
              "must return 0 (only a whole ELF library of this machine is loaded)"},
             {"Generate Native Images", {"assembly file (expanded)"}, ""},
             {"Run .NET Installer Class",
              {"assembly file (expanded)", "TRUE installs, FALSE uninstalls (Boolean)"},
              ""},
             {"Register Assembly", {"assembly file (expanded)"}, ""},
             {"Remove Assemblies", {}, ""},
             {"Reboot Computer",
              {"exit code (expanded; empty or not a number: the run ends as usual)"},
              "ends the script; with an exit code, the engine ends with it, as after "
              "\"Terminate with Exit Code\" (a run that failed and still asks for the restart)",
              false,
              false,
              1},
             {"Reboot and Resume", {}, "ends the script"},
             {"Terminate with Exit Code",
              {"exit code (expanded; not a number gives 0)"},
              "ends the script with that exit code"},
         }},
        {"Shares and access control",
         "Network shares and access lists. Text arguments are localised, then in path form; a "
         "server after `|` is a path of its own, so that `\\\\SERVER` keeps its leading pair. A "
         "failure (another computer, a folder, object or account that does not exist) changes "
         "nothing and leaves a line in the setup log; deleting a share that is not there is no "
         "failure.",
         {
             {"Create Share",
              {"folder, optionally followed by | and the server", "share name", "remark"},
              ""},
             {"Delete Share", {"share name, optionally followed by | and the server"}, ""},
             {"Set Access Control",
              {"object name: file or folder, share, registry key, service or printer",
               "apply to Everyone (Boolean)", "apply to the current user (Boolean)",
               "apply to Authenticated Users (Boolean)",
               "apply to the account of argument 6 (Boolean)", "account name",
               "grant read and execute (printers: use) (Boolean)", "grant full control (Boolean)",
               "TRUE grant the accesses above, FALSE reset the list (Boolean)",
               "reset: deny everybody (Boolean)",
               "reset: allow everybody, when 10 is FALSE (Boolean)",
               "the object is a file or folder (Boolean)",
               "the object is a network share (Boolean)", "the object is a registry key (Boolean)",
               "the object is a service (Boolean)", "the object is a printer (Boolean)"},
              ""},
         }},
        {"Scheduled tasks",
         "Tasks of the task scheduler. Switches count only when exactly TRUE. A failure (the "
         "scheduler disabled, another computer, a name that is no file name, a day that is none) "
         "leaves the task as it was and a line in the setup log; deleting a task that is not "
         "there is no failure.",
         {
             {"Schedule Task",
              {"task name (localised, path)", "computer (empty for this computer)",
               "TRUE: at system start", "TRUE: at logon", "TRUE: at a time of day",
               "day: monday ... sunday, or every day", "start time (2:30 PM or 14:30)",
               "TRUE: only when connected to the internet", "TRUE: interactive", "program",
               "working folder", "parameters", "account to run as", "its password"},
              ""},
             {"Delete Scheduled Task",
              {"task name (localised, path)", "computer (path; empty for this computer)"},
              ""},
         }},
        {"IIS administration",
         "Web sites and virtual folders of the local web server. Text arguments are in path "
         "form. A failure (IIS not installed, a site that is not there) and an integer argument "
         "that is no number end the statement with a line in the setup log, without stopping "
         "the script; the queries answer 0, empty text or !ERROR! and write no line.",
         {
             {"Create IIS Site",
              {"site description (localised)", "site index (not a number: the next free one)",
               "IP address (empty: all unassigned)", "host header", "TCP port", "SSL port",
               "connection time-out in seconds (integer)", "keep connections alive (Boolean)",
               "log visits (Boolean)", "allow ASP (Boolean)", "allow executable programs (Boolean)",
               "unlimited connections (Boolean)", "not used",
               "maximum connections, when 12 is FALSE (integer)", "expected site size (integer)"},
              ""},
             {"Create Virtual Folder",
              {"virtual folder below the site's root (localised; empty: the root)",
               "physical folder", "script source access (Boolean)", "read (Boolean)",
               "write (Boolean)", "directory browsing (Boolean)", "log visits (Boolean)",
               "index this resource (Boolean)",
               "application protection 0-3, | and the application pool name",
               "execute permissions 0-2, | and the ASP.NET version",
               "enable the default document (Boolean)", "default documents (localised)",
               "document footer file (localised; empty: none)", "anonymous access (Boolean)",
               "integrated Windows authentication (Boolean)", "basic authentication (Boolean)",
               "MIME map: extension=type entries separated by commas; each replaces the "
               "folder's entry of the same extension",
               "site index (integer)"},
              ""},
             {"Delete IIS Site", {"site index"}, ""},
             {"Delete Virtual Folder", {"site index", "virtual folder"}, ""},
             {"Control IIS Site",
              {"site index", "code (integer): 0 start, 1 stop, 2 pause, 3 continue"},
              ""},
             {"Get IIS Site List", {"result variable"}, "the site descriptions"},
             {"Get IIS Site Index",
              {"site description (localised)", "result variable"},
              "the index, 0 when not found"},
             {"Get IIS Property",
              {"TRUE the site itself, FALSE a virtual folder (Boolean)", "not used",
               "site index (integer)", "virtual folder", "property name", "result variable"},
              "the value, or !ERROR!"},
             {"Set IIS Property",
              {"TRUE the site itself, FALSE a virtual folder (Boolean)", "not used",
               "site index (integer)", "virtual folder", "property name", "the new value"},
              ""},
             {"IIS Anonymous User",
              {"result variable (a name without $ signs)"},
              "the account name"},
         }},
        {"Running programs",
         "Programs started while the script waits, dialogs staying live.",
         {
             {"Run Program",
              {"program or document (path)", "start hidden (Boolean)", "parameters (path)",
               "wait until it ends (Boolean)", "result variable"},
              "its exit code (128 + N when a signal N ended it), 259 while it still runs when not "
              "waiting, -1 when nothing could be started"},
             {"Run Program As",
              {"program (path)", "working folder (path; empty: unchanged)", "parameters (path)",
               "show mode (integer): 0 normal, 1 hidden, 2 maximised, 3 minimised, 4 minimised "
               "without activation",
               "user name (path; empty: the engine's own account)",
               "password (expanded; its backslashes are kept)", "domain (path)", "result variable",
               "wait until it ends (Boolean)",
               "environment lines (path; empty: the engine's own environment)"},
              "its exit code (259 while it still runs when not waiting); -1 a user on Windows 9x, "
              "-3 logon refused, -5 a disabled account, -9 program not found, -10 it could not "
              "start as the user, -11 it could not start; a working folder that cannot be "
              "entered is passed over with a line in the setup log"},
             {"Run Light Mode Setup",
              {"the script file of the setup to build and run (path)", "result variable",
               "parameters (path)", "wait until it ends (Boolean)"},
              "its exit code, or -1 when the setup could not be built"},
         }},
        {"File search and plug-ins",
         "A statement named in the script's plug-in list (header key plugin:) calls a plug-in "
         "library instead: 1 its parameter text (as written), 2 the library's path below its "
         "media folder (without a media block, the library's file name in the support folder).",
         {
             {"Find All Files",
              {"folder and file mask (path)", "search subfolders (Boolean)",
               "list the subfolders too (Boolean)", "result variable (required)"},
              "the paths found, joined by | (a path holding a blank, a double quote or | in double "
              "quotes)"},
             {"Delete Files Recursive",
              {"folder and file mask (path)"},
              "the matching files below the folder are deleted, and every subfolder that is or "
              "becomes empty; the folder itself stays"},
         }},
        {"Package changes",
         "These statements change nothing when they run: they mark their rows of the package as "
         "wanted and hand arguments over as package properties (P1, P2, ... in path form), and "
         "\"Apply Changes\" makes all the changes together. Each needs a package id "
         "(package: in the source). Arguments marked \"package\" are settings that kstpkg "
         "builds into the package; the engine does not read them.",
         {
             {"Write Registry",
              {"package: 0 writes, 10 removes",
               "package: root, 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 "
               "HKEY_USERS",
               "P1: key", "P2: value name", "P3: value",
               "package: TRUE keeps it at removal; or the options permanent, neveroverwrite "
               "(a value already there is kept)",
               "package: FALSE text, TRUE expandable text, BINARY, APPEND to a multi-string"},
              "",
              false,
              false,
              2},
             {"Create File Type", {"P1 (localised)", "P2", "P3 (localised)", "P4", "P5"}, ""},
             {"Advertised File Type",
              {"ProgId (localised)", "package", "description (localised)"},
              ""},
             {"Create Folder", {"P1: the folder"}, ""},
             {"Create Shortcut",
              {"P2: target", "shortcut name (localised)", "P1: folder", "description (localised)",
               "P3: arguments", "P4: icon"},
              ""},
             {"Advertised Shortcut",
              {"P2: target", "shortcut name (localised)", "P1: folder", "description (localised)",
               "P3: arguments", "P4: icon"},
              ""},
             {"Copy/Move Local Files", {"P1", "package", "P2"}, ""},
             {"Delete Files",
              {"P1", "package", "delete mode (Boolean)",
               "delete mode (Boolean); 3 or 4 must be "
               "TRUE"},
              ""},
             {"Edit INI File", {"P1", "package", "package", "P2", "P3", "P4"}, ""},
             {"Set Environment", {"package", "P1"}, ""},
             {"Install Files",
              {"package: payload subfolder", "package: file names or masks joined by ;",
               "P1: target folder (required)",
               "package: options permanent, neveroverwrite, external"},
              "",
              false,
              false,
              1},
             {"Install Assembly", {"package", "package", "P1"}, ""},
             {"Control Service",
              {"P1: the service name (localised)", "P2: start arguments",
               "package: events, 1 start, 2 stop, 8 delete on install; 16, 32, 128 on removal",
               "package", "package: TRUE (default) waits for the service"},
              "",
              false,
              false,
              3},
             {"Create ODBC DSN", {}, ""},
             {"Install ODBC Driver", {"package", "package", "package", "P1"}, ""},
             {"Install Service",
              {"package: the program (its file name)", "P1: the program folder", "package",
               "P2: the service name (localised)", "P3: display name (localised)",
               "P9: description (localised)", "package: TRUE interactive",
               "package: TRUE (default) starts automatically, FALSE on demand",
               "P4: account (localised)", "P5: password (localised)",
               "package: error control 0 to 3 (default 1)",
               "package: 1 (default) own process, 2 shared", "P6: load order group",
               "P7: dependencies", "P8: arguments"},
              ""},
             {"Set 64 Bit Mode",
              {"exactly TRUE: 32-bit", "exactly TRUE: Itanium", "exactly TRUE: x64"},
              "the package's platform; the last TRUE wins"},
             {"Transform Instance",
              {},
              "when NEWINSTANCE is TRUE, the product installs as a new instance"},
             {"Save Feature Selections", {"file (expanded)"}, "the selections written there"},
             {"Load Feature Selections", {"file (expanded)"}, "the selections read from there"},
             {"Is MSI Setup Installed",
              {"product code (path)", "result variable (required)"},
              "TRUE when the product is installed"},
         }},
        {"Applying the package",
         "Where the package's marked changes reach the system.",
         {
             {"Apply Changes",
              {"the progress dialog's name (kstpack checks that the support folder holds it; "
               "\"Apply Changes\" does not show it: the progress shows on the modeless dialog on "
               "screen, so show the page first with \"Display Dialog\", argument 3 FALSE, or the "
               "run shows no progress)",
               "result variable, with or without $ signs (empty: "
               "nothing is stored)",
               "install or repair (Boolean)",
               "remove, when 3 is FALSE (Boolean); both FALSE advertise"},
              "COMPLETE, REBOOT (REBOOTCOMPUTER becomes TRUE), CANCEL or ERROR; LASTERROR holds "
              "the reason of a failure, which the log (and standard error in a silent run) also "
              "receives. After an install the engine is cached and registered for maintenance "
              "and removal. A cancel that reaches the package only after its commit changes "
              "nothing: the result is COMPLETE or REBOOT. A removal of a product the package no "
              "longer knows takes away the engine cache, the uninstall entry and the identity "
              "key when any is left (COMPLETE), else it is ERROR: nothing to remove. An install or "
              "advertisement whose folders (TARGETDIR, the folder of each package-described "
              "statement run) are not all full paths of the machine (one is relative, on no "
              "drive, empty, or holds a variable nothing defined) is refused before anything "
              "changes: ERROR, with the folder, its value and why, also in an error box when the "
              "run is not silent"},
             {"Apply Patch",
              {"result variable, with or without $ signs"},
              "COMPLETE, REBOOT, CANCEL or ERROR, as \"Apply Changes\". COMPLETE means the "
              "product is now as an install of the newer build would leave it: every file the "
              "patch adds (also to a component already installed), changes or keeps, with its "
              "bytes, and its install record. A patch whose data is missing, damaged or has lost "
              "its checksums is ERROR, and the machine stays as it was. A later repair by the "
              "product's setup keeps what the patch brought"},
         }},
        {"Web media",
         "Media fetched from the web or the setup's sources when statements need it.",
         {
             {"Web Media Block",
              {"block name (a legal file name)", "download addresses, one a line (expanded)",
               "the archive's SHA-256 in hexadecimal (expanded; empty: not checked, and plain "
               "http:// addresses are not used)"},
              "the block the following statements fetch from"},
         }},
        {"Archives",
         "",
         {
             {"Extract 7Zip Archive",
              {"archive (path)", "target folder (path)", "result variable (may be empty)",
               "password (expanded)", "replace existing files (Boolean)",
               "keep the archive's folders (Boolean)"},
              "SUCCESS, or the error text"},
         }},
        {"Dialogs and notifications",
         "Dialogs are form files of the support folder, preloaded at start-up.",
         {
             {"Display Dialog",
              {"dialog name (its file is the name + .dfm)", "result variable",
               "TRUE a modal wizard page, FALSE a modeless window (Boolean)",
               "condition variable, with or without $ signs (empty: none)", "not read",
               "the condition value that suppresses the dialog (Boolean)"},
              "NEXT, BACK, CANCEL, NOTMODAL or the name of the control that closed it"},
             {"Hide Dialog", {}, "the modeless dialog on screen is hidden"},
             {"MessageBox",
              {"title (expanded; localised)", "text (expanded; localised)",
               "icon (integer): 0 information, 1 question, 2 warning, 3 error",
               "buttons (integer): 0 Abort/Retry/Ignore, 1 OK, 2 OK/Cancel, 3 Retry/Cancel, 4 "
               "Yes/No, 5 Yes/No/Cancel",
               "result variable"},
              "OK, CANCEL, ABORT, RETRY, IGNORE, YES or NO; nothing when silent"},
             {"MessageBalloon",
              {"title (expanded; localised)", "text (expanded; localised)",
               "icon (integer): 0 information, 1 warning, 2 error",
               "seconds shown, 10 to 30 (integer)"},
              ""},
             {"System Tray",
              {"exactly TRUE: move the dialogs into the tray", "exactly TRUE: show the tray icon",
               "exactly TRUE: bring the dialogs back",
               "exactly TRUE: remove the tray icon and bring the dialogs back"},
              ""},
         }},
    };
    // Returns the same object on every call, so callers may compare entries by address. The table
    // is const, so nothing can change an entry after start-up.
    return table;
}

// Finds a statement's entry by its exact name. It walks the groups and their statements in
// declaration order and returns the first whose name compares equal byte for byte. Unlike
// TextList::IndexOf, letter case counts here. For example, "Run Program" finds its entry, while
// "run program" or "Run Program " (trailing blank) finds none. The search is linear, so a miss
// compares against every entry in every group.
const StatementInfo* FindStatementInfo(std::string_view name) {
    // The order of the loops fixes which entry wins if one name stood in two groups: the entry in
    // the earlier group is returned and the later one is never reached. Group order therefore
    // matters only for duplicates.
    for (const StatementGroup& group : StatementTable())
        for (const StatementInfo& statement : group.statements)
            if (statement.name == name) return &statement;
    // Reached only when no entry matched, so callers must check for null before reading the entry.
    // Any name outside the table lands here, including names that differ from a table name only in
    // case or spacing.
    return nullptr;
}

} // namespace kst
