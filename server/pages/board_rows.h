// What the four boards share: the members query and the members as the boards show them, kept
// from one change of the database to the next; the colours of a row's name cell by status; the
// forms of the board rows' cells; and the sending of a board page.
//
// A board's rows change only when the database does: the members are read once per data
// generation (state/database.h) and kept, their texts escaped for the page, so that a board
// view runs no members query and escapes nothing again. What a page shows of its reader (the
// viewing user's id and level, the link host of the reader's address) is written around them
// for every request and never kept.
#pragma once

#include "dao/dao.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PageClient;

/// The members query: usertable rows inner-joined with their status row and that row's
/// statuscodes row, of one group (the group passed as the query's one parameter) or of all
/// groups, sorted by last then first name when `byLastName`, else by first then last name. It
/// gives the columns the boards show: `iuserid`, `sulastname`, `sufirstname`,
/// `semailaddress`, `iStatus`, `sRemark`, `sReturnDesc`, `dTimeStamp`, `sstatusdescription`.
std::string membersQuery(bool oneGroup, bool byLastName);

/// The name cell's colour slot of a status code: backgrounds 1 to 4 (their texts 4 higher) for
/// the codes 2, 0, 1 and 3; 0 for any other code.
int colourSlotOf(long long status);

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

/// One member of a board as the members query gives it, its texts escaped for the page (valid
/// UTF-8, HTML-escaped for text and attribute values).
class BoardMember {
  public:
    /// The member's texts.
    enum Text {
        Name,           ///< formatName of the last and first name
        Email,          ///< the e-mail address, a single blank for Null or empty
        StatusText,     ///< the status code's description, a single blank for Null or empty
        Return,         ///< the return text, a single blank for Null or empty
        ReturnAsStored, ///< the return text as stored, empty for Null
        Stamp,          ///< boardTimeStamp of the time of the last change
        Remark,         ///< the remark as stored; empty for Null (see noRemark)
        kTexts
    };
    std::int32_t id = 0;   ///< the member's user id
    long long status = 0;  ///< the status code
    int colourSlot = 0;    ///< the name cell's background slot 1 to 4 (text slot + 4): that of
                           ///< its code, or for a code outside 0 to 3 the row before's (0: none)
    bool noRemark = false; ///< the remark is Null or empty

    std::string_view text(Text which) const;
    /// Sets the texts, in the order of Text.
    void setTexts(const std::array<std::string, kTexts>& texts);

  private:
    std::string texts_;                        ///< every text, one after the other
    std::array<std::uint32_t, kTexts> ends_{}; ///< where each text ends in texts_
};

/// The members of one group or of every group, in the members query's order.
struct BoardMembers {
    std::vector<BoardMember> rows;
    std::size_t textBytes = 0; ///< the bytes of all their texts
};

/// The members of group `groupId`, or of every group when `oneGroup` is false, sorted by last
/// then first name when `byLastName`, else by first then last name (names as Lastfirst says).
/// Read from the database the first time a data generation asks for them and kept until it
/// changes; a view while nothing changed runs no query.
std::shared_ptr<const BoardMembers> boardMembers(bool oneGroup, std::int32_t groupId,
                                                 bool byLastName);

/// The escaped colours of the name cells: index 1 to 4 the backgrounds (slots 1 to 4) and their
/// name colours (slots 5 to 8); index 0 empty, for rows before the first known status code.
struct NameCellColours {
    std::array<std::string, 5> background;
    std::array<std::string, 5> text;
};
/// The name cell colours of the current colour slots.
NameCellColours nameCellColours();

/// Appends the decimal digits of `n`.
void appendNumber(std::string& out, long long n);

/// Writes table row `row` of a board's page at the end of `out`.
using BoardRowWriter = std::function<void(std::string& out, std::size_t row)>;

/// Sends a board page, `head`, then `rows` table rows as `writeRow` writes them, then `tail`,
/// as the whole answer behind its HTTP head, and closes the connection. `estimate` is about
/// the length of the rows: a large page is written piece by piece while the connection takes
/// it (its length counted first), so that it is never held whole; `writeRow` is then called
/// after this returns, and must hold what it needs itself.
void sendBoardPage(PageClient& client, std::string head, std::size_t rows, BoardRowWriter writeRow,
                   std::string tail, std::size_t estimate);
