// Reading and writing the version resource of PE images. See file_version.h.
//
// Layout facts used here (all little-endian): the DOS header's e_lfanew at 0x3C points to
// "PE\0\0"; the COFF header follows (section count at +6, optional-header size at +20); the
// optional header's magic (0x10B PE32, 0x20B PE32+) places the data directories, of which entry
// 2 is the resource directory; section headers (40 bytes) map RVAs to file offsets. Resource
// directories are 16 bytes followed by 8-byte entries whose high bit marks a subdirectory.
#include "pe/file_version.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace bvs::pe {
namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kMaxVersionBlock = 64 * 1024;

std::uint16_t u16(const std::string& b, size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(const std::string& b, size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2))
                                                        << 16;
}

// Random access to a file with every read checked against its size.
class Image {
  public:
    explicit Image(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        std::error_code ec;
        size_ = std::filesystem::file_size(path, ec);
        if (ec) in_.close();
    }
    bool ok() const { return in_.is_open(); }
    // `n` bytes at `offset`, or nullopt when they lie (partly) outside the file.
    std::optional<std::string> read(std::uint64_t offset, std::uint64_t n) {
        if (offset > size_ || n > size_ - offset) return std::nullopt;
        std::string out(n, '\0');
        in_.seekg(static_cast<std::streamoff>(offset));
        if (!in_.read(out.data(), static_cast<std::streamsize>(n))) return std::nullopt;
        return out;
    }

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawPointer;
};

std::optional<std::uint64_t> rvaToOffset(const std::vector<Section>& sections, std::uint32_t rva) {
    for (const Section& s : sections) {
        if (rva < s.virtualAddress) continue;
        const std::uint32_t delta = rva - s.virtualAddress;
        if (delta < s.rawSize) return std::uint64_t(s.rawPointer) + delta;
    }
    return std::nullopt;
}

// The first entry of a resource directory at `dir` (relative to the resource base) whose id is
// `id` (any entry when `id` is 0); its raw OffsetToData.
std::optional<std::uint32_t> findEntry(Image& image, std::uint64_t base, std::uint32_t dir,
                                       std::uint32_t id) {
    auto head = image.read(base + dir, 16);
    if (!head) return std::nullopt;
    const std::uint32_t count = std::uint32_t(u16(*head, 12)) + u16(*head, 14);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto entry = image.read(base + dir + 16 + 8ull * i, 8);
        if (!entry) return std::nullopt;
        const std::uint32_t name = u32(*entry, 0);
        if (id == 0 || name == id) return u32(*entry, 4);
    }
    return std::nullopt;
}

// The VS_VERSIONINFO block of the image, or nullopt.
std::optional<std::string> versionBlock(Image& image) {
    auto dos = image.read(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
    const std::uint32_t peAt = u32(*dos, 0x3C);
    auto coff = image.read(peAt, 24);
    if (!coff || coff->compare(0, 4, std::string("PE\0\0", 4)) != 0) return std::nullopt;
    const std::uint16_t sectionCount = u16(*coff, 6);
    const std::uint16_t optionalSize = u16(*coff, 20);
    const std::uint64_t optionalAt = std::uint64_t(peAt) + 24;
    auto optional = image.read(optionalAt, optionalSize);
    if (!optional || optionalSize < 2) return std::nullopt;
    const std::uint16_t magic = u16(*optional, 0);
    size_t countAt, dirsAt;
    if (magic == 0x10B)
        countAt = 92, dirsAt = 96;
    else if (magic == 0x20B)
        countAt = 108, dirsAt = 112;
    else
        return std::nullopt;
    if (optionalSize < dirsAt + 3 * 8 || u32(*optional, countAt) < 3) return std::nullopt;
    const std::uint32_t resourceRva = u32(*optional, dirsAt + 2 * 8);
    if (resourceRva == 0) return std::nullopt;

    std::vector<Section> sections;
    for (std::uint16_t i = 0; i < sectionCount; ++i) {
        auto h = image.read(optionalAt + optionalSize + 40ull * i, 40);
        if (!h) return std::nullopt;
        sections.push_back({u32(*h, 12), u32(*h, 8), u32(*h, 16), u32(*h, 20)});
    }
    auto base = rvaToOffset(sections, resourceRva);
    if (!base) return std::nullopt;

    // Type RT_VERSION, then the first name, then the first language: three levels, each a
    // subdirectory but the last, which points at a data entry.
    std::uint32_t at = 0;
    for (std::uint32_t level = 0; level < 3; ++level) {
        auto entry = findEntry(image, *base, at, level == 0 ? kRtVersion : 0);
        if (!entry) return std::nullopt;
        const bool subdirectory = (*entry & 0x80000000u) != 0;
        if (subdirectory != (level < 2)) return std::nullopt;
        at = *entry & 0x7FFFFFFFu;
    }
    auto data = image.read(*base + at, 16);
    if (!data) return std::nullopt;
    const std::uint32_t size = u32(*data, 4);
    auto offset = rvaToOffset(sections, u32(*data, 0));
    if (!offset || size < 6) return std::nullopt;
    return image.read(*offset, std::min(size, kMaxVersionBlock));
}

// One block of a version resource: wLength, wValueLength, wType, a UTF-16 key, then (4-byte
// aligned) the value and the children.
struct Block {
    size_t start, end;          // the block within its buffer
    size_t valueAt, valueBytes; // its value
    size_t childrenAt;          // its first child
    std::u16string key;
};

size_t align4(size_t n) {
    return (n + 3) & ~size_t(3);
}

std::optional<Block> readBlock(const std::string& b, size_t start, size_t limit) {
    if (start + 6 > limit) return std::nullopt;
    Block k;
    k.start = start;
    const size_t length = u16(b, start);
    if (length < 6 || start + length > limit) return std::nullopt;
    k.end = start + length;
    const size_t valueLength = u16(b, start + 2);
    const bool text = u16(b, start + 4) == 1;
    size_t at = start + 6;
    for (;; at += 2) {
        if (at + 2 > k.end) return std::nullopt;
        const char16_t c = u16(b, at);
        if (c == 0) break;
        k.key += c;
    }
    k.valueAt = align4(at + 2);
    k.valueBytes = text ? valueLength * 2 : valueLength;
    if (k.valueAt + k.valueBytes > k.end) k.valueBytes = k.end > k.valueAt ? k.end - k.valueAt : 0;
    k.childrenAt = align4(k.valueAt + k.valueBytes);
    return k;
}

// Calls `f` for every child block of `parent`.
template <class F> void forEachChild(const std::string& b, const Block& parent, F f) {
    for (size_t at = parent.childrenAt; at < parent.end;) {
        auto child = readBlock(b, at, parent.end);
        if (!child) return;
        f(*child);
        at = align4(child->end);
    }
}

// ---- writer --------------------------------------------------------------------------------

void put16(std::string& b, std::uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
}
void put32(std::string& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}
void pad4(std::string& b) {
    while (b.size() % 4)
        b += '\0';
}
void set32(std::string& b, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A version-resource block with a binary value and its children, each starting 4-aligned.
std::string makeBlock(std::string_view key, const std::string& value,
                      const std::vector<std::string>& children) {
    std::string b;
    put16(b, 0); // length, filled in below
    put16(b, static_cast<std::uint16_t>(value.size()));
    put16(b, 0); // binary
    for (char c : key)
        put16(b, static_cast<unsigned char>(c));
    put16(b, 0);
    pad4(b);
    b += value;
    for (const auto& child : children) {
        pad4(b);
        b += child;
    }
    b[0] = static_cast<char>(b.size() & 0xFF);
    b[1] = static_cast<char>(b.size() >> 8);
    return b;
}

std::string versionResource(const FileVersion& v, std::uint16_t language, std::uint16_t codePage,
                            bool dll) {
    const std::uint32_t ms = std::uint32_t(v.major) << 16 | v.minor;
    const std::uint32_t ls = std::uint32_t(v.build) << 16 | v.revision;
    std::string fixed;
    for (std::uint32_t word : {kFixedSignature, 0x00010000u, ms, ls, ms, ls, 0x3Fu, 0u,
                               0x00040004u /* VOS_NT_WINDOWS32 */, dll ? 2u : 1u, 0u, 0u, 0u})
        put32(fixed, word);
    std::string translation;
    put16(translation, language);
    put16(translation, codePage);
    const std::string var = makeBlock("Translation", translation, {});
    return makeBlock("VS_VERSION_INFO", fixed, {makeBlock("VarFileInfo", "", {var})});
}

} // namespace

std::string FileVersion::text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
           std::to_string(revision);
}

std::optional<FileVersion> FileVersion::parse(std::string_view text) {
    std::array<std::uint16_t, 4> parts{};
    size_t i = 0;
    while (true) {
        if (i == parts.size()) return std::nullopt;
        const size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        if (part.empty() || ec != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        ++i;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return FileVersion{parts[0], parts[1], parts[2], parts[3]};
}

std::optional<VersionInfo> readVersionInfo(const std::filesystem::path& path) {
    Image image(path);
    if (!image.ok()) return std::nullopt;
    auto b = versionBlock(image);
    if (!b) return std::nullopt;
    auto root = readBlock(*b, 0, b->size());
    if (!root || root->valueBytes < 52 || u32(*b, root->valueAt) != kFixedSignature)
        return std::nullopt;
    const auto version = [&](size_t at) {
        const std::uint32_t ms = u32(*b, at), ls = u32(*b, at + 4);
        return FileVersion{
            static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
            static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
    };
    VersionInfo info;
    info.file = version(root->valueAt + 8);
    info.product = version(root->valueAt + 16);
    forEachChild(*b, *root, [&](const Block& child) {
        if (child.key != u"VarFileInfo") return;
        forEachChild(*b, child, [&](const Block& var) {
            if (var.key != u"Translation") return;
            for (size_t at = var.valueAt; at + 4 <= var.valueAt + var.valueBytes; at += 4)
                info.translations.push_back(u32(*b, at));
        });
    });
    return info;
}

std::string versionedImage(const FileVersion& version, std::uint16_t language,
                           std::uint16_t codePage, bool dll) {
    constexpr std::uint32_t kFileAlignment = 0x200, kSectionAlignment = 0x1000;
    constexpr std::uint32_t kResourceRva = 0x1000;

    // The resource section: type 16 -> name 1 -> language -> data entry -> VS_VERSIONINFO.
    std::string rsrc;
    const auto directory = [&](std::uint32_t id, std::uint32_t target) {
        for (int i = 0; i < 3; ++i)
            put32(rsrc, 0); // characteristics, time stamp, version
        put16(rsrc, 0);     // named entries
        put16(rsrc, 1);     // id entries
        put32(rsrc, id);
        put32(rsrc, target);
    };
    directory(kRtVersion, 0x80000000u | 0x18);
    directory(1, 0x80000000u | 0x30);
    directory(language, 0x48);
    const std::string block = versionResource(version, language, codePage, dll);
    put32(rsrc, kResourceRva + 0x58);
    put32(rsrc, static_cast<std::uint32_t>(block.size()));
    put32(rsrc, 0);
    put32(rsrc, 0);
    rsrc += block;
    const auto rsrcSize = static_cast<std::uint32_t>(rsrc.size());
    const std::uint32_t rawSize = (rsrcSize + kFileAlignment - 1) & ~(kFileAlignment - 1);
    rsrc.resize(rawSize, '\0');

    std::string img(0x40, '\0');
    img[0] = 'M', img[1] = 'Z';
    set32(img, 0x3C, 0x40);
    img += std::string("PE\0\0", 4);
    put16(img, 0x014C); // i386
    put16(img, 1);      // one section
    put32(img, 0);      // time stamp
    put32(img, 0);      // symbol table
    put32(img, 0);      // symbols
    put16(img, 0xE0);   // optional header size
    put16(img, dll ? 0x2102 : 0x0102);
    // PE32 optional header.
    put16(img, 0x10B);
    put16(img, 0x0009);  // linker version
    put32(img, 0);       // code size
    put32(img, rawSize); // initialised data
    put32(img, 0);       // uninitialised data
    put32(img, 0);       // entry point: none
    put32(img, kResourceRva);
    put32(img, kResourceRva);
    put32(img, dll ? 0x10000000 : 0x00400000);
    put32(img, kSectionAlignment);
    put32(img, kFileAlignment);
    for (std::uint16_t v :
         std::initializer_list<std::uint16_t>{6, 0, version.major, version.minor, 4, 0})
        put16(img, v);
    put32(img, 0); // Win32 version value
    put32(img, kResourceRva + ((rsrcSize + kSectionAlignment - 1) & ~(kSectionAlignment - 1)));
    put32(img, kFileAlignment); // headers size
    put32(img, 0);              // checksum
    put16(img, 2);              // GUI subsystem
    put16(img, 0x0140);         // dynamic base, NX compatible
    for (std::uint32_t v : {0x100000u, 0x1000u, 0x100000u, 0x1000u})
        put32(img, v);
    put32(img, 0);  // loader flags
    put32(img, 16); // data directories
    for (int i = 0; i < 16; ++i) {
        put32(img, i == 2 ? kResourceRva : 0);
        put32(img, i == 2 ? rsrcSize : 0);
    }
    // The one section header.
    img += std::string(".rsrc\0\0\0", 8);
    put32(img, rsrcSize);
    put32(img, kResourceRva);
    put32(img, rawSize);
    put32(img, kFileAlignment);
    for (int i = 0; i < 3; ++i)
        put32(img, 0);
    put32(img, 0x40000040); // initialised data, readable
    img.resize(kFileAlignment, '\0');
    return img + rsrc;
}

bool writeVersionedImage(const std::filesystem::path& path, const FileVersion& version,
                         std::uint16_t language, std::uint16_t codePage, bool dll) {
    const std::string bytes = versionedImage(version, language, codePage, dll);
    std::string tmpl = path.string() + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(tmpl, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(tmpl, ec);
        return false;
    }
    std::filesystem::permissions(path, std::filesystem::perms(0644), ec);
    return true;
}

} // namespace bvs::pe
