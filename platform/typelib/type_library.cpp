// The type library header reader. See type_library.h.
#include "typelib/type_library.h"

#include "machine/regular_file.h"
#include "text/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bvs::typelib {
namespace {

// A read outside the file, or a field that contradicts it: the file is no type library.
struct Damaged {};
// A field that lies past kReadLimit.
struct TooFar {};
// A read of the file that failed, with its errno.
struct Unreadable {
    int error;
};

// Little-endian fields of the file, each checked against its end and against kReadLimit. A file
// is read from its start as far as the fields read so far reach, in growing steps, never past
// kReadLimit; bytes given whole are used as they are.
class Bytes {
  public:
    explicit Bytes(std::string_view data) : size_(data.size()), loaded_(data) {}
    explicit Bytes(const machine::RegularFile& file) : file_(&file), size_(file.size()) {}
    std::uint64_t size() const { return size_; }
    // Checks that `count` bytes at `at` lie within the file, without reading them.
    void within(std::uint64_t at, std::uint64_t count) const {
        if (at > size_ || count > size_ - at) throw Damaged{};
    }
    void need(std::uint64_t at, std::uint64_t count) const {
        within(at, count);
        if (at + count > kReadLimit) throw TooFar{};
        if (at + count > loaded_.size()) load(at + count);
    }
    std::uint8_t u8(std::uint64_t at) const {
        need(at, 1);
        return static_cast<std::uint8_t>(loaded_[at]);
    }
    std::uint16_t u16(std::uint64_t at) const {
        return static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8);
    }
    std::uint32_t u32(std::uint64_t at) const {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }
    std::string text(std::uint64_t at, std::uint64_t count) const {
        need(at, count);
        return std::string(loaded_.substr(at, count));
    }

  private:
    // Reads on to `end` at least, twice as far as before at most.
    void load(std::uint64_t end) const {
        constexpr std::uint64_t kFirstRead = 64 * 1024;
        const std::uint64_t had = buffer_.size();
        const std::uint64_t to =
            std::min({std::max({end, 2 * had, kFirstRead}), size_, kReadLimit});
        buffer_.resize(to);
        if (!file_->readAt(buffer_.data() + had, to - had, had)) {
            if (errno == 0) throw Damaged{}; // the file got shorter meanwhile
            throw Unreadable{errno};
        }
        loaded_ = buffer_;
    }

    const machine::RegularFile* file_ = nullptr; ///< the file read, or none
    std::uint64_t size_;                         ///< the size of the file or the bytes
    mutable std::string buffer_;                 ///< what is read of the file
    mutable std::string_view loaded_;            ///< the bytes that may be looked at
};

// Eight-bit text of the library (its names are written in one byte a character) as UTF-8.
std::string utf8(std::string_view text) {
    std::string out;
    for (const char c : text)
        bvs::text::appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

// A GUID stored as Windows keeps one: a 32-bit, two 16-bit fields, then eight bytes.
std::string guidText(const Bytes& b, std::uint64_t at) {
    b.need(at, 16);
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  b.u32(at), b.u16(at + 4), b.u16(at + 6), b.u8(at + 8), b.u8(at + 9),
                  b.u8(at + 10), b.u8(at + 11), b.u8(at + 12), b.u8(at + 13), b.u8(at + 14),
                  b.u8(at + 15));
    return text;
}

SysKind sysKind(std::uint32_t value) {
    if (value > 3) throw Damaged{};
    return static_cast<SysKind>(value);
}

// --- MSFT ---------------------------------------------------------------------------------------

constexpr std::uint32_t kMsftMagic = 0x5446534D; // "MSFT"
constexpr size_t kMsftHeaderSize = 0x54;         // 21 fields of 32 bits
constexpr std::uint32_t kHelpDllFlag = 0x100;    // a help string library's field follows
constexpr size_t kSegmentCount = 15;
constexpr size_t kGuidSegment = 5, kNameSegment = 7, kStringSegment = 8;

// One segment of the directory: where its table lies in the file.
struct Segment {
    size_t offset = 0, length = 0;
    // The absolute position of `count` bytes at `at` inside the table.
    size_t at(std::int64_t at, size_t count) const {
        if (at < 0 || static_cast<std::uint64_t>(at) > length || count > length - size_t(at))
            throw Damaged{};
        return offset + static_cast<size_t>(at);
    }
};

LibraryAttributes parseMsft(const Bytes& b) {
    const std::int32_t guidOffset = b.i32(0x08);
    const std::uint32_t lcid2 = b.u32(0x10), varFlags = b.u32(0x14), version = b.u32(0x18);
    const std::uint32_t flags = b.u32(0x1C);
    const std::int32_t typeInfoCount = b.i32(0x20), helpString = b.i32(0x24);
    const std::int32_t nameOffset = b.i32(0x38), helpFile = b.i32(0x3C);

    // Behind the header: the help string library's field, one offset per type description,
    // then the segment directory (offset, length and two reserved fields each).
    if (typeInfoCount < 0 || size_t(typeInfoCount) > b.size() / 4) throw Damaged{};
    const size_t directory = kMsftHeaderSize + ((varFlags & kHelpDllFlag) ? 4 : 0) +
                             4 * static_cast<size_t>(typeInfoCount);
    Segment segments[kSegmentCount];
    for (size_t i = 0; i < kSegmentCount; ++i) {
        const std::int32_t offset = b.i32(directory + 16 * i);
        const std::int32_t length = b.i32(directory + 16 * i + 4);
        if (offset < 0 || length < 0) continue; // an absent table
        b.within(static_cast<size_t>(offset), static_cast<size_t>(length));
        segments[i] = {static_cast<size_t>(offset), static_cast<size_t>(length)};
    }
    // A string of the string table: a 16-bit length, then the characters; -1 is none.
    const auto string = [&](std::int32_t offset) -> std::string {
        if (offset < 0) return {};
        const Segment& table = segments[kStringSegment];
        const size_t head = table.at(offset, 2);
        const std::uint16_t length = b.u16(head);
        return utf8(b.text(table.at(std::int64_t(offset) + 2, length), length));
    };

    LibraryAttributes a;
    a.guid = guidText(b, segments[kGuidSegment].at(guidOffset, 16));
    a.major = static_cast<std::uint16_t>(version & 0xFFFF);
    a.minor = static_cast<std::uint16_t>(version >> 16);
    a.lcid = lcid2; // the locale the library was given; the first locale field is its writer's
    a.sysKind = sysKind(varFlags & 0xF);
    a.flags = static_cast<std::uint16_t>(flags & 0xFFFF);
    // The name: behind three 32-bit fields of the name table, its length in the low byte of the
    // third.
    const Segment& names = segments[kNameSegment];
    const std::uint8_t nameLength = b.u8(names.at(std::int64_t(nameOffset) + 8, 4));
    a.name = utf8(b.text(names.at(std::int64_t(nameOffset) + 12, nameLength), nameLength));
    a.helpString = string(helpString);
    a.helpFile = string(helpFile);
    return a;
}

// --- SLTG ---------------------------------------------------------------------------------------

constexpr std::uint32_t kSltgMagic = 0x47544C53; // "SLTG"
constexpr size_t kSltgHeaderSize = 0x24;
constexpr std::uint16_t kLibraryBlockMagic = 0x51CC;
constexpr std::uint16_t kNoString = 0xFFFF;

// A counted string of the library block (a 16-bit length, or 0xFFFF for none, then the
// characters); `at` moves past it.
std::string countedString(const Bytes& b, size_t& at) {
    const std::uint16_t length = b.u16(at);
    at += 2;
    if (length == kNoString) return {};
    std::string text = utf8(b.text(at, length));
    at += length;
    return text;
}

LibraryAttributes parseSltg(const Bytes& b) {
    // The header counts the blocks (their entries plus one) and names the first of them; the
    // entries (length, index string, next) follow it, then the "CompObj" and "dir" marks, one
    // index string of 11 bytes per type description and 9 bytes of padding. The blocks follow
    // in the order the entries chain them, the library's own block last.
    const std::uint16_t entries = static_cast<std::uint16_t>(b.u16(0x04) - 1);
    const std::uint16_t first = b.u16(0x0A);
    if (b.u16(0x04) < 2 || first == 0 || first > entries) throw Damaged{};
    const size_t marks = kSltgHeaderSize + 8 * size_t(entries);
    if (b.text(marks + 1, 8) != std::string_view("CompObj\0", 8) ||
        b.text(marks + 9, 4) != std::string_view("dir\0", 4))
        throw Damaged{};
    size_t block = marks + 13 + 11 * size_t(entries - 1) + 9;
    std::uint16_t entry = first;
    for (int steps = 0;; ++steps) {
        if (steps >= entries || entry == 0 || entry > entries) throw Damaged{}; // a broken chain
        const size_t at = kSltgHeaderSize + 8 * size_t(entry - 1);
        const std::uint16_t next = b.u16(at + 6);
        if (next == 0) break;
        block += b.u32(at);
        entry = next;
    }

    // The library block.
    const size_t library = block;
    if (b.u16(library) != kLibraryBlockMagic) throw Damaged{};
    const std::uint16_t nameOffset = b.u16(library + 4);
    size_t at = library + 6;
    if (const std::uint16_t skip = b.u16(at); skip != kNoString) at += skip;
    at += 2;
    LibraryAttributes a;
    a.helpString = countedString(b, at);
    a.helpFile = countedString(b, at);
    at += 4; // help context
    a.sysKind = sysKind(b.u16(at));
    a.lcid = b.u16(at + 2);
    a.flags = b.u16(at + 8);
    a.major = b.u16(at + 10);
    a.minor = b.u16(at + 12);
    a.guid = guidText(b, at + 14);
    at += 30;

    // 64 bytes, the count of type descriptions, and each description: two counted names, three
    // 16-bit fields (the last counts the help bytes that follow), a 16-bit field, the help
    // context, another 16-bit field, the type's GUID and its kind.
    at += 0x40;
    const std::uint16_t types = b.u16(at);
    at += 2;
    for (std::uint16_t i = 0; i < types; ++i) {
        countedString(b, at);     // its index name
        countedString(b, at);     // another name
        at += 4;                  // a reserved field, the offset of its name
        at += 2 + b.u16(at);      // its help bytes
        at += 2 + 4 + 2 + 16 + 2; // reserved, help context, reserved, GUID, kind
        b.need(at, 0);
    }
    // Then the distance from the library block to the name table's lead: a 16-bit mark (0x0200
    // stands before 32 more bytes) and 0x216 bytes, then the names, each ending in a zero.
    size_t table = library + b.u32(at);
    if (b.u16(table) == 0x0200) table += 0x20;
    table += 0x216 + 2;
    // A name is no longer than a counted string can be.
    std::string name;
    for (std::uint64_t at = table + nameOffset;; ++at) {
        const char c = static_cast<char>(b.u8(at));
        if (c == '\0') break;
        if (name.size() == kNoString) throw Damaged{};
        name += c;
    }
    a.name = utf8(name);
    return a;
}

// The attributes of the library in `b`; throws what Bytes throws.
std::optional<LibraryAttributes> parse(const Bytes& b) {
    if (b.size() >= 4 && b.u32(0) == kMsftMagic) return parseMsft(b);
    if (b.size() >= 4 && b.u32(0) == kSltgMagic) return parseSltg(b);
    return std::nullopt;
}

} // namespace

std::optional<LibraryAttributes> parseTypeLibrary(std::string_view bytes) {
    try {
        return parse(Bytes(bytes));
    } catch (const Damaged&) {
    } catch (const TooFar&) {
    }
    return std::nullopt;
}

std::optional<LibraryAttributes> readTypeLibrary(const std::filesystem::path& path,
                                                 std::string& why) {
    const machine::RegularFile file(path);
    if (!file.ok()) {
        why = file.why();
        return std::nullopt;
    }
    try {
        if (auto library = parse(Bytes(file))) return library;
    } catch (const Damaged&) {
    } catch (const TooFar&) {
        why = "it names data past its first " + std::to_string(kReadLimit / (1024 * 1024)) +
              " MB, more than a type library holds";
        return std::nullopt;
    } catch (const Unreadable& e) {
        why = std::string("it cannot be read: ") + std::strerror(e.error);
        return std::nullopt;
    }
    why = "it is not a type library";
    return std::nullopt;
}

} // namespace bvs::typelib
