#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSObject.h"

// Reads a string from the front: strings, runs of characters from a set, integers. Each scan first
// steps over the characters to be skipped (white space and newlines unless set otherwise; nullopt
// skips nothing) and answers false, without moving, when it finds nothing to scan.
// Locations count UTF-16 code units, as the platform does. Without case sensitivity (the default)
// letters of ASCII match either case.
class NSScanner : public NSObject {
public:
    static std::shared_ptr<NSScanner> scannerWithString(std::string string) {
        return std::make_shared<NSScanner>(std::move(string));
    }
    explicit NSScanner(std::string string);

    const std::string& string() const { return string_; }
    size_t scanLocation() const { return location_; }
    // Past the end: the end. Inside a character (the second unit of a pair): that character's start.
    void setScanLocation(size_t location);
    const std::optional<NSCharacterSet>& charactersToBeSkipped() const { return skipped_; }
    void setCharactersToBeSkipped(std::optional<NSCharacterSet> characters) { skipped_ = std::move(characters); }
    bool caseSensitive() const { return caseSensitive_; }
    void setCaseSensitive(bool caseSensitive) { caseSensitive_ = caseSensitive; }

    // True when nothing but characters to be skipped is left.
    bool isAtEnd() const;

    // `string` itself at the location.
    bool scanString_intoString(std::string_view string, std::string* into);
    // Everything up to the next `stop` (or to the end when there is none); false when `stop` is next.
    bool scanUpToString_intoString(std::string_view stop, std::string* into);
    bool scanCharactersFromSet_intoString(const NSCharacterSet& set, std::string* into);
    bool scanUpToCharactersFromSet_intoString(const NSCharacterSet& set, std::string* into);
    // An optional sign and decimal digits; a value out of range saturates.
    bool scanInteger(int64_t* value);

private:
    // The byte offset after the characters to be skipped from `offset`.
    size_t skipFrom(size_t offset) const;
    // Moves to `offset` (a character boundary at or after the current one), counting its UTF-16 units.
    void advanceTo(size_t offset);
    // The first offset at or after `from` where `stop` matches, or npos.
    size_t find(std::string_view stop, size_t from) const;
    bool matchesAt(std::string_view text, size_t offset) const;
    // Scans the characters whose membership in `set` is `member`.
    bool scanWhileMembership(const NSCharacterSet& set, bool member, std::string* into);

    std::string string_;
    size_t offset_ = 0;    // bytes
    size_t location_ = 0;  // UTF-16 units
    std::optional<NSCharacterSet> skipped_;
    bool caseSensitive_ = false;
};
