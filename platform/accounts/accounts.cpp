// The machine's accounts. See accounts.h.
#include "accounts/accounts.h"

#include "crypto/password.h"
#include "machine/machine.h"
#include "machine/profile.h"
#include "registry/registry.h"
#include "text/ascii.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace bvs::accounts {
namespace {

using reg::Root;

// The key under HKLM whose "MachineSid" value holds the machine's identifier once it has been
// made.
constexpr const char* kAccountKey = "SAM\\SAM\\Domains\\Account";
constexpr const char* kNamesKey = "SAM\\SAM\\Domains\\Account\\Users\\Names";
// Registered accounts take relative ids from 1001 upward, so the unregistered machine's user at
// 1000 never shares a SID with one of them.
constexpr std::uint32_t kMachineUserRid = 1000; ///< the machine's user, unless registered
constexpr std::uint32_t kFirstRegisteredRid = 1001;

struct Fixed {
    const char* name;
    const char* domain; ///< nullptr: the computer name
    const char* sid;    ///< a relative id ("-500") is appended to the machine's identifier
    AccountKind kind;
};

// Every machine's accounts, as Windows Vista names them.
constexpr Fixed kFixed[] = {
    {"Everyone", "", "S-1-1-0", AccountKind::WellKnown},
    {"CREATOR OWNER", "", "S-1-3-0", AccountKind::WellKnown},
    {"NETWORK", "NT AUTHORITY", "S-1-5-2", AccountKind::WellKnown},
    {"INTERACTIVE", "NT AUTHORITY", "S-1-5-4", AccountKind::WellKnown},
    {"Authenticated Users", "NT AUTHORITY", "S-1-5-11", AccountKind::WellKnown},
    {"SYSTEM", "NT AUTHORITY", "S-1-5-18", AccountKind::WellKnown},
    {"LOCAL SERVICE", "NT AUTHORITY", "S-1-5-19", AccountKind::WellKnown},
    {"NETWORK SERVICE", "NT AUTHORITY", "S-1-5-20", AccountKind::WellKnown},
    {"Administrators", "BUILTIN", "S-1-5-32-544", AccountKind::Group},
    {"Users", "BUILTIN", "S-1-5-32-545", AccountKind::Group},
    {"Guests", "BUILTIN", "S-1-5-32-546", AccountKind::Group},
    {"Power Users", "BUILTIN", "S-1-5-32-547", AccountKind::Group},
    {"Administrator", nullptr, "-500", AccountKind::User},
    {"Guest", nullptr, "-501", AccountKind::User},
};

// The machine's own identifier, S-1-5-21-a-b-c, made on first use.
std::string machineSid(reg::Registry& r) {
    // An empty stored value counts as absent, so a new identifier is made and written over it.
    if (auto sid = r.getText(Root::HKLM, kAccountKey, "MachineSid"); sid && !sid->empty())
        return *sid;
    // Three random parts, each masked to 31 bits so it stays non-negative: a draw of 0xFFFFFFFF
    // gives "-2147483647".
    std::random_device random;
    std::string sid = "S-1-5-21";
    for (int i = 0; i < 3; ++i)
        sid += "-" + std::to_string(random() & 0x7FFFFFFF);
    r.setValue(Root::HKLM, kAccountKey, "MachineSid", reg::Value::sz(sid));
    return sid;
}

// The name becomes one subkey under Names; a backslash in it would name a deeper key, which is why
// callers refuse one.
std::string namesKey(std::string_view name) {
    return std::string(kNamesKey) + "\\" + std::string(name);
}

// The registered accounts: their names as first written and their relative ids.
std::vector<std::pair<std::string, std::uint32_t>> registered(reg::Registry& r) {
    std::vector<std::string> names;
    r.enumKeys(Root::HKLM, kNamesKey, names);
    std::vector<std::pair<std::string, std::uint32_t>> out;
    for (const auto& name : names) {
        // An account key without a "RID" value is listed with relative id 0.
        auto rid = r.get(Root::HKLM, namesKey(name), "RID");
        out.emplace_back(name, rid ? static_cast<std::uint32_t>(rid->number) : 0);
    }
    return out;
}

// Compares without regard to case, so "system" finds the fixed "SYSTEM" entry.
const Fixed* fixedAccount(std::string_view name) {
    for (const auto& f : kFixed)
        if (text::iequals(f.name, name)) return &f;
    return nullptr;
}

// Refuses names that are empty, over 20 characters, holding a control character or one of the
// listed signs, or made only of dots and spaces (such as ".." or " . ").
void checkName(std::string_view name) {
    const bool bad = name.empty() || name.size() > 20 ||
                     std::any_of(name.begin(), name.end(),
                                 [](char c) {
                                     return static_cast<unsigned char>(c) < 32 ||
                                            std::string_view("\"/\\[]:;|=,+*?<>@").find(c) !=
                                                std::string_view::npos;
                                 }) ||
                     name.find_first_not_of(". ") == std::string_view::npos;
    if (bad) throw std::invalid_argument("not a valid account name: " + std::string(name));
}

} // namespace

std::vector<Account> listAccounts() {
    reg::Registry r;
    const std::string machine = machineSid(r);
    const std::string computer = machine::computerName();
    std::vector<Account> out;
    for (const auto& f : kFixed) {
        // A fixed SID starting with '-' is relative: "-500" under "S-1-5-21-a-b-c" gives
        // "S-1-5-21-a-b-c-500".
        const bool relative = f.sid[0] == '-';
        out.push_back({f.name, f.domain ? f.domain : computer,
                       relative ? machine + f.sid : std::string(f.sid), f.kind, false});
    }
    const auto users = registered(r);
    const std::string user = machine::userName();
    // The machine's user is listed with id 1000 only while it is neither registered nor named like
    // a fixed account; once registered it appears below with its own id instead.
    const bool userRegistered = std::any_of(
        users.begin(), users.end(), [&](const auto& u) { return text::iequals(u.first, user); });
    if (!userRegistered && !fixedAccount(user))
        out.push_back({user, computer, machine + "-" + std::to_string(kMachineUserRid),
                       AccountKind::User, false});
    for (const auto& [name, rid] : users)
        out.push_back(
            {name, computer, machine + "-" + std::to_string(rid), AccountKind::User, true});
    return out;
}

// Builds the whole list on every call, so each lookup also reads the registry.
std::optional<Account> findAccount(std::string_view name) {
    for (auto& account : listAccounts())
        if (text::iequals(account.name, name)) return account;
    return std::nullopt;
}

void addAccount(std::string_view name, std::string_view password) {
    checkName(name);
    reg::Registry r;
    // Fixed names are refused whatever their case; the machine's user is not fixed, so it can be
    // registered here.
    if (fixedAccount(name) || r.keyExists(Root::HKLM, namesKey(name)))
        throw std::invalid_argument("an account of this name exists: " + std::string(name));
    // Takes one more than the highest registered id, never below 1001: with 1001 and 1004
    // registered the new id is 1005, and removing the highest account lets its id be handed out
    // again.
    std::uint32_t rid = kFirstRegisteredRid;
    for (const auto& [other, otherRid] : registered(r))
        rid = std::max(rid, otherRid + 1);
    // Hashing comes before any write, so a password it refuses (one holding a NUL) leaves no key
    // behind.
    const std::string hash = crypto::hashPassword(password);
    r.setValue(Root::HKLM, namesKey(name), "RID", reg::Value::dword(rid));
    r.setValue(Root::HKLM, namesKey(name), "Password", reg::Value::sz(hash));
}

void setPassword(std::string_view name, std::string_view password) {
    reg::Registry r;
    if (name.find('\\') != std::string_view::npos || !r.keyExists(Root::HKLM, namesKey(name)))
        throw std::invalid_argument("no registered account: " + std::string(name));
    r.setValue(Root::HKLM, namesKey(name), "Password",
               reg::Value::sz(crypto::hashPassword(password)));
}

bool removeAccount(std::string_view name) {
    // An empty name would give the Names key followed by a bare backslash rather than one
    // account's key, so it is refused before any registry access.
    if (name.empty() || name.find('\\') != std::string_view::npos) return false;
    reg::Registry r;
    return r.keyExists(Root::HKLM, namesKey(name)) &&
           r.deleteTree(Root::HKLM, namesKey(name)) == reg::ERROR_SUCCESS;
}

Logon logOn(std::string_view domain, std::string_view name, std::string_view password) {
    if (!domain.empty() && domain != "." && !text::iequals(domain, machine::computerName()))
        return Logon::Refused;
    // Fixed names are settled before the registry is read: Administrator and Guest come back
    // Disabled, groups and well-known identities Refused, even if a key of that name exists.
    if (const Fixed* f = fixedAccount(name))
        return f->kind == AccountKind::User ? Logon::Disabled : Logon::Refused;
    if (name.empty() || name.find('\\') != std::string_view::npos) return Logon::Refused;
    reg::Registry r;
    const auto stored = r.getText(Root::HKLM, namesKey(name), "Password");
    // A key without a "Password" value cannot log on; a MatchLegacy result also ends in Refused,
    // since only Match is accepted.
    if (!stored) return Logon::Refused;
    // Only a hash matches: a plain text stored by hand is no password.
    return crypto::checkPassword(password, *stored) == crypto::PasswordCheck::Match
               ? Logon::Accepted
               : Logon::Refused;
}

} // namespace bvs::accounts
