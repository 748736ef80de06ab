// The predefined variables (see predefined_variables.h).
#include "script/predefined_variables.h"

#include "script/script_block.h"
#include "state/setup_log.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/process_info.h"
#include "system/startup_values.h"
#include "system/system_info.h"

#include "machine/machine.h"

#include <cstdio>
#include <utility>

namespace kst {

// Both the NT flag of the OS version and administrator rights must hold; either one failing makes
// ALLUSERS "FALSE".
bool IsAllUsersDefault() {
    return GetOSVersion().NT && IsAdministrator();
}

void DefinePreInitializationVariables() {
    // Clearing first makes this the start of the store: every variable set before it is gone.
    ClearVariables();
    constexpr std::string_view source = "Pre-Initialization";
    SetVariable("TARGETDIR", "", source);
    SetVariable("STARTMENU", EngineScript().Title, source);
    SetVariable("ALLUSERS", IsAllUsersDefault() ? "TRUE" : "FALSE", source);
}

void SetDateAndTimeVariables() {
    // One call to std::time feeds both texts through the same local fields, so DATE and TIME
    // describe the same instant.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    SetVariable("DATE", ShortDateText(local), "Initialization");
    SetVariable("TIME", LongTimeText(local), "Initialization");
}

void DefinePredefinedVariables(const std::string& packagePath) {
    const ScriptTables& script = EngineScript();
    const StartupValues& startup = Startup();
    // Windows always records an owner when it is installed; a machine whose registry holds none
    // is owned by its user.
    const auto [owner, organisation] = GetRegisteredOwner();
    // Set in this order with source "Initialization", from the script tables, the start-up values
    // and engine globals. EXEFILE joins EngineFolder with the file name of the module path;
    // SFXPATH and SFXFILE split the self-extractor path into folder and file name. USERNAME falls
    // back to the machine's user name only when the owner is empty, while USERCOMPANY takes the
    // organisation as given.
    const std::pair<const char*, std::string> values[] = {
        {"QZEHLOGO", ""},
        {"SELECTED", "0"},
        {"WINDOWHANDLE", "0"},
        {"EXEFILE", EngineFolder + ExtractFileName(ModuleFileNameSafe())},
        {"EXEDIR", EngineFolder},
        {"PROGRESSTEXT", ""},
        {"PROGRESSMODE", ""},
        {"ABORT", "FALSE"},
        {"PROGRESS", "0"},
        {"LASTERROR", ""},
        {"LICENSE", "FALSE"},
        {"USERNAME", owner.value_or(bvs::machine::userName())},
        {"USERCOMPANY", organisation},
        {"COPYWEBLOCK", ""},
        {"REBOOTCOMPUTER", "FALSE"},
        {"RUNAPP", "TRUE"},
        {"WIZARD", "NEXT"},
        {"VERSION", script.Version},
        {"SILENT", SilentMode ? "TRUE" : "FALSE"},
        {"LOGGED", LogFileName},
        {"CMDLINE", startup.commandLineText},
        {"REBOOTNOW", "OK"},
        {"SFXPATH", ExtractFilePath(startup.selfExtractorPath)},
        {"SFXFILE", ExtractFileName(startup.selfExtractorPath)},
        {"GPOPATH", ExtractFilePath(startup.groupPolicyPath)},
        {"COMPLETE", "TRUE"},
        {"NEWLINE", "\r\n"},
        {"MINIMUM", "FALSE"},
        {"PERSONALIZED", "FALSE"},
        {"MODIFY", "TRUE"},
        {"REPAIR", "FALSE"},
        {"REMOVE", "FALSE"},
        {"ROOTDIR", EngineFolder},
        {"TITLE", script.Title},
        {"COMPANY", script.Publisher},
        {"ADVERTISE", "FALSE"},
    };
    for (const auto& [name, value] : values)
        SetVariable(name, value, "Initialization");
    // DATE and TIME follow the table with the same source; TEMPDIR, SUPPORTDIR, MSIFILE and an
    // empty LANGUAGE are set last.
    SetDateAndTimeVariables();
    SetVariable("TEMPDIR", startup.tempFolder, "Initialization");
    SetVariable("SUPPORTDIR", SupportFolder, "Initialization");
    SetVariable("MSIFILE", packagePath, "Initialization");
    SetVariable("LANGUAGE", "", "Initialization");
}

std::string ShortDateText(const std::tm& when) {
    // tm_mon counts from 0 and tm_year from 1900, hence the + 1 and + 1900. Neither month nor day
    // is padded, so month 3 and day 5 begin "3/5/".
    return std::to_string(when.tm_mon + 1) + "/" + std::to_string(when.tm_mday) + "/" +
           std::to_string(when.tm_year + 1900);
}

std::string LongTimeText(const std::tm& when) {
    // Hours 0 and 12 both show as 12, and hours below 12 are AM. tm_hour 15 gives 3, so with
    // minutes 4 and seconds 5 the text is "3:04:05 PM".
    const int hour12 = when.tm_hour % 12 == 0 ? 12 : when.tm_hour % 12;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", hour12, when.tm_min, when.tm_sec,
                  when.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

} // namespace kst
