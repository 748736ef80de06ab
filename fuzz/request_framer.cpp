// Fuzz target: the listener's request framer. The input's first byte chooses the size of the
// pieces in which the rest arrives; framed whole or in pieces, the same bytes must give the
// same requests and the same refusal, and no request may be larger than the caps allow.
#include "listener/request_framer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Framed {
    std::vector<std::string> packets;
    int refusal = 0;
    bool operator==(const Framed&) const = default;
};

Framed frame(std::string_view bytes, std::size_t piece) {
    bvs::listener::RequestFramer framer({256, 512});
    Framed out;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        framer.append(bytes.substr(at, piece));
        while (auto p = framer.next())
            out.packets.push_back(*p);
        (void)framer.takeContinue();
    }
    out.refusal = framer.refusal().value_or(0);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Framed whole = frame(bytes, bytes.size() + 1);
    const Framed pieces = frame(bytes, piece);
    if (!(whole == pieces)) std::abort();
    for (const std::string& p : whole.packets)
        if (p.size() > 256 + 512) std::abort();
    return 0;
}
