// The mass checkout (see mass_checkout.h).
#include "pages/mass_checkout.h"

#include "state/activity.h"
#include "state/database.h"
#include "state/globals.h"

void checkOutAll(PageClient& client) {
    UserRecord record;
    // Starts at the first status row when there is one; an empty recordset is already at EOF and
    // the loop does not run.
    if (rsStatus->RecordCount() > 0) rsStatus->MoveFirst();
    while (!rsStatus->isEOF()) {
        // Only rows whose iStatus is not 0 are changed; a row that is already 0 keeps its remark
        // and time.
        if (rsStatus->Fields("iStatus").Value().toLong() != 0) {
            const std::int32_t userId =
                static_cast<std::int32_t>(rsStatus->Fields("iuserid").Value().toLong());
            // A status-log row is written only for a user still found in rsUsers, but the status
            // row below is reset either way.
            rsUsers->FindFirst("iuserid = ?", {userId});
            if (!rsUsers->NoMatch()) {
                // The one record is reused for every user, and each of its fields is set again
                // before each log write.
                record.userId = userId;
                record.firstName = rsUsers->Fields("sufirstname").Value().text();
                record.lastName = rsUsers->Fields("sulastname").Value().text();
                record.statusCode = 0;
                record.returnTime = "Unknown";
                record.remarks = "Out by Mass Checkout";
                record.timeStamp = serverNow();
                writeStatusLog(record, client.Address());
            }
            // The status row gets the same status, remark and return text as the log row, with a
            // trailing blank added to the remark.
            rsStatus->Edit();
            rsStatus->Fields("iStatus") = 0;
            rsStatus->Fields("sRemark") = "Out by Mass Checkout ";
            rsStatus->Fields("dTimeStamp") = bvs::dao::Variant::dateTime(serverNow());
            rsStatus->Fields("sReturnDesc") = "Unknown";
            rsStatus->Update();
        }
        rsStatus->MoveNext();
    }
    // An empty groups recordset has no first row to move to: nothing to do, and no failure
    // after the checkout has already changed rows.
    if (rsGroups->RecordCount() > 0) rsGroups->MoveFirst();
    loadGroupArray();
}
