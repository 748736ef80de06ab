// What the boards share (see board_rows.h).
#include "pages/board_rows.h"

#include "http/page_client.h"
#include "http/response.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/settings.h"
#include "text/escape.h"
#include "text/page_text.h"

#include <map>
#include <tuple>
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

int colourSlotOf(long long status) {
    // Backgrounds are slots 1 to 4 and texts 5 to 8, in the order of the codes 2, 0, 1, 3.
    switch (status) {
    case 2:
        return 1;
    case 0:
        return 2;
    case 1:
        return 3;
    case 3:
        return 4;
    default:
        return 0;
    }
}

std::string colourSlot(int slot) {
    return escapeHtml(pageColours.at(slot));
}

void RowColours::pick(long long status) {
    const int slot = colourSlotOf(status);
    if (slot == 0) return;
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

// ---- The members as the boards show them --------------------------------------------------

std::string_view BoardMember::text(Text which) const {
    const std::uint32_t begin = which == 0 ? 0 : ends_[which - 1];
    return std::string_view(texts_).substr(begin, ends_[which] - begin);
}

void BoardMember::setTexts(const std::array<std::string, kTexts>& texts) {
    std::size_t size = 0;
    for (const std::string& t : texts)
        size += t.size();
    texts_.clear();
    texts_.reserve(size);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts_ += texts[i];
        ends_[i] = static_cast<std::uint32_t>(texts_.size());
    }
}

namespace {

/// What a board's members are read by: the group (or all), the sort, and the name form.
struct MembersKey {
    bool oneGroup;
    std::int32_t groupId;
    bool byLastName;
    bool namesLastFirst;
    bool operator<(const MembersKey& o) const {
        return std::tie(oneGroup, groupId, byLastName, namesLastFirst) <
               std::tie(o.oneGroup, o.groupId, o.byLastName, o.namesLastFirst);
    }
};

/// The members read at one data generation.
struct MembersCache {
    std::uint64_t generation = 0;
    std::map<MembersKey, std::shared_ptr<const BoardMembers>> entries;
    std::size_t bytes = 0; ///< about the memory the entries take
};
MembersCache membersCache;

/// The most memory the kept members take; a board larger than that alone is read for every
/// view and not kept.
constexpr std::size_t kMembersCacheBytes = 32u << 20;

/// About the memory one board's members take.
std::size_t membersBytes(const BoardMembers& members) {
    return members.textBytes + members.rows.size() * (sizeof(BoardMember) + 16);
}

std::shared_ptr<const BoardMembers> readMembers(const MembersKey& key) {
    std::vector<bvs::dao::Variant> params;
    if (key.oneGroup) params.emplace_back(key.groupId);
    auto rs = dbMain->OpenRecordset(membersQuery(key.oneGroup, key.byLastName), params);
    auto members = std::make_shared<BoardMembers>();
    members->rows.reserve(static_cast<std::size_t>(rs->RecordCount()));
    int carried = 0; // a code outside 0 to 3 keeps the colours of the row before
    std::array<std::string, BoardMember::kTexts> texts;
    // The query's columns by position: iuserid, sulastname, sufirstname, semailaddress,
    // iStatus, sRemark, sReturnDesc, dTimeStamp, sstatusdescription.
    for (; !rs->isEOF(); rs->MoveNext()) {
        BoardMember& m = members->rows.emplace_back();
        m.id = static_cast<std::int32_t>(rs->Fields(0).Value().toLong());
        m.status = rs->Fields(4).Value().toLong();
        if (const int slot = colourSlotOf(m.status)) carried = slot;
        m.colourSlot = carried;
        const Variant remark = rs->Fields(5).Value();
        const Variant returnText = rs->Fields(6).Value();
        m.noRemark = remark.isNull() || remark.text().empty();
        texts[BoardMember::Name] = validUtf8(
            escapeHtml(formatName(rs->Fields(1).Value().text(), rs->Fields(2).Value().text())));
        texts[BoardMember::Email] = validUtf8(cellText(rs->Fields(3).Value()));
        texts[BoardMember::StatusText] = validUtf8(cellText(rs->Fields(8).Value()));
        texts[BoardMember::Return] = validUtf8(cellText(returnText));
        texts[BoardMember::ReturnAsStored] = validUtf8(escapeHtml(returnText.text()));
        texts[BoardMember::Stamp] = boardTimeStamp(rs->Fields(7).Value());
        texts[BoardMember::Remark] =
            m.noRemark ? std::string() : validUtf8(escapeHtml(remark.text()));
        m.setTexts(texts);
        for (const std::string& t : texts)
            members->textBytes += t.size();
    }
    return members;
}

} // namespace

std::shared_ptr<const BoardMembers> boardMembers(bool oneGroup, std::int32_t groupId,
                                                 bool byLastName) {
    const std::uint64_t generation = dataGeneration();
    if (generation != membersCache.generation) {
        membersCache.entries.clear();
        membersCache.bytes = 0;
        membersCache.generation = generation;
    }
    const MembersKey key{oneGroup, oneGroup ? groupId : 0, byLastName, serverSettings.Lastfirst};
    if (const auto it = membersCache.entries.find(key); it != membersCache.entries.end())
        return it->second;
    std::shared_ptr<const BoardMembers> members = readMembers(key);
    const std::size_t bytes = membersBytes(*members);
    if (bytes > kMembersCacheBytes) return members;
    if (membersCache.bytes + bytes > kMembersCacheBytes) {
        membersCache.entries.clear();
        membersCache.bytes = 0;
    }
    membersCache.entries.emplace(key, members);
    membersCache.bytes += bytes;
    return members;
}

NameCellColours nameCellColours() {
    NameCellColours colours;
    for (int slot = 1; slot <= 4; ++slot) {
        colours.background[static_cast<std::size_t>(slot)] = colourSlot(slot);
        colours.text[static_cast<std::size_t>(slot)] = colourSlot(slot + 4);
    }
    return colours;
}

void appendNumber(std::string& out, long long n) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = n < 0;
    unsigned long long u =
        negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    out.append(p, end);
}

// ---- Sending a board -------------------------------------------------------------------------

namespace {

/// Pages up to this length go out as one piece; longer ones piece by piece.
constexpr std::size_t kWholePage = 1u << 20;
/// About the length of one piece of a page sent piece by piece.
constexpr std::size_t kPiece = 64u << 10;

/// The pieces of a board page sent piece by piece: the head, the rows a piece at a time, the
/// tail.
class BoardPieces {
  public:
    BoardPieces(std::string head, std::size_t rows, BoardRowWriter writeRow, std::string tail)
        : head_(std::move(head)), rows_(rows), writeRow_(std::move(writeRow)),
          tail_(std::move(tail)) {}

    /// The next piece; empty at the end.
    std::string next() {
        if (!headSent_) {
            headSent_ = true;
            if (!head_.empty()) return std::move(head_);
        }
        std::string piece;
        if (row_ < rows_) piece.reserve(kPiece + kPiece / 4);
        while (row_ < rows_ && piece.size() < kPiece)
            writeRow_(piece, row_++);
        if (row_ == rows_ && !tailSent_) {
            tailSent_ = true;
            piece += tail_;
            tail_ = std::string();
        }
        return piece;
    }

  private:
    std::string head_;
    std::size_t rows_;
    BoardRowWriter writeRow_;
    std::string tail_;
    std::size_t row_ = 0;
    bool headSent_ = false;
    bool tailSent_ = false;
};

} // namespace

void sendBoardPage(PageClient& client, std::string head, std::size_t rows, BoardRowWriter writeRow,
                   std::string tail, std::size_t estimate) {
    if (head.size() + estimate + tail.size() <= kWholePage) {
        // sendHtmlPage makes the whole page valid UTF-8.
        std::string page = std::move(head);
        page.reserve(page.size() + estimate + estimate / 8 + tail.size());
        for (std::size_t row = 0; row < rows; ++row)
            writeRow(page, row);
        page += tail;
        sendHtmlPage(client, std::move(page));
        return;
    }
    // The rows are valid UTF-8 as written (their texts were made so when read); the head and
    // the tail are made so here.
    head = validUtf8(std::move(head));
    tail = validUtf8(std::move(tail));
    std::size_t length = head.size() + tail.size();
    std::string scratch;
    for (std::size_t row = 0; row < rows; ++row) {
        scratch.clear();
        writeRow(scratch, row);
        length += scratch.size();
    }
    client.Send(writeHttpHead(static_cast<std::int32_t>(length)));
    auto pieces =
        std::make_shared<BoardPieces>(std::move(head), rows, std::move(writeRow), std::move(tail));
    client.SendStream([pieces] { return pieces->next(); });
    client.CloseConnection();
}
