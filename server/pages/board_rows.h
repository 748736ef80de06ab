// What the four boards share: the members query, the colours of a row's name cell by status,
// and the forms of the board rows' cells.
#pragma once

#include "dao/dao.h"

#include <ctime>
#include <optional>
#include <string>

/// The members query: usertable rows inner-joined with their status row and that row's
/// statuscodes row, of one group (the group passed as the query's one parameter) or of all
/// groups, sorted by last then first name when `byLastName`, else by first then last name. It
/// gives the columns the boards show: `iuserid`, `sulastname`, `sufirstname`,
/// `semailaddress`, `iStatus`, `sRemark`, `sReturnDesc`, `dTimeStamp`, `sstatusdescription`.
std::string membersQuery(bool oneGroup, bool byLastName);

/// The colours of a board row's name cell. Status codes 0 to 3 pick their colour slots; any
/// other code keeps the colours of the row before (empty on the first row).
class RowColours {
  public:
    /// Takes the colours of `status`, or keeps the current ones for a code outside 0 to 3.
    void pick(long long status);
    /// The background colour, HTML-escaped for an attribute.
    const std::string& background() const { return background_; }
    /// The name's text colour, HTML-escaped for an attribute.
    const std::string& text() const { return text_; }

  private:
    std::string background_; ///< colour of the cell
    std::string text_;       ///< colour of the name
};

/// Colour slot 1 to 10 as the page kit holds it, HTML-escaped for an attribute.
std::string colourSlot(int slot);

/// A stored date-time ("YYYY-MM-DD HH:MM:SS") as broken-down local time; nothing for Null or
/// a text that is no date-time.
std::optional<std::tm> storedDateTime(const bvs::dao::Variant& value);

/// The time stamp of a board row: the "medium time" form (12-hour hours and minutes with AM or
/// PM), a blank and "m/d/yy" ("02:05 PM 6/3/04"); empty for Null.
std::string boardTimeStamp(const bvs::dao::Variant& value);

/// The stored text of a field, HTML-escaped, a single blank for Null or empty text.
std::string cellText(const bvs::dao::Variant& value);

/// Makes room in a board's text, built up to its rows, for `rows` rows of about `rowBytes`
/// bytes and the board's end, so that the text grows in one allocation instead of doubling its
/// way up (and copying itself each time) on a board of many rows.
void reserveRows(std::string& page, long rows, std::size_t rowBytes);
