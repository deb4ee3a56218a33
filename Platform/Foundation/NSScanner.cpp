/*
 * Scans a UTF-8 string from front to back while keeping two positions in step: a byte offset for
 * indexing and a UTF-16 count for callers. Each scan finds its start with skipFrom, works out its
 * end in local offsets, and moves the scanner through advanceTo only on success, so a failed scan
 * leaves even the skipped characters unread. setScanLocation is the other place that moves both
 * positions.
 */
#include "Foundation/NSScanner.h"

#include <unicode/utf8.h>

#include <limits>

namespace {

char foldASCII(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The code point at `offset` and the offset after it (a malformed byte counts as U+FFFD, one byte).
UChar32 codePointAt(const std::string& s, size_t offset, size_t* next) {
    int32_t i = int32_t(offset);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, int32_t(s.size()), c);
    *next = size_t(i);
    return c < 0 ? 0xFFFD : c;
}

size_t utf16Units(UChar32 c) { return c > 0xFFFF ? 2 : 1; }

}  // namespace

NSScanner::NSScanner(std::string string)
    : string_(std::move(string)), skipped_(NSCharacterSet::whitespaceAndNewlineCharacterSet()) {}

void NSScanner::setScanLocation(size_t location) {
    // Forward from where the scanner is when it can (stepping over a character stays cheap).
    if (location < location_) {
        offset_ = 0;
        location_ = 0;
    }
    while (offset_ < string_.size()) {
        size_t next;
        const size_t units = utf16Units(codePointAt(string_, offset_, &next));
        // Stops before a character that would pass the target. With a four-byte character at the
        // start and a target of 1, 0 + 2 > 1 ends the walk at 0.
        if (location_ + units > location) break;
        offset_ = next;
        location_ += units;
    }
}

size_t NSScanner::skipFrom(size_t offset) const {
    if (!skipped_) return offset;
    while (offset < string_.size()) {
        size_t next;
        if (!skipped_->characterIsMember(char32_t(codePointAt(string_, offset, &next)))) break;
        offset = next;
    }
    return offset;
}

void NSScanner::advanceTo(size_t offset) {
    for (size_t i = offset_; i < offset; ++i) {
        const auto byte = uint8_t(string_[i]);
        // Bytes of the form 10xxxxxx continue a character and add nothing; a lead byte of 0xF0 or
        // more begins a character of two UTF-16 units. C3 A9 F0 9F 98 80 adds 1 + 2 = 3.
        if ((byte & 0xC0) != 0x80) location_ += byte >= 0xF0 ? 2 : 1;
    }
    offset_ = offset;
}

bool NSScanner::matchesAt(std::string_view text, size_t offset) const {
    if (offset + text.size() > string_.size()) return false;
    if (caseSensitive_) return std::string_view(string_).substr(offset, text.size()) == text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (foldASCII(string_[offset + i]) != foldASCII(text[i])) return false;
    }
    return true;
}

size_t NSScanner::find(std::string_view stop, size_t from) const {
    if (caseSensitive_) return std::string_view(string_).find(stop, from);
    // The length is added to the offset rather than taken from the string's size, which would wrap
    // around for a `stop` longer than the string.
    for (size_t offset = from; offset + stop.size() <= string_.size(); ++offset) {
        if (matchesAt(stop, offset)) return offset;
    }
    return std::string::npos;
}

bool NSScanner::isAtEnd() const { return skipFrom(offset_) >= string_.size(); }

bool NSScanner::scanString_intoString(std::string_view string, std::string* into) {
    const size_t start = skipFrom(offset_);
    // An empty string would match at every position without moving the scanner, so it counts as
    // not found.
    if (string.empty() || !matchesAt(string, start)) return false;
    if (into) *into = string_.substr(start, string.size());
    advanceTo(start + string.size());
    return true;
}

bool NSScanner::scanUpToString_intoString(std::string_view stop, std::string* into) {
    const size_t start = skipFrom(offset_);
    if (start >= string_.size()) return false;
    // An empty `stop` takes the rest of the string; a search for it would match at `start` and
    // make the scan fail.
    size_t end = stop.empty() ? std::string::npos : find(stop, start);
    if (end == std::string::npos) end = string_.size();
    if (end == start) return false;
    if (into) into->assign(string_, start, end - start);
    advanceTo(end);
    return true;
}

// Skipping comes before the membership test, so skipped characters at the front are left out of
// `into` even when they would qualify, while later ones are kept. With white space skipped,
// scanning "  a b,c" up to a comma gives "a b".
bool NSScanner::scanWhileMembership(const NSCharacterSet& set, bool member, std::string* into) {
    const size_t start = skipFrom(offset_);
    size_t end = start;
    while (end < string_.size()) {
        size_t next;
        if (set.characterIsMember(char32_t(codePointAt(string_, end, &next))) != member) break;
        end = next;
    }
    if (end == start) return false;
    if (into) into->assign(string_, start, end - start);
    advanceTo(end);
    return true;
}

bool NSScanner::scanCharactersFromSet_intoString(const NSCharacterSet& set, std::string* into) {
    return scanWhileMembership(set, true, into);
}

bool NSScanner::scanUpToCharactersFromSet_intoString(const NSCharacterSet& set, std::string* into) {
    return scanWhileMembership(set, false, into);
}

bool NSScanner::scanInteger(int64_t* value) {
    const size_t start = skipFrom(offset_);
    size_t i = start;
    bool negative = false;
    if (i < string_.size() && (string_[i] == '+' || string_[i] == '-')) negative = string_[i++] == '-';
    const size_t digits = i;
    int64_t result = 0;
    bool overflow = false;
    while (i < string_.size() && string_[i] >= '0' && string_[i] <= '9') {
        const int digit = string_[i++] - '0';
        if (!overflow) {
            // Tests before multiplying, since signed overflow is undefined. At 922337203685477580
            // a further 7 still fits, but for 8 the limit is (max - 8) / 10 = 922337203685477579,
            // so it overflows. Later digits are still consumed, which leaves the scanner after the
            // whole number.
            if (result > (std::numeric_limits<int64_t>::max() - digit) / 10) overflow = true;
            else result = result * 10 + digit;
        }
    }
    // A sign with no digit after it fails here, before advanceTo, so the sign stays unread.
    if (i == digits) return false;
    if (value) {
        if (overflow) *value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        else *value = negative ? -result : result;
    }
    advanceTo(i);
    return true;
}
