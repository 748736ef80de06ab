// The message table, the language file and the language table, the wizard caption, the
// processor affinity and the virtual-machine probes.
#include "text/messages.h"

#include "text/text_helpers.h"

#include <fstream>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace kst {

namespace {

/// The built-in English texts, entries 1 to 94 (index 0 unused).
const std::array<const char*, 95> kBuiltInMessages = {
    "",
    "Please install the common controls update from Microsoft before attempting to install this "
    "product.",
    "Setup resource not found",
    "Setup resource decompression failure",
    "Setup database not found",
    "Runtime error in install: ",
    "bytes",
    "KB",
    "MB",
    "Attempting to get value of undefined variable ",
    "Attempting to set value of undefined variable ",
    "Copying: ",
    "Unable to copy installation data to local folders",
    "Downloading Web Media: ",
    "Unable to download installation data from the web",
    "Extracting Web Media: ",
    "Unable to extract installation data downloaded from the web",
    "Please locate your original setup sources to continue operation",
    "Original setup sources required to complete operation, sources not found",
    "General setup failure",
    "Runtime error in setup script:",
    "% complete",
    "bytes received",
    "Are you sure you want to cancel?",
    "Fatal Error",
    "Error",
    "Warning",
    "Message",
    "Files in Use",
    "Out of Disk Space",
    "",
    "Locating resource",
    "Connecting to",
    "Redirecting to",
    "Beginning data transfer",
    "Transferring data",
    "Finishing data transfer",
    "Beginning component download",
    "Installing components",
    "Finishing component download",
    "Resuming broken download",
    "Requesting data",
    "CLASSID available",
    "Download data recognized",
    "Saving download information",
    "Beginning synchronous operation",
    "Finishing synchronous operation",
    "Beginning data upload",
    "Uploading data",
    "Finishing data upload",
    "Protocol CLASSID",
    "Encoding",
    "Download data recognized and verified",
    "Class install location",
    "Decoding",
    "Loading data handler",
    "Content disposition attach",
    "Download data filtered",
    "CLSID can instantiate",
    "COM services unavailable",
    "Direct bind",
    "Unrecognized download data",
    "Detecting proxy information",
    "Accept ranges",
    "A previously executed setup still has pending operations on the system. Please restart your "
    "computer before attempting to install this product.",
    "Unable to play Flash movie",
    "Kestrane Wizard",
    "Kestrane is preparing the Kestrane Wizard which will install this application. Please wait.",
    "Retry Download?",
    "Downloading of installation data from the web has failed. Would you like to try again?",
    " Proxy Information (optional) ",
    "Proxy &Server:",
    "Proxy &Port:",
    "If you choose No, setup will exit. However, you will be able to resume your download from "
    "where it left off when you re-run setup.",
    "&Yes",
    "&No",
    "Retry Extraction?",
    "Extraction of installation data downloaded from the web has failed. What would you like to "
    "do?",
    "&Download a fresh copy of the installation data.",
    "Try to &extract the existing download data again.",
    "If you choose Cancel, setup will exit. Your existing download data will be preserved.",
    "&OK",
    "&Cancel",
    "Proxy &User:",
    "Proxy Pass&word:",
    "Downloading of installation data from the web has failed. Please make sure you are connected "
    "to the Internet.",
    "Would you like to:",
    "Try to &resume the broken download?",
    "Download a &new copy of the data instead?",
    "If you choose Cancel, setup will exit. However, you will be able to resume your download from "
    "where it left off when you re-run setup.",
    "Select Setup Language",
    "Please select the language to use during the installation:",
    "Will be &installed on local hard drive",
    "&Entire feature will be installed on local hard drive",
    "Entire feature will be &unavailable",
};

// Builds a fresh table from the built-in texts, so each call yields the English texts with entry 0
// empty. Both the initial value of StubMessages and RestoreBuiltInMessages use it, and a restore
// therefore discards every text a language file had set.
std::array<std::string, 95> builtInTable() {
    std::array<std::string, 95> table;
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = kBuiltInMessages[i];
    return table;
}

/// The entry that line `line` (1 to 115) of a block sets; 0 for the lines that are read and
/// ignored.
int entryOfBlockLine(int line) {
    struct Run {
        int firstLine, lastLine, firstEntry;
    };
    static constexpr Run kRuns[] = {
        {1, 22, 1},   {23, 39, 66}, {40, 40, 23}, {41, 42, 83},   {43, 48, 24},
        {49, 53, 85}, {54, 88, 30}, {89, 90, 90}, {112, 112, 65}, {113, 115, 92},
    };
    // The runs do not overlap, so at most one of them matches a line and their order does not
    // change the result.
    for (const Run& r : kRuns)
        if (line >= r.firstLine && line <= r.lastLine) return r.firstEntry + (line - r.firstLine);
    return 0; // lines 91 to 111
}

/// One line of a text file without its line end (LF or CR LF); false at the end of the file.
bool readLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) return false;
    // Dropping a trailing CR lets files with CR LF endings yield the same entry texts and language
    // names as files with LF endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Pairs a language name, as it heads a block of the language file, with its decimal Windows
// language identifier.
struct LanguageEntry {
    const char* name;
    unsigned lcid;
};

/// The listed languages, with their names spelled as the language files spell them.
constexpr LanguageEntry kLanguages[] = {
    {"Arabic", 1025},
    {"Catalan", 1027},
    {"Chinese (Taiwan)", 1028},
    {"Chinese (PRC)", 2052},
    {"Czech", 1029},
    {"Danish", 1030},
    {"German", 1031},
    {"Greek", 1032},
    {"English", 1033},
    {"Spanish", 3082},
    {"Estonian", 1061},
    {"Finnish", 1035},
    {"French", 1036},
    {"Hebrew", 1037},
    {"Hungarian", 1038},
    {"Thai", 1054},
    {"Slovenian", 1060},
    {"Basque", 1069},
    {"Italian", 1040},
    {"Japanese", 1041},
    {"Korean", 1042},
    {"Lithuanian", 1063},
    {"Latvian", 1062},
    {"Dutch", 1043},
    {"Norwegian", 1044},
    {"Polish", 1045},
    {"Portugese (Brazil)", 1046},
    {"Portugese (Portugal)", 2070},
    {"Romanian", 1048},
    {"Russian", 1049},
    {"Croatian", 1050},
    {"Slovak", 1051},
    {"Swedish", 1053},
    {"Turkish", 1055},
    {"Vietnamese", 1066},
};

/// The English name of a language by its primary language number (the low ten bits of an
/// identifier), as the system's locale information gives it; empty for an unknown number.
std::string englishLanguageName(unsigned lcid) {
    struct Primary {
        unsigned id;
        const char* name;
    };
    static constexpr Primary kPrimary[] = {
        {0x01, "Arabic"},   {0x02, "Bulgarian"},  {0x03, "Catalan"},    {0x04, "Chinese"},
        {0x05, "Czech"},    {0x06, "Danish"},     {0x07, "German"},     {0x08, "Greek"},
        {0x09, "English"},  {0x0a, "Spanish"},    {0x0b, "Finnish"},    {0x0c, "French"},
        {0x0d, "Hebrew"},   {0x0e, "Hungarian"},  {0x0f, "Icelandic"},  {0x10, "Italian"},
        {0x11, "Japanese"}, {0x12, "Korean"},     {0x13, "Dutch"},      {0x14, "Norwegian"},
        {0x15, "Polish"},   {0x16, "Portuguese"}, {0x18, "Romanian"},   {0x19, "Russian"},
        {0x1a, "Croatian"}, {0x1b, "Slovak"},     {0x1d, "Swedish"},    {0x1e, "Thai"},
        {0x1f, "Turkish"},  {0x22, "Ukrainian"},  {0x24, "Slovenian"},  {0x25, "Estonian"},
        {0x26, "Latvian"},  {0x27, "Lithuanian"}, {0x2a, "Vietnamese"}, {0x2d, "Basque"},
    };
    // The low ten bits select the primary language. For 3079 (0xC07), 0xC07 & 0x3ff is 0x07, which
    // gives "German".
    const unsigned primary = lcid & 0x3ff;
    // Number 0x1a with the upper bits equal to 1 (1050) is Croatian. Any other value in those bits
    // gives "Serbian": for 2074 (0x81a), 0x81a >> 10 is 2.
    if (primary == 0x1a && (lcid >> 10) != 1) return "Serbian"; // 0x1a holds Serbian variants too
    for (const Primary& p : kPrimary)
        if (p.id == primary) return p.name;
    // A primary number missing from the table gives the empty text, which LCIDToLanguageName
    // passes on as no name.
    return "";
}

/// POSIX language and region codes with their Windows identifiers; the first entry of a
/// language is taken when the region is not listed.
struct PosixLocale {
    const char* language;
    const char* region;
    unsigned lcid;
};
// The order matters: the first row of a language is its fallback when the region is not listed.
// For example, "de_BE" gives 1031 and "fr_MA" gives 1036. Both "nb" and "no" map to 1044.
constexpr PosixLocale kPosixLocales[] = {
    {"ar", "SA", 1025}, {"bg", "BG", 1026}, {"ca", "ES", 1027}, {"zh", "TW", 1028},
    {"zh", "CN", 2052}, {"zh", "HK", 3076}, {"zh", "SG", 4100}, {"cs", "CZ", 1029},
    {"da", "DK", 1030}, {"de", "DE", 1031}, {"de", "CH", 2055}, {"de", "AT", 3079},
    {"de", "LU", 4103}, {"de", "LI", 5127}, {"el", "GR", 1032}, {"en", "US", 1033},
    {"en", "GB", 2057}, {"en", "AU", 3081}, {"en", "CA", 4105}, {"en", "NZ", 5129},
    {"en", "IE", 6153}, {"es", "ES", 3082}, {"es", "MX", 2058}, {"fi", "FI", 1035},
    {"fr", "FR", 1036}, {"fr", "BE", 2060}, {"fr", "CA", 3084}, {"fr", "CH", 4108},
    {"fr", "LU", 5132}, {"he", "IL", 1037}, {"hu", "HU", 1038}, {"is", "IS", 1039},
    {"it", "IT", 1040}, {"it", "CH", 2064}, {"ja", "JP", 1041}, {"ko", "KR", 1042},
    {"nl", "NL", 1043}, {"nl", "BE", 2067}, {"nb", "NO", 1044}, {"no", "NO", 1044},
    {"nn", "NO", 2068}, {"pl", "PL", 1045}, {"pt", "BR", 1046}, {"pt", "PT", 2070},
    {"ro", "RO", 1048}, {"ru", "RU", 1049}, {"hr", "HR", 1050}, {"sk", "SK", 1051},
    {"sv", "SE", 1053}, {"sv", "FI", 2077}, {"th", "TH", 1054}, {"tr", "TR", 1055},
    {"uk", "UA", 1058}, {"sl", "SI", 1060}, {"et", "EE", 1061}, {"lv", "LV", 1062},
    {"lt", "LT", 1063}, {"vi", "VN", 1066}, {"eu", "ES", 1069},
};

// An unset variable and one set to the empty text both read as "", so GetDefaultLangID skips them
// alike.
std::string envText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

/// Reads one file of the firmware's identification (DMI) tables; empty when unreadable.
std::string dmiText(const char* name) {
    // Only the first line is kept, without its line end. Any file that is missing or unreadable
    // yields "", which makes the probes answer false.
    std::ifstream in(std::string("/sys/class/dmi/id/") + name);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    return line;
}

} // namespace

// Filled during static initialisation, so the English texts are in place before any language file
// is read.
std::array<std::string, 95> StubMessages = builtInTable();
std::string CaptionTitle;
bool WizardCaptionPlain = false;

std::string StubMessage(int entry) {
    // Entry 0 and every entry outside 1 to 94 give the empty text rather than reading outside the
    // array.
    if (entry < 1 || entry > 94) return {};
    return StubMessages[size_t(entry)];
}

void SetStubMessage(int entry, std::string text) {
    // Texts for entries outside 1 to 94 are dropped silently and no failure is raised.
    if (entry >= 1 && entry <= 94) StubMessages[size_t(entry)] = std::move(text);
}

void RestoreBuiltInMessages() {
    StubMessages = builtInTable();
}

// All 115 lines are gathered before anything is written. A block cut short at the end of the file
// therefore leaves the table untouched, even though its lines have been consumed from the stream.
bool ReadMessageBlock(std::istream& file) {
    std::vector<std::string> lines;
    lines.reserve(kLanguageBlockLines);
    std::string line;
    while (int(lines.size()) < kLanguageBlockLines && readLine(file, line))
        lines.push_back(line);
    if (int(lines.size()) < kLanguageBlockLines) return false;
    for (int i = 1; i <= kLanguageBlockLines; ++i)
        if (const int entry = entryOfBlockLine(i)) StubMessages[entry] = lines[i - 1];
    return true;
}

void LoadLanguageFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    // A byte-order mark written by an editor is not part of the first text.
    if (file.peek() == 0xEF) {
        char bom[3] = {};
        file.read(bom, 3);
        if (std::string_view(bom, 3) != "\xEF\xBB\xBF") file.seekg(0);
    }
    // The first block has no name line and always applies. If it is incomplete, the rest of the
    // file is ignored.
    if (!ReadMessageBlock(file)) return;
    // The user's language as an upper-cased listed name. For example, LANG=de_AT.UTF-8 gives 3079,
    // then "German", then "GERMAN".
    const std::string wanted =
        upperCase(LCIDToLanguageName(GetDefaultLangID(LocaleKind::User, LocaleField::Language)));
    std::string name;
    // Each named block is applied before its name is compared. The matching block's texts
    // therefore stay in the table, and when no name matches, the last complete block's texts stay.
    while (readLine(file, name)) {
        if (!ReadMessageBlock(file)) return;
        if (upperCase(name) == wanted) return;
    }
}

// The comparison uses ASCII upper case, so "german" matches "German". Because both English and
// unknown names give "1033", the result cannot tell them apart.
std::string LanguageNameToLCID(std::string_view name) {
    const std::string upper = upperCase(name);
    for (const LanguageEntry& l : kLanguages)
        if (upperCase(l.name) == upper) return std::to_string(l.lcid);
    return "1033";
}

std::string LCIDToLanguageName(unsigned lcid) {
    for (const LanguageEntry& l : kLanguages)
        if (l.lcid == lcid) return l.name;
    // If the identifier is unlisted, its language name is looked up through the primary number and
    // then mapped back to a listed identifier.
    const std::string english = englishLanguageName(lcid);
    if (english.empty()) return "";
    const std::string id = LanguageNameToLCID(english);
    // A "1033" here means English or a language missing from kLanguages, and both give "". For
    // example, 2057 yields "English", then "1033", then "". Bulgarian (1026) yields "Bulgarian",
    // then "1033", then "".
    if (id == "1033") return "";
    // The identifier came from kLanguages, so the recursive call finds it on its first loop and
    // returns at once, and std::stoul cannot fail on it.
    return LCIDToLanguageName(unsigned(std::stoul(id)));
}

unsigned LocaleNameToLangID(std::string_view locale) {
    // language[_REGION][.codeset][@modifier]
    const size_t cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    if (locale.empty()) return 0;
    if (locale == "C" || locale == "POSIX") return 1033;
    const size_t bar = locale.find('_');
    // The language is lower-cased and the region upper-cased, so "DE_at" still matches the row
    // "de", "AT".
    const std::string language = lowerCase(locale.substr(0, bar));
    const std::string region =
        bar == std::string_view::npos ? "" : upperCase(locale.substr(bar + 1));
    // An exact region match returns at once. Otherwise the first row of the language is used, and
    // an unlisted language gives 0. A bare "en" has the empty region, which matches no row, so it
    // falls back to 1033.
    unsigned first = 0;
    for (const PosixLocale& p : kPosixLocales) {
        if (language != p.language) continue;
        if (region == p.region) return p.lcid;
        if (!first) first = p.lcid;
    }
    return first;
}

// The field argument is ignored, so both fields give the same identifier.
unsigned GetDefaultLangID(LocaleKind kind, LocaleField /*field*/) {
    std::string locale;
    if (kind == LocaleKind::User) {
        // An empty LC_ALL or LC_MESSAGES is skipped, and the first non-empty variable is taken
        // even when its locale name is unknown (result 0).
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            if (locale = envText(name); !locale.empty()) break;
    } else {
        locale = envText("LANG");
    }
    if (locale.empty()) return 1033; // no locale set: the C locale, which is English
    return LocaleNameToLangID(locale);
}

std::string GetWizardCaption() {
    // In plain mode the title is returned alone, even when it is empty.
    if (WizardCaptionPlain) return CaptionTitle;
    if (CaptionTitle.empty()) return std::string("Kestrane") + " Wizard";
    return CaptionTitle + " - " + "Kestrane" + " Wizard";
}

std::string GetWizardCaptionSuffix() {
    return std::string(" - Kestrane") + " Wizard";
}

// Bit n of the mask selects processor n, so mask 0x5 selects processors 0 and 2. Bits at or beyond
// CPU_SETSIZE are dropped.
int SetAffinityMask(unsigned long mask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0; cpu < sizeof(mask) * 8 && cpu < CPU_SETSIZE; ++cpu)
        if (mask & (1UL << cpu)) CPU_SET(cpu, &set);
    // A pid of 0 makes sched_setaffinity act on the calling thread. A mask that selects no
    // processor yields an empty set, which sched_setaffinity refuses, so the function answers 0.
    return ::sched_setaffinity(0, sizeof(set), &set) == 0 ? 1 : 0;
}

bool IsInsideVMware() {
    // Matches without regard to case in either the vendor file or the product file. A single hit
    // is enough.
    return findNoCase(dmiText("sys_vendor"), "VMware") != std::string::npos ||
           findNoCase(dmiText("product_name"), "VMware") != std::string::npos;
}

bool IsInsideVirtualPC() {
    // Unlike the other probe, both texts must match, the vendor and the product name.
    return findNoCase(dmiText("sys_vendor"), "Microsoft Corporation") != std::string::npos &&
           findNoCase(dmiText("product_name"), "Virtual Machine") != std::string::npos;
}

} // namespace kst
