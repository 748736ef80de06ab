// kstpkg's package builder. See package_builder.h.
#include "package_builder.h"

#include "machine/regular_file.h"
#include "msi/package.h"
#include "msi/patch.h"
#include "msi/sha256.h"
#include "msi/sql.h"
#include "text/ascii.h"
#include "text/sql_names.h"

#include <fnmatch.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;
using kst::source::ScriptSource;
using kst::source::SourceError;
using kst::source::Statement;
namespace msi = bvs::msi;

namespace kstpkg {
namespace {

// Package-described statements the engine cannot carry, with the tables they would need.
const std::map<std::string, std::string> kRefused = {
    {"Create File Type", "ProgId, Extension and Verb"},
    {"Advertised File Type", "ProgId and Extension"},
    {"Copy/Move Local Files", "MoveFile"},
    {"Delete Files", "RemoveFile"},
    {"Edit INI File", "IniFile"},
    {"Set Environment", "Environment"},
    {"Install Assembly", "MsiAssembly"},
    {"Install ODBC Driver", "ODBCDriver"},
    {"Create ODBC DSN", "ODBCDataSource"},
};

// The statements whose arguments become package rows. run() passes over every statement that is
// neither here nor in kRefused. "Create Shortcut" and "Advertised Shortcut" both reach
// createShortcut through run()'s final else.
const std::set<std::string> kDerived = {"Install Files",   "Write Registry",      "Create Folder",
                                        "Create Shortcut", "Advertised Shortcut", "Install Service",
                                        "Control Service"};

// Tables a "row:" line may add to: the package's own, less the ones the builder writes whole.
bool rowTableAllowed(const std::string& table) {
    // Only tables of the package schema are accepted. _FileData, _FileHash and _SummaryInformation
    // are written whole by installFiles, fileChecksums and summary, so row: lines may not touch
    // them.
    const auto& tables = msi::packageTables();
    return std::find(tables.begin(), tables.end(), table) != tables.end() && table != "_FileData" &&
           table != "_FileHash" && table != "_SummaryInformation";
}

// A number argument from `low` to `high`; nullopt when it is none.
std::optional<int> number(const std::string& text, int low, int high) {
    // Only one to four digits pass, which keeps std::stoi well inside int. "0300" gives 300; "-1",
    // "12a" and "" fail the digit test, and "12345" fails on length before any range check.
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int n = std::stoi(text);
    if (n < low || n > high) return std::nullopt;
    return n;
}

// TRUE or FALSE (any case), empty taking `empty`; nullopt for anything else.
std::optional<bool> flag(const std::string& text, bool empty) {
    // Upper-casing first makes "true", "True" and "TRUE" equal. "1" and "0" are accepted as well.
    const std::string t = bvs::text::upper(text);
    if (t.empty()) return empty;
    if (t == "TRUE" || t == "1") return true;
    if (t == "FALSE" || t == "0") return false;
    return std::nullopt;
}

// Fills an open package database from a script source. run() writes the summary, the product
// properties, the root rows, the rows of each statement and then the row: lines. The caller then
// runs refuseSharedTargets() and fileChecksums(), which read what run() left in the tables and in
// data_, targets_, origins_ and rowLines_.
class Builder {
  public:
    Builder(const ScriptSource& src, fs::path payload, msi::sql::Connection& db)
        : src_(src), payload_(std::move(payload)), db_(db) {}

    void run() {
        // The version is required before any row is written.
        if (src_.version.empty())
            throw SourceError(src_.file + ": \"version:\" (the product version) is missing");
        summary();
        property("ProductCode", src_.product);
        property("ProductName", src_.title);
        property("ProductVersion", src_.version);
        property("Manufacturer", src_.publisher);
        // Fixed to 1033, the same language summary() writes into the template entry "Intel;1033".
        property("ProductLanguage", "1033");
        // The root row. Every folder made by targetDirectory has TARGETDIR as parent, and
        // refuseSharedTargets resolves it to the placeholder "[TARGETDIR]".
        insert("Directory", {{"Directory", "TARGETDIR"}, {"DefaultDir", "SourceDir"}});
        // The single feature; component() attaches every component to "Complete".
        insert("Feature", {{"Feature", "Complete"}, {"Title", src_.title}, {"Level", "1"}});
        // Package ids seen so far, upper-cased, so "ab12" and "AB12" count as one id and the
        // second statement is refused.
        std::set<std::string> ids;
        for (const auto& s : src_.statements) {
            // Statements flagged C make no rows. Neither do names outside kDerived and kRefused,
            // whatever their package line says.
            if (s.flag == "C" || (!kDerived.count(s.name) && !kRefused.count(s.name))) continue;
            // This check stands before the kRefused lookup, so a statement with noPackage set is
            // passed over even when its name is refused.
            if (s.noPackage) continue;
            if (auto refused = kRefused.find(s.name); refused != kRefused.end())
                src_.fail(s.line, "the package cannot carry \"" + s.name +
                                      "\": this engine does not act on " + refused->second +
                                      " rows");
            if (s.package.empty())
                src_.fail(s.line, "\"" + s.name +
                                      "\" needs a package id (\"package: XXXXXXXX\", or "
                                      "\"package: -\" to leave it out on purpose)");
            // The upper-cased id is the suffix of every key the statement makes: component C<id>,
            // files F<id>_n, folder and properties P<id>_n, and the A<id> condition property.
            const std::string id = bvs::text::upper(s.package);
            if (!ids.insert(id).second)
                src_.fail(s.line, "the package id " + id + " is used twice");
            if (s.name == "Install Files")
                installFiles(s, id);
            else if (s.name == "Write Registry")
                writeRegistry(s, id);
            else if (s.name == "Create Folder")
                createFolder(s, id);
            else if (s.name == "Install Service")
                installService(s, id);
            else if (s.name == "Control Service")
                controlService(s, id);
            else
                createShortcut(s, id);
        }
        // row: lines are added after all statements so that one naming the key of a statement's
        // row replaces that row (rawRow inserts with replace).
        for (const auto& row : src_.rows)
            rawRow(row);
        // The password properties collected by installService are appended with ";" to any
        // MsiHiddenProperties value already present, for instance one given by a row: line. The
        // row is then replaced as a whole.
        if (!hidden_.empty()) {
            msi::sql::Statement st(
                db_, "SELECT Value FROM Property WHERE Property = 'MsiHiddenProperties'");
            const std::string listed = st.step() ? st.text(0) : std::string();
            insert("Property",
                   {{"Property", "MsiHiddenProperties"},
                    {"Value", listed.empty() ? hidden_ : listed + ";" + hidden_}},
                   true);
        }
    }

    // The SHA-256 of every file's data, into _FileHash, with the data's size checked against
    // the File row's: embedded data from the package, external data from the payload. An install
    // refuses a file whose checksum the package does not record, so an external file the payload
    // does not hold is refused here.
    void fileChecksums() {
        // The LEFT JOIN keeps File rows that have no _FileData. Column 4 is the stored data's
        // length, and column 5 tells whether data exists at all.
        msi::sql::Statement files(db_, "SELECT f.File, f.FileSize, f.Attributes, f.SourcePath, "
                                       "length(d.Data), d.File_ IS NOT NULL FROM File f LEFT JOIN "
                                       "_FileData d ON d.File_ = f.File ORDER BY f.rowid");
        msi::sql::Statement put(db_, "INSERT INTO _FileHash (File_, SHA256) VALUES (?, ?)");
        while (files.step()) {
            const std::string key = files.text(0), sourcePath = files.text(3);
            // A failure is reported at the row: line that gave the File row, when there is one.
            // Otherwise it is thrown naming the script file only.
            const auto line = rowLines_.find("File\t" + key);
            const auto fail = [&](const std::string& why) {
                if (line != rowLines_.end()) src_.fail(line->second, why);
                throw SourceError(src_.file + ": " + why);
            };
            const auto known = data_.find(key);
            std::optional<FileData> data;
            // Three cases. Embedded files must have stored data and a recorded hash. External
            // files whose SourcePath still matches what installFiles recorded reuse that hash.
            // Anything else (an external file added or redirected by a row: line) is hashed from
            // the payload.
            if (files.integer(2) & msi::kFileEmbedded) {
                if (!files.integer(5) || known == data_.end())
                    fail("the File row " + key +
                         " is embedded but the package holds no data for it");
                data = known->second;
                // The size is the stored blob's length, so a row: line that changed FileSize
                // without changing the data is caught by the size check below.
                data->size = files.integer(4);
            } else if (known != data_.end() && known->second.sourcePath == sourcePath) {
                data = known->second;
            } else {
                std::string relative = sourcePath;
                // SourcePath uses backslashes; "bin\a.exe" is looked up as payload/bin/a.exe.
                std::replace(relative.begin(), relative.end(), '\\', '/');
                const fs::path file = payload_ / relative;
                std::error_code ec;
                if (const std::string why = bvs::machine::readFault(file); !why.empty())
                    fail("the File row " + key + " is external but the payload holds no " +
                         sourcePath + " to record its checksum from: " + file.string() +
                         " cannot be used: " + why);
                // An empty checksum means the file could not be read.
                const std::string sum = msi::sha256OfFile(file);
                if (sum.empty()) fail("cannot read " + file.string());
                data = FileData{static_cast<int64_t>(fs::file_size(file, ec)), sum, sourcePath};
            }
            // The size recorded in the File row must equal the data's size. For example, FileSize
            // 10 against a 12-byte payload file is refused.
            if (data->size != files.integer(1))
                fail("the File row " + key + " says FileSize " + files.text(1) +
                     " but its data holds " + std::to_string(data->size) + " bytes");
            // The insert statement is reset before being rebound for the next row.
            put.reset();
            put.bind(1, key).bind(2, data->sha256).run();
        }
    }

    // Two rows never install one file: no two files or shortcuts of the package lie in one
    // folder under one name, names compared without regard to case as the machine compares
    // them (a file's long name is the one it gets). The folders are resolved as far as a build
    // knows them: a statement's target folder is its argument as written (the value the setup
    // hands over), the TARGETDIR root and a Property value stand for themselves, and below
    // them come the Directory rows' names, so that two rows that lead to one folder are one.
    void refuseSharedTargets() {
        // Each Directory key maps to its parent key and its DefaultDir.
        std::map<std::string, std::pair<std::string, std::string>> rows; // parent, DefaultDir
        {
            msi::sql::Statement st(db_,
                                   "SELECT Directory, Directory_Parent, DefaultDir FROM Directory");
            while (st.step())
                rows[st.text(0)] = {st.text(1), st.text(2)};
        }
        std::map<std::string, std::string> properties;
        {
            msi::sql::Statement st(db_, "SELECT Property, Value FROM Property");
            while (st.step())
                properties[st.text(0)] = st.text(1);
        }
        std::map<std::string, std::string> folders;
        std::set<std::string> resolving;
        // Resolves a Directory key to its folder text, memoised in `folders`. Keys enter
        // `resolving` when first resolved and are never removed, so meeting an unmemoised key
        // there again means its parent chain loops back to it.
        std::function<std::string(const std::string&)> folder =
            [&](const std::string& key) -> std::string {
            if (const auto done = folders.find(key); done != folders.end()) return done->second;
            if (!resolving.insert(key).second)
                throw SourceError(src_.file + ": the Directory rows loop at " + key);
            const auto row = rows.find(key);
            // DefaultDir is reduced to its long name and then cut at ':', keeping the part before
            // it as the folder's own name.
            std::string name = row == rows.end() ? "" : msi::longName(row->second.second);
            name = name.substr(0, name.find(':'));
            std::string path;
            // Precedence: a statement's target argument, then a non-empty property of that name,
            // then the placeholder "[key]" for TARGETDIR or an unknown key, then "C:\" for a row
            // without parent (or its own parent), else the parent's folder plus the name. A
            // parentless row named "App" gives "C:\App"; one named "SourceDir" gives "C:".
            if (const auto target = targets_.find(key); target != targets_.end())
                path = folderText(target->second);
            else if (const auto value = properties.find(key);
                     value != properties.end() && !value->second.empty())
                path = folderText(value->second);
            else if (row == rows.end() || key == "TARGETDIR")
                path = "[" + key + "]"; // the root, or a folder the engine will not know
            else if (row->second.first.empty() || row->second.first == key)
                path = folderText("C:\\" + (name == "SourceDir" ? "" : name));
            else
                path = folderText(folder(row->second.first) + "\\" + name);
            return folders[key] = path;
        };

        // Paths claimed so far, keyed by lower-cased path, so "A.txt" and "a.TXT" in one folder
        // collide. Each value keeps the first claimant's description and the path as written.
        std::map<std::string, std::pair<std::string, std::string>> taken; // -> origin, path
        const auto claim = [&](const std::string& table, const std::string& key,
                               const std::string& directory, const std::string& name) {
            // A file named "a.exe" in folder P0001_1, whose target argument is
            // "[ProgramFilesFolder]App", claims "[ProgramFilesFolder]App\a.exe".
            const std::string path = folder(directory) + "\\" + name;
            const auto [origin, line] = originOf(table, key);
            const auto [first, fresh] = taken.try_emplace(bvs::text::lower(path), origin, path);
            if (fresh) return;
            const std::string why = "two files of one name in one folder (names compared "
                                    "without regard to case): " +
                                    first->second.first + " and " + origin + " both install " +
                                    first->second.second;
            if (line) src_.fail(line, why);
            throw SourceError(src_.file + ": " + why);
        };
        msi::sql::Statement files(db_, "SELECT f.File, c.Directory_, f.FileName FROM File f "
                                       "JOIN Component c ON c.Component = f.Component_ "
                                       "ORDER BY f.rowid");
        while (files.step())
            claim("File", files.text(0), files.text(1), msi::longName(files.text(2)));
        msi::sql::Statement shortcuts(
            db_, "SELECT Shortcut, Directory_, Name FROM Shortcut ORDER BY rowid");
        while (shortcuts.step())
            claim("Shortcut", shortcuts.text(0), shortcuts.text(1),
                  msi::longName(shortcuts.text(2)) + ".lnk");
    }

  private:
    using Columns = std::vector<std::pair<std::string, std::string>>;

    // A folder as text that compares as the folder: "/" as "\", no empty or "." parts, ".."
    // taking the part before it away.
    static std::string folderText(std::string text) {
        // Example: "C:/A/./B/../C" becomes "C:\A\C". A ".." with nothing before it, or after
        // another "..", is kept. splitOn also trims spaces around parts and drops empty parts, so
        // "A\\B" equals "A\B".
        std::replace(text.begin(), text.end(), '/', '\\');
        std::vector<std::string> parts;
        for (const auto& part : splitOn(text, "\\")) {
            if (part == ".") continue;
            if (part == ".." && !parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        }
        // A leading double backslash is kept as such, and a single leading backslash as one; the
        // parts themselves lost them in the split.
        std::string out = text.rfind("\\\\", 0) == 0 ? "\\\\"
                          : text.rfind('\\', 0) == 0 ? "\\"
                                                     : "";
        for (size_t i = 0; i < parts.size(); ++i)
            out += (i ? "\\" : "") + parts[i];
        return out;
    }

    // Where a row came from, for a message: a statement's payload file or shortcut, or a "row:"
    // line, with its source line.
    std::pair<std::string, int> originOf(const std::string& table, const std::string& key) const {
        // A row: line's origin is looked up first, because such a line replaces the row a
        // statement made under the same key.
        if (const auto row = rowLines_.find(table + "\t" + key); row != rowLines_.end())
            return {"the " + table + " row " + key + " (line " + std::to_string(row->second) + ")",
                    row->second};
        if (const auto made = origins_.find(table + "\t" + key); made != origins_.end())
            return {made->second.first + " (line " + std::to_string(made->second.second) + ")",
                    made->second.second};
        return {"the " + table + " row " + key, 0};
    }

    // Arguments are counted from 1. One past the end reads as empty, so optional trailing
    // arguments need no separate check.
    static std::string arg(const Statement& s, size_t n) {
        return n <= s.arguments.size() ? s.arguments[n - 1] : std::string();
    }

    void insert(const std::string& table, const Columns& columns, bool replace = false,
                int line = 0) {
        // Table and column names are quoted as identifiers, and each value gets a placeholder.
        std::string sql = std::string(replace ? "INSERT OR REPLACE" : "INSERT") + " INTO " +
                          bvs::text::quoteIdent(table) + " (";
        std::string marks;
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + bvs::text::quoteIdent(columns[i].first);
            marks += i ? ", ?" : "?";
        }
        sql += ") VALUES (" + marks + ")";
        try {
            msi::sql::Statement st(db_, sql);
            for (size_t i = 0; i < columns.size(); ++i) {
                // An empty value is bound as NULL, so this helper never stores an empty string.
                if (columns[i].second.empty())
                    st.bindNull(static_cast<int>(i + 1));
                else
                    st.bind(static_cast<int>(i + 1), columns[i].second);
            }
            st.run();
        } catch (const msi::sql::Error& e) {
            // With a source line (row: lines), the database error is reported at that line.
            if (line) src_.fail(line, "the row cannot be added: " + std::string(e.what()));
            throw SourceError(src_.file + ": " + table + ": " + e.what());
        }
    }

    void property(const std::string& name, const std::string& value) {
        insert("Property", {{"Property", name}, {"Value", value}});
    }

    // Writes four summary entries. The revision number comes from src_.state, and the statement is
    // reset between the four inserts.
    void summary() {
        msi::sql::Statement st(db_, "INSERT INTO _SummaryInformation (PID, Value) VALUES (?, ?)");
        st.bind(1, int64_t{msi::PID_TEMPLATE}).bind(2, "Intel;1033").run();
        st.reset();
        st.bind(1, int64_t{msi::PID_REVNUMBER}).bind(2, src_.state).run();
        st.reset();
        st.bind(1, int64_t{msi::PID_PAGECOUNT}).bind(2, int64_t{200}).run();
        st.reset();
        st.bind(1, int64_t{msi::PID_WORDCOUNT}).bind(2, int64_t{0}).run();
    }

    // The statement's target folder: Directory P<id>_1, its parent's folder until the setup
    // hands over the property, the folder argument `folder`.
    std::string targetDirectory(const std::string& id, const std::string& folder) {
        // The folder key matches the property that carries argument 1. Id "AB12" gives "PAB12_1".
        // DefaultDir "." keeps it at its parent's folder until that property is set. targets_
        // records the argument for refuseSharedTargets.
        const std::string key = "P" + id + "_1";
        targets_[key] = folder;
        insert("Directory",
               {{"Directory", key}, {"Directory_Parent", "TARGETDIR"}, {"DefaultDir", "."}});
        return key;
    }

    void component(const std::string& id, const std::string& directory, int attributes,
                   const std::string& keyPath) {
        const std::string key = "C" + id;
        // ComponentId is derived from the product code and the key, so the same product and
        // package id give the same component GUID on every build. The condition installs the
        // component only when property A<id> is "TRUE".
        insert("Component", {{"Component", key},
                             {"ComponentId", kst::source::derivedGuid(src_.product + "|" + key, 0)},
                             {"Directory_", directory},
                             {"Attributes", std::to_string(attributes)},
                             {"Condition", "A" + id + "=\"TRUE\""},
                             {"KeyPath", keyPath}});
        insert("FeatureComponents", {{"Feature_", "Complete"}, {"Component_", key}});
    }

    static std::vector<std::string> splitOn(const std::string& text,
                                            const std::string& separators) {
        std::vector<std::string> out;
        std::string cur;
        // Appending a separator flushes the last part. Surrounding spaces are trimmed and empty
        // parts dropped, so "permanent; ,external" with ";, " gives "permanent" and "external".
        for (char c : text + separators[0]) {
            if (separators.find(c) == std::string::npos) {
                cur += c;
                continue;
            }
            while (!cur.empty() && cur.front() == ' ')
                cur.erase(0, 1);
            while (!cur.empty() && cur.back() == ' ')
                cur.pop_back();
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        }
        return out;
    }

    void installFiles(const Statement& s, const std::string& id) {
        if (arg(s, 3).empty())
            src_.fail(s.line, "\"Install Files\" needs a target folder (argument 3)");
        int attributes = 0;
        bool external = false;
        // Options are lower-cased and split on ';', ',' or space.
        for (const auto& option : splitOn(bvs::text::lower(arg(s, 4)), ";, ")) {
            if (option == "permanent")
                attributes |= msi::kComponentPermanent;
            else if (option == "neveroverwrite")
                attributes |= msi::kComponentNeverOverwrite;
            else if (option == "external")
                external = true;
            else
                src_.fail(s.line, "unknown option \"" + option +
                                      "\" (argument 4 takes permanent, neveroverwrite, external)");
        }
        std::string sub = arg(s, 1);
        std::replace(sub.begin(), sub.end(), '\\', '/');
        // The subfolder is normalised before the containment check. "a/../../x" becomes "../x" and
        // is refused, while "a/../b" becomes "b".
        const fs::path subPath = fs::path(sub).lexically_normal();
        if (subPath.is_absolute() || (!subPath.empty() && *subPath.begin() == ".."))
            src_.fail(s.line, "the payload subfolder must lie inside the payload: " + arg(s, 1));
        const fs::path folder = payload_ / subPath;
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            src_.fail(s.line, "the payload has no folder " + folder.string());
        // Without a mask every file is taken. Masks are fnmatch patterns compared without regard
        // to case, and a file matching several masks is taken once.
        const auto masks = splitOn(arg(s, 2).empty() ? "*" : arg(s, 2), ";");
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            // The files of the folder, not its subfolders; anything else a mask takes (a FIFO, a
            // device, a link to nothing) is refused when it is read.
            if (entry.is_directory(ec)) continue;
            const std::string name = entry.path().filename().string();
            for (const auto& mask : masks)
                if (::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
                    files.push_back(entry.path());
                    break;
                }
        }
        if (files.empty())
            src_.fail(s.line, "no file of " + folder.string() + " matches \"" + arg(s, 2) + "\"");
        // Sorting keeps the numbering F<id>_1, F<id>_2, … the same across builds whatever order
        // the folder lists its entries in. F<id>_1 becomes the component's key path.
        std::sort(files.begin(), files.end());

        const std::string directory = targetDirectory(id, arg(s, 3));
        component(id, directory, attributes, "F" + id + "_1");
        // The SourcePath prefix is the subfolder with backslashes and a trailing one, for example
        // "bin/x64" giving "bin\x64\". The payload root (".") gives an empty prefix.
        std::string prefix = subPath.generic_string();
        std::replace(prefix.begin(), prefix.end(), '/', '\\');
        if (!prefix.empty() && prefix != ".")
            prefix += "\\";
        else
            prefix.clear();
        for (size_t n = 0; n < files.size(); ++n) {
            const std::string key = "F" + id + "_" + std::to_string(n + 1);
            const std::string name = files[n].filename().string();
            std::string data;
            // A read failure is reported at the statement's line.
            try {
                data = bvs::machine::readRegularFile(files[n]);
            } catch (const std::runtime_error& e) {
                src_.fail(s.line, e.what());
            }
            msi::Sha256 sum;
            sum.update(data);
            // Size, hash and SourcePath are recorded so fileChecksums can reuse them instead of
            // reading the file again.
            data_[key] = {static_cast<int64_t>(data.size()), sum.hex(), prefix + name};
            origins_["File\t" + key] = {prefix + name, s.line};
            int fileAttributes = external ? msi::kFileExternal : msi::kFileEmbedded;
            // An owner-executable payload file is marked executable in the package.
            if ((fs::status(files[n]).permissions() & fs::perms::owner_exec) != fs::perms::none)
                fileAttributes |= msi::kFileExecutable;
            insert("File", {{"File", key},
                            {"Component_", "C" + id},
                            {"FileName", name},
                            {"FileSize", std::to_string(data.size())},
                            {"Attributes", std::to_string(fileAttributes)},
                            {"Sequence", std::to_string(++sequence_)},
                            {"SourcePath", prefix + name}});
            // External files get no _FileData row; fileChecksums hashes them from the payload
            // instead.
            if (!external) {
                msi::sql::Statement st(db_, "INSERT INTO _FileData (File_, Data) VALUES (?, ?)");
                st.bind(1, key).bindBlob(2, data).run();
            }
        }
    }

    void writeRegistry(const Statement& s, const std::string& id) {
        const std::string mode = arg(s, 1), root = arg(s, 2);
        // Argument 1 selects write (0) or remove (10), and argument 2 the root 0 to 3.
        if (mode != "0" && mode != "10")
            src_.fail(s.line,
                      "\"Write Registry\" argument 1 is \"0\" (write) or \"10\" (remove): " + mode);
        if (root.size() != 1 || root[0] < '0' || root[0] > '3')
            src_.fail(s.line, "\"Write Registry\" argument 2 is the root 0 to 3: " + root);
        const std::string p = "P" + id + "_";
        // Removal makes a component in TARGETDIR with no key path and a RemoveRegistry row. Its
        // key and name are read at install time from properties P<id>_1 and P<id>_2.
        if (mode == "10") {
            component(id, "TARGETDIR", 0, "");
            insert("RemoveRegistry", {{"RemoveRegistry", "RR" + id},
                                      {"Root", root},
                                      {"Key", "[" + p + "1]"},
                                      {"Name", "[" + p + "2]"},
                                      {"Component_", "C" + id}});
            return;
        }
        // TRUE / FALSE, or the options of "Install Files" that fit a value.
        int attributes = msi::kComponentRegistryKeyPath;
        // Argument 6 being TRUE means permanent. Any other non-empty value except FALSE is read as
        // an option list, like argument 4 of "Install Files".
        const std::string keep = bvs::text::upper(arg(s, 6));
        if (keep == "TRUE") {
            attributes |= msi::kComponentPermanent;
        } else if (!keep.empty() && keep != "FALSE") {
            for (const auto& option : splitOn(bvs::text::lower(arg(s, 6)), ";, ")) {
                if (option == "permanent")
                    attributes |= msi::kComponentPermanent;
                else if (option == "neveroverwrite")
                    attributes |= msi::kComponentNeverOverwrite;
                else
                    src_.fail(s.line, "\"Write Registry\" argument 6 is TRUE, FALSE or the "
                                      "options permanent, neveroverwrite: " +
                                          arg(s, 6));
            }
        }
        // Argument 7 prefixes the value property with the Registry table's markers: "#%" (TRUE),
        // "#x" (BINARY) or "[~]" (APPEND). Empty or FALSE leaves "[P<id>_3]" as it is.
        const std::string kind = bvs::text::upper(arg(s, 7));
        std::string value = "[" + p + "3]";
        if (kind == "TRUE")
            value = "#%" + value;
        else if (kind == "BINARY")
            value = "#x" + value;
        else if (kind == "APPEND")
            value = "[~]" + value;
        else if (!kind.empty() && kind != "FALSE")
            src_.fail(s.line, "\"Write Registry\" argument 7 is FALSE, TRUE, BINARY or APPEND: " +
                                  arg(s, 7));
        // The Registry row R<id> is the component's key path.
        component(id, "TARGETDIR", attributes, "R" + id);
        insert("Registry", {{"Registry", "R" + id},
                            {"Root", root},
                            {"Key", "[" + p + "1]"},
                            {"Name", "[" + p + "2]"},
                            {"Value", value},
                            {"Component_", "C" + id}});
    }

    void createFolder(const Statement& s, const std::string& id) {
        // The folder to create is argument 1, under the usual P<id>_1 folder.
        const std::string directory = targetDirectory(id, arg(s, 1));
        component(id, directory, 0, "");
        insert("CreateFolder", {{"Directory_", directory}, {"Component_", "C" + id}});
    }

    void createShortcut(const Statement& s, const std::string& id) {
        // Argument 2 is the shortcut's name and argument 3 its folder. Target, arguments and icon
        // come from properties P<id>_2 to P<id>_4, while the description is argument 4 as written.
        if (arg(s, 2).empty()) src_.fail(s.line, "\"" + s.name + "\" needs a name (argument 2)");
        const std::string directory = targetDirectory(id, arg(s, 3));
        const std::string p = "P" + id + "_";
        component(id, directory, 0, "");
        // Recorded so a clash in refuseSharedTargets names the shortcut and its line.
        origins_["Shortcut\tS" + id] = {"the shortcut \"" + arg(s, 2) + "\"", s.line};
        insert("Shortcut", {{"Shortcut", "S" + id},
                            {"Directory_", directory},
                            {"Name", msi::shortLongName(arg(s, 2))},
                            {"Component_", "C" + id},
                            {"Target", "[" + p + "2]"},
                            {"Arguments", "[" + p + "3]"},
                            {"Description", arg(s, 4)},
                            {"Icon_", "[" + p + "4]"},
                            {"IconIndex", "0"},
                            {"ShowCmd", "1"}});
    }

    void installService(const Statement& s, const std::string& id) {
        std::string program = arg(s, 1);
        std::replace(program.begin(), program.end(), '/', '\\');
        // Only the file name after the last slash is kept, so "bin/svc.exe" gives "svc.exe".
        // Without a slash, rfind's npos + 1 wraps to 0 and the whole text is kept.
        program = program.substr(program.rfind('\\') + 1);
        if (program.empty())
            src_.fail(s.line, "\"Install Service\" needs the program's file name (argument 1)");
        const auto interactive = flag(arg(s, 7), false);
        const auto automatic = flag(arg(s, 8), true);
        // Empty arguments 11 and 12 default to error control 1 and kind 1 (own process).
        const auto errorControl =
            arg(s, 11).empty() ? std::optional<int>(1) : number(arg(s, 11), 0, 3);
        const auto kind = arg(s, 12).empty() ? std::optional<int>(1) : number(arg(s, 12), 1, 2);
        if (!interactive) src_.fail(s.line, "\"Install Service\" argument 7 is TRUE or FALSE");
        if (!automatic) src_.fail(s.line, "\"Install Service\" argument 8 is TRUE or FALSE");
        if (!errorControl) src_.fail(s.line, "\"Install Service\" argument 11 is 0 to 3");
        if (!kind)
            src_.fail(s.line, "\"Install Service\" argument 12 is 1 (own process) or 2 (shared)");
        const std::string p = "P" + id + "_";
        const std::string key = "C" + id;
        component(id, targetDirectory(id, arg(s, 2)), 0, "");
        insert("ServiceInstall", {{"ServiceInstall", "SI" + id},
                                  {"Name", "[" + p + "2]"},
                                  {"DisplayName", "[" + p + "3]"},
                                  {"ServiceType", std::to_string((*kind == 1 ? 0x10 : 0x20) |
                                                                 (*interactive ? 0x100 : 0))},
                                  {"StartType", *automatic ? "2" : "3"},
                                  {"ErrorControl", std::to_string(*errorControl)},
                                  {"LoadOrderGroup", "[" + p + "6]"},
                                  {"Dependencies", "[" + p + "7]"},
                                  {"StartName", "[" + p + "4]"},
                                  {"Password", "[" + p + "5]"},
                                  {"Arguments", "[" + p + "8]"},
                                  {"Component_", key},
                                  {"Description", "[" + p + "9]"},
                                  {"ImagePath", "[$" + key + "]" + program}});
        // The account's password is handed over as P5: it never reaches a log or the record.
        hidden_ += (hidden_.empty() ? "" : ";") + p + "5";
    }

    void controlService(const Statement& s, const std::string& id) {
        // Argument 3 is a bit set of events, 0 to 255.
        const auto event = number(arg(s, 3), 0, 255);
        if (!event)
            src_.fail(s.line, "\"Control Service\" argument 3 is the events, a number 0 to 255 "
                              "(1 start, 2 stop, 8 delete on install; 16, 32, 128 on removal)");
        // An empty argument 5 means wait.
        const auto wait = flag(arg(s, 5), true);
        if (!wait) src_.fail(s.line, "\"Control Service\" argument 5 is TRUE or FALSE");
        const std::string p = "P" + id + "_";
        component(id, "TARGETDIR", 0, "");
        insert("ServiceControl", {{"ServiceControl", "SC" + id},
                                  {"Name", "[" + p + "1]"},
                                  {"Event", std::to_string(*event)},
                                  {"Arguments", "[" + p + "2]"},
                                  {"Wait", *wait ? "1" : "0"},
                                  {"Component_", "C" + id}});
    }

    // "Table|Column=value|...".
    void rawRow(const kst::source::RawRow& row) {
        // splitOn trims spaces and drops empty parts, so a trailing "|" adds no column.
        const auto parts = splitOn(row.text, "|");
        if (parts.size() < 2) src_.fail(row.line, "a row is \"Table|Column=value|...\"");
        const std::string& table = parts[0];
        // A package table reserved for the builder gets its own message; any other name is one the
        // engine does not act on.
        if (!rowTableAllowed(table)) {
            const auto& tables = msi::packageTables();
            if (std::find(tables.begin(), tables.end(), table) != tables.end())
                src_.fail(row.line, "rows of " + table + " cannot be added here");
            src_.fail(row.line, "the package cannot carry " + table +
                                    " rows: this engine does not act on them");
        }
        Columns columns;
        for (size_t i = 1; i < parts.size(); ++i) {
            const size_t eq = parts[i].find('=');
            if (eq == std::string::npos || eq == 0)
                src_.fail(row.line, "expected Column=value: " + parts[i]);
            columns.emplace_back(parts[i].substr(0, eq), parts[i].substr(eq + 1));
        }
        // A row: line replaces the row a statement made under its key; two lines of one key
        // would leave only the last, so the second is refused.
        std::string key;
        // The key is the values of the table's key columns in key order, matched by name without
        // regard to case; a missing key column adds an empty value.
        // "Property|Property=FOO|Value=1" gives the key "FOO".
        for (const auto& column : msi::keyColumns(db_, table)) {
            std::string value;
            for (const auto& [name, text] : columns)
                if (bvs::text::iequals(name, column)) value = text;
            key += (key.empty() ? "" : ", ") + value;
        }
        const auto [first, fresh] = rowLines_.try_emplace(table + "\t" + key, row.line);
        if (!fresh)
            src_.fail(row.line, "the " + table + " row of the key \"" + key +
                                    "\" is given twice (first at line " +
                                    std::to_string(first->second) + ")");
        // Replace mode lets the line overwrite a statement's row of the same key.
        insert(table, columns, true, row.line);
    }

    const ScriptSource& src_;
    fs::path payload_;
    msi::sql::Connection& db_;
    // The last File Sequence handed out.
    int sequence_ = 0;
    /// What "Install Files" read of each file: its size, its SHA-256 and its SourcePath.
    struct FileData {
        int64_t size = 0;
        std::string sha256, sourcePath;
    };
    std::map<std::string, FileData> data_; ///< by File key
    // Maps "Table\tkey" of each row: line to its source line; used for duplicates, messages and
    // fileChecksums.
    std::map<std::string, int> rowLines_;  ///< "Table\tkey" of each row: line -> its line
    std::string hidden_; ///< MsiHiddenProperties: the properties that carry passwords
    /// The target folder argument of each statement's Directory P<id>_1.
    std::map<std::string, std::string> targets_;
    /// "Table\tkey" of each file and shortcut a statement made -> what made it and its line.
    std::map<std::string, std::pair<std::string, int>> origins_;
};

} // namespace

void buildPackage(const ScriptSource& source, const fs::path& payload, const fs::path& out) {
    // The package is written under "<out>.tmp" and renamed only after the commit, so a failed
    // build leaves no partial output file; any exception removes the temporary file.
    const fs::path temp = out.string() + ".tmp";
    std::error_code ec;
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    // A large payload goes into large pages, which an install reads in few large reads.
    uintmax_t bytes = 0;
    // Sums the sizes of regular payload files, stopping once the large-data threshold is reached.
    // A walk error simply ends the sum and is cleared below.
    for (auto it = fs::recursive_directory_iterator(payload, ec);
         !ec && it != fs::recursive_directory_iterator() && bytes < msi::kLargeDataBytes;
         it.increment(ec))
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    ec.clear();
    try {
        msi::sql::Connection db = msi::createPackage(temp, bytes >= msi::kLargeDataBytes);
        // All rows go into one transaction, committed only after every check passes.
        db.exec("BEGIN");
        Builder builder(source, payload, db);
        builder.run();
        // The same rule the engine applies before it installs: the rows the statements, the
        // payload's file names and the "row:" lines gave must keep every file in its folder.
        if (const std::string fault = msi::fileAndDirectoryRowFault(db); !fault.empty())
            throw SourceError(source.file + ": " + fault);
        // This runs after the fault check and before the checksums. fileChecksums runs last
        // because it reads the final File rows, including those changed by row: lines.
        builder.refuseSharedTargets();
        builder.fileChecksums();
        db.exec("COMMIT");
    } catch (...) {
        fs::remove(temp, ec);
        throw;
    }
    // A failed rename is reported naming the output file.
    fs::rename(temp, out, ec);
    if (ec) throw SourceError(out.string() + ": cannot write: " + ec.message());
}

} // namespace kstpkg
