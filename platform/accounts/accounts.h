// The machine's accounts: the well-known and built-in accounts every Windows machine has
// (Everyone, SYSTEM, the built-in groups, Administrator and Guest), the machine's user (the
// user that BVS_USER names), and user accounts registered in the machine with a password. They
// are what a program may run as and what access lists name; no host user is ever involved.
//
// Registered accounts live where Windows keeps its local accounts, one key each under
// HKLM\SAM\SAM\Domains\Account\Users\Names\<name>: the relative id (DWORD "RID") and the
// password as a yescrypt hash (SZ "Password"), never the password itself. Each account has its
// security identifier: fixed ones for the well-known accounts and groups, and
// S-1-5-21-<machine>-<rid> for the machine's own, the machine part made once per machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bvs::accounts {

/// What an account is.
enum class AccountKind {
    User,      ///< a user that can log on (when registered with a password)
    Group,     ///< a built-in group (Administrators, Users, ...)
    WellKnown, ///< a well-known identity (Everyone, SYSTEM, Authenticated Users, ...)
};

struct Account {
    std::string name;   ///< as the machine spells it
    std::string domain; ///< "NT AUTHORITY", "BUILTIN", the computer name, or empty
    std::string sid;    ///< its security identifier, "S-1-..."
    AccountKind kind = AccountKind::User;
    bool registered = false; ///< registered in the machine with a password
};

/// Every account of the machine: the well-known ones, the built-in groups and users, the
/// machine's user and the registered accounts.
std::vector<Account> listAccounts();

/// The account of this name (without regard to case), or nullopt.
std::optional<Account> findAccount(std::string_view name);

/// Registers a user account with its password (stored hashed). Throws std::invalid_argument
/// for a name Windows would refuse (empty, longer than 20 characters, holding one of
/// " / \ [ ] : ; | = , + * ? < > @ or a control character) or one that a built-in or registered
/// account already has; the machine's user may be registered to give it a password.
void addAccount(std::string_view name, std::string_view password);

/// Sets the password of a registered account. Throws std::invalid_argument when there is none.
void setPassword(std::string_view name, std::string_view password);

/// Removes a registered account; false when there is none.
bool removeAccount(std::string_view name);

/// The outcome of a logon.
enum class Logon {
    Accepted, ///< name and password match a registered account of this machine
    Refused,  ///< unknown account or domain, an account that cannot log on, or a wrong password
    Disabled, ///< a built-in account that is disabled (Administrator, Guest)
};

/// Checks a logon against the machine's accounts. The domain is this machine when it is empty,
/// "." or the computer name; any other domain is refused.
Logon logOn(std::string_view domain, std::string_view name, std::string_view password);

} // namespace bvs::accounts
