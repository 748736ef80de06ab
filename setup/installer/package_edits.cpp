// The engine's edits of the package before an install (see package_edits.h).
#include "installer/package_edits.h"

#include "script/script_block.h"
#include "state/variables.h"
#include "system/file_system.h"
#include "system/system_info.h"
#include "text/text_helpers.h"

#include "msi/database.h"
#include "msi/package.h"

#include <algorithm>
#include <initializer_list>

namespace kst {
namespace {

namespace msi = bvs::msi;

/// An open package whose changes are committed by `commit` and dropped otherwise.
struct OpenPackage {
    msi::Database db;
    // Each public edit below checks this before querying, and commit does nothing while it is
    // false.
    bool open = false;

    OpenPackage(const std::string& path, msi::OpenMode mode) {
        // The path goes through PlatformPath first, and open is true only when the open call
        // returns ERROR_SUCCESS.
        open = msi::MsiOpenDatabase(PlatformPath(path), mode, db) == msi::ERROR_SUCCESS;
    }
    /// Runs a query with text parameters; false when it fails.
    bool run(std::string_view query, std::initializer_list<std::string_view> params,
             msi::View* view = nullptr) {
        msi::View own;
        // With no view passed, the query runs on a local view that ends on return, so only callers
        // that pass their own view can fetch rows afterwards.
        msi::View& v = view ? *view : own;
        if (msi::MsiDatabaseOpenView(db, query, v) != msi::ERROR_SUCCESS) return false;
        // The record has one field per parameter, filled from field 1 in list order, so each ?
        // marker takes the parameter at the same position; with no params the record has zero
        // fields.
        msi::Record record = msi::MsiCreateRecord(static_cast<unsigned>(params.size()));
        unsigned field = 1;
        for (std::string_view p : params)
            msi::MsiRecordSetString(record, field++, p);
        // A failed open or a failed execute both give false; the Rename functions and setProperty
        // ignore this result.
        return msi::MsiViewExecute(v, &record) == msi::ERROR_SUCCESS;
    }
    /// The first column of the query's first row; empty when there is none.
    std::string first(std::string_view query, std::initializer_list<std::string_view> params) {
        msi::View view;
        msi::Record row;
        std::string value;
        // A failed run or a query with no row leaves value empty, so an empty result cannot tell a
        // missing row from an empty value.
        if (run(query, params, &view) && msi::MsiViewFetch(view, row) == msi::ERROR_SUCCESS)
            msi::MsiRecordGetString(row, 1, value);
        return value;
    }
    /// Inserts a Property row, or, when the row exists, sets its value.
    void setProperty(std::string_view name, std::string_view value) {
        // The insert fails when the row exists; the update then sets it.
        run("INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", {name, value});
        // This runs whether or not the insert succeeded, so a fresh row gets the same value
        // written twice; the parameters are in value, name order to match the markers.
        run("UPDATE `Property` SET `Value` = ? WHERE `Property` = ?", {value, name});
    }
    void commit() {
        // Changes not committed here are dropped, so each edit calls this only after all its
        // queries.
        if (open) msi::MsiDatabaseCommit(db);
    }
};

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= text.size()) {
        // A missing ';' gives npos, which min turns into the text's end. Example "a;;b;": ends 1,
        // 2, 4, 5 give "a" and "b", and empty pieces are skipped; an empty text gives no names.
        const size_t end = std::min(text.find(';', start), text.size());
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

/// Adds the secret queued properties to the package's MsiHiddenProperties.
void hideSecretProperties(OpenPackage& package) {
    // With nothing secret queued, MsiHiddenProperties is neither read nor rewritten.
    if (SecretPackageProperties.empty()) return;
    std::string listed = package.first("SELECT `Value` FROM `Property` WHERE `Property` = ?",
                                       {"MsiHiddenProperties"});
    // Example: the package lists "X" and the secrets are {X, Y}, so X is skipped as known and Y is
    // appended, giving "X;Y". The secrets come from a std::set, so none repeats.
    const std::vector<std::string> known = splitList(listed);
    for (const std::string& name : SecretPackageProperties) {
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        listed += (listed.empty() ? "" : ";") + name;
    }
    package.setProperty("MsiHiddenProperties", listed);
}

/// Changes a summary property of an open package; false when it cannot.
template <typename Change> bool changeSummary(OpenPackage& package, Change change) {
    msi::SummaryInfo info;
    if (msi::MsiGetSummaryInformation(&package.db, "", 20, info) != msi::ERROR_SUCCESS)
        return false;
    // The change returns false to give up without persisting, and callers that check the result
    // then skip commit.
    if (!change(info)) return false;
    return msi::MsiSummaryInfoPersist(info) == msi::ERROR_SUCCESS;
}

} // namespace

void RenameShortcuts(const std::string& packagePath, const std::vector<PackageRename>& renames) {
    OpenPackage package(packagePath, msi::OpenMode::Direct);
    if (!package.open) return;
    // Both updates match every Shortcut row with this Directory_, so all shortcuts in that
    // directory get the same texts. A failed update is passed over.
    for (const PackageRename& r : renames) {
        package.run("UPDATE `Shortcut` SET `Name` = ? WHERE `Directory_` = ?", {r.name, r.key});
        package.run("UPDATE `Shortcut` SET `Description` = ? WHERE `Directory_` = ?",
                    {r.description, r.key});
    }
    package.commit();
}

void RenameProgIds(const std::string& packagePath, const std::vector<PackageRename>& renames) {
    OpenPackage package(packagePath, msi::OpenMode::Direct);
    if (!package.open) return;
    // The description is set while the rows still carry the old key; the second update then rekeys
    // them to r.name, so swapping the two would leave the description unchanged.
    for (const PackageRename& r : renames) {
        package.run("UPDATE `ProgId` SET `Description` = ? WHERE `ProgId` = ?",
                    {r.description, r.key});
        package.run("UPDATE `ProgId` SET `ProgId` = ? WHERE `ProgId` = ?", {r.name, r.key});
    }
    package.commit();
}

void RenewComponentIds(const std::string& packagePath) {
    OpenPackage package(packagePath, msi::OpenMode::Direct);
    if (!package.open) return;
    msi::View view;
    if (msi::MsiDatabaseOpenView(package.db, "SELECT `ComponentId` FROM `Component`", view) !=
            msi::ERROR_SUCCESS ||
        msi::MsiViewExecute(view, nullptr) != msi::ERROR_SUCCESS)
        return;
    msi::Record row;
    while (msi::MsiViewFetch(view, row) == msi::ERROR_SUCCESS) {
        // Column 1 is the only selected column, ComponentId. Each fetched row gets a new GUID text
        // and is written back in place; the result of the modify is not checked.
        msi::MsiRecordSetString(row, 1, NewGuidText());
        msi::MsiViewModify(view, msi::ModifyMode::Update, row);
    }
    package.commit();
}

void WritePackageProperties(const std::string& packagePath) {
    if (NewInstancePending && !ComponentIdsRenewed) {
        // The flag is set before the call, so a renewal that fails is not tried again in this run.
        // The renewal opens and commits on its own, before the properties are written.
        ComponentIdsRenewed = true;
        RenewComponentIds(packagePath);
    }
    if (!PendingPackageNames.empty()) {
        OpenPackage package(packagePath, msi::OpenMode::Direct);
        if (package.open) {
            const size_t count = PendingPackageNames.size();
            for (size_t i = 0; i < count; ++i) {
                // The new instance's package code (the state GUID in PID_REVNUMBER) and its
                // ProductCode are written once, in the pass for the last queue entry, and only
                // then is InstancePackagePath set.
                if (i + 1 == count && NewInstancePending) {
                    const ScriptTables& script = EngineScript();
                    changeSummary(package, [&](msi::SummaryInfo& info) {
                        return msi::MsiSummaryInfoSetProperty(info, msi::PID_REVNUMBER,
                                                              msi::VT_LPSTR, 0, script.StateGuid) ==
                               msi::ERROR_SUCCESS;
                    });
                    package.run("UPDATE `Property` SET `Value` = ? WHERE `Property` = ?",
                                {script.ProductGuid, "ProductCode"});
                    InstancePackagePath = packagePath;
                }
                // Queued values hold line breaks in $NEWLINE$ form; they are turned back into
                // CRLF, and every apostrophe becomes $QUOTE$. A name queued twice is written twice
                // through setProperty, so the last value wins.
                const std::string value =
                    replaceAll(NewlineToCrLf(PendingPackageValues[i]), "'", "$QUOTE$");
                package.setProperty(PendingPackageNames[i], value);
            }
            // This runs after every queued property is written, so the hidden list is the last
            // write to MsiHiddenProperties.
            hideSecretProperties(package);
            package.commit();
        }
    }
    // The queue is emptied whether or not the package opened, so a failed open drops the queued
    // properties.
    PendingPackageNames.clear();
    PendingPackageValues.clear();
}

void SetPackagePlatform(const std::string& packagePath, const std::string& platform) {
    std::string wanted;
    if (platform == "Win32")
        wanted = "Intel";
    else if (platform == "ia64")
        wanted = "Intel64";
    else if (platform == "x64")
        wanted = "x64";
    else
        return;
    OpenPackage package(packagePath, msi::OpenMode::Direct);
    if (!package.open) return;
    const bool changed = changeSummary(package, [&](msi::SummaryInfo& info) {
        unsigned type = 0;
        int number = 0;
        std::string text;
        if (msi::MsiSummaryInfoGetProperty(info, msi::PID_TEMPLATE, type, number, text) !=
            msi::ERROR_SUCCESS)
            return false;
        const size_t semicolon = text.find(';');
        const std::string languages =
            semicolon == std::string::npos ? std::string() : text.substr(semicolon);
        // An unchanged platform returns false, so the summary is not persisted and the component
        // attributes are not touched.
        if (text.substr(0, semicolon) == wanted) return false;
        return msi::MsiSummaryInfoSetProperty(info, msi::PID_TEMPLATE, msi::VT_LPSTR, 0,
                                              wanted + languages) == msi::ERROR_SUCCESS;
    });
    // Without a summary change, the Component table is left as it is and nothing is committed.
    if (!changed) return;
    // The 64-bit attribute follows the platform; a 32-bit package clears it (a flip would mark
    // the 32-bit components of a mixed package as 64-bit ones).
    package.run(platform == "Win32" ? "UPDATE `Component` SET `Attributes` = `Attributes` & ~256"
                                    : "UPDATE `Component` SET `Attributes` = `Attributes` | 256",
                {});
    package.commit();
}

void SetPackageWordCount(const std::string& packagePath) {
    OpenPackage package(packagePath, msi::OpenMode::Direct);
    if (!package.open) return;
    if (changeSummary(package, [](msi::SummaryInfo& info) {
            // The value is an integer field (VT_I4), and the package is committed only when the
            // persist succeeds.
            return msi::MsiSummaryInfoSetProperty(info, msi::PID_WORDCOUNT, msi::VT_I4, 8, "") ==
                   msi::ERROR_SUCCESS;
        }))
        package.commit();
}

std::vector<std::string> PackageHiddenProperties(const std::string& packagePath) {
    OpenPackage package(packagePath, msi::OpenMode::ReadOnly);
    // When the package cannot be opened, or the property is absent or empty, the result is empty.
    if (!package.open) return {};
    return splitList(package.first("SELECT `Value` FROM `Property` WHERE `Property` = ?",
                                   {"MsiHiddenProperties"}));
}

std::vector<std::string> PackageFolderProperties(const std::string& packagePath) {
    OpenPackage package(packagePath, msi::OpenMode::ReadOnly);
    msi::View view;
    // The view is passed in so its rows can still be fetched after run returns.
    if (!package.open || !package.run("SELECT `Directory` FROM `Directory`", {}, &view)) return {};
    std::vector<std::string> keys;
    msi::Record row;
    while (msi::MsiViewFetch(view, row) == msi::ERROR_SUCCESS) {
        std::string key;
        // Keys come from column 1, in fetch order.
        msi::MsiRecordGetString(row, 1, key);
        keys.push_back(std::move(key));
    }
    return keys;
}

} // namespace kst
