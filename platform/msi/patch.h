// Patches: a patch (.msp) is a package file (package.h) that holds only what changes between two
// builds of a product: the rows to add or replace in tables of the same names, the file data of
// new or changed files in _FileData, and _PatchDelete (Table, Key) naming rows to delete (the
// key columns' values joined by tabs). Its summary information holds the product codes it
// applies to (7, joined by ";") and the patch code (9); _PatchTarget (ProductCode,
// ProductVersion) names the version of each product that it updates, which must be the one
// installed (a patch built before the table was kept names none). Applying it merges it into
// the cached package of the installed product; the product keeps its package code, and later
// runs of its own package merge the patch into that package too (installer.h).
#pragma once

#include "msi/sql.h"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::msi {

/// The key columns of a table, in key order (`schema` names an attached database).
std::vector<std::string> keyColumns(sql::Connection& db, std::string_view table,
                                    std::string_view schema = "main");

/// Creates an empty patch file at `file` (replacing one there): every package table,
/// _PatchDelete and _PatchTarget.
sql::Connection createPatchFile(const std::filesystem::path& file);

/// What a patch says of itself.
struct PatchInfo {
    std::vector<std::string> targets; ///< the product codes it applies to
    std::string code;                 ///< the patch code
    /// The version of a target (product code in upper case) that the patch updates; a target
    /// not listed names none.
    std::map<std::string, std::string> targetVersions;
};

/// The patch's summary; nullopt when the database is not a patch.
std::optional<PatchInfo> readPatchInfo(sql::Connection& patch);

/// What a merge changed.
struct MergedPatch {
    /// The components whose rows or file data the patch adds, changes or deletes.
    std::set<std::string> components;
    /// The files whose File row, data (_FileData) or checksum (_FileHash) the patch brings.
    std::set<std::string> files;
};

/// Merges the patch file into `package`, in one transaction: rows replaced or added, rows
/// deleted.
MergedPatch mergePatch(sql::Connection& package, const std::filesystem::path& patchFile);

} // namespace bvs::msi
