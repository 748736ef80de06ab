// Who is asking: the login record of the server. A client's login is the user row whose
// slastipaddress holds the client's address; the login post sets it, the logout page clears it,
// and every right is decided from it.
#pragma once

#include "access/rights.h"
#include "http/page_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bvs {

/// The viewer of the client's address: the user row whose slastipaddress holds it (the address
/// passed to the query as a parameter), or the guest.
Viewer findViewer(const PageClient& client);

/// The stored group and level of the user, from the user's row; none when no row holds the id.
/// Moves the users recordset to that row.
std::optional<StoredUser> storedUser(std::int32_t userId);

/// Answers a refused request with the message page "Permission denied".
void refuse(PageClient& client);

/// The user row a login names, as the login needs it.
struct LoginRow {
    std::int32_t userId = 0;    ///< iuserid
    std::int32_t groupId = 0;   ///< iugroup
    std::string storedPassword; ///< supassword: a hash, or a plain password from before hashing
    std::string lastAddress;    ///< slastipaddress: the address the user is logged in from
};

/// The row whose login name equals `login` (passed to the query as a parameter); none when no
/// row has it. Moves the users recordset to that row.
std::optional<LoginRow> findLoginRow(std::string_view login);

/// Makes `address` the login record of the user: every other row that holds the address gets a
/// single blank in its place. `newHash`, when given, replaces the stored plain password.
void recordLogin(std::int32_t userId, std::string_view address,
                 const std::optional<std::string>& newHash);

/// Ends the login of `address`: the row that holds it gets a single blank; nothing when none does.
void clearLogin(std::string_view address);

/// The names and group of a user from the user's row; none when no row holds the id. Moves the
/// users recordset to that row.
struct UserNames {
    std::string firstName;    ///< sufirstname
    std::string lastName;     ///< sulastname
    std::int32_t groupId = 0; ///< iugroup
};
std::optional<UserNames> userNames(std::int32_t userId);

} // namespace bvs
