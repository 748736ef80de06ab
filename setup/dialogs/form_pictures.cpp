// Pictures inside dialog files (see form_pictures.h).
#include "dialogs/form_pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>

namespace kst {
namespace {

// Returns a null image when `offset` is at or past the end. Otherwise Qt guesses the format from
// the bytes from `offset` on, and the image stays null when no format fits.
QImage fromBytes(const std::string& bytes, size_t offset) {
    if (offset >= bytes.size()) return {};
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data() + offset),
                       static_cast<int>(bytes.size() - offset));
    return image;
}

// Reads four bytes as a little-endian number by shifting from the last byte down: 10 01 00 00
// gives 0x110, which is 272. The caller must make sure the four bytes exist.
std::uint32_t le32(const std::string& bytes, size_t at) {
    std::uint32_t n = 0;
    for (int i = 3; i >= 0; --i)
        n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
    return n;
}

// The picture at `offset`, with or without a byte count in front of it.
QImage withOptionalCount(const std::string& bytes, size_t offset) {
    // The four bytes count as a byte count only when they equal exactly what follows them: 104
    // bytes starting with 100 are read from byte 4. The size test comes first, so the subtraction
    // cannot wrap.
    if (offset + 4 <= bytes.size() && le32(bytes, offset) == bytes.size() - offset - 4)
        return fromBytes(bytes, offset + 4);
    return fromBytes(bytes, offset);
}

} // namespace

QImage DecodePictureData(const std::string& data) {
    if (data.empty()) return {};
    // With the class name first: a length byte and letters beginning with "T".
    const size_t nameLength = static_cast<unsigned char>(data[0]);
    // A class name is accepted only with a length of 1 to 63 that fits and a 'T' after it. If no
    // picture follows it, the whole data is tried from the start, since glyphs carry no name.
    if (nameLength > 0 && nameLength < 64 && 1 + nameLength <= data.size() && data[1] == 'T') {
        QImage image = withOptionalCount(data, 1 + nameLength);
        if (!image.isNull()) return image;
    }
    return withOptionalCount(data, 0);
}

std::string EncodePictureData(const std::string& fileBytes) {
    QByteArray bytes(fileBytes.data(), static_cast<qsizetype>(fileBytes.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer).toLower();
    std::string name;
    bool counted = false;
    if (format == "bmp") {
        name = "TBitmap";
        counted = true;
    } else if (format == "png") {
        name = "TPngImage";
    } else if (format == "jpeg" || format == "jpg") {
        name = "TJPEGImage";
        counted = true;
    } else if (format == "gif") {
        name = "TGIFImage";
    } else if (format == "ico") {
        name = "TIcon";
    } else {
        return {};
    }
    // Writes a length byte and the name, then for bitmaps and JPEGs the size as four little-endian
    // bytes, which is the count that withOptionalCount looks for.
    std::string out(1, static_cast<char>(name.size()));
    out += name;
    if (counted) {
        const auto n = static_cast<std::uint32_t>(fileBytes.size());
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return out + fileBytes;
}

// Writes two capital hex digits per byte and starts a new indented line every 32 bytes: the bytes
// 0A FF give "{", a newline, the indent, then "0AFF}". Empty data gives "{}".
std::string FormatBinaryValue(const std::string& data, const std::string& indent) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i % 32 == 0) out += "\n" + indent;
        const auto b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "}";
}

} // namespace kst
