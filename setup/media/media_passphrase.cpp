// Media passwords (see media_passphrase.h).
#include "media/media_passphrase.h"

#include "text/text_helpers.h"

namespace kst {
namespace {

// The key the bytes are mixed with, in turn.
constexpr std::string_view kKey = "Kestrane web media";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // Both upper- and lower-case hex digits are accepted; anything else gives -1.
    return -1;
}

} // namespace

std::string FindMediaPassphrase(const std::vector<std::string>& list, std::string_view name) {
    // The list is read as name, value pairs. The first matching pair wins, a trailing unpaired
    // name is ignored, and no match gives an empty result.
    for (size_t i = 0; i + 1 < list.size(); i += 2)
        if (sameText(list[i], name)) return list[i + 1];
    return {};
}

std::string ScrambleMediaPassphrase(std::string_view clear) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string stored;
    for (size_t i = 0; i < clear.size(); ++i) {
        // Each byte is XORed with the key byte at position i mod the key's length, then written as
        // two upper-case hex digits. Example: 'A' (0x41) ^ 'K' (0x4B) = 0x0A, which gives "0A".
        const auto byte = static_cast<unsigned char>(clear[i] ^ kKey[i % kKey.size()]);
        stored += kDigits[byte >> 4];
        stored += kDigits[byte & 15];
    }
    return stored;
}

std::string UnscrambleMediaPassphrase(std::string_view stored) {
    // An odd length or any non-hex digit gives an empty result.
    if (stored.size() % 2 != 0) return {};
    std::string clear;
    for (size_t i = 0; i < stored.size(); i += 2) {
        const int high = hexValue(stored[i]), low = hexValue(stored[i + 1]);
        if (high < 0 || low < 0) return {};
        // The key index i/2 counts bytes, not digits, so it matches the scrambling.
        clear += static_cast<char>((high << 4 | low) ^ kKey[(i / 2) % kKey.size()]);
    }
    return clear;
}

} // namespace kst
