// Cuts the byte stream of one client connection into whole HTTP requests by HTTP/1.1's rules,
// so that the server gets one request as one packet however its bytes arrive.
//
// A request is its head (request line and header lines, through the empty line that ends them;
// lines end in CR LF or LF alone) followed by its body. The body's length comes from one
// Content-Length (header names compared without regard to case, blanks and tabs around the
// value allowed; several lines or list members must agree), or the body is sent in chunks
// (Transfer-Encoding: chunked) and is decoded here; a request with neither has no body. The
// packet handed on is the head as received followed by the body as decoded, so the text after
// the head's empty line is the body.
//
// Bytes that cannot frame a request are refused with an HTTP status and nothing more is framed
// on the connection: 400 for a header line without a colon, a folded one or one with blanks
// before its colon, a length that is no number, lengths that differ, both a length and
// chunks, a broken chunk or bytes that end before the request does; 413 for a body above the
// cap; 431 for a head above its cap; 501 for a transfer coding other than chunked.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bvs::listener {

class RequestFramer {
  public:
    /// The largest head and body accepted.
    struct Limits {
        std::size_t maxHead = 16 * 1024; ///< request line and header lines
        std::size_t maxBody = 64 * 1024; ///< the body, decoded
    };

    explicit RequestFramer(Limits limits);
    RequestFramer() : RequestFramer(Limits{}) {}

    /// Adds received bytes.
    void append(std::string_view bytes);
    /// Takes the next whole request, if one is complete.
    std::optional<std::string> next();
    /// The status that refuses the connection's bytes (400, 413, 431, 501), once they cannot
    /// frame a request; nothing is framed after it.
    std::optional<int> refusal() const { return refusal_; }
    /// Refuses the bytes held because the client has stopped sending (400) when they are part
    /// of a request; nothing when no bytes are held.
    void endOfStream();
    /// True once: the head of the request under way is complete, asks for "100-continue", and
    /// its body has not all arrived, so the client waits for the interim answer.
    bool takeContinue();
    /// True when bytes are held that do not yet form a whole request.
    bool pending() const { return !buffer_.empty(); }

  private:
    /// What the head of the request under way says about its body.
    struct Head {
        std::size_t size = 0;         ///< bytes of the head, through its empty line
        std::size_t length = 0;       ///< Content-Length (0 without one)
        bool chunked = false;         ///< the body comes in chunks
        bool expectsContinue = false; ///< "Expect: 100-continue" in an HTTP/1.1 request
    };

    /// Reads the head once it is complete; sets refusal_ when it cannot frame a request.
    std::optional<Head> readHead();
    /// Decodes the chunks that have arrived; true once the last chunk and the trailer lines are
    /// in (the request then ends at chunkPos_), false while more bytes are needed or once
    /// refusal_ is set.
    bool readChunks();
    /// Marks the bytes as refused with the status.
    void refuse(int status);

    Limits limits_;              ///< caps of head and body
    std::string buffer_;         ///< bytes received and not yet handed on
    std::optional<Head> head_;   ///< the head of the request under way, once complete
    std::size_t headScan_ = 0;   ///< where the search for the head's empty line goes on
    std::size_t chunkPos_ = 0;   ///< where the next chunk line starts (chunked bodies)
    std::string chunkBody_;      ///< the chunks decoded so far
    bool continueSent_ = false;  ///< the interim answer of the request under way is taken
    std::optional<int> refusal_; ///< set once the bytes cannot frame a request
};

} // namespace bvs::listener
