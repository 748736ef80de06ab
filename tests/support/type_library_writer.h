// Small type library files for tests, written from the attributes they should carry: an "MSFT"
// image (header, one type description's slot, the segment directory and the GUID, name and
// string tables) and an "SLTG" image (one type block and the library block, chained out of their
// file order, with the name table behind them). The library's name is the last thing in either
// image, so that every shorter cut of it is damaged.
#pragma once

#include "typelib/type_library.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace bvs::test {

namespace typelib_writer {

inline void put16(std::string& b, unsigned v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void set32(std::string& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void pad4(std::string& b, char fill = 0) {
    while (b.size() % 4)
        b += fill;
}
// "{8-4-4-4-12}" as Windows stores it: three little-endian fields, then eight bytes in order.
inline void putGuid(std::string& b, const std::string& guid) {
    unsigned d1 = 0, d2 = 0, d3 = 0, e[8] = {};
    std::sscanf(guid.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &e[0],
                &e[1], &e[2], &e[3], &e[4], &e[5], &e[6], &e[7]);
    put32(b, d1);
    put16(b, d2);
    put16(b, d3);
    for (unsigned byte : e)
        b += static_cast<char>(byte);
}

} // namespace typelib_writer

/// An MSFT type library carrying `a`; `helpDll` adds the help string library's field behind the
/// header. An empty help string or help file is stored as none.
inline std::string msftTypeLibrary(const bvs::typelib::LibraryAttributes& a, bool helpDll = false) {
    using namespace typelib_writer;
    // The tables, each at an offset of the file that the directory names.
    std::string guids;
    putGuid(guids, a.guid);
    put32(guids, 0xFFFFFFFE); // the library's own GUID
    put32(guids, 0xFFFFFFFF);
    std::string strings;
    const auto addString = [&](const std::string& s) -> std::int32_t {
        if (s.empty()) return -1;
        const auto at = static_cast<std::int32_t>(strings.size());
        put16(strings, static_cast<unsigned>(s.size()));
        strings += s;
        pad4(strings, 'W');
        return at;
    };
    const std::int32_t helpString = addString(a.helpString), helpFile = addString(a.helpFile);
    std::string names;
    put32(names, 0xFFFFFFFF);
    put32(names, 0xFFFFFFFF);
    put32(names, 0x00380000u | static_cast<std::uint32_t>(a.name.size()));
    names += a.name;

    std::string b;
    put32(b, 0x5446534D);
    put32(b, 0x00010002);
    put32(b, 0);      // the GUID's offset in its table
    put32(b, 0x409);  // the writer's locale
    put32(b, a.lcid); // the library's
    put32(b, static_cast<std::uint32_t>(a.sysKind) | (a.helpFile.empty() ? 0x40 : 0x50) |
                 (helpDll ? 0x100 : 0));
    put32(b, a.major | static_cast<std::uint32_t>(a.minor) << 16);
    put32(b, a.flags);
    put32(b, 1); // one type description
    put32(b, static_cast<std::uint32_t>(helpString));
    put32(b, 0);
    put32(b, 0);
    put32(b, 1);
    put32(b, static_cast<std::uint32_t>(a.name.size()));
    put32(b, 0); // the name's offset in its table
    put32(b, static_cast<std::uint32_t>(helpFile));
    put32(b, 0xFFFFFFFF);
    put32(b, 0x20);
    put32(b, 0x80);
    put32(b, 0xFFFFFFFF);
    put32(b, 0);
    if (helpDll) put32(b, 0xFFFFFFFF);
    put32(b, 0); // the type description's offset
    const size_t directory = b.size();
    b.append(15 * 16, '\0');
    const auto segment = [&](int index, const std::string& data) {
        set32(b, directory + 16 * index, data.empty() ? 0xFFFFFFFF : std::uint32_t(b.size()));
        set32(b, directory + 16 * index + 4, static_cast<std::uint32_t>(data.size()));
        set32(b, directory + 16 * index + 8, 0xFFFFFFFF);
        set32(b, directory + 16 * index + 12, 0x0F);
        b += data;
    };
    const std::string empty;
    segment(0, std::string(0x64, '\0')); // the type description
    segment(1, empty);
    segment(2, empty);
    segment(3, empty);
    segment(4, std::string(0x80, '\xFF')); // the GUID hash
    segment(5, guids);
    segment(6, std::string(0x200, '\xFF')); // the name hash
    for (int i = 9; i < 15; ++i)
        segment(i, empty);
    segment(8, strings);
    segment(7, names); // last, so that the name ends the file
    return b;
}

/// An SLTG type library carrying `a`; `longLead` writes the name table's lead with the mark that
/// puts 32 more bytes before it.
inline std::string sltgTypeLibrary(const bvs::typelib::LibraryAttributes& a,
                                   bool longLead = false) {
    using namespace typelib_writer;
    const std::string typeName = "IBoard";
    std::string typeBlock;
    put16(typeBlock, 0x0501);
    typeBlock.append(0x30, '\0');

    std::string lib;
    put16(lib, 0x51CC);
    put16(lib, 0x0003);
    put16(lib, static_cast<unsigned>(typeName.size() + 1)); // the name, behind the type's
    put16(lib, 0xFFFF);
    const auto counted = [&](const std::string& s) {
        if (s.empty()) return put16(lib, 0xFFFF);
        put16(lib, static_cast<unsigned>(s.size()));
        lib += s;
    };
    counted(a.helpString);
    counted(a.helpFile);
    put32(lib, 0); // help context
    put16(lib, static_cast<unsigned>(a.sysKind));
    put16(lib, a.lcid);
    put32(lib, 0);
    put16(lib, a.flags);
    put16(lib, a.major);
    put16(lib, a.minor);
    putGuid(lib, a.guid);
    for (int i = 0; i < 0x20; ++i)
        put16(lib, 0xFFFF);
    put16(lib, 1); // one type description
    put16(lib, 10);
    lib += "AAAAAAAAAA";
    put16(lib, 0xFFFF); // no other name
    put16(lib, 0xFFFF);
    put16(lib, 0); // the type's name, first in the table
    put16(lib, 2); // two help bytes
    lib += "\x01\x02";
    put16(lib, 0xFFFF);
    put32(lib, 0);
    put16(lib, 0xFFFF);
    putGuid(lib, "{6F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}");
    put16(lib, 3); // an interface
    const size_t lead = lib.size() + 4;
    put32(lib, static_cast<std::uint32_t>(lead));
    put16(lib, longLead ? 0x0200 : 0xFFFF);
    lib.append((longLead ? 0x20 : 0) + 0x216, '\0');
    lib += typeName + '\0' + a.name + '\0';

    std::string b;
    put32(b, 0x47544C53);
    put16(b, 3); // two blocks
    put16(b, 9);
    put16(b, 0);
    put16(b, 2); // the chain starts at the second entry: the type block
    put32(b, 0x000204FF);
    put32(b, 0);
    put32(b, 0xC0);
    put32(b, 0x46000000);
    put32(b, 0x44);
    put32(b, 0xFFFF0000);
    // The entries: the library block, which ends the chain, then the type block, which starts
    // it; the type's index string lies right behind the marks.
    put32(b, static_cast<std::uint32_t>(lib.size()));
    put16(b, 0xFFFF);
    put16(b, 0);
    put32(b, static_cast<std::uint32_t>(typeBlock.size()));
    put16(b, 13);
    put16(b, 1);
    b += '\x01';
    b += std::string("CompObj\0", 8);
    b += std::string("dir\0", 4);
    b += std::string("AAAAAAAAAA\0", 11);
    b.append(9, '\0');
    return b + typeBlock + lib;
}

} // namespace bvs::test
