// The machine's database key and the databases that keep it (see machine_key.h).
#include "shipdb/machine_key.h"

#include "registry/registry.h"
#include "shipdb/shipdb.h"

#include <sys/random.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace bvs::shipdb {
namespace {

/// How a kept database comes to the machine's key.
struct Step {
    const KeptDatabase* db = nullptr;
    bool finish = false;   ///< its rekey to the key lies beside it: put it in place
    bool setAside = false; ///< a stale new file of a rekey lies beside it: moved aside first
    bool rekey = false;    ///< it gets the key
    std::string oldKey;    ///< the key it opens with ("" for a plain file)
    std::string adminHash; ///< the password its administrator gets, "" to keep its own
};

/// The keys a board database may have been made with on a machine that had no key of its own,
/// or that a program of an earlier version left it: the shipped one, and none.
std::optional<std::string> formerKey(const std::filesystem::path& file) {
    for (const std::string& key : {std::string(kDbPasswordSettingDefault), std::string()})
        if (isBoardDatabase(file, key)) return key;
    return std::nullopt;
}

std::string neitherKey(const KeptDatabase& db) {
    std::string holds = settingWithoutKey();
    if (holds.empty()) holds = "holds another key";
    return db.shown + " opens neither with the setting dbpassword (HKLM\\SOFTWARE\\BVS), which " +
           holds +
           ", nor with the key the product's databases ship with, nor without a key, as a board "
           "database. Set dbpassword to the key that database was made with, or move the "
           "database out of its folder, then run this again.";
}

// What each kept database needs; throws why where one cannot be given the key: where the setting
// holds no key, one that opens with no key it may have; and one that is a link.
std::vector<Step> plan(const std::vector<KeptDatabase>& kept, const std::string& setting,
                       bool have) {
    std::vector<Step> steps;
    for (const KeptDatabase& db : kept) {
        // A rekey to the key that a killed run left is put in place: the new file holds the
        // data of the database it was made from, which is still there as it was, or gone.
        const Rekey beside = have ? rekeyWith(db.file, setting) : Rekey::None;
        if (beside == Rekey::Pending) {
            steps.push_back({&db, true, false, false, {}, {}});
            continue;
        }
        // A stale one is moved aside whatever the database needs, so that it never takes the
        // place of one that is gone later.
        const bool stale = beside == Rekey::Stale;
        const auto asideOnly = [&] {
            if (stale) steps.push_back({&db, false, true, false, {}, {}});
        };
        if (mainDatabaseMissing(db.file) || (have && opensWith(db.file, setting))) {
            asideOnly();
            continue;
        }
        const std::optional<std::string> former = formerKey(db.file);
        if (!former) {
            // Under a key of the machine's own, a database that opens with another is left as it
            // is: whoever opens it says so (the server at its start, the setup for its own).
            if (!have) throw std::runtime_error(neitherKey(db));
            asideOnly();
            continue;
        }
        std::error_code ec;
        if (std::filesystem::is_symlink(db.file, ec))
            throw std::runtime_error(
                db.shown +
                " is a link: its key cannot be changed where the link stands. Put the database "
                "itself in its place, then run this again.");
        const bool shipped = *former == kDbPasswordSettingDefault;
        steps.push_back({&db, false, stale, true, *former, shipped ? db.adminHash : std::string()});
    }
    return steps;
}

void recordKey(const std::string& key) {
    if (reg::Registry().setValue(reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword",
                                 reg::Value::sz(key)) != reg::ERROR_SUCCESS)
        throw std::runtime_error("the setting dbpassword cannot be written");
}

} // namespace

std::string settingWithoutKey() {
    const std::optional<std::string> setting =
        reg::Registry().getText(reg::Root::HKLM, "SOFTWARE\\BVS", "dbpassword");
    if (!setting) return "is missing";
    if (setting->empty()) return "is empty";
    if (*setting == kDbPasswordSettingDefault)
        return "holds the key the product's databases ship with, which every copy of the product "
               "knows";
    return {};
}

bool isMachineKey(std::string_view key) {
    return !key.empty() && key != kDbPasswordSettingDefault;
}

std::string newMachineKey() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string key;
    while (key.size() < 32) {
        unsigned char bytes[64];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            throw std::runtime_error("the system's random source failed");
        for (unsigned char b : bytes)
            if (b < 248 && key.size() < 32) // 248 = 4 * 62: no letter is favoured
                key += kAlphabet[b % kAlphabet.size()];
    }
    return key;
}

std::string keyingFault(const std::vector<KeptDatabase>& kept) {
    const std::string setting = databasePassword();
    try {
        plan(kept, setting, isMachineKey(setting));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

bool keyingNeeded(const std::vector<KeptDatabase>& kept) {
    const std::string setting = databasePassword();
    const bool have = isMachineKey(setting);
    return !have || !plan(kept, setting, have).empty();
}

Keying keyDatabases(const std::vector<KeptDatabase>& kept, std::string_view wanted,
                    const std::function<void()>& recorded) {
    if (!wanted.empty() && !isMachineKey(wanted))
        throw std::invalid_argument("the shipped key is no key of a machine");
    const std::string setting = databasePassword();
    const bool have = isMachineKey(setting);
    const std::vector<Step> steps = plan(kept, setting, have);
    Keying keying;
    keying.key = have ? setting : wanted.empty() ? newMachineKey() : std::string(wanted);
    keying.made = !have;
    // Every new file first; only once all are complete is the key recorded, so that no moment
    // leaves a database whose key is kept nowhere.
    std::vector<const Step*> prepared;
    try {
        for (const Step& step : steps) {
            // A stale new file holds the data of another database: kept, under a name of its own.
            if (step.setAside) keying.setAside.push_back(setRekeyAside(step.db->file).string());
            if (!step.rekey) continue;
            prepareRekey(step.db->file, step.oldKey, keying.key, step.adminHash);
            prepared.push_back(&step);
        }
        if (!have) recordKey(keying.key);
    } catch (...) {
        for (const Step* step : prepared) {
            std::error_code ec;
            std::filesystem::remove(rekeyFile(step->db->file), ec);
        }
        throw;
    }
    const bool finishing =
        std::any_of(steps.begin(), steps.end(), [](const Step& step) { return step.finish; });
    if (recorded && (!have || !prepared.empty() || finishing)) recorded();
    for (const Step& step : steps) {
        if (!step.finish && !step.rekey) continue;
        completeRekey(step.db->file);
        keying.rekeyed.push_back(step.db->shown);
    }
    return keying;
}

} // namespace bvs::shipdb
