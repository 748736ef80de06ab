// The machine's database key: the one key every board database of the machine opens with, kept
// in the setting `dbpassword` (HKLM\SOFTWARE\BVS). The programs that make or keep board databases
// (tools/layout-board through bvsmkdb, the board's setup) agree here on what a key is: an empty
// value and the key the product's databases ship with (which every copy of the product knows) are
// no key of a machine. A run that finds no key makes one and gives it, in the same step, to the
// databases it keeps; a run that finds one finishes what a run killed half-way left.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::shipdb {

/// Whether `key` can be a machine's database key: neither empty (a database without a key is
/// readable by anyone who can read its file) nor the key the product's databases ship with.
bool isMachineKey(std::string_view key);

/// What the setting `dbpassword` holds where it holds no key of the machine's own ("is missing",
/// "is empty", "holds the key the product's databases ship with, ..."); "" where it holds one.
std::string settingWithoutKey();

/// A new key for a machine: 32 letters and digits from the system's random source.
std::string newMachineKey();

/// A board database the machine keeps, which must open with the machine's key.
struct KeptDatabase {
    std::filesystem::path file; ///< on this host
    std::string shown;          ///< as messages name it
    /// The administrator's first password in its stored form, for a database a setup has just
    /// installed: where it still opens with the shipped key, its administrator gets this password
    /// (the shipped one is known to nobody). Empty: the database keeps its administrator.
    std::string adminHash;
};

/// What keying the databases did.
struct Keying {
    std::string key;                   ///< the machine's key, now in the setting
    bool made = false;                 ///< the key is new: the setting held none
    std::vector<std::string> rekeyed;  ///< the kept databases (shown) given the key
    std::vector<std::string> setAside; ///< the stale new files of rekeys moved aside, as named now
};

/// Why the machine's key cannot be given to the kept databases, "" when it can: a database that
/// opens with no key it may have been made with. Changes nothing.
std::string keyingFault(const std::vector<KeptDatabase>& kept);

/// Whether keyDatabases has anything to do: the setting holds no key, or a kept database does not
/// open with it yet. Changes nothing; throws as keyDatabases does.
bool keyingNeeded(const std::vector<KeptDatabase>& kept);

/// Brings the kept databases and the machine's key together; the caller holds the machine's key
/// lock (KeyLock). Where the setting holds a key, a rekey to it that a killed run left is put in
/// place, and a kept database still without it (a plain file, or one with the shipped key) gets
/// it. Where the setting holds none, `wanted` (or a new key when it is empty) becomes the key, and
/// every kept database that opens with the setting as it stood, the shipped key or no key gets it
/// in the same step: each is rekeyed into a complete new file beside it, the key is recorded
/// (`recorded` is called then), and the new files replace the old ones, so a run that dies at any
/// moment leaves each database opening with the setting or its new file waiting beside it for the
/// next run. A missing database is left to the caller. Throws std::runtime_error with
/// keyingFault's reason before anything changes; `wanted` must be a machine key or empty.
Keying keyDatabases(const std::vector<KeptDatabase>& kept, std::string_view wanted = {},
                    const std::function<void()>& recorded = {});

} // namespace bvs::shipdb
