// What the boards share (see board_rows.h).
#include "pages/board_rows.h"

#include "state/globals.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <cstdio>

using bvs::dao::Variant;

std::string membersQuery(bool oneGroup, bool byLastName) {
    std::string sql = "SELECT * FROM usertable"
                      " INNER JOIN status ON usertable.iuserid = status.iuserid"
                      " INNER JOIN statuscodes ON status.iStatus = statuscodes.istatusid";
    if (oneGroup) sql += " WHERE usertable.iugroup = ?";
    sql += byLastName ? " ORDER BY usertable.sulastname, usertable.sufirstname"
                      : " ORDER BY usertable.sufirstname, usertable.sulastname";
    // Equal names keep one order from request to request.
    sql += ", usertable.iuserid";
    return sql;
}

std::string colourSlot(int slot) {
    return escapeHtml(pageColours.at(slot));
}

void RowColours::pick(long long status) {
    // Backgrounds are slots 1 to 4 and texts 5 to 8, in the order of the codes 2, 0, 1, 3.
    int slot;
    switch (status) {
    case 2:
        slot = 1;
        break;
    case 0:
        slot = 2;
        break;
    case 1:
        slot = 3;
        break;
    case 3:
        slot = 4;
        break;
    default:
        return;
    }
    background_ = colourSlot(slot);
    text_ = colourSlot(slot + 4);
}

std::optional<std::tm> storedDateTime(const Variant& value) {
    const std::optional<std::time_t> when = value.toTime();
    if (!when) return std::nullopt;
    std::tm tm{};
    localtime_r(&*when, &tm);
    return tm;
}

std::string boardTimeStamp(const Variant& value) {
    const std::optional<std::tm> tm = storedDateTime(value);
    if (!tm) return {};
    const int hour12 = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d %s %d/%d/%02d", hour12, tm->tm_min,
                  tm->tm_hour < 12 ? "AM" : "PM", tm->tm_mon + 1, tm->tm_mday,
                  (tm->tm_year + 1900) % 100);
    return text;
}

std::string cellText(const Variant& value) {
    return escapeHtml(blankIfEmpty(value).text());
}
