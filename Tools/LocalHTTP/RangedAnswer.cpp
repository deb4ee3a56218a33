#include "LocalHTTP/RangedAnswer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>

#include "LocalHTTP/GatedHTTPServer.h"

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
    std::uniform_int_distribution<size_t> letter(0, sizeof kLetters - 2);
    for (int i = 0; i < 24; ++i) boundary.push_back(kLetters[letter(random)]);
    return boundary;
}

std::string_view withoutSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A run of decimal digits, -1 when there are none; a number past what can be held reads as the most
// that can (a first byte past any body, a last byte cut to the end).
std::optional<int64_t> position(std::string_view digits) {
    if (digits.empty()) return -1;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const int64_t digit = c - '0';
        value = value > (std::numeric_limits<int64_t>::max() - digit) / 10 ? std::numeric_limits<int64_t>::max()
                                                                          : value * 10 + digit;
    }
    return value;
}

// The parts of the body the ranges ask for, merged where they overlap or touch, in the order the
// first range of each was asked; those outside the body are dropped.
std::vector<Span> askedParts(const RangedAnswer::Ranges& asked, uint64_t size) {
    struct Part {
        uint64_t last;
        size_t order;  // of the first range asked that it holds
    };
    // By first byte: the parts never overlap nor touch, so their last bytes come in the same order.
    std::map<uint64_t, Part> parts;
    size_t order = 0;
    for (const auto& [first, last] : asked) {
        Span span{};
        if (first < 0) {  // the last `last` bytes
            if (last <= 0 || size == 0) continue;
            span = {size - std::min<uint64_t>(static_cast<uint64_t>(last), size), size - 1};
        } else if (static_cast<uint64_t>(first) < size) {
            span = {static_cast<uint64_t>(first), last < 0 ? size - 1 : std::min<uint64_t>(static_cast<uint64_t>(last), size - 1)};
        } else {
            continue;
        }
        size_t at = order++;
        // The parts it overlaps or touches start at most one byte past its end and end at most one byte
        // before its start: the ones just before the first part that starts later.
        auto it = parts.upper_bound(span.last + 1);
        while (it != parts.begin()) {
            const auto before = std::prev(it);
            if (before->second.last + 1 < span.first) break;
            span.first = std::min(span.first, before->first);
            span.last = std::max(span.last, before->second.last);
            at = std::min(at, before->second.order);
            it = parts.erase(before);
        }
        parts.emplace(span.first, Part{span.last, at});
    }
    std::vector<std::pair<size_t, Span>> ordered;
    ordered.reserve(parts.size());
    for (const auto& [first, part] : parts) ordered.push_back({part.order, Span{first, part.last}});
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Span> spans;
    spans.reserve(ordered.size());
    for (const auto& [ignored, span] : ordered) spans.push_back(span);
    return spans;
}

}  // namespace

std::optional<RangedAnswer::Ranges> RangedAnswer::parse(std::string_view header) {
    header = withoutSpaces(header);
    // The unit, in any case; ranges of another are ignored.
    constexpr std::string_view kUnit = "bytes=";
    if (header.size() < kUnit.size()) return std::nullopt;
    for (size_t i = 0; i < kUnit.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != kUnit[i]) return std::nullopt;
    }
    Ranges ranges;
    std::string_view list = header.substr(kUnit.size());
    for (;;) {
        const size_t comma = list.find(',');
        // Empty elements of the list (",,") are allowed, and skipped.
        if (const std::string_view item = withoutSpaces(list.substr(0, comma)); !item.empty()) {
            const size_t dash = item.find('-');
            if (dash == std::string_view::npos) return std::nullopt;
            const auto first = position(item.substr(0, dash));
            const auto last = position(item.substr(dash + 1));
            if (!first || !last || (*first < 0 && *last < 0) || (*first >= 0 && *last >= 0 && *last < *first)) {
                return std::nullopt;
            }
            ranges.emplace_back(*first, *last);
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (ranges.empty()) return std::nullopt;
    return ranges;
}

void RangedAnswer::apply(const std::optional<std::string>& range, const httplib::Request& request,
                         httplib::Response& response) {
    // Ranges are defined for GET alone: any other method's answer is whole, HEAD's headers included.
    if (request.method != "GET") return;
    if (response.status != 200 || response.is_chunked_content_provider_) return;
    // Made piece by piece without a length: there is no end to count the ranges from.
    if (response.content_provider_ && response.content_length_ == 0) return;
    const bool held = !response.content_provider_;
    const uint64_t size = held ? response.body.size() : response.content_length_;
    if (!response.has_header("Accept-Ranges")) response.set_header("Accept-Ranges", "bytes");
    if (!range) return;
    const auto asked = parse(*range);
    if (!asked) return;
    auto ranged = std::make_shared<const RangedAnswer>(*asked, size, response.get_header_value("Content-Type"));
    if (ranged->status() == 200) return;

    response.status = ranged->status();
    if (!ranged->contentRange().empty()) response.set_header("Content-Range", ranged->contentRange());
    response.headers.erase("Content-Length");
    response.headers.erase("Content-Type");
    if (ranged->status() == 416) {
        response.body.clear();
        response.content_provider_ = nullptr;
        response.content_length_ = 0;
        response.set_header("Content-Length", "0");
        return;
    }
    response.set_header("Content-Type", ranged->contentType());
    response.set_header("Content-Length", std::to_string(ranged->length()));
    Source source;
    if (held) {
        source = [body = std::make_shared<const std::string>(std::move(response.body))](uint64_t offset, char* buffer,
                                                                                        size_t length) {
            const size_t n = std::min<size_t>(length, body->size() - static_cast<size_t>(offset));
            std::memcpy(buffer, body->data() + offset, n);
            return static_cast<ssize_t>(n);
        };
        response.body.clear();
    } else {
        // The route's own provider, asked for the parts' bytes where they lie in the body.
        source = [provider = std::move(response.content_provider_)](uint64_t offset, char* buffer,
                                                                     size_t length) -> ssize_t {
            size_t got = 0;
            httplib::DataSink sink;
            sink.write = [&](const char* data, size_t count) {
                const size_t n = std::min(count, length - got);
                std::memcpy(buffer + got, data, n);
                got += n;
                return true;
            };
            sink.is_writable = [] { return true; };
            sink.done = [] {};
            if (!provider(static_cast<size_t>(offset), length, sink)) return -1;
            return static_cast<ssize_t>(got);
        };
    }
    response.content_length_ = static_cast<size_t>(ranged->length());
    // Asked for piece by piece, each read as it is sent.
    response.content_provider_ = [ranged, source = std::move(source)](size_t offset, size_t length,
                                                                      httplib::DataSink& sink) {
        char piece[GatedHTTPServer::kAnswerPieceBytes];
        const ssize_t n = ranged->read(offset, piece, std::min(length, sizeof piece), source);
        // A body cut short while it is sent (a file) ends the answer there.
        return n > 0 && sink.write(piece, static_cast<size_t>(n));
    };
}

RangedAnswer::RangedAnswer(const Ranges& asked, uint64_t size, std::string contentType)
    : contentType_(std::move(contentType)) {
    const std::vector<Span> spans = askedParts(asked, size);
    if (spans.empty()) {
        status_ = 416;
        contentRange_ = "bytes */" + std::to_string(size);
        return;
    }
    if (spans.size() > kMaxParts) {
        whole(size);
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
    // Small parts of a small body: their headers would send more than the body itself.
    if (length_ > size) {
        whole(size);
        return;
    }
    contentType_ = "multipart/byteranges; boundary=" + boundary;
}

void RangedAnswer::whole(uint64_t size) {
    status_ = 200;
    contentRange_.clear();
    pieces_.clear();
    length_ = 0;
    add({0, {}, 0, size});
}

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
    const Piece& piece = *std::prev(it);
    const uint64_t within = offset - piece.at;
    if (!piece.text.empty()) {
        const size_t n = std::min<size_t>(length, piece.text.size() - static_cast<size_t>(within));
        std::memcpy(buffer, piece.text.data() + within, n);
        return static_cast<ssize_t>(n);
    }
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, piece.count - within));
    return source(piece.first + within, buffer, n);
}
