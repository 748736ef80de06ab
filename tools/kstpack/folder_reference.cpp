// The folder tables of the statement reference (see folder_reference.h). The folders are those
// of a fresh machine, its user written as <user>; an empty text is a folder the machine lacks.
#include "folder_reference.h"

#include <ostream>
#include <string>
#include <string_view>

namespace kstpack {
namespace {

struct FolderItem {
    // The number a row is looked up by in itemFolder; the rows of kItems carry 0 to 27, each once
    // and in rising order, so the printed table lists the items in that order.
    int item;
    // Written into the table's second column as it stands, backticks included and with nothing
    // escaped, so a '|' in this text would split the Markdown cell.
    std::string_view folder;
    std::string_view allUsers; ///< argument 3 TRUE
    std::string_view user;     ///< argument 3 FALSE
};

// Paths are spelled out whole, so that a reader finds each one as the engine gives it.
constexpr FolderItem kItems[] = {
    {0, "Internet cache",
     "C:\\Users\\<user>\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files\\",
     "C:\\Users\\<user>\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files\\"},
    {1, "cookies", "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Cookies\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Cookies\\"},
    {2, "documents", "C:\\Users\\Public\\Documents\\", "C:\\Users\\<user>\\Documents\\"},
    {3, "favourites (Windows keeps one for each user only)", "C:\\Users\\<user>\\Favorites\\",
     "C:\\Users\\<user>\\Favorites\\"},
    {4, "music", "C:\\Users\\Public\\Music\\", "C:\\Users\\<user>\\Music\\"},
    {5, "pictures", "C:\\Users\\Public\\Pictures\\", "C:\\Users\\<user>\\Pictures\\"},
    {6, "videos", "C:\\Users\\Public\\Videos\\", "C:\\Users\\<user>\\Videos\\"},
    {7, "network shortcuts",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts\\"},
    {8, "printer shortcuts",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts\\"},
    {9, "boot drive: `BootDir` of `HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup`",
     "C:\\", "C:\\"},
    {10, "the first CD-ROM drive (the machine has none)", "", ""},
    {11, "administrative tools",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"
     "Administrative Tools\\"},
    {12, "start menu", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\"},
    {13, "start-up programs",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\"},
    {14, "programs of the start menu",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\"},
    {15, "application data", "C:\\ProgramData\\", "C:\\Users\\<user>\\AppData\\Roaming\\"},
    {16, "CD burning staging area",
     "C:\\Users\\<user>\\AppData\\Local\\Microsoft\\Windows\\Burn\\Burn\\",
     "C:\\Users\\<user>\\AppData\\Local\\Microsoft\\Windows\\Burn\\Burn\\"},
    {17, "desktop", "C:\\Users\\Public\\Desktop\\", "C:\\Users\\<user>\\Desktop\\"},
    {18, "fonts", "C:\\Windows\\Fonts\\", "C:\\Windows\\Fonts\\"},
    {19, "the folder of all profiles / the user's profile", "C:\\Users\\", "C:\\Users\\<user>\\"},
    {20,
     "common program files / program files: `CommonFilesDir` / `ProgramFilesDir` of "
     "`HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion`",
     "C:\\Program Files\\Common Files\\", "C:\\Program Files\\"},
    {21, "recent documents", "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\"},
    {22, "Send To", "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\SendTo\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\SendTo\\"},
    {23, "system folder", "C:\\Windows\\System32\\", "C:\\Windows\\System32\\"},
    {24, "templates", "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Templates\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Windows\\Templates\\"},
    {25, "Windows folder", "C:\\Windows\\", "C:\\Windows\\"},
    {26,
     "Quick Launch: the user's `AppData` shell folder and `Microsoft\\Internet Explorer\\Quick "
     "Launch\\`",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\",
     "C:\\Users\\<user>\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch\\"},
    {27,
     "web root: `PathWWWRoot` of `HKLM\\SOFTWARE\\Microsoft\\InetStp`, else the web service's "
     "virtual root `/`; none until IIS is on the machine (`bvsmachine iis seed` makes it "
     "`C:\\Inetpub\\wwwroot\\`)",
     "", ""},
};

// One row of the engine-variable table: `name` is printed between `$` and `$`, `what` as plain
// text and `value` through cell, so an empty value would print as "empty".
struct EngineVariable {
    std::string_view name, what, value;
};

// Printed in array order. The values use the placeholders `<title>`, `<state GUID>`, `<setup
// name>`, `<setup folder>` and `<temporary folder>`. The section's intro text explains the first
// four; the TEMPDIR row explains the last.
constexpr EngineVariable kEngineVariables[] = {
    {"TARGETDIR",
     "the installation's folder: for a first installation the program files folder and the "
     "title, in a maintenance run the folder chosen then; a page or `TARGETDIR=` on the command "
     "line changes it",
     "C:\\Program Files\\<title>\\"},
    {"STARTMENU",
     "the name of the start-menu folder: the title, in a maintenance run the name chosen then",
     "<title>"},
    {"EXEDIR", "the setup program's own folder", "<setup folder>\\"},
    {"ROOTDIR", "the same as EXEDIR", "<setup folder>\\"},
    {"DATADIR", "the folder `data` beside the setup (the marker of the setup's sources)",
     "<setup folder>\\data\\"},
    {"SUPPORTDIR",
     "the support archive's files, unpacked for the run into a new folder of the temporary "
     "folder and deleted at its end",
     "<temporary folder>\\kst<N>\\"},
    {"TEMPDIR", "the temporary folder: the host's `$TMPDIR`, else `/tmp`", "<temporary folder>\\"},
    {"ENGINECACHE",
     "the engine's cache, where an installation keeps a copy of the setup: below the "
     "application data of all users while ALLUSERS is TRUE (the default for an administrator), "
     "below the user's local application data while it is FALSE "
     "(`C:\\Users\\<user>\\AppData\\Local\\<state GUID>\\`)",
     "C:\\ProgramData\\<state GUID>\\"},
    {"UNINSTALLLINK", "the cached setup program, which the uninstall entry runs",
     "C:\\ProgramData\\<state GUID>\\<setup name>"},
};

/// A variable of the product's script: set by "Get Folder Location" (item >= 0) or by
/// "Set Variable" with `setBy` (item -1), and then `value` is what it gives.
struct ProductVariable {
    // Printed as `$name$` in the first column.
    std::string_view name;
    // An item of 0 or more makes the printed value come from kItems through itemFolder, and
    // `value` is then not read. For example, UPDATE_WINDIR with item 25 and FALSE prints
    // `C:\Windows\`. With -1 there is no item part in the "set by" column, and `value` is printed
    // instead.
    int item = -1;
    // Picks the all-users or the current-user column of the item. It is shown in the "set by"
    // column as ", TRUE" or ", FALSE", and is only read when item is 0 or more.
    bool allUsers = false;
    // Extra "set by" text, joined after the item part with "; " when both are present. For
    // example, SHORTCUTFILESALL prints "item 14, TRUE; `$SHORTCUTFILES$` when empty".
    std::string_view setBy = {};
    // The printed value for rows with item -1. WINDOWSINSTALLERDIR, for example, prints
    // `C:\Windows\Installer`.
    std::string_view value = {};
};

// Rows that give only name, item and allUsers leave setBy and value empty through the default
// member initializers. Rows with item -1 supply both themselves, so their value cell is never
// empty.
constexpr ProductVariable kProductVariables[] = {
    {"UPDATE_WINDIR", 25, false},
    {"WINDOWSINSTALLERDIR", -1, false, "`$UPDATE_WINDIR$Installer`", "C:\\Windows\\Installer"},
    {"PROGRAMFILES", 20, false},
    {"COMMONFILES", 20, true},
    {"SHORTCUTFILESALL", 14, true, "`$SHORTCUTFILES$` when empty"},
    {"SHORTCUTFILES", 14, false},
    {"DESKTOPDIR", 17, false},
    {"WINDIR", 25, false},
    {"WINSYSDIR", 23, false},
    {"QUICKLAUNCHDIR", 26, false},
    {"WWWROOTDIR", 27, false},
    {"INTERNETCACHEDIR", 0, false},
    {"COOKIESDIR", 1, false},
    {"DOCUMENTSDIR", 2, false},
    {"DOCUMENTSDIRALL", 2, true},
    {"FAVORITESDIR", 3, false},
    {"FAVORITESDIRALL", 3, true},
    {"MUSICDIR", 4, false},
    {"MUSICDIRALL", 4, true},
    {"PICTURESDIR", 5, false},
    {"PICTURESDIRALL", 5, true},
    {"VIDEOSDIR", 6, false},
    {"VIDEOSDIRALL", 6, true},
    {"NETHOODDIR", 7, false},
    {"PRINTHOODDIR", 8, false},
    {"BOOTDIR", 9, false},
    {"CDROMDIR", 10, false},
    {"ADMINTOOLSDIR", 11, false},
    {"ADMINTOOLSDIRALL", 11, true},
    {"STARTMENUDIR", 12, false},
    {"STARTMENUDIRALL", 12, true},
    {"STARTUPDIR", 13, false},
    {"STARTUPDIRALL", 13, true},
    {"APPDATADIR", 15, false},
    {"APPDATADIRALL", 15, true},
    {"CDBURNDIR", 16, false},
    {"DESKTOPDIRALL", 17, true},
    {"FONTSDIR", 18, false},
    {"PROFILEDIR", 19, false},
    {"PROFILESDIRALL", 19, true},
    {"RECENTDIR", 21, false},
    {"SENDTODIR", 22, false},
    {"TEMPLATESDIR", 24, false},
    {"TARGETDIR", -1, false, "`$PROGRAMFILES$bvsweb` (a first installation)",
     "C:\\Program Files\\bvsweb"},
    {"STARTMENU", -1, false, "`bvs web` (a first installation)", "bvs web"},
    {"SHORTCUTFOLDER", -1, false,
     "`$SHORTCUTFILESALL$$STARTMENU$` while ALLUSERS is TRUE, else `$SHORTCUTFILES$$STARTMENU$`",
     "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\bvs web"},
};

// A folder as a table cell.
std::string cell(std::string_view folder) {
    // An empty folder becomes the bare word "empty", and anything else is wrapped in backticks.
    // Item 10 (no CD-ROM drive) and item 27 (no web root) therefore print "empty" in both path
    // columns.
    return folder.empty() ? "empty" : "`" + std::string(folder) + "`";
}

// Searches kItems front to back for the first row with this item and returns its all-users or
// current-user path. For an item the table lacks, it returns an empty view, which cell prints as
// "empty". The views refer to string literals, so they stay valid after the call.
std::string_view itemFolder(int item, bool allUsers) {
    for (const FolderItem& f : kItems)
        if (f.item == item) return allUsers ? f.allUsers : f.user;
    return {};
}

} // namespace

// Writes three Markdown tables under one "Folders" heading, in a fixed order: the items, then the
// engine's variables, then the product script's variables. It writes only to `out` and neither
// flushes nor checks the stream.
void PrintFolderReference(std::ostream& out) {
    out << "\n## Folders\n\n"
           "What the folder statements and variables give on this machine (the emulated Windows "
           "Vista of README, \"The machine\"), for a first installation by the machine's user "
           "`<user>` (`$BVS_USER`, else `$USER`), who administers the machine. Windows paths "
           "lie in the machine: `C:\\x` is `<machine>/drive_c/x`.\n";

    // The header has four columns, matching the four cells each row of the loop below writes.
    out << "\n### \"Get Folder Location\" items\n\n"
           "Argument 2 names the folder, argument 3 chooses the folder of all users (TRUE) or "
           "the current user's (FALSE) where Windows has both. A folder ends in a backslash; "
           "empty is a folder the machine lacks.\n\n"
           "| item | folder | all users (TRUE) | the current user (FALSE) |\n"
           "|---|---|---|---|\n";
    // Each row prints the item number, the description and both paths through cell, so a folder
    // the machine lacks shows as "empty" rather than as a blank cell.
    for (const FolderItem& f : kItems)
        out << "| " << f.item << " | " << f.folder << " | " << cell(f.allUsers) << " | "
            << cell(f.user) << " |\n";

    // The header has three columns, matching the name, description and value each engine-variable
    // row writes.
    out << "\n### Folder variables the engine sets\n\n"
           "Defined before the first statement, with these values until the script or the "
           "command line changes them. `<title>` is the script's `title:`, `<state GUID>` its "
           "`state:`, `<setup name>` the setup program's file name and `<setup folder>` the folder "
           "it lies in: a Windows path when it lies in the machine (`C:\\Media`), else the host "
           "path (`/home/alice/out`).\n\n"
           "| variable | what | on this machine |\n"
           "|---|---|---|\n";
    // The name is wrapped as `$NAME$` in code ticks so that it reads as the script spells it, for
    // example `$TARGETDIR$`.
    for (const EngineVariable& v : kEngineVariables)
        out << "| `$" << v.name << "$` | " << v.what << " | " << cell(v.value) << " |\n";

    out << "\n### Folder variables of the product's script\n\n"
           "The product's script (`data/setup/bvsweb.kst`) sets these itself, most of them with "
           "\"Get Folder Location\" in its section \"Globals\"; the engine does not define "
           "them, so a script of your own sets those it uses the same way. \"item N, TRUE\" "
           "is \"Get Folder Location\" with item N and argument 3; a text in backticks is "
           "\"Set Variable\".\n\n"
           "| variable | set by | on this machine |\n"
           "|---|---|---|\n";
    // Each row builds its "set by" cell from the item part and the setBy text, then looks up or
    // takes its value.
    for (const ProductVariable& v : kProductVariables) {
        std::string setBy;
        // For example, item 2 with allUsers true gives "item 2, TRUE".
        if (v.item >= 0)
            setBy = "item " + std::to_string(v.item) + (v.allUsers ? ", TRUE" : ", FALSE");
        // The separator is only added when an item part came first, so a row with item -1 shows
        // its setBy text alone, such as "`bvs web` (a first installation)" for STARTMENU.
        if (!v.setBy.empty()) setBy += (setBy.empty() ? "" : "; ") + std::string(v.setBy);
        // Item rows take their path from the same kItems column that the first table printed, so
        // both tables agree. For example, DOCUMENTSDIRALL (item 2, TRUE) gives
        // `C:\Users\Public\Documents\`.
        const std::string_view value = v.item >= 0 ? itemFolder(v.item, v.allUsers) : v.value;
        // A row whose item part and setBy are both empty would leave the middle cell blank. No row
        // of kProductVariables has both empty.
        out << "| `$" << v.name << "$` | " << setBy << " | " << cell(value) << " |\n";
    }
}

} // namespace kstpack
