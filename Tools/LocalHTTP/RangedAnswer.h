#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

// The byte ranges of every answer the gated servers send (the content host, the sync server,
// movie-browser's own host), planned in this one place: the HTTP library beneath never sees a Range
// header (the gate takes it out of the request), since it would build one copy of the body per range,
// for any method.
//
// Ranges are answered for GET alone (they are defined for it: a HEAD gets the whole answer's headers,
// any other method its whole answer), and only for a 200 answer of known length (a body held in memory
// or one sent piece by piece); every other answer is left as it is, whatever the client asked. A Range header that cannot be read (another unit, a range whose last byte comes before its
// first, anything that is not a list of ranges) is ignored: the whole body, 200. The answer is planned
// before anything is sent and read out piece by piece, so it never holds more than its body once.
// Ranges that overlap or touch are merged into one part (where the first of them was asked) and those
// outside the body dropped, so the parts never add up to more than the body, and the parts come in the
// order asked. More than kMaxParts parts left, or parts whose headers would make the answer longer
// than the whole body, and the whole body is answered (a server may ignore Range). One part is
// answered as it is, several as multipart/byteranges; none within the body is 416 with
// "Content-Range: bytes */LENGTH".
class RangedAnswer {
public:
    // The ranges asked for: first and last byte, -1 for a bound not given ("500-" is {500, -1}, "-500"
    // the last 500 bytes, {-1, 500}). A number too large to hold reads as the largest that can be held.
    using Ranges = std::vector<std::pair<int64_t, int64_t>>;
    // Reads up to `length` bytes of the body from `offset`: the count, 0 at its end, -1 on an error.
    using Source = std::function<ssize_t(uint64_t offset, char* buffer, size_t length)>;
    static constexpr size_t kMaxParts = 16;

    // The ranges of a Range header's value; nothing when it cannot be read as byte ranges.
    static std::optional<Ranges> parse(std::string_view header);

    // Turns the answer about to be written into the part of it the Range header's value (`range`,
    // nothing without one) asks for, as said above. Called as the answer's headers are about to be
    // written, after the handler made the answer whole.
    static void apply(const std::optional<std::string>& range, const httplib::Request& request,
                      httplib::Response& response);

    RangedAnswer(const Ranges& asked, uint64_t size, std::string contentType);

    int status() const { return status_; }  // 200, 206 or 416
    uint64_t length() const { return length_; }
    const std::string& contentType() const { return contentType_; }
    // The Content-Range header of a single part or of a 416 answer; empty for the others.
    const std::string& contentRange() const { return contentRange_; }
    // Up to `length` bytes of the answer's body from `offset`, the parts' bytes read from `source`:
    // the count, 0 at the end, -1 when the source fails.
    ssize_t read(uint64_t offset, char* buffer, size_t length, const Source& source) const;

private:
    // One stretch of the answer: text of its own (a part's headers), or bytes of the body.
    struct Piece {
        uint64_t at = 0;  // where it starts in the answer
        std::string text;
        uint64_t first = 0, count = 0;  // of the body, when there is no text
    };
    void add(Piece piece);
    void whole(uint64_t size);

    int status_ = 200;
    uint64_t length_ = 0;
    std::string contentType_;
    std::string contentRange_;
    std::vector<Piece> pieces_;
};
