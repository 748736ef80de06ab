// Cuts the byte stream of one client connection into whole HTTP requests, so that the server
// gets one request as one packet even when the browser's TCP segments split it.
//
// A request is complete at the end of its head (a blank line) plus the body that its
// Content-Length announces. A head without a length is complete at its end, except for a
// method that carries a body (POST, PUT, PATCH): that one, like bytes that never form a head,
// is taken whole once the connection has been quiet for a short time (the caller's timer calls
// flush). No packet is longer than the cap; the rest of an oversized body is dropped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bvs::listener {

class RequestFramer {
  public:
    /// `cap`: the longest packet handed on.
    explicit RequestFramer(std::size_t cap = 64 * 1024) : cap_(cap) {}

    /// Adds received bytes.
    void append(std::string_view bytes);
    /// Takes the next whole request, if one is complete.
    std::optional<std::string> next();
    /// True when bytes are held that do not yet form a whole request.
    bool pending() const { return !buffer_.empty(); }
    /// Takes everything held as one packet (at most the cap): the quiet time has passed or the
    /// client has finished sending.
    std::string flush();

  private:
    std::string buffer_;      ///< bytes received and not yet handed on
    std::size_t discard_ = 0; ///< bytes of an oversized body still to drop
    std::size_t cap_;         ///< the longest packet
};

} // namespace bvs::listener
