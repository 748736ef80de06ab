// The login record (see login_record.h). It lives in usertable.slastipaddress. Every condition
// that holds an address or a login name passes it to the engine as a parameter.
#include "access/login_record.h"

#include "html/message_pages.h"
#include "state/globals.h"

#include "dao/dao.h"

namespace bvs {

namespace {

std::int32_t whole(const dao::Variant& v) {
    return static_cast<std::int32_t>(v.toLong());
}

// Moves the users recordset to the row of the id; false when no row holds it.
bool findUser(std::int32_t userId) {
    rsUsers->FindFirst("iuserid = ?", {userId});
    return !rsUsers->NoMatch();
}

} // namespace

Viewer findViewer(const PageClient& client) {
    auto rs = dbMain->OpenRecordset("SELECT iuserid, iusecuritylevel, iugroup FROM usertable WHERE "
                                    "slastipaddress = ? ORDER BY iuserid",
                                    {client.Address()});
    if (rs->isEOF()) return Viewer{};
    return Viewer{whole(rs->Fields("iuserid").Value()),
                  whole(rs->Fields("iusecuritylevel").Value()),
                  whole(rs->Fields("iugroup").Value())};
}

std::optional<StoredUser> storedUser(std::int32_t userId) {
    if (!findUser(userId)) return std::nullopt;
    return StoredUser{whole(rsUsers->Fields("iugroup").Value()),
                      whole(rsUsers->Fields("iusecuritylevel").Value())};
}

void refuse(PageClient& client) {
    messagePage(kPermissionDenied, client);
}

std::optional<LoginRow> findLoginRow(std::string_view login) {
    rsUsers->FindFirst("suserlogin = ?", {dao::Variant(login)});
    if (rsUsers->NoMatch()) return std::nullopt;
    return LoginRow{whole(rsUsers->Fields("iuserid").Value()),
                    whole(rsUsers->Fields("iugroup").Value()),
                    rsUsers->Fields("supassword").Value().text(),
                    rsUsers->Fields("slastipaddress").Value().text()};
}

void recordLogin(std::int32_t userId, std::string_view address,
                 const std::optional<std::string>& newHash) {
    dbMain->Execute(
        "UPDATE usertable SET slastipaddress = ' ' WHERE slastipaddress = ? AND iuserid <> ?",
        {dao::Variant(address), userId});
    if (!findUser(userId)) return;
    rsUsers->Edit();
    rsUsers->Fields("slastipaddress") = dao::Variant(address);
    if (newHash) rsUsers->Fields("supassword") = dao::Variant(*newHash);
    rsUsers->Update();
}

void clearLogin(std::string_view address) {
    // At most one row holds an address; clearing every row that does also mends older data.
    dbMain->Execute("UPDATE usertable SET slastipaddress = ' ' WHERE slastipaddress = ?",
                    {dao::Variant(address)});
}

std::optional<UserNames> userNames(std::int32_t userId) {
    if (!findUser(userId)) return std::nullopt;
    return UserNames{rsUsers->Fields("sufirstname").Value().text(),
                     rsUsers->Fields("sulastname").Value().text(),
                     whole(rsUsers->Fields("iugroup").Value())};
}

} // namespace bvs
