/*
 * Plans the answer to a request for byte ranges, then serves it from any offset. The constructor
 * turns the ranges into sorted, merged spans, picks the status and headers, and lays out pieces
 * that are either literal text or a stretch of the body. read() finds the piece that covers an
 * offset and copies its text or asks the source for body bytes, so the body is never held here.
 */
#include "ContentHost/RangedAnswer.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

struct Span {
    uint64_t first, last;  // both within the body
};

std::string rangeText(const Span& span, uint64_t size) {
    return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" + std::to_string(size);
}

std::string multipartBoundary() {
    static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string boundary = "part-";
    // sizeof also counts the terminating zero, so the last letter's index is sizeof minus 2.
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    for (int i = 0; i < 24; ++i) boundary.push_back(kLetters[letter(random)]);
    return boundary;
}

// The parts of the body the ranges ask for, in order, merged where they overlap or touch; `whole` is
// set when the ranges are to be ignored.
std::vector<Span> askedSpans(const RangedAnswer::Ranges& asked, uint64_t size, bool* whole) {
    std::vector<Span> spans;
    *whole = asked.empty();
    for (const auto& [first, last] : asked) {
        if (first < 0 && last < 0) {  // "-": no range at all
            *whole = true;
            return {};
        }
        if (first < 0) {  // the last `last` bytes
            // An empty body must be skipped because size - 1 would wrap. Otherwise the last 200 of
            // 1000 bytes become 800 to 999, and asking for more than there is gives the entire
            // body.
            if (last == 0 || size == 0) continue;
            spans.push_back({size - std::min<uint64_t>(static_cast<uint64_t>(last), size), size - 1});
        } else if (static_cast<uint64_t>(first) < size) {
            const uint64_t end = last < 0 ? size - 1 : std::min<uint64_t>(static_cast<uint64_t>(last), size - 1);
            spans.push_back({static_cast<uint64_t>(first), end});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
    std::vector<Span> merged;
    // Sorting first means a span need only be compared with the last merged one: 0-99 and 100-199
    // become 0-199.
    for (const Span& span : spans) {
        if (!merged.empty() && span.first <= merged.back().last + 1)
            merged.back().last = std::max(merged.back().last, span.last);
        else
            merged.push_back(span);
    }
    if (merged.size() > RangedAnswer::kMaxParts) *whole = true;
    return merged;
}

}  // namespace

RangedAnswer::RangedAnswer(const Ranges& asked, uint64_t size, std::string contentType)
    : contentType_(std::move(contentType)) {
    bool whole = false;
    const std::vector<Span> spans = askedSpans(asked, size, &whole);
    if (whole) {
        add({0, {}, 0, size});
        return;
    }
    // No range reached into the body, for example one starting at 1000 in a body of 1000 bytes.
    // The answer has no pieces and its length stays 0.
    if (spans.empty()) {
        status_ = 416;
        contentRange_ = "bytes */" + std::to_string(size);
        return;
    }
    status_ = 206;
    if (spans.size() == 1) {
        contentRange_ = rangeText(spans.front(), size);
        add({0, {}, spans.front().first, spans.front().last - spans.front().first + 1});
        return;
    }
    const std::string boundary = multipartBoundary();
    for (const Span& span : spans) {
        add({0, "--" + boundary + "\r\nContent-Type: " + contentType_ + "\r\nContent-Range: " + rangeText(span, size) +
                    "\r\n\r\n",
             0, 0});
        add({0, {}, span.first, span.last - span.first + 1});
        add({0, "\r\n", 0, 0});
    }
    add({0, "--" + boundary + "--\r\n", 0, 0});
    // The type is replaced last because each part's header above quotes the original one.
    contentType_ = "multipart/byteranges; boundary=" + boundary;
}

// Callers pass 0 for the position, which is set here, so the order of calls is the order of bytes.
// Dropping empty pieces keeps the starting positions strictly rising, as the search in read()
// needs.
void RangedAnswer::add(Piece piece) {
    piece.at = length_;
    length_ += piece.text.empty() ? piece.count : piece.text.size();
    if (piece.text.empty() && piece.count == 0) return;
    pieces_.push_back(std::move(piece));
}

ssize_t RangedAnswer::read(uint64_t offset, char* buffer, size_t length, const Source& source) const {
    if (offset >= length_ || length == 0) return 0;
    // The last piece that starts at or before the offset holds it.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                               [](uint64_t at, const Piece& piece) { return at < piece.at; });
    // An offset below length_ means there is a piece starting at 0, so a predecessor exists.
    const Piece& piece = *std::prev(it);
    const uint64_t within = offset - piece.at;
    if (!piece.text.empty()) {
        // One call stays within one piece and may return less than asked; the caller goes on from
        // the new offset.
        const size_t n = std::min<size_t>(length, piece.text.size() - static_cast<size_t>(within));
        std::memcpy(buffer, piece.text.data() + within, n);
        return static_cast<ssize_t>(n);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, piece.count - within));
    return source(piece.first + within, buffer, n);
}
