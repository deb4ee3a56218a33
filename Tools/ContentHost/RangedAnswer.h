#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The body the host sends for a request's byte ranges over a body of a known size, planned before
// anything is sent and read out piece by piece, so an answer never holds more than its body once.
// Ranges that overlap or touch are merged into one part and those outside the body dropped, so the
// parts never add up to more than the body; more than kMaxParts parts left, or a range the client
// cannot have meant (no bound at all), and the whole body is answered (a server may ignore Range).
// One part is answered as it is, several as multipart/byteranges; none within the body is 416.
class RangedAnswer {
public:
    // The ranges as the HTTP library parses them: first and last byte, -1 for a bound not given
    // ("500-" is {500, -1}, "-500" the last 500 bytes, {-1, 500}).
    using Ranges = std::vector<std::pair<ssize_t, ssize_t>>;
    // Reads up to `length` bytes of the body from `offset`: the count, 0 at its end, -1 on an error.
    using Source = std::function<ssize_t(uint64_t offset, char* buffer, size_t length)>;
    static constexpr size_t kMaxParts = 16;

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

    int status_ = 200;
    uint64_t length_ = 0;
    std::string contentType_;
    std::string contentRange_;
    std::vector<Piece> pieces_;
};
