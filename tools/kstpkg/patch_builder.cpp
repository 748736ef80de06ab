// kstpkg's patch builder. See patch_builder.h.
#include "patch_builder.h"

#include "msi/package.h"
#include "msi/patch.h"
#include "msi/sql.h"
#include "text/sql_names.h"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
namespace msi = bvs::msi;
using bvs::text::quoteIdent;

namespace kstpkg {
namespace {

// A value of the package's Property table ("" when it has none).
std::string property(const fs::path& package, const std::string& name) {
    // Opening read-only and requiring a Property table makes a file that is no package fail with
    // its own name instead of a later SQL error.
    msi::sql::Connection db(package, msi::sql::Connection::Mode::ReadOnly);
    if (!db.hasTable("Property")) throw std::runtime_error(package.string() + " is no package");
    msi::sql::Statement st(db, "SELECT Value FROM Property WHERE Property = ?");
    st.bind(1, name);
    // A property with no row gives "", so callers cannot tell a missing property from an empty
    // one.
    return st.step() ? st.text(0) : std::string();
}

std::string productCode(const fs::path& package) {
    std::string code = property(package, "ProductCode");
    if (code.empty()) throw std::runtime_error(package.string() + " has no ProductCode");
    return code;
}

std::string columnList(msi::sql::Connection& db, const std::string& schema,
                       const std::string& table) {
    std::string list;
    msi::sql::Statement st(db, "PRAGMA " + quoteIdent(schema) + ".table_info(" + quoteIdent(table) +
                                   ")");
    while (st.step())
        list += (list.empty() ? "" : ", ") + quoteIdent(st.text(1));
    return list;
}

} // namespace

void buildPatch(const fs::path& oldPackage, const fs::path& newPackage, const fs::path& out,
                const std::string& code) {
    // Product codes are compared as exact strings, so the same code in another letter case counts
    // as a different product.
    const std::string product = productCode(oldPackage);
    if (productCode(newPackage) != product)
        throw std::runtime_error("the packages are of different products: a patch updates one");
    // The patch is written to "<out>.tmp" and renamed only after it is complete, so a failed build
    // leaves nothing at `out`.
    const fs::path temp = out.string() + ".tmp";
    std::error_code ec;
    try {
        msi::sql::Connection db = msi::createPatchFile(temp);
        // Both packages are attached as the schemas older and newer beside main, the patch file,
        // so one SQL statement can compare them.
        for (const auto& [path, name] :
             {std::pair{oldPackage, "older"}, std::pair{newPackage, "newer"}}) {
            msi::sql::Statement attach(db, std::string("ATTACH DATABASE ? AS ") + name);
            attach.bind(1, path.string()).run();
        }
        db.exec("BEGIN");
        for (const auto& table : msi::packageTables()) {
            // The summary rows are written after the loop with the patch's own values, not copied.
            if (table == "_SummaryInformation") continue;
            const std::string columns = columnList(db, "newer", table);
            const std::string t = quoteIdent(table);
            const std::string older = columnList(db, "older", table);
            if (table == "_FileHash" && older.empty()) {
                // Builds from before the checksums were kept: the patch brings the newer one's.
                if (columns.empty()) continue;
                db.exec("INSERT INTO main." + t + " (" + columns + ") SELECT " + columns +
                        " FROM newer." + t);
                continue;
            }
            // The whole quoted column lists are compared, so an added, renamed or reordered column
            // is a shape difference.
            if (columns != older)
                throw std::runtime_error("the packages' " + table + " tables differ in shape");
            // EXCEPT keeps every newer row that is not identical in all columns to an older one,
            // so new rows and changed rows both go into the patch.
            db.exec("INSERT INTO main." + t + " (" + columns + ") SELECT " + columns +
                    " FROM newer." + t + " EXCEPT SELECT " + columns + " FROM older." + t);
            std::string keys, joined;
            // A multi-column key is stored as one text joined by tabs: key values x and y become
            // "x<TAB>y".
            for (const auto& k : msi::keyColumns(db, table, "newer")) {
                keys += (keys.empty() ? "" : ", ") + quoteIdent(k);
                joined += (joined.empty() ? "" : " || char(9) || ") + quoteIdent(k);
            }
            if (keys.empty()) throw std::runtime_error("the table " + table + " has no key");
            // Only keys that vanished are deleted; a row changed under a kept key is carried by
            // the insert above instead.
            msi::sql::Statement gone(db, "INSERT INTO _PatchDelete SELECT ?, " + joined +
                                             " FROM (SELECT " + keys + " FROM older." + t +
                                             " EXCEPT SELECT " + keys + " FROM newer." + t + ")");
            gone.bind(1, table).run();
        }
        msi::sql::Statement summary(db,
                                    "INSERT INTO _SummaryInformation (PID, Value) VALUES (?, ?)");
        const std::pair<int64_t, std::string> values[] = {{msi::PID_TEMPLATE, product},
                                                          {msi::PID_REVNUMBER, code}};
        for (const auto& [pid, value] : values) {
            // Resetting lets the one prepared statement insert the second pair.
            summary.reset();
            summary.bind(1, pid).bind(2, value).run();
        }
        msi::sql::Statement target(db, "INSERT INTO _PatchTarget VALUES (?, ?)");
        // The target version is the older package's ProductVersion, "" when it has none.
        target.bind(1, product).bind(2, property(oldPackage, "ProductVersion")).run();
        db.exec("COMMIT");
        db.exec("DETACH DATABASE older");
        db.exec("DETACH DATABASE newer");
    } catch (...) {
        // The error code is ignored here so the original exception is what propagates.
        fs::remove(temp, ec);
        throw;
    }
    fs::rename(temp, out, ec);
    if (ec) throw std::runtime_error(out.string() + ": cannot write: " + ec.message());
}

} // namespace kstpkg
