// The machine's registry: one SQLite file, <root>/registry.db, that every program opens through
// SQLCipher's library without a key. The operations are those of the Windows API, with its
// status codes: each one is a single transaction with a busy timeout, so the server, the
// administration program and the setup engine can use the registry at once.
//
// Key and value names compare without regard to case and are kept as first written; the empty
// value name is the key's default value. HKCU is HKU\<user>; HKCR is a view of
// HKLM\Software\Classes; HKCC is a view of the current hardware profile,
// HKLM\SYSTEM\CurrentControlSet\Hardware Profiles\Current. The 64-bit view flags of Windows have
// no counterpart here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::reg {

/// Windows status codes the registry answers with.
enum : long {
    ERROR_SUCCESS = 0,
    ERROR_FILE_NOT_FOUND = 2,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_MORE_DATA = 234,
    ERROR_NO_MORE_ITEMS = 259,
};

enum class Root { HKLM, HKCU, HKU, HKCR, HKCC };

/// Value types with their Windows numbers.
enum class Type : uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    MultiSz = 7,
    Qword = 11,
};

/// One registry value. Texts are UTF-8; DWORD and QWORD are kept as numbers; MULTI_SZ as a list.
struct Value {
    std::string name;                 ///< value name as written; empty for the default value
    Type type = Type::Sz;             ///< the value's type
    std::string text;                 ///< Sz, ExpandSz
    std::vector<std::string> strings; ///< MultiSz
    uint64_t number = 0;              ///< Dword, Qword
    std::vector<uint8_t> bytes;       ///< Binary, None

    static Value sz(std::string_view s, Type t = Type::Sz);
    static Value dword(uint32_t n);
    static Value qword(uint64_t n);
    static Value multi(std::vector<std::string> list);
    static Value binary(std::vector<uint8_t> data, Type t = Type::Binary);

    /// The value as text: strings as they stand, numbers in decimal, MULTI_SZ joined by
    /// line breaks, binary as hexadecimal pairs.
    std::string asText() const;
    bool operator==(const Value&) const = default;
};

/// A key written as on Windows: "HKLM\SOFTWARE\BVS" or "HKEY_LOCAL_MACHINE\SOFTWARE\BVS".
struct KeyPath {
    Root root = Root::HKLM;
    std::string path; ///< below the root, backslash-separated, no leading or trailing backslash
};

/// Parses a full key name; nullopt when the root is not one of the five.
std::optional<KeyPath> parseKey(std::string_view fullName);

/// The long name of a root ("HKEY_LOCAL_MACHINE").
std::string rootName(Root root);

/// Whether a key is one the machine stands on, which a setup script never deletes:
/// - a root (an empty key);
/// - a key one level below HKLM or below a user's hive (HKCU, each key of HKU): "SOFTWARE",
///   "SYSTEM", "Software";
/// - a standard key of the machine below HKLM or a user's hive (HKCR is HKLM\SOFTWARE\Classes):
///   SOFTWARE\Microsoft and SYSTEM\CurrentControlSet with some of their children, listed once in
///   registry.cpp (kSystemKeys) and in the README.
/// The key text is compared without regard to case, its empty parts (doubled, leading and
/// trailing backslashes, a part that expanded to nothing) dropped, as every operation drops them.
bool isSystemKey(Root root, std::string_view subkey);

class Registry {
  public:
    /// Opens (creating when needed) the registry of the current machine root.
    Registry();
    /// Opens (creating when needed) the registry file given.
    explicit Registry(const std::filesystem::path& file);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    /// Creates the key and its missing parents. ERROR_SUCCESS also when it exists.
    long createKey(Root root, std::string_view subkey);
    /// ERROR_SUCCESS when the key exists, else ERROR_FILE_NOT_FOUND.
    long openKey(Root root, std::string_view subkey);
    bool keyExists(Root root, std::string_view subkey) {
        return openKey(root, subkey) == ERROR_SUCCESS;
    }

    /// Reads a value; ERROR_FILE_NOT_FOUND when the key or the value is missing.
    long queryValue(Root root, std::string_view subkey, std::string_view name, Value& out);
    /// Reads a value; nullopt when missing.
    std::optional<Value> get(Root root, std::string_view subkey, std::string_view name);
    /// Writes a value (its name from `name`, not value.name), creating the key when needed.
    long setValue(Root root, std::string_view subkey, std::string_view name, const Value& value);
    long deleteValue(Root root, std::string_view subkey, std::string_view name);
    /// Deletes a key that has no subkeys; ERROR_ACCESS_DENIED when it has some.
    long deleteKey(Root root, std::string_view subkey);
    /// Deletes a key with all its subkeys and values.
    long deleteTree(Root root, std::string_view subkey);

    /// Names of the direct subkeys, sorted without regard to case.
    long enumKeys(Root root, std::string_view subkey, std::vector<std::string>& out);
    /// The key's values in the order they were first written.
    long enumValues(Root root, std::string_view subkey, std::vector<Value>& out);

    /// The key's own security descriptor (self-relative binary form) in `out`, empty when the
    /// key has none recorded; ERROR_FILE_NOT_FOUND when the key is missing.
    long getKeySecurity(Root root, std::string_view subkey, std::vector<uint8_t>& out);
    /// Records the key's security descriptor; ERROR_FILE_NOT_FOUND when the key is missing.
    long setKeySecurity(Root root, std::string_view subkey, const std::vector<uint8_t>& descriptor);
    /// Lets this connection's changes reach the disk at the registry's next checkpoint instead
    /// of waiting for the disk at every change, as Windows writes its hives lazily. Each change
    /// stays whole or absent after any crash; a power failure may lose the last ones.
    void writeLazily();
    /// Convenience: a text value (Sz or ExpandSz as it stands, numbers in decimal) or nullopt.
    std::optional<std::string> getText(Root root, std::string_view subkey, std::string_view name);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_; ///< the open SQLite connection and its statements
};

/// A value's data as the registry stores it (texts as they are, numbers in decimal, the texts
/// of a multi-string each ended by a NUL, binary data as it is), and back.
std::string encodeValue(const Value& value);
Value decodeValue(std::string name, Type type, const std::string& data);

/// `.reg` text ("Windows Registry Editor Version 5.00") of a key and everything below it.
std::string exportReg(Registry& reg, Root root, std::string_view subkey);
/// Applies `.reg` text; throws std::runtime_error with the line number on malformed text.
void importReg(Registry& reg, std::string_view text);

} // namespace bvs::reg
