// The package file's tables and names. See package.h.
#include "msi/package.h"

#include <algorithm>
#include <string>
#include <system_error>

namespace bvs::msi {
namespace {

// Each field is pasted into SQL text as it stands: createTableSql puts `columns` and `key` inside
// CREATE TABLE, and duplicateKeyFault uses `key` both as a select list and as a GROUP BY list. So
// `key` must be a comma-separated list of column names that appear in `columns`.
struct TableSql {
    const char* name;
    const char* columns;
    const char* key; ///< the key columns, in key order: the table's primary key
};

// Every table of a package; integer columns are INTEGER, all others text (BLOB for file data).
constexpr TableSql kTables[] = {
    {"_SummaryInformation", "PID INTEGER, Value", "PID"},
    {"Property", "Property TEXT NOT NULL, Value TEXT", "Property"},
    {"Directory", "Directory TEXT NOT NULL, Directory_Parent TEXT, DefaultDir TEXT NOT NULL",
     "Directory"},
    {"Feature",
     "Feature TEXT NOT NULL, Feature_Parent TEXT, Title TEXT, "
     "Level INTEGER NOT NULL DEFAULT 1",
     "Feature"},
    {"FeatureComponents", "Feature_ TEXT NOT NULL, Component_ TEXT NOT NULL",
     "Feature_, Component_"},
    {"Component",
     "Component TEXT NOT NULL, ComponentId TEXT, Directory_ TEXT NOT "
     "NULL, Attributes INTEGER NOT NULL DEFAULT 0, Condition TEXT, KeyPath TEXT",
     "Component"},
    {"File",
     "File TEXT NOT NULL, Component_ TEXT NOT NULL, FileName TEXT NOT NULL, "
     "FileSize INTEGER NOT NULL DEFAULT 0, Version TEXT, Attributes INTEGER NOT NULL "
     "DEFAULT 0, Sequence INTEGER, SourcePath TEXT",
     "File"},
    {"_FileData", "File_ TEXT NOT NULL, Data BLOB", "File_"},
    {"_FileHash", "File_ TEXT NOT NULL, SHA256 TEXT NOT NULL", "File_"},
    {"CreateFolder", "Directory_ TEXT NOT NULL, Component_ TEXT NOT NULL",
     "Directory_, Component_"},
    {"Registry",
     "Registry TEXT NOT NULL, Root INTEGER NOT NULL, Key TEXT NOT NULL, "
     "Name TEXT, Value TEXT, Component_ TEXT NOT NULL",
     "Registry"},
    {"RemoveRegistry",
     "RemoveRegistry TEXT NOT NULL, Root INTEGER NOT NULL, Key "
     "TEXT NOT NULL, Name TEXT, Component_ TEXT NOT NULL",
     "RemoveRegistry"},
    {"Shortcut",
     "Shortcut TEXT NOT NULL, Directory_ TEXT NOT NULL, Name TEXT NOT "
     "NULL, Component_ TEXT NOT NULL, Target TEXT, Arguments TEXT, Description "
     "TEXT, Icon_ TEXT, IconIndex INTEGER, ShowCmd INTEGER, WkDir TEXT",
     "Shortcut"},
    {"ServiceInstall",
     "ServiceInstall TEXT NOT NULL, Name TEXT NOT NULL, DisplayName TEXT, "
     "ServiceType INTEGER, StartType INTEGER, ErrorControl INTEGER, LoadOrderGroup TEXT, "
     "Dependencies TEXT, StartName TEXT, Password TEXT, Arguments TEXT, Component_ TEXT NOT "
     "NULL, Description TEXT, ImagePath TEXT",
     "ServiceInstall"},
    {"ServiceControl",
     "ServiceControl TEXT NOT NULL, Name TEXT NOT NULL, Event "
     "INTEGER, Arguments TEXT, Wait INTEGER, Component_ TEXT NOT NULL",
     "ServiceControl"},
    {"ProgId",
     "ProgId TEXT NOT NULL, ProgId_Parent TEXT, Class_ TEXT, Description "
     "TEXT, Icon_ TEXT, IconIndex INTEGER",
     "ProgId"},
    {"MsiAssembly",
     "Component_ TEXT NOT NULL, Feature_ TEXT, File_Manifest TEXT, "
     "File_Application TEXT, Attributes INTEGER",
     "Component_"},
    {"MsiAssemblyName", "Component_ TEXT NOT NULL, Name TEXT NOT NULL, Value TEXT",
     "Component_, Name"},
};

// Decodes one UTF-8 sequence's length from its first byte (1 for stray bytes).
size_t sequenceLength(unsigned char c) {
    // Only the lead byte decides the length, for example 0xC3 gives 2, 0xE4 gives 3 and 0xF0 gives
    // 4. A continuation byte (0x80–0xBF) counts as 1 like ASCII, so a walk that starts inside a
    // sequence still moves forward.
    if (c >= 0xF0) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}

// The statement that makes a table.
std::string createTableSql(const TableSql& t) {
    // For FeatureComponents this yields CREATE TABLE "FeatureComponents" (Feature_ TEXT NOT NULL,
    // Component_ TEXT NOT NULL, PRIMARY KEY (Feature_, Component_)); and the trailing semicolon
    // lets createPackage join several statements into one exec.
    return std::string("CREATE TABLE \"") + t.name + "\" (" + t.columns + ", PRIMARY KEY (" +
           t.key + "));";
}

} // namespace

const std::vector<std::string>& packageTables() {
    // The list is built once, on the first call, in kTables order, and every later call returns
    // that same vector.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& t : kTables)
            v.emplace_back(t.name);
        return v;
    }();
    return names;
}

// A name that is not in kTables does nothing, and an existing table is left untouched, so repeated
// calls are harmless.
void addPackageTable(sql::Connection& db, std::string_view name) {
    for (const auto& t : kTables)
        if (name == t.name && !db.hasTable(t.name)) db.exec(createTableSql(t));
}

sql::Connection createPackage(const std::filesystem::path& file, bool largeData) {
    std::error_code ec;
    // The error_code overload keeps a file that is not there (or cannot be removed) from throwing
    // here.
    std::filesystem::remove(file, ec);
    sql::Connection db(file, sql::Connection::Mode::Create);
    if (largeData) db.exec("PRAGMA page_size = " + std::to_string(kLargeDataPageSize));
    // Every CREATE statement and the index go in one BEGIN…COMMIT batch, written together rather
    // than one transaction per table.
    std::string ddl = "BEGIN;";
    for (const auto& t : kTables)
        ddl += createTableSql(t);
    // A run reads the files component by component.
    ddl += "CREATE INDEX \"_FileComponent\" ON \"File\" (Component_);";
    ddl += "COMMIT;";
    db.exec(ddl);
    return db;
}

namespace {

// Why one part of a name cannot name an entry of its folder ("" when it can).
std::string namePartFault(std::string_view part, bool dotAllowed) {
    // ".." is tested before `dotAllowed`, so even a Directory row may not climb. Empty and "."
    // pass only for directories, where "." means the parent folder itself.
    if (part == "..") return "climbs out of its folder (\"..\")";
    if (!dotAllowed && (part.empty() || part == ".")) return "names no file";
    if (part.find_first_of("\\/") != std::string_view::npos) return "holds a separator";
    if (part.find(':') != std::string_view::npos) return "holds a drive";
    return {};
}

// Why a name in "short|long" form cannot name an entry of its folder.
std::string shortLongFault(std::string_view name, bool dotAllowed) {
    // The name is split at the first bar, and the short part is checked before the long one. For
    // "PROGRA~1|Program Files" both halves pass, and a fault in the short half is the one
    // reported.
    const size_t bar = name.find('|');
    if (bar == std::string_view::npos) return namePartFault(name, dotAllowed);
    std::string fault = namePartFault(name.substr(0, bar), dotAllowed);
    return fault.empty() ? namePartFault(name.substr(bar + 1), dotAllowed) : fault;
}

// Why a source path cannot lie below the source folder.
std::string sourcePathFault(std::string_view path) {
    // The loop runs while start <= size so that the last segment, even an empty one, is visited.
    // For "x/.." the segment "x" ends at 1, then start 2 yields ".." and the fault. Empty segments
    // such as those in "a//b" pass.
    if (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        return "begins at the root of a drive";
    if (path.find(':') != std::string_view::npos) return "holds a drive";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find_first_of("\\/", start), path.size());
        if (path.substr(start, end - start) == "..") return "climbs out of its folder (\"..\")";
        start = end + 1;
    }
    return {};
}

} // namespace

std::string fileAndDirectoryRowFault(sql::Connection& package) {
    {
        // LEFT JOIN leaves c.Component NULL when no Component row matches f.Component_, which the
        // isNull(4) test below catches. Rowid order makes the reported fault the first row in
        // insertion order. The enclosing braces end this statement before the Directory query is
        // prepared.
        sql::Statement st(package, "SELECT f.File, f.FileName, f.SourcePath, f.Component_, "
                                   "c.Component FROM File f LEFT JOIN Component c ON "
                                   "c.Component = f.Component_ ORDER BY f.rowid");
        while (st.step()) {
            const std::string row = "the File row " + st.text(0);
            // The checks run in a fixed order, name, then source path, then component, and the
            // first failing check of the first bad row is returned.
            if (std::string why = shortLongFault(st.text(1), false); !why.empty())
                return row + ": its name \"" + st.text(1) + "\" " + why;
            if (std::string why = sourcePathFault(st.text(2)); !why.empty())
                return row + ": its source path \"" + st.text(2) + "\" " + why;
            if (st.isNull(4)) return row + " names the missing component " + st.text(3);
        }
    }
    sql::Statement st(package, "SELECT Directory, DefaultDir FROM Directory ORDER BY rowid");
    while (st.step()) {
        const std::string dir = st.text(1);
        // DefaultDir is "target:source". For "App|Application:src" the target "App|Application"
        // and the source "src" are checked separately. With no colon, substr(0, npos) checks the
        // whole text. A second colon stays in the source half and fails there as a drive.
        const size_t colon = dir.find(':');
        std::string why = shortLongFault(dir.substr(0, colon), true);
        if (why.empty() && colon != std::string::npos)
            why = shortLongFault(dir.substr(colon + 1), true);
        if (!why.empty())
            return "the Directory row " + st.text(0) + ": its name \"" + dir + "\" " + why;
    }
    return {};
}

std::string duplicateKeyFault(sql::Connection& package) {
    for (const auto& t : kTables) {
        if (!package.hasTable(t.name)) continue;
        const std::string table = std::string("\"") + t.name + "\"";
        try {
            // Key text comes only from kTables, never from the file's schema. The result columns
            // are the key columns followed by the count.
            sql::Statement st(package, std::string("SELECT ") + t.key + ", COUNT(*) FROM " + table +
                                           " GROUP BY " + t.key + " HAVING COUNT(*) > 1 LIMIT 1");
            if (!st.step()) continue;
            std::string key;
            // Stopping one column short of the end leaves out the count. Two FeatureComponents
            // rows (F, C) give the key "F, C" and times 2, worded as "twice".
            for (int c = 0; c + 1 < st.columns(); ++c)
                key += (c ? ", " : "") + st.text(c);
            const int64_t times = st.integer(st.columns() - 1);
            return "the " + std::string(t.name) + " table holds the key \"" + key + "\" " +
                   (times == 2 ? std::string("twice") : std::to_string(times) + " times");
        } catch (const sql::Error& e) {
            return "the " + std::string(t.name) + " table cannot be read by its key (" + t.key +
                   "): " + e.what();
        }
    }
    return {};
}

std::string longName(std::string_view name) {
    const size_t bar = name.find('|');
    // Without a bar the whole name is the long part, so "readme.txt" stays "readme.txt" and
    // "PROGRA~1|Program Files" gives "Program Files".
    return std::string(bar == std::string_view::npos ? name : name.substr(bar + 1));
}

std::string shortLongName(std::string_view name) {
    size_t end = 0;
    // Each step skips one whole UTF-8 sequence, so at most six characters are taken. A truncated
    // final sequence can push `end` past the size, which the min below clamps.
    for (int chars = 0; chars < 6 && end < name.size(); ++chars)
        end += sequenceLength(static_cast<unsigned char>(name[end]));
    std::string_view first = name.substr(0, std::min(end, name.size()));
    // Only spaces are trimmed, on both sides. For "  My Application" the six characters "  My A"
    // trim to "My A", giving "My A~1|  My Application".
    while (!first.empty() && first.front() == ' ')
        first.remove_prefix(1);
    while (!first.empty() && first.back() == ' ')
        first.remove_suffix(1);
    return std::string(first) + "~1|" + std::string(name);
}

} // namespace bvs::msi
