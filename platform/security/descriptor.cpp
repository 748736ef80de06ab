// Security descriptors: binary codec and SDDL text (see descriptor.h).
#include "security/descriptor.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace bvs::security {
namespace {

// Two-letter SDDL names of well-known accounts.
constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
    {"WD", "S-1-1-0"},      {"CO", "S-1-3-0"},      {"NU", "S-1-5-2"},      {"IU", "S-1-5-4"},
    {"AU", "S-1-5-11"},     {"SY", "S-1-5-18"},     {"LS", "S-1-5-19"},     {"NS", "S-1-5-20"},
    {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"}, {"BG", "S-1-5-32-546"}, {"PU", "S-1-5-32-547"},
};

// Two-letter SDDL names of masks, read only.
constexpr std::pair<std::string_view, std::uint32_t> kRights[] = {
    {"FA", 0x1F01FF},   {"FR", 0x120089},   {"FW", 0x120116},   {"FX", 0x1200A0},
    {"GA", 0x10000000}, {"GX", 0x20000000}, {"GW", 0x40000000}, {"GR", 0x80000000},
};

// Each SDDL inheritance flag name with its ACE flag bit; toSddl writes the flags in this table's
// order, and aceFromSddl reads a flag field two letters at a time against it.
constexpr std::pair<std::string_view, std::uint8_t> kFlags[] = {
    {"OI", ObjectInherit}, {"CI", ContainerInherit}, {"NP", NoPropagateInherit},
    {"IO", InheritOnly},   {"ID", Inherited},
};

// Header control bits; toBinary always sets the self-relative bit and fromBinary rejects input
// without it.
constexpr std::uint16_t kDaclPresent = 0x0004;
constexpr std::uint16_t kSelfRelative = 0x8000;

// Appends little-endian, low byte first: put16(0x8004) appends 0x04 then 0x80.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes already in `out` at `at`, to fill an offset field that was reserved as
// zero before the data it points to was appended; `at + 4` must not exceed the size.
void set32(std::vector<std::uint8_t>& out, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
// No bounds check here; fromBinary checks the range before each read.
std::uint16_t get16(const std::vector<std::uint8_t>& in, size_t at) {
    return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
std::uint32_t get32(const std::vector<std::uint8_t>& in, size_t at) {
    std::uint32_t v = 0;
    // Walks from the highest byte down so the byte at `at` ends lowest: bytes 20 00 00 00 give
    // 0x20.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | in[at + static_cast<size_t>(i)];
    return v;
}

// The whole text must be unsigned decimal digits; an empty text, a sign, trailing characters or a
// value past 64 bits give nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return v;
}

// "S-1-5-32-544" as binary; false when it is no SID.
bool sidBytes(std::string_view sid, std::vector<std::uint8_t>& out) {
    // Only the prefix letter is accepted in either case.
    if (sid.substr(0, 2) != "S-" && sid.substr(0, 2) != "s-") return false;
    std::vector<std::uint64_t> parts;
    size_t pos = 2;
    // `<=` lets the part after the last dash be read; a trailing or doubled dash yields an empty
    // part, which number rejects. "S-1-5-32-544" gives parts 1, 5, 32, 544.
    while (pos <= sid.size()) {
        const size_t dash = std::min(sid.find('-', pos), sid.size());
        auto v = number(sid.substr(pos, dash - pos));
        if (!v) return false;
        parts.push_back(*v);
        pos = dash + 1;
    }
    // The revision must be 1, the authority must fit in six bytes, and there may be at most 15
    // subauthorities, the count written in the next byte.
    if (parts.size() < 2 || parts.size() > 17 || parts[0] != 1 || parts[1] >> 48) return false;
    // Layout: revision, subauthority count, authority big-endian, then each subauthority
    // little-endian; "S-1-5-32-544" becomes 01 02 00 00 00 00 00 05 20 00 00 00 20 02 00 00.
    out.push_back(1);
    out.push_back(static_cast<std::uint8_t>(parts.size() - 2));
    for (int i = 5; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(parts[1] >> (8 * i)));
    for (size_t i = 2; i < parts.size(); ++i) {
        // Bytes already appended stay in `out`; every caller passes a fresh vector and drops it on
        // false.
        if (parts[i] > 0xFFFFFFFFu) return false;
        put32(out, static_cast<std::uint32_t>(parts[i]));
    }
    return true;
}

// The SID at `at`, its length in `length`; nullopt when it runs past the end.
std::optional<std::string> sidText(const std::vector<std::uint8_t>& in, size_t at, size_t& length) {
    // The fixed 8-byte head must fit and hold revision 1 before the count can be trusted.
    if (at + 8 > in.size() || in[at] != 1) return std::nullopt;
    const size_t count = in[at + 1];
    length = 8 + 4 * count;
    if (at + length > in.size()) return std::nullopt;
    std::uint64_t authority = 0;
    for (size_t i = 0; i < 6; ++i)
        authority = (authority << 8) | in[at + 2 + i];
    // The authority is read big-endian and the subauthorities little-endian, mirroring sidBytes.
    std::string text = "S-1-" + std::to_string(authority);
    for (size_t i = 0; i < count; ++i)
        text += "-" + std::to_string(get32(in, at + 8 + 4 * i));
    return text;
}

// Only SIDs in kAliases get two letters; any other SID is written in full.
std::string sddlAccount(const std::string& sid) {
    for (const auto& [alias, full] : kAliases)
        if (full == sid) return std::string(alias);
    return sid;
}

// An alias expands to its full SID; anything else must parse as a SID and is returned unchanged,
// so "s-1-5-18" stays lowercase.
std::optional<std::string> accountFromSddl(std::string_view text) {
    for (const auto& [alias, full] : kAliases)
        if (alias == text) return std::string(full);
    std::vector<std::uint8_t> bytes;
    if (!sidBytes(text, bytes)) return std::nullopt;
    return std::string(text);
}

// Splits an entry into exactly six fields: type, flags, rights, two object fields that are not
// read, and the account.
std::optional<Ace> aceFromSddl(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (true) {
        const size_t semi = text.find(';', pos);
        // When no semicolon is left, `semi - pos` is huge and substr takes the rest.
        fields.push_back(text.substr(pos, semi - pos));
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    if (fields.size() != 6) return std::nullopt;
    Ace ace;
    if (fields[0] == "A")
        ace.type = AccessAllowed;
    else if (fields[0] == "D")
        ace.type = AccessDenied;
    else
        return std::nullopt;
    // "OICI" gives ObjectInherit | ContainerInherit; an odd length leaves a one-letter tail that
    // fails the size check.
    for (std::string_view f = fields[1]; !f.empty(); f.remove_prefix(2)) {
        auto it = std::find_if(std::begin(kFlags), std::end(kFlags),
                               [&](const auto& e) { return f.substr(0, 2) == e.first; });
        if (f.size() < 2 || it == std::end(kFlags)) return std::nullopt;
        ace.flags |= it->second;
    }
    const std::string_view mask = fields[2];
    // A mask after "0x" is hexadecimal; "0x" alone or a value past 32 bits fails in from_chars.
    if (mask.substr(0, 2) == "0x" || mask.substr(0, 2) == "0X") {
        std::uint32_t v = 0;
        auto [end, ec] = std::from_chars(mask.data() + 2, mask.data() + mask.size(), v, 16);
        if (ec != std::errc() || end != mask.data() + mask.size()) return std::nullopt;
        ace.mask = v;
    } else {
        // Without the prefix, the mask must be two-letter right names ORed together: "GRGX" gives
        // 0xA0000000. A decimal mask fails.
        for (std::string_view m = mask; !m.empty(); m.remove_prefix(2)) {
            auto it = std::find_if(std::begin(kRights), std::end(kRights),
                                   [&](const auto& e) { return m.substr(0, 2) == e.first; });
            if (m.size() < 2 || it == std::end(kRights)) return std::nullopt;
            ace.mask |= it->second;
        }
    }
    // An empty or unknown account rejects the whole entry.
    auto sid = accountFromSddl(fields[5]);
    if (!sid) return std::nullopt;
    ace.sid = *sid;
    return ace;
}

} // namespace

// Builds a 20-byte header (revision 1, a zero byte, control, then offsets of owner, group, system
// list and access list), then the SIDs and the list; the system-list offset stays zero.
std::vector<std::uint8_t> toBinary(const Descriptor& d) {
    std::vector<std::uint8_t> out = {1, 0};
    put16(out, static_cast<std::uint16_t>(kSelfRelative | (d.dacl ? kDaclPresent : 0)));
    for (int i = 0; i < 4; ++i)
        put32(out, 0); // owner, group, system list, access list offsets
    // An empty or unparsable SID leaves its offset zero, which fromBinary reads as absent.
    const auto appendSid = [&](const std::string& sid, size_t field) {
        std::vector<std::uint8_t> bytes;
        if (sid.empty() || !sidBytes(sid, bytes)) return;
        set32(out, field, static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    appendSid(d.owner, 4);
    appendSid(d.group, 8);
    if (d.dacl) {
        const size_t start = out.size();
        // ACL header: revision 2, a zero byte, size, count, two zero bytes; size and count are
        // patched after the entries are written.
        set32(out, 16, static_cast<std::uint32_t>(start));
        out.insert(out.end(), {2, 0, 0, 0, 0, 0, 0, 0});
        std::uint16_t count = 0;
        for (const Ace& ace : *d.dacl) {
            std::vector<std::uint8_t> sid;
            // An entry whose SID text does not parse is left out and not counted.
            if (!sidBytes(ace.sid, sid)) continue;
            out.push_back(ace.type);
            out.push_back(ace.flags);
            // Entry size is the 8-byte head (type, flags, size, mask) plus the SID: 20 for SY's
            // 12-byte SID.
            put16(out, static_cast<std::uint16_t>(8 + sid.size()));
            put32(out, ace.mask);
            out.insert(out.end(), sid.begin(), sid.end());
            ++count;
        }
        // Covers the ACL header and all entries: one SY entry gives 8 + 20 = 28.
        const auto size = static_cast<std::uint16_t>(out.size() - start);
        out[start + 2] = static_cast<std::uint8_t>(size);
        out[start + 3] = static_cast<std::uint8_t>(size >> 8);
        out[start + 4] = static_cast<std::uint8_t>(count);
        out[start + 5] = static_cast<std::uint8_t>(count >> 8);
    }
    return out;
}

// The 20-byte header must be present before any offset is read.
std::optional<Descriptor> fromBinary(const std::vector<std::uint8_t>& in) {
    if (in.size() < 20 || in[0] != 1) return std::nullopt;
    const std::uint16_t control = get16(in, 2);
    if (!(control & kSelfRelative)) return std::nullopt;
    Descriptor d;
    size_t length = 0;
    for (auto [field, target] : {std::pair{size_t{4}, &d.owner}, std::pair{size_t{8}, &d.group}}) {
        // A zero offset means no owner or group; a nonzero one must lead to a valid SID or the
        // whole decode fails. The system list is never read.
        if (const std::uint32_t at = get32(in, field)) {
            auto sid = sidText(in, at, length);
            if (!sid) return std::nullopt;
            *target = *sid;
        }
    }
    // Both a missing list and a zero list offset give a descriptor with no list, which toSddl
    // writes as NO_ACCESS_CONTROL.
    if (!(control & kDaclPresent)) return d; // no list
    const std::uint32_t at = get32(in, 16);
    d.dacl.emplace();
    if (at == 0) {
        d.dacl.reset(); // a present but null list: no list either
        return d;
    }
    if (at + 8 > in.size()) return std::nullopt;
    // The ACL's own size bounds every entry read below.
    const size_t end = at + get16(in, at + 2);
    const size_t count = get16(in, at + 4);
    if (end > in.size()) return std::nullopt;
    size_t pos = at + 8;
    for (size_t i = 0; i < count; ++i) {
        if (pos + 8 > end) return std::nullopt;
        const size_t aceSize = get16(in, pos + 2);
        // Rejecting sizes under 8 keeps `pos` advancing and the header inside the entry.
        if (aceSize < 8 || pos + aceSize > end) return std::nullopt;
        Ace ace;
        ace.type = in[pos];
        ace.flags = in[pos + 1];
        ace.mask = get32(in, pos + 4);
        auto sid = sidText(in, pos + 8, length);
        // The SID must fit inside the entry's stated size; bytes past it up to aceSize are
        // skipped.
        if (!sid || 8 + length > aceSize) return std::nullopt;
        ace.sid = *sid;
        d.dacl->push_back(ace);
        pos += aceSize;
    }
    return d;
}

// Writes owner and group with aliases, then the list; masks always come out as lowercase
// hexadecimal, never right names: "(A;;0x1f01ff;;;SY)".
std::string toSddl(const Descriptor& d) {
    std::string text;
    if (!d.owner.empty()) text += "O:" + sddlAccount(d.owner);
    if (!d.group.empty()) text += "G:" + sddlAccount(d.group);
    text += "D:";
    if (!d.dacl) return text + "NO_ACCESS_CONTROL";
    for (const Ace& ace : *d.dacl) {
        text += ace.type == AccessDenied ? "(D;" : "(A;";
        for (const auto& [name, bit] : kFlags)
            if (ace.flags & bit) text += name;
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%x", ace.mask);
        text += ";" + std::string(mask) + ";;;" + sddlAccount(ace.sid) + ")";
    }
    return text;
}

// Reads O:, G: and D: parts in any order; any other part letter fails.
std::optional<Descriptor> fromSddl(std::string_view text) {
    Descriptor d;
    while (!text.empty()) {
        if (text.size() < 2 || text[1] != ':') return std::nullopt;
        const char part = text[0];
        text.remove_prefix(2);
        if (part == 'O' || part == 'G') {
            size_t end = 0;
            // An owner or group runs until a character followed by a colon: "O:BAG:SY" gives owner
            // BA.
            while (end < text.size() && !(text.substr(end, 2).size() == 2 && text[end + 1] == ':'))
                ++end;
            auto sid = accountFromSddl(text.substr(0, end));
            if (!sid) return std::nullopt;
            (part == 'O' ? d.owner : d.group) = *sid;
            text.remove_prefix(end);
        } else if (part == 'D') {
            // Leaves the list unset for "D:NO_ACCESS_CONTROL", matching toSddl.
            if (text.substr(0, 17) == "NO_ACCESS_CONTROL") {
                text.remove_prefix(17);
                continue;
            }
            d.dacl.emplace();
            // Skips list flags up to the first entry or the next part.
            while (!text.empty() && text[0] != '(' && !(text.size() > 1 && text[1] == ':'))
                text.remove_prefix(1); // list flags (P, AI, ...) are not kept
            while (!text.empty() && text[0] == '(') {
                const size_t close = text.find(')');
                if (close == std::string_view::npos) return std::nullopt;
                auto ace = aceFromSddl(text.substr(1, close - 1));
                if (!ace) return std::nullopt;
                d.dacl->push_back(*ace);
                text.remove_prefix(close + 1);
            }
        } else {
            return std::nullopt;
        }
    }
    return d;
}

// A descriptor with no list is given an empty one instead, so a following grant leaves only the
// new entry.
void removeEntries(Descriptor& d, std::string_view sid) {
    if (!d.dacl) {
        d.dacl.emplace();
        return;
    }
    // Compares SID text exactly: "s-1-5-18" does not match "S-1-5-18".
    std::erase_if(*d.dacl, [&](const Ace& a) { return a.sid == sid; });
}

// Replaces every entry for the SID, allowed or denied, with a single allowed entry at the end.
void grant(Descriptor& d, std::string_view sid, std::uint32_t mask, std::uint8_t flags) {
    removeEntries(d, sid);
    d.dacl->push_back({AccessAllowed, flags, mask, std::string(sid)});
}

} // namespace bvs::security
