// What the boards share (see board_rows.h).
#include "pages/board_rows.h"

#include "state/globals.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <unordered_map>

using bvs::dao::Variant;

std::string membersQuery(bool oneGroup, bool byLastName) {
    // The columns the boards show, and no others: the rows are sorted with what they carry.
    std::string sql = "SELECT usertable.iuserid, usertable.sulastname, usertable.sufirstname,"
                      " usertable.semailaddress, status.iStatus, status.sRemark,"
                      " status.sReturnDesc, status.dTimeStamp, statuscodes.sstatusdescription"
                      " FROM usertable"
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
    // Boards show many rows of the same few times, and the conversion through the time zone
    // is dear: the last results are kept by their text (the zone does not change while the
    // server runs).
    static std::unordered_map<std::string, std::optional<std::tm>> known;
    const std::string* text = std::get_if<std::string>(&value.data());
    if (text) {
        if (auto it = known.find(*text); it != known.end()) return it->second;
        if (known.size() >= 4096) known.clear();
    }
    std::optional<std::tm> result;
    if (const std::optional<std::time_t> when = value.toTime()) {
        std::tm tm{};
        localtime_r(&*when, &tm);
        result = tm;
    }
    if (text) known.emplace(*text, result);
    return result;
}

std::string boardTimeStamp(const Variant& value) {
    const std::optional<std::tm> tm = storedDateTime(value);
    if (!tm) return {};
    // "hh:mm AM m/d/yy", written digit by digit: one for every row of every board.
    std::string text;
    text.reserve(20);
    const auto digits = [&text](int n, bool pad) {
        if (n >= 10 || pad) text += static_cast<char>('0' + n / 10 % 10);
        text += static_cast<char>('0' + n % 10);
    };
    digits(tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12, true);
    text += ':';
    digits(tm->tm_min, true);
    text += tm->tm_hour < 12 ? " AM " : " PM ";
    digits(tm->tm_mon + 1, false);
    text += '/';
    digits(tm->tm_mday, false);
    text += '/';
    digits((tm->tm_year + 1900) % 100, true);
    return text;
}

std::string cellText(const Variant& value) {
    return escapeHtml(blankIfEmpty(value).text());
}

void reserveRows(std::string& page, long rows, std::size_t rowBytes) {
    // The menu bar and the closing tags after the rows take about 2 kB.
    constexpr std::size_t kBoardEnd = 4096;
    page.reserve(page.size() + static_cast<std::size_t>(rows > 0 ? rows : 0) * rowBytes +
                 kBoardEnd);
}
