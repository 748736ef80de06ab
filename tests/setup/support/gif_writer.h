// Animated GIF files for tests of the billboard: Qt reads GIF but does not write it. Each frame
// is one colour; the picture data uses a clear code before every pixel, which keeps every code
// three bits wide (large, but simple and valid).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace bvs::test {

/// A looping animated GIF of `frames` frames of `width` x `height` pixels, 50 ms each.
inline std::string animatedGif(int width, int height, int frames) {
    std::string g = "GIF89a";
    auto le16 = [&](int v) {
        g += static_cast<char>(v & 0xFF);
        g += static_cast<char>((v >> 8) & 0xFF);
    };
    le16(width);
    le16(height);
    g += static_cast<char>(0xF1); // a global table of 4 colours
    g += '\0';
    g += '\0';
    for (const char* rgb : {"\x00\x00\x00", "\xFF\x00\x00", "\x00\xFF\x00", "\x00\x00\xFF"})
        g.append(rgb, 3);
    g += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    le16(0); // repeat for ever
    g += '\0';
    for (int f = 0; f < frames; ++f) {
        g += "\x21\xF9\x04\x04"; // graphic control: keep the frame
        le16(5);                 // 50 ms
        g += '\0';
        g += '\0';
        g += '\x2C';
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        g += '\0';
        g += '\x02'; // minimum code size: codes of 3 bits, clear 4, end 5
        std::string data;
        std::uint32_t bits = 0;
        int count = 0;
        auto put = [&](unsigned code) {
            bits |= code << count;
            count += 3;
            while (count >= 8) {
                data += static_cast<char>(bits & 0xFF);
                bits >>= 8;
                count -= 8;
            }
        };
        const unsigned colour = 1 + unsigned(f % 3);
        for (long i = 0; i < long(width) * height; ++i) {
            put(4);
            put(colour);
        }
        put(5);
        if (count > 0) data += static_cast<char>(bits & 0xFF);
        for (size_t at = 0; at < data.size(); at += 255) {
            const size_t n = std::min<size_t>(255, data.size() - at);
            g += static_cast<char>(n);
            g.append(data, at, n);
        }
        g += '\0';
    }
    g += '\x3B';
    return g;
}

} // namespace bvs::test
