// Pictures inside dialog files. A picture property's binary data starts with the picture's
// class name as a short string (one length byte, then the name: "TBitmap", "TPngImage",
// "TJPEGImage", "TGIFImage", "TIcon"), followed by the picture file's bytes; a bitmap (and a
// JPEG) puts the byte count as four little-endian bytes before them. Glyphs and bitmap-button
// pictures hold a bitmap without the class name. The picture itself is recognised by content.
#pragma once

#include <QImage>

#include <string>

namespace kst {

/// The picture in a picture property's binary data; a null image when there is none.
QImage DecodePictureData(const std::string& data);

/// The binary data for a picture file's bytes, with the class name that fits its content;
/// empty when the bytes are no picture Qt can read.
std::string EncodePictureData(const std::string& fileBytes);

/// The binary value as it stands in a dialog file: "{", lines of hexadecimal digits indented
/// by `indent`, "}".
std::string FormatBinaryValue(const std::string& data, const std::string& indent);

} // namespace kst
