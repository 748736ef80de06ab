// The databases of a program folder for the maintenance tests: the shipped main database
// (under a test password, which the dbpassword setting names) and archive, log rows at chosen
// dates, and ways to read a database file back: one value, every row of every table, and the
// files that a compaction may leave behind.
#pragma once

#include "dao/dao.h"
#include "registry/registry.h"
#include "shipdb/shipdb.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace bvs::test {

/// The main database's password in these tests.
inline constexpr const char* kTestDbPassword = "maint-pw";

inline std::string mainConnect() {
    return std::string(";pwd=") + kTestDbPassword;
}

/// Writes bvs2k.mdb and archive.mdb into `folder` and sets the dbpassword setting.
inline void makeDatabases(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    reg::Registry().setValue(reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                             reg::Value::sz(kTestDbPassword));
    shipdb::createMainDatabase(folder / shipdb::kMainFile, kTestDbPassword, "adminpw");
    shipdb::createArchiveDatabase(folder / shipdb::kArchiveFile);
}

/// Adds one log row a date to the main database ("" for a row without a date); each row's
/// remark tells it apart ("r0", "r1", ...).
inline void addLogRows(const std::filesystem::path& folder, const std::vector<std::string>& dates) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(folder / shipdb::kMainFile, false, false, mainConnect());
    db->Execute("BEGIN");
    long n = db->OpenRecordset("SELECT count(*) FROM log")->Fields(0).Value().toLong();
    for (const auto& date : dates)
        db->Execute(
            "INSERT INTO log (iuserid, sFirstName, sLastName, sstatus, sipaddress, "
            "sRemarks, sreturn, ddate) VALUES (1, 'Ann', 'Lee', 'In', '10.0.0.1', ?, "
            "'soon', ?)",
            {"r" + std::to_string(n++), date.empty() ? dao::Variant() : dao::Variant(date)});
    db->Execute("COMMIT");
    ws->Close();
}

/// The connect text of a database file of the folder: the main database's and its copies'
/// password, none for the archive's.
inline std::string connectOf(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    return name.rfind("bvs", 0) == 0 ? mainConnect() : std::string();
}

/// The first value of the first row of a query on a database file, as text.
inline std::string value(const std::filesystem::path& file, const std::string& sql,
                         const std::vector<dao::Variant>& params = {}) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(file, false, false, connectOf(file));
    auto rs = db->OpenRecordset(sql, params);
    std::string out = rs->isEOF() ? "<none>" : rs->Fields(0).Value().text();
    ws->Close();
    return out;
}

inline long count(const std::filesystem::path& file, const std::string& table = "log") {
    return std::stol(value(file, "SELECT count(*) FROM " + table));
}

/// Every row of every table of a database file, table by table in name order and each table's
/// rows in key order, one line a row: what "holds every row" compares.
inline std::string contents(const std::filesystem::path& file) {
    auto ws = dao::CreateWorkspace("", "admin", "");
    auto db = ws->OpenDatabase(file, false, false, connectOf(file));
    std::vector<std::string> tables;
    for (auto rs = db->OpenRecordset(
             "SELECT DISTINCT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
         !rs->isEOF(); rs->MoveNext())
        tables.push_back(rs->Fields(0).Value().text());
    std::string out;
    for (const auto& table : tables) {
        out += "[" + table + "]\n";
        for (auto rs = db->OpenRecordset("SELECT * FROM \"" + table + "\" ORDER BY rowid");
             !rs->isEOF(); rs->MoveNext()) {
            for (int i = 0; i < rs->FieldCount(); ++i)
                out += rs->Fields(i).Value().text() + "|";
            out += "\n";
        }
    }
    ws->Close();
    return out;
}

/// The files of the folder that no finished compaction leaves: the compacted files, unfinished
/// backups and the engine's journals and logs; those named in `alsoKept` are not counted.
inline std::vector<std::string> strayFiles(const std::filesystem::path& folder,
                                           const std::set<std::string>& alsoKept = {}) {
    const std::set<std::string> kept = {"bvs2k.mdb", "archive.mdb", "bvsbak.mdb", "ARCbak.mdb"};
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!kept.count(name) && !alsoKept.count(name) && name.find(".mdb") != std::string::npos)
            out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace bvs::test
