#include "Foundation/NSPropertyListSerialization.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Foundation/BinaryPropertyListTable.h"
#include "Foundation/NSData.h"
#include "Foundation/NSString.h"

namespace {

constexpr const char* kUIDKey = "CF$UID";

void reportPropertyListError(NSError* error, int64_t code, std::string debugDescription) {
    if (!error) return;
    // A write names what stopped it in the description too: the store that could not be saved says
    // why to the user (a key holding a character XML forbids, for one), not only in the debug text.
    const std::string description = code == NSPropertyListSerialization::kReadCorruptError
                                        ? "The data couldn\u2019t be read because it isn\u2019t in the correct format."
                                        : "The data couldn\u2019t be written because it isn\u2019t in the correct format: " +
                                              debugDescription;
    *error = NSError::errorWithDomain(NSCocoaErrorDomain, code,
                                      Value::dictionary({{NSError::NSLocalizedDescriptionKey, description},
                                                         {"NSDebugDescription", std::move(debugDescription)}}));
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// ---------------------------------------------------------------------------------------------
// Checks made before the bytes reach libplist, which trusts its input more than hostile files deserve.

constexpr uint64_t kMaxExpandedNodes = 4'000'000;
// The texts and data a document expands into, at least: a small file whose one large data object is
// referenced from many places must not take thousands of times its size once read.
constexpr uint64_t kMinExpandedBytesLimit = 64u << 20;
constexpr uint64_t kExpandedBytesPerByte = 16;

uint64_t readBigEndian(const uint8_t* p, size_t width) {
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

// A binary property list: the trailer, the offset table and every object reachable from the top must
// lie inside the bytes; references must be in range and acyclic; dictionary keys must be strings; and
// the tree that shared references expand into must stay within a sane depth and size. Once checked,
// the document reads into a Value.
class BinaryDocument {
public:
    BinaryDocument(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::string check() {
        if (size_ < 8 + 1 + 32) return "Binary property list too short.";
        if (std::memcmp(bytes_, "bplist00", 8) != 0) return "Unknown binary property list version.";
        const uint8_t* trailer = bytes_ + size_ - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        top_ = readBigEndian(trailer + 16, 8);
        const uint64_t top = top_;
        offsetTable_ = readBigEndian(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return "Bad integer sizes in trailer.";
        if (objectCount_ == 0 || top >= objectCount_) return "Bad object count in trailer.";
        const uint64_t tableEnd = size_ - 32;
        if (offsetTable_ < 9 || offsetTable_ > tableEnd) return "Offset table out of range.";
        if (objectCount_ > (tableEnd - offsetTable_) / offsetSize_) return "Offset table out of range.";

        // Depth-first walk from the top with an explicit stack: state 1 = on the path, 2 = done.
        state_.assign(objectCount_, 0);
        expanded_.assign(objectCount_, 0);
        expandedBytes_.assign(objectCount_, 0);
        depth_.assign(objectCount_, 0);
        const uint64_t bytesLimit = std::max<uint64_t>(kMinExpandedBytesLimit, kExpandedBytesPerByte * size_);
        struct Frame {
            uint64_t object;
            std::vector<uint64_t> children;
            size_t next = 0;
            uint64_t payload = 0;
        };
        std::vector<Frame> stack;
        auto enter = [&](uint64_t object) -> std::string {
            Frame frame{object, {}, 0, 0};
            if (auto failure = objectChildren(object, frame.children, &frame.payload); !failure.empty()) return failure;
            state_[object] = 1;
            stack.push_back(std::move(frame));
            if (stack.size() > static_cast<size_t>(NSPropertyListSerialization::kMaxDepth)) return "Nesting too deep.";
            return {};
        };
        if (auto failure = enter(top); !failure.empty()) return failure;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.children.size()) {
                const uint64_t child = frame.children[frame.next++];
                if (state_[child] == 1) return "Reference cycle.";
                if (state_[child] == 0) {
                    if (auto failure = enter(child); !failure.empty()) return failure;
                }
                continue;
            }
            uint64_t total = 1;
            uint64_t bytes = frame.payload;
            uint32_t deepest = 0;
            for (uint64_t child : frame.children) {
                total += expanded_[child];
                if (total > kMaxExpandedNodes) return "Property list expands to too many objects.";
                bytes += expandedBytes_[child];
                if (bytes > bytesLimit) return "Property list expands to too many bytes.";
                deepest = std::max(deepest, depth_[child]);
            }
            if (bytes > bytesLimit) return "Property list expands to too many bytes.";
            expanded_[frame.object] = total;
            expandedBytes_[frame.object] = bytes;
            depth_[frame.object] = deepest + 1;
            if (depth_[frame.object] > static_cast<uint32_t>(NSPropertyListSerialization::kMaxDepth)) {
                return "Nesting too deep.";
            }
            state_[frame.object] = 2;
            stack.pop_back();
        }
        return {};
    }

    // Only after check() found nothing wrong.
    Value readTop() { return read(top_, 0); }

    std::string failure;

private:
    uint64_t objectOffset(uint64_t object) const {
        return readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
    }

    Value fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return Value();
    }

    static double doubleFromBits(uint64_t bits) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    Value read(uint64_t object, int depth) {
        if (depth > NSPropertyListSerialization::kMaxDepth) return fail("Nesting too deep.");
        const uint64_t offset = objectOffset(object);
        const uint8_t marker = bytes_[offset];
        const uint8_t low = marker & 0x0F;
        uint64_t at = offset + 1;
        uint64_t length = 0;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) return Value(marker == 0x09);
                return fail("Null objects cannot be read.");
            case 0x1: {
                // One, two and four bytes are unsigned, eight signed; sixteen hold an unsigned 64-bit value
                // (or a negative one written wide).
                const size_t width = size_t{1} << low;
                if (width < 8) return Value(static_cast<int64_t>(readBigEndian(bytes_ + at, width)));
                if (width == 8) return Value(static_cast<int64_t>(readBigEndian(bytes_ + at, 8)));
                const uint64_t high = readBigEndian(bytes_ + at, 8);
                const uint64_t value = readBigEndian(bytes_ + at + 8, 8);
                if (high == 0) return Value(value);
                if (high == ~uint64_t{0} && (value >> 63) != 0) return Value(static_cast<int64_t>(value));
                return fail("Integer out of the 64-bit range.");
            }
            case 0x2:
                if (low == 2) {
                    const auto bits = static_cast<uint32_t>(readBigEndian(bytes_ + at, 4));
                    float f;
                    std::memcpy(&f, &bits, sizeof f);
                    return Value(static_cast<double>(f));
                }
                return Value(doubleFromBits(readBigEndian(bytes_ + at, 8)));
            case 0x3: {
                const double seconds = doubleFromBits(readBigEndian(bytes_ + at, 8));
                if (!std::isfinite(seconds)) return fail("Date is not a finite time.");
                return Value(NSDate(seconds));
            }
            case 0x4:
                readLength(marker, at, length);
                return Value::data(bytes_ + at, length);
            case 0x5:
                readLength(marker, at, length);
                return Value(std::string(reinterpret_cast<const char*>(bytes_ + at), length));
            case 0x6: {
                readLength(marker, at, length);
                std::u16string units(length, u'\0');
                for (uint64_t i = 0; i < length; ++i) units[i] = static_cast<char16_t>(readBigEndian(bytes_ + at + 2 * i, 2));
                return Value(NSString::fromUTF16(units));
            }
            case 0x8: return Value::dictionary({{kUIDKey, static_cast<int64_t>(readBigEndian(bytes_ + at, low + 1u))}});
            case 0xA:
            case 0xC: {
                readLength(marker, at, length);
                Value::Array items;
                items.reserve(length);
                for (uint64_t i = 0; i < length && failure.empty(); ++i) {
                    items.push_back(read(readBigEndian(bytes_ + at + i * refSize_, refSize_), depth + 1));
                }
                return Value(std::move(items));
            }
            case 0xD: {
                readLength(marker, at, length);
                ValueDictionary entries;
                entries.reserve(length);
                for (uint64_t i = 0; i < length && failure.empty(); ++i) {
                    Value key = read(readBigEndian(bytes_ + at + i * refSize_, refSize_), depth + 1);
                    Value item = read(readBigEndian(bytes_ + at + (length + i) * refSize_, refSize_), depth + 1);
                    if (const auto name = key.asString()) entries.appendUnsorted(std::string(*name), std::move(item));
                }
                entries.finishUnsorted();
                return Value(std::move(entries));
            }
            default: return fail("Unknown object type.");
        }
    }

    // The length of an object whose marker sits at p (low nibble, or an integer object after it);
    // `at` is moved past the length.
    bool readLength(uint8_t marker, uint64_t& at, uint64_t& length) const {
        length = marker & 0x0F;
        if (length != 0x0F) return true;
        if (at >= offsetTable_) return false;
        const uint8_t intMarker = bytes_[at++];
        if ((intMarker & 0xF0) != 0x10) return false;
        const size_t width = size_t{1} << (intMarker & 0x0F);
        if (width > 8 || at + width > offsetTable_) return false;
        length = readBigEndian(bytes_ + at, width);
        at += width;
        return true;
    }

    bool within(uint64_t at, uint64_t length) const { return at <= offsetTable_ && length <= offsetTable_ - at; }

    // A dictionary key: a string without NUL characters (libplist aborts on keys holding one).
    bool isKeyObject(uint64_t object) const {
        const uint64_t offset = readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= offsetTable_) return false;
        const uint8_t marker = bytes_[offset];
        const uint8_t type = marker >> 4;
        if (type != 0x5 && type != 0x6) return false;
        uint64_t at = offset + 1;
        uint64_t length = 0;
        const uint64_t width = type == 0x6 ? 2 : 1;
        if (!readLength(marker, at, length) || length > offsetTable_ || !within(at, length * width)) return false;
        for (uint64_t i = 0; i < length; ++i) {
            const uint8_t* unit = bytes_ + at + i * width;
            if (unit[0] == 0 && (width == 1 || unit[1] == 0)) return false;
        }
        return true;
    }

    // The object's references, and the bytes of its own text or data (0 for other objects).
    std::string objectChildren(uint64_t object, std::vector<uint64_t>& children, uint64_t* payload) const {
        const uint64_t offset = readBigEndian(bytes_ + offsetTable_ + object * offsetSize_, offsetSize_);
        if (offset < 8 || offset >= offsetTable_) return "Object offset out of range.";
        uint64_t at = offset + 1;
        const uint8_t marker = bytes_[offset];
        const uint8_t low = marker & 0x0F;
        uint64_t length = 0;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x00 || marker == 0x08 || marker == 0x09 || marker == 0x0F) return {};
                return "Unknown object type.";
            case 0x1:
                if (low > 4 || !within(at, uint64_t{1} << low)) return "Integer out of range.";
                return {};
            case 0x2:
                if ((low != 2 && low != 3) || !within(at, uint64_t{1} << low)) return "Real out of range.";
                return {};
            case 0x3:
                if (marker != 0x33 || !within(at, 8)) return "Date out of range.";
                return {};
            case 0x4:
                if (!readLength(marker, at, length) || !within(at, length)) return "Data out of range.";
                *payload = length;
                return {};
            case 0x5:
                if (!readLength(marker, at, length) || !within(at, length)) return "String out of range.";
                // libplist mishandles keys that are not 7-bit, and the format promises ASCII here.
                for (uint64_t i = 0; i < length; ++i) {
                    if (bytes_[at + i] & 0x80) return "ASCII string holds a byte above 127.";
                }
                *payload = length;
                return {};
            case 0x6:
                if (!readLength(marker, at, length) || length > offsetTable_ / 2 || !within(at, length * 2)) {
                    return "String out of range.";
                }
                // A lone surrogate is no character: read as U+FFFD, two different keys would be one.
                for (uint64_t i = 0; i < length; ++i) {
                    const auto unit = readBigEndian(bytes_ + at + 2 * i, 2);
                    if (unit < 0xD800 || unit > 0xDFFF) continue;
                    if (unit > 0xDBFF || i + 1 == length) return "String holds a lone surrogate.";
                    const auto next = readBigEndian(bytes_ + at + 2 * (i + 1), 2);
                    if (next < 0xDC00 || next > 0xDFFF) return "String holds a lone surrogate.";
                    ++i;
                }
                *payload = length * 3;  // at most three bytes of UTF-8 for each unit
                return {};
            case 0x8:
                if (!within(at, uint64_t{low} + 1)) return "UID out of range.";
                return {};
            case 0xA:
            case 0xC:
            case 0xD: {
                if (!readLength(marker, at, length)) return "Container length out of range.";
                const bool dictionary = (marker >> 4) == 0xD;
                const uint64_t refs = dictionary ? length * 2 : length;
                if (length > offsetTable_ || !within(at, refs * refSize_)) return "Container out of range.";
                children.reserve(refs);
                for (uint64_t i = 0; i < refs; ++i) {
                    const uint64_t ref = readBigEndian(bytes_ + at + i * refSize_, refSize_);
                    if (ref >= objectCount_) return "Object reference out of range.";
                    if (dictionary && i < length && !isKeyObject(ref)) return "Dictionary key is not a string without NUL.";
                    children.push_back(ref);
                }
                return {};
            }
            default: return "Unknown object type.";
        }
    }

    const uint8_t* bytes_;
    size_t size_;
    uint64_t top_ = 0;
    uint8_t offsetSize_ = 0;
    uint8_t refSize_ = 0;
    uint64_t objectCount_ = 0;
    uint64_t offsetTable_ = 0;
    std::vector<uint8_t> state_;
    std::vector<uint64_t> expanded_;
    std::vector<uint64_t> expandedBytes_;
    std::vector<uint32_t> depth_;
};

bool startsWithTag(std::string_view text, size_t at, std::string_view name) {
    if (text.compare(at, name.size(), name) != 0) return false;
    const size_t end = at + name.size();
    return end < text.size() && (text[end] == '>' || text[end] == '/' || text[end] == ' ' || text[end] == '\t' ||
                                 text[end] == '\n' || text[end] == '\r');
}

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmedXML(std::string_view s) {
    while (!s.empty() && isXMLSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isXMLSpace(s.back())) s.remove_suffix(1);
    return s;
}

// An integer text a property list can hold: decimal (or 0x hexadecimal) from -2^63 to 2^64 - 1.
bool isIntegerText(std::string_view s) {
    s = trimmedXML(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    unsigned base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    uint64_t magnitude = 0;
    for (char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) {
            digit = static_cast<unsigned>((c | 0x20) - 'a' + 10);
        } else {
            return false;
        }
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    return !negative || magnitude <= uint64_t{1} << 63;
}

// A date text a property list can hold: "YYYY-MM-DDTHH:MM:SSZ" naming a real day and time.
bool isDateText(std::string_view s) {
    s = trimmedXML(s);
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z') {
        return false;
    }
    auto field = [&](size_t at, size_t width, int& out) {
        out = 0;
        for (size_t i = at; i < at + width; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!field(0, 4, year) || !field(5, 2, month) || !field(8, 2, day) || !field(11, 2, hour) ||
        !field(14, 2, minute) || !field(17, 2, second)) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day >= 1 && day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// A real text: a decimal number, its sign, point and exponent each optional ("1", "-0.5", ".5", "5.",
// "+1e3"), or an infinity or NaN as writers spell them ("inf", "+infinity", "-infinity", "nan", in any
// case). libplist reads whatever number a text starts with, and none as 0.
bool isRealText(std::string_view s) {
    s = trimmedXML(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    std::string word(s.substr(0, 9));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.size() == word.size() && (word == "inf" || word == "infinity" || word == "nan")) return true;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t at = 0;
    size_t digits = 0;
    for (; at < s.size() && digit(s[at]); ++at) ++digits;
    if (at < s.size() && s[at] == '.') {
        for (++at; at < s.size() && digit(s[at]); ++at) ++digits;
    }
    if (digits == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
        const size_t exponent = at;
        while (at < s.size() && digit(s[at])) ++at;
        if (at == exponent) return false;
    }
    return at == s.size();
}

// A data text: base64 in whole groups of four, its padding only at the end, white space anywhere
// (writers break it into lines). libplist skips any other character ("aGk!=" was read as "hi") and
// drops a group cut short ("aGk" was read as no bytes).
bool isBase64Text(std::string_view s) {
    size_t padding = 0;
    size_t characters = 0;
    for (char c : s) {
        if (isXMLSpace(c)) continue;
        ++characters;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            if (++padding > 2) return false;
        } else if (!letter || padding > 0) {
            return false;
        }
    }
    return characters % 4 == 0;
}

// Whether XML lets a document hold the code point: tab, line feed, carriage return, U+0020 to U+D7FF,
// U+E000 to U+FFFD and U+10000 to U+10FFFF. A reference to any other is refused as XML refuses it: our
// writer never writes one, and a value holding one would be dropped at the store's next save.
bool isXMLCharacter(uint32_t code) {
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
           (code >= 0x10000 && code <= 0x10FFFF);
}

// The character an entity or character reference at text[at] ('&') names, as XML has them ("&amp;",
// "&lt;", "&gt;", "&quot;", "&apos;", "&#N;", "&#xH;" naming a character XML allows), appended to
// `out` in UTF-8; its length through the ';', or 0 when it is not one (`noCharacter` when it is a
// well-formed reference to a code point XML allows in no document).
size_t appendEntity(std::string_view text, size_t at, std::string& out, bool& noCharacter) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [name, c] : kNamed) {
        if (text.compare(at, name.size(), name) != 0) continue;
        out += c;
        return name.size();
    }
    if (text.compare(at, 2, "&#") != 0) return 0;
    const bool hex = text.compare(at, 3, "&#x") == 0;
    size_t end = at + (hex ? 3 : 2);
    const size_t digits = end;
    uint32_t code = 0;
    for (; end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) && (hex || std::isdigit(static_cast<unsigned char>(text[end]))); ++end) {
        const char c = text[end];
        const uint32_t value = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        code = std::min<uint32_t>(code * (hex ? 16 : 10) + value, 0x110000);
    }
    if (end == digits || end >= text.size() || text[end] != ';') return 0;
    noCharacter = !isXMLCharacter(code);
    if (noCharacter) return 0;
    char bytes[4];
    size_t n = 0;
    if (code < 0x80) {
        bytes[n++] = static_cast<char>(code);
    } else if (code < 0x800) {
        bytes[n++] = static_cast<char>(0xC0 | (code >> 6));
        bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes[n++] = static_cast<char>(0xE0 | (code >> 12));
        bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes[n++] = static_cast<char>(0xF0 | (code >> 18));
        bytes[n++] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[n++] = static_cast<char>(0x80 | (code & 0x3F));
    }
    out.append(bytes, n);
    return end + 1 - at;
}

// The end of the tag or declaration that starts at text[at] ('<'): past its '>', skipping quoted values
// and a declaration's [...] with the comments and instructions in it (whose text may hold a quote);
// npos when it is unterminated.
size_t markupEnd(std::string_view text, size_t at) {
    char quote = 0;
    int brackets = 0;
    for (size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (!quote && brackets > 0 && (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0)) {
            const bool comment = text[i + 1] == '!';
            const size_t close = text.find(comment ? "-->" : "?>", i + (comment ? 4 : 2));
            if (close == std::string_view::npos) return std::string_view::npos;
            i = close + (comment ? 2 : 1);
            continue;
        }
        if (quote) quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'') quote = c;
        else if (c == '[') ++brackets;
        else if (c == ']') --brackets;
        else if (c == '>' && brackets <= 0) return i + 1;
    }
    return std::string_view::npos;
}

// The text of a leaf element whose content starts at text[from], as XML defines it: its character
// data with references decoded, and its CDATA sections as they stand, comments and processing
// instructions left out; up to the first tag, whose place is put in `end` (npos when a comment,
// section or instruction is unterminated, which the caller refuses). False when a reference in it is
// not one XML has.
bool leafText(std::string_view text, size_t from, std::string& out, size_t* end = nullptr) {
    out.clear();
    if (end) *end = std::string_view::npos;
    for (size_t at = from; at < text.size();) {
        const bool comment = text.compare(at, 4, "<!--") == 0;
        const bool section = text.compare(at, 9, "<![CDATA[") == 0;
        const bool instruction = text.compare(at, 2, "<?") == 0;
        if (comment || section || instruction) {
            const size_t start = at + (comment ? 4 : section ? 9 : 2);
            const std::string_view closer = comment ? "-->" : section ? "]]>" : "?>";
            const size_t close = text.find(closer, start);
            if (close == std::string_view::npos) return true;
            if (section) out.append(text.substr(start, close - start));
            at = close + closer.size();
        } else if (text[at] == '<') {
            if (end) *end = at;
            return true;
        } else if (text[at] == '&') {
            bool noCharacter = false;
            const size_t length = appendEntity(text, at, out, noCharacter);
            if (length == 0) return false;
            at += length;
        } else {
            out += text[at++];
        }
    }
    return true;
}

// The text handed to libplist. It decodes entities itself, but laxly (it takes "&#XD800;", "&#+55296;"
// or "&ampx;", and reads a surrogate as U+FFFD, so that two different keys were read as one) and
// slowly (each one moves the rest of its text: a megabyte of "&#9;" took seconds, four took half a
// minute). So text between tags that holds any is decoded here, in one pass and strictly as XML has
// them, and handed to libplist as CDATA, which it takes as it stands. Nor does it know single quotes:
// in a tag, an instruction or the document type declaration it skips only what stands between double
// quotes, so a '"' inside '...' (or a lone one in an instruction) ran its scan past the markup's end
// and the document was refused. What it would only skip is left out of the text it gets: everything
// outside the root element, the comments and instructions between elements, and the attributes of
// tags, which it never reads. False, with `out` untouched, when there is nothing to rewrite (and
// `always` is not set); a failure says why the document is refused.
bool textForLibplist(std::string_view text, bool always, std::string& out, std::string& failure) {
    const size_t instruction = text.find("<?");
    const bool onlyDeclaration = instruction == std::string_view::npos ||
                                 (instruction == 0 && text.starts_with("<?xml") && text.size() > 5 && isXMLSpace(text[5]) &&
                                  text.find("<?", 1) == std::string_view::npos);
    if (!always && onlyDeclaration && text.find_first_of("&'") == std::string_view::npos &&
        text.find("<![CDATA[") == std::string_view::npos && text.find("<!--") == std::string_view::npos) {
        return false;
    }
    out.clear();
    out.reserve(text.size() + 64);
    std::string decoded;
    // As CDATA: "]]>" in the text ends one section and starts another.
    auto appendSection = [&out](const std::string& content) {
        if (content.empty()) return;
        out += "<![CDATA[";
        for (size_t i = 0; i < content.size();) {
            const size_t close = content.find("]]>", i);
            if (close == std::string::npos) {
                out.append(content, i, std::string::npos);
                break;
            }
            out.append(content, i, close + 2 - i);
            out += "]]><![CDATA[";
            i = close + 2;
        }
        out += "]]>";
    };
    int open = 0;  // elements open: checkXML has seen that they nest
    bool rootSeen = false;
    size_t at = 0;
    while (at < text.size()) {
        const bool outside = open == 0;
        if (text[at] == '<') {
            size_t end = std::string_view::npos;
            const bool comment = text.compare(at, 4, "<!--") == 0;
            const bool instruction = !comment && text.compare(at, 2, "<?") == 0;
            const bool section = text.compare(at, 9, "<![CDATA[") == 0;
            if (comment) {
                end = text.find("-->", at + 4);
                if (end != std::string_view::npos) end += 3;
            } else if (section) {
                end = text.find("]]>", at + 9);
                if (end != std::string_view::npos) end += 3;
            } else if (instruction) {
                end = text.find("?>", at + 2);
                if (end != std::string_view::npos) end += 2;
            } else {
                end = markupEnd(text, at);
            }
            if (end == std::string_view::npos) end = text.size();  // unterminated: libplist refuses it
            const bool declaration = !comment && !section && text.compare(at, 2, "<!") == 0;
            if (comment || instruction || declaration || (outside && rootSeen)) {
                at = end;
                continue;
            }
            if (section) {
                out.append(text.substr(at, end - at));
                at = end;
                continue;
            }
            // A tag as libplist reads it: its name alone.
            const bool closing = text.compare(at, 2, "</") == 0;
            const bool empty = !closing && end >= at + 2 && text[end - 2] == '/';
            size_t nameEnd = at + (closing ? 2 : 1);
            while (nameEnd < end && !isXMLSpace(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>') ++nameEnd;
            const size_t nameStart = at + (closing ? 2 : 1);
            out += closing ? "</" : "<";
            out.append(text.substr(nameStart, nameEnd - nameStart));
            out += empty ? "/>" : ">";
            if (closing) --open;
            else if (!empty) ++open;
            rootSeen = true;
            // A leaf whose text is split by a comment, a CDATA section or an instruction, or holds a
            // reference, is handed on as one section: libplist reads only the first part of a date's
            // or data's text ("2001-01-01<![CDATA[T00:00:10Z]]>" was the first of January at midnight).
            static constexpr std::string_view kLeaves[] = {"string", "key", "integer", "real", "date", "data"};
            const bool leaf = !closing && !empty && std::any_of(std::begin(kLeaves), std::end(kLeaves), [&](std::string_view leafName) {
                                  return startsWithTag(text, at + 1, leafName);
                              });
            at = end;
            size_t leafEnd = std::string_view::npos;
            if (leaf && leafText(text, at, decoded, &leafEnd) && leafEnd != std::string_view::npos &&
                text.substr(at, leafEnd - at).find_first_of("&<") != std::string_view::npos) {
                appendSection(decoded);
                at = leafEnd;
            }
            continue;
        }
        const size_t next = std::min(text.find('<', at), text.size());
        const std::string_view run = text.substr(at, next - at);
        at = next;
        if (outside) continue;  // white space, as checkXML saw
        if (run.find('&') == std::string_view::npos) {
            out.append(run);
            continue;
        }
        decoded.clear();
        for (size_t i = 0; i < run.size();) {
            if (run[i] != '&') {
                const size_t plain = std::min(run.find('&', i), run.size());
                decoded.append(run.substr(i, plain - i));
                i = plain;
                continue;
            }
            bool noCharacter = false;
            const size_t length = appendEntity(run, i, decoded, noCharacter);
            if (length == 0) {
                size_t shownLength = 1;  // ASCII only, so that the message stays UTF-8
                while (shownLength < 12 && i + shownLength < run.size() && static_cast<unsigned char>(run[i + shownLength]) < 0x80)
                    ++shownLength;
                const std::string_view shown = run.substr(i, shownLength);
                failure = noCharacter ? "Character reference to a character XML does not allow"
                                      : "Malformed entity or character reference";
                failure += " (\"" + NSString::showingCharactersXMLForbids(std::string(shown)) + "\").";
                return false;
            }
            i += length;
        }
        appendSection(decoded);
    }
    return true;
}

// What comes before the root element, as XML allows it: at most one byte-order mark (taken off here,
// as libplist does not skip it), then an XML declaration only at the very start, spelt as XML has
// it (a version 1.N first), naming UTF-8 (or US-ASCII for a document that is ASCII) when it names an
// encoding. Empty when the document may be
// read; else why not.
std::string takePrologue(std::string_view& text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t at = 0;
    while (at < text.size() && isXMLSpace(text[at])) ++at;
    const bool declaration = text.compare(at, 5, "<?xml") == 0 && at + 5 < text.size() && isXMLSpace(text[at + 5]);
    if (!declaration) return {};
    if (at > 0) return "The XML declaration is not at the start of the document.";
    const size_t end = text.find("?>");
    if (end == std::string_view::npos) return "Unterminated XML declaration.";
    // version="1.N", then encoding="name" and standalone="yes" or "no", each optional, in that order.
    const std::string_view head = text.substr(0, end);
    at = 5;
    auto pseudoAttribute = [&](std::string_view attributeName, std::string_view& value) {
        size_t next = at;
        while (next < head.size() && isXMLSpace(head[next])) ++next;
        if (next == at || head.compare(next, attributeName.size(), attributeName) != 0) return false;
        next += attributeName.size();
        while (next < head.size() && isXMLSpace(head[next])) ++next;
        if (next >= head.size() || head[next] != '=') return false;
        ++next;
        while (next < head.size() && isXMLSpace(head[next])) ++next;
        if (next >= head.size() || (head[next] != '"' && head[next] != '\'')) return false;
        const size_t close = head.find(head[next], next + 1);
        if (close == std::string_view::npos) return false;
        value = head.substr(next + 1, close - next - 1);
        at = close + 1;
        return true;
    };
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::string_view version, name, standalone;
    if (!pseudoAttribute("version", version) || !version.starts_with("1.") || !digits(version.substr(2))) {
        return "Malformed XML declaration.";
    }
    const bool named = pseudoAttribute("encoding", name);
    if (pseudoAttribute("standalone", standalone) && standalone != "yes" && standalone != "no") return "Malformed XML declaration.";
    while (at < head.size() && isXMLSpace(head[at])) ++at;
    if (at != head.size()) return "Malformed XML declaration.";
    if (!named) return {};
    // A name as XML spells one: a letter, then letters, digits, '.', '_' and '-'.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool spelt = !name.empty() && letter(name[0]) && std::all_of(name.begin(), name.end(), [&](char c) {
        return letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    });
    if (!spelt) return "Malformed XML declaration.";
    std::string encoding(name);
    for (char& c : encoding) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (encoding == "UTF-8") return {};
    if ((encoding == "US-ASCII" || encoding == "ASCII") &&
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return {};
    }
    // Read as UTF-8, a document in another encoding would give other characters than it holds.
    return "The document's encoding (\"" + std::string(name) + "\") is not read: a property list is read in UTF-8.";
}

// The name at text[at], as XML spells one (any character past ASCII taken as a letter), moving `at`
// past it; empty when there is none.
std::string_view xmlName(std::string_view text, size_t& at) {
    auto start = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
    };
    const size_t from = at;
    if (at >= text.size() || !start(text[at])) return {};
    while (at < text.size() && (start(text[at]) || (text[at] >= '0' && text[at] <= '9') || text[at] == '-' || text[at] == '.')) ++at;
    return text.substr(from, at - from);
}

// Why a tag is not spelt as XML has one: a name; in a start tag, attributes each named once, their
// values quoted and without '<'. Empty when it is. libplist reads none of the attributes, but a tag
// spelt otherwise is not XML, and another reader would not take the file.
std::string tagFailure(std::string_view markup) {
    const bool closing = markup.starts_with("</");
    size_t at = closing ? 2 : 1;
    if (xmlName(markup, at).empty()) return "Malformed tag.";
    const size_t end = markup.size() - (!closing && markup.ends_with("/>") ? 2 : 1);
    std::vector<std::string_view> names;
    for (;;) {
        const size_t spaceStart = at;
        while (at < end && isXMLSpace(markup[at])) ++at;
        if (at == end) return {};
        if (closing || at == spaceStart) return "Malformed tag.";
        const std::string_view attribute = xmlName(markup, at);
        if (attribute.empty()) return "Malformed tag.";
        if (std::find(names.begin(), names.end(), attribute) != names.end()) return "An attribute named twice in one tag.";
        names.push_back(attribute);
        while (at < end && isXMLSpace(markup[at])) ++at;
        if (at >= end || markup[at] != '=') return "Malformed tag.";
        ++at;
        while (at < end && isXMLSpace(markup[at])) ++at;
        if (at >= end || (markup[at] != '"' && markup[at] != '\'')) return "An attribute value without quotes.";
        const size_t close = markup.find(markup[at], at + 1);
        if (close == std::string_view::npos || close >= end) return "Malformed tag.";
        if (markup.substr(at, close - at).find('<') != std::string_view::npos) return "'<' in an attribute value.";
        at = close + 1;
    }
}

// The general entities a document's internal subset declares, and its content with each reference
// to one replaced by the entity's text, as XML reads it: the text is parsed again in the reference's
// place, so that a reference inside it is expanded in its turn and markup in it is markup. libplist
// knows none of this (it refused "<key>&fm;</key>" whatever the subset said), so the expanded text is
// what is checked and handed on. Entities may name other entities, which is also how a small hostile
// file asks for gigabytes ("billion laughs"): nesting is bounded, and so is the text expansion makes,
// past which the document is refused as hostile. A reference to an external or unparsed entity, or
// to one not declared, is refused: nothing outside the file is read.
class InternalEntities {
public:
    // Expands the references in `text` (after its prologue) into `out`. False, with `out` untouched,
    // when the document declares no general entity; a failure says why it is refused.
    bool expand(std::string_view text, std::string& out, std::string& failure) {
        size_t at = 0;
        failure = readPrologue(text, at);
        if (!failure.empty() || entities_.empty()) return false;
        limit_ = std::max<uint64_t>(kMinExpandedTextLimit, uint64_t{kExpandedTextPerByte} * text.size());
        out.clear();
        out.reserve(text.size() + 64);
        out.append(text.substr(0, at));
        failure = expandContent(text.substr(at), out, 0);
        return failure.empty();
    }

private:
    static constexpr int kMaxNesting = 16;
    static constexpr uint64_t kMinExpandedTextLimit = 4u << 20;
    static constexpr uint64_t kExpandedTextPerByte = 4;
    // What a reference costs beside its text: references to empty entities nested deep are as hostile.
    static constexpr uint64_t kCostPerReference = 16;

    struct Entity {
        std::string text;       // the replacement text, character references already decoded
        bool external = false;  // external or unparsed: never read
        bool checked = false;   // its text is known to be content on its own
        bool expanding = false;
    };

    static bool skipSpace(std::string_view text, size_t& at) {
        const size_t start = at;
        while (at < text.size() && isXMLSpace(text[at])) ++at;
        return at > start;
    }

    // A quoted literal at text[at], either quote; moves `at` past it.
    static std::optional<std::string_view> literal(std::string_view text, size_t& at) {
        if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::nullopt;
        const size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view value = text.substr(at + 1, close - at - 1);
        at = close + 1;
        return value;
    }

    // SYSTEM "uri" or PUBLIC "id" "uri" at text[at].
    static bool externalID(std::string_view text, size_t& at) {
        const bool system = text.compare(at, 6, "SYSTEM") == 0;
        if (!system && text.compare(at, 6, "PUBLIC") != 0) return false;
        at += 6;
        if (!skipSpace(text, at) || !literal(text, at)) return false;
        if (system) return true;
        return skipSpace(text, at) && literal(text, at);
    }

    // The comments, instructions and document type declaration before the root element; `at` ends
    // at the first thing that is none of them.
    std::string readPrologue(std::string_view text, size_t& at) {
        for (;;) {
            skipSpace(text, at);
            if (text.compare(at, 4, "<!--") == 0 || text.compare(at, 2, "<?") == 0) {
                const bool comment = text[at + 1] == '!';
                const size_t close = text.find(comment ? "-->" : "?>", at + (comment ? 4 : 2));
                if (close == std::string_view::npos) return {};  // checkXML says what is wrong
                at = close + (comment ? 3 : 2);
                continue;
            }
            if (text.compare(at, 9, "<!DOCTYPE") != 0) return {};
            // A head spelt otherwise (a public identifier without its system literal, say) was read
            // before there were subsets to read, and still is: it declares no entity.
            size_t end = at + 9;
            if (!skipSpace(text, end) || xmlName(text, end).empty()) return {};
            const bool spaced = skipSpace(text, end);
            if (spaced && (text.compare(end, 6, "SYSTEM") == 0 || text.compare(end, 6, "PUBLIC") == 0)) {
                if (!externalID(text, end)) return {};
                skipSpace(text, end);
            }
            if (end < text.size() && text[end] == '[') {
                if (auto why = readSubset(text, ++end); !why.empty()) return why;
                skipSpace(text, end);
            }
            if (end >= text.size() || text[end] != '>') return "Malformed document type declaration.";
            at = end + 1;
        }
    }

    // The internal subset from text[at] through its ']'.
    std::string readSubset(std::string_view text, size_t& at) {
        for (;;) {
            skipSpace(text, at);
            if (at >= text.size()) return "Unterminated document type declaration.";
            if (text[at] == ']') {
                ++at;
                return {};
            }
            if (text.compare(at, 4, "<!--") == 0) {
                const size_t dashes = text.find("--", at + 4);
                if (dashes == std::string_view::npos) return "Unterminated comment.";
                if (dashes + 2 >= text.size() || text[dashes + 2] != '>') return "A comment holds \"--\".";
                at = dashes + 3;
            } else if (text.compare(at, 2, "<?") == 0) {
                const size_t close = text.find("?>", at + 2);
                if (close == std::string_view::npos) return "Unterminated processing instruction.";
                at = close + 2;
            } else if (text.compare(at, 8, "<!ENTITY") == 0) {
                if (auto why = readEntityDeclaration(text, at); !why.empty()) return why;
            } else if (text.compare(at, 9, "<!ELEMENT") == 0 || text.compare(at, 9, "<!ATTLIST") == 0 ||
                       text.compare(at, 10, "<!NOTATION") == 0) {
                // Read for nothing: only what they spell in quotes may hold a '>'.
                char quote = 0;
                for (++at; at < text.size() && (quote || text[at] != '>'); ++at) {
                    if (quote) quote = text[at] == quote ? 0 : quote;
                    else if (text[at] == '"' || text[at] == '\'') quote = text[at];
                }
                if (at >= text.size()) return "Unterminated declaration.";
                ++at;
            } else if (text[at] == '%') {
                // The declarations a parameter entity holds would have to be read in its place.
                return "The internal subset refers to a parameter entity, which is not read.";
            } else {
                return "Malformed internal subset.";
            }
        }
    }

    std::string readEntityDeclaration(std::string_view text, size_t& at) {
        static constexpr std::string_view kMalformed = "Malformed entity declaration.";
        at += 8;
        if (!skipSpace(text, at)) return std::string(kMalformed);
        bool parameter = false;
        if (at < text.size() && text[at] == '%') {
            parameter = true;
            ++at;
            if (!skipSpace(text, at)) return std::string(kMalformed);
        }
        const std::string_view entityName = xmlName(text, at);
        if (entityName.empty() || !skipSpace(text, at)) return std::string(kMalformed);
        Entity entity;
        if (const auto value = literal(text, at)) {
            // References to characters are read now, references to entities when the entity is.
            for (size_t i = 0; i < value->size();) {
                const char c = (*value)[i];
                if (c == '%') return "A parameter-entity reference inside a declaration of the internal subset.";
                if (c != '&') {
                    entity.text += c;
                    ++i;
                    continue;
                }
                if (value->compare(i, 2, "&#") == 0) {
                    bool noCharacter = false;
                    const size_t length = appendEntity(*value, i, entity.text, noCharacter);
                    if (length == 0) return "Malformed character reference in an entity declaration.";
                    i += length;
                    continue;
                }
                size_t end = i + 1;
                if (xmlName(*value, end).empty() || end >= value->size() || (*value)[end] != ';') {
                    return "Malformed entity reference in an entity declaration.";
                }
                entity.text.append(value->substr(i, end + 1 - i));
                i = end + 1;
            }
        } else {
            if (!externalID(text, at)) return std::string(kMalformed);
            entity.external = true;
            size_t next = at;
            if (skipSpace(text, next) && text.compare(next, 5, "NDATA") == 0) {
                next += 5;
                if (parameter || !skipSpace(text, next) || xmlName(text, next).empty()) return std::string(kMalformed);
                at = next;
            }
        }
        skipSpace(text, at);
        if (at >= text.size() || text[at] != '>') return std::string(kMalformed);
        ++at;
        static constexpr std::string_view kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
        const bool predefined = std::find(std::begin(kPredefined), std::end(kPredefined), entityName) != std::end(kPredefined);
        // The first declaration of a name binds; the predefined five keep their meaning.
        if (!parameter && !predefined) entities_.try_emplace(std::string(entityName), std::move(entity));
        return {};
    }

    // Whether a replacement text is content on its own, as XML requires of it: every tag, comment,
    // section and instruction it opens it also ends, and nothing else.
    static bool isContent(std::string_view text) {
        std::vector<std::string_view> open;
        for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
            const bool comment = text.compare(at, 4, "<!--") == 0;
            const bool section = text.compare(at, 9, "<![CDATA[") == 0;
            const bool instruction = text.compare(at, 2, "<?") == 0;
            if (comment || section || instruction) {
                const std::string_view closer = comment ? "-->" : section ? "]]>" : "?>";
                const size_t close = text.find(closer, at + (comment ? 4 : section ? 9 : 2));
                if (close == std::string_view::npos) return false;
                at = close + closer.size();
                continue;
            }
            if (text.compare(at, 2, "<!") == 0) return false;
            const size_t end = markupEnd(text, at);
            if (end == std::string_view::npos) return false;
            const bool closing = text.compare(at, 2, "</") == 0;
            size_t nameEnd = at + (closing ? 2 : 1);
            const std::string_view tag = xmlName(text, nameEnd);
            if (tag.empty()) return false;
            if (closing) {
                if (open.empty() || open.back() != tag) return false;
                open.pop_back();
            } else if (text[end - 2] != '/') {
                open.push_back(tag);
            }
            at = end;
        }
        return open.empty();
    }

    // Copies content, expanding the references in its character data.
    std::string expandContent(std::string_view text, std::string& out, int nesting) {
        for (size_t at = 0; at < text.size();) {
            const size_t next = text.find_first_of("<&", at);
            out.append(text.substr(at, std::min(next, text.size()) - at));
            if (next == std::string_view::npos) break;
            at = next;
            if (text[at] == '<') {
                size_t end = std::string_view::npos;
                if (text.compare(at, 4, "<!--") == 0) {
                    end = text.find("-->", at + 4);
                    if (end != std::string_view::npos) end += 3;
                } else if (text.compare(at, 9, "<![CDATA[") == 0) {
                    end = text.find("]]>", at + 9);
                    if (end != std::string_view::npos) end += 3;
                } else if (text.compare(at, 2, "<?") == 0) {
                    end = text.find("?>", at + 2);
                    if (end != std::string_view::npos) end += 2;
                } else {
                    end = markupEnd(text, at);
                }
                if (end == std::string_view::npos) end = text.size();  // checkXML refuses it
                out.append(text.substr(at, end - at));
                at = end;
                continue;
            }
            size_t end = at + 1;
            const std::string_view entityName = xmlName(text, end);
            if (entityName.empty() || end >= text.size() || text[end] != ';' || entityName == "amp" || entityName == "lt" ||
                entityName == "gt" || entityName == "quot" || entityName == "apos") {
                out += '&';  // a character reference, a predefined entity, or one checked later
                ++at;
                continue;
            }
            at = end + 1;
            const auto found = entities_.find(std::string(entityName));
            const std::string shown = " (\"&" + NSString::showingCharactersXMLForbids(std::string(entityName)) + ";\").";
            if (found == entities_.end()) return "A reference to an entity the document does not declare" + shown;
            Entity& entity = found->second;
            if (entity.external) return "A reference to an external entity, which is not read" + shown;
            if (entity.expanding) return "An entity that refers to itself" + shown;
            if (nesting + 1 > kMaxNesting) return "Entities nested too deep" + shown;
            if (!entity.checked) {
                if (!isContent(entity.text)) return "An entity whose text is not content on its own" + shown;
                entity.checked = true;
            }
            references_ += kCostPerReference;
            if (out.size() + entity.text.size() + references_ > limit_) return "Entities expand past what a property list may hold" + shown;
            entity.expanding = true;
            auto why = expandContent(entity.text, out, nesting + 1);
            entity.expanding = false;
            if (!why.empty()) return why;
            if (out.size() + references_ > limit_) return "Entities expand past what a property list may hold" + shown;
        }
        return {};
    }

    std::unordered_map<std::string, Entity> entities_;
    uint64_t limit_ = 0;
    uint64_t references_ = 0;
};

// Why a part of the document holding a raw character XML forbids is refused; empty when it holds none.
std::string rawCharacterXMLForbids(std::string_view part, const char* where) {
    const auto character = NSString::characterXMLForbids(part);
    if (!character) return {};
    return std::string(where) + " holds " + NSString::codePointName(*character) + ", a character XML does not allow.";
}

// An XML property list, before libplist reads it, which reads past much of what XML forbids. The text
// is UTF-8 without NUL; outside the root element stand only white space, comments, processing
// instructions and one document type declaration before it (libplist read the first element and
// ignored what followed); a comment holds no "--"; an instruction is named, and never "xml" in any
// case but for the declaration at the very start; character data holds no "]]>"; tags are spelt as
// XML has them (attributes named once, quoted, without '<'); the nesting of
// arrays and dictionaries is bounded; every integer, real and date says a value a property list can
// hold, and every data element is base64 (libplist reads an integer out of range as its limit, a real
// that is no number as 0, an unreadable date as the reference date, and data past the characters
// that are not base64). A raw character XML forbids is refused everywhere but in the text of a string
// or key: builds before the writer refused them wrote them there, and such a file is read so that it
// is not lost (its store leaves the entry out of its next save).
std::string checkXML(std::string_view text) {
    if (!NSString::isValidUTF8(text)) return "Text is not valid UTF-8.";
    // XML holds no NUL, and libplist would end a text at one and read the rest as something else.
    if (text.find('\0') != std::string_view::npos) return "Text holds a NUL character.";
    int depth = 0;         // arrays and dictionaries open
    int open = 0;          // elements of any name open
    bool rootSeen = false;
    bool typeDeclared = false;
    bool inText = false;   // in the content of a string or key, no other tag since its start
    for (size_t at = 0; at < text.size();) {
        if (text[at] != '<') {
            const size_t next = std::min(text.find('<', at), text.size());
            const std::string_view run = text.substr(at, next - at);
            at = next;
            if (open == 0) {
                if (!trimmedXML(run).empty()) return rootSeen ? "Text after the root element." : "Text before the root element.";
                continue;
            }
            if (run.find("]]>") != std::string_view::npos) return "\"]]>\" in character data.";
            if (!inText) {
                if (auto why = rawCharacterXMLForbids(run, "Character data"); !why.empty()) return why;
            }
            continue;
        }
        if (text.compare(at, 4, "<!--") == 0) {
            // The first "--" in a comment must be its end: "--" inside one, or a comment ending "--->", is not XML.
            const size_t dashes = text.find("--", at + 4);
            if (dashes == std::string_view::npos) return "Unterminated comment.";
            if (dashes + 2 >= text.size() || text[dashes + 2] != '>') return "A comment holds \"--\".";
            if (auto why = rawCharacterXMLForbids(text.substr(at, dashes - at), "A comment"); !why.empty()) return why;
            at = dashes + 3;
            continue;
        }
        if (text.compare(at, 9, "<![CDATA[") == 0) {
            if (open == 0) return "CDATA section outside the root element.";
            const size_t close = text.find("]]>", at + 9);
            if (close == std::string_view::npos) return "Unterminated CDATA section.";
            if (!inText) {
                if (auto why = rawCharacterXMLForbids(text.substr(at, close - at), "A CDATA section"); !why.empty()) return why;
            }
            at = close + 3;
            continue;
        }
        if (text.compare(at, 2, "<?") == 0) {  // an instruction's text holds no elements
            const size_t close = text.find("?>", at + 2);
            if (close == std::string_view::npos) return "Unterminated processing instruction.";
            size_t end = at + 2;
            while (end < close && !isXMLSpace(text[end])) ++end;
            const std::string_view target = text.substr(at + 2, end - at - 2);
            const bool named = !target.empty() && std::none_of(target.begin(), target.end(), [](char c) {
                return c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '=' || c == '/' || c == '?';
            });
            if (!named) return "Malformed processing instruction.";
            std::string lower(target);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The declaration itself is the one at the start, which takePrologue read.
            if (lower == "xml" && !(at == 0 && target == "xml" && end < close)) {
                return "An XML declaration, or an instruction named \"xml\", that is not at the start of the document.";
            }
            if (auto why = rawCharacterXMLForbids(text.substr(at, close - at), "A processing instruction"); !why.empty()) return why;
            at = close + 2;
            continue;
        }
        const size_t close = markupEnd(text, at);
        if (close == std::string_view::npos) return "Unterminated tag.";
        const std::string_view markup = text.substr(at, close - at);
        if (auto why = rawCharacterXMLForbids(markup, "A tag"); !why.empty()) return why;
        if (text.compare(at, 2, "<!") == 0) {
            if (text.compare(at, 9, "<!DOCTYPE") != 0 || rootSeen || typeDeclared) {
                return "A declaration other than one document type declaration before the root element.";
            }
            typeDeclared = true;
            at = close;
            continue;
        }
        if (auto why = tagFailure(markup); !why.empty()) return why;
        at = close;
        const size_t name = markup.size() > 1 && markup[1] == '/' ? 2 : 1;
        const bool closing = name == 2;
        const bool empty = !closing && markup.size() >= 2 && markup[markup.size() - 2] == '/';
        const bool container = startsWithTag(markup, name, "array") || startsWithTag(markup, name, "dict");
        inText = false;
        if (closing) {
            if (open == 0) return "An end tag without its start.";
            --open;
            if (container) --depth;
            continue;
        }
        if (open == 0 && rootSeen) return "A second element after the root element.";
        rootSeen = true;
        const bool integer = startsWithTag(markup, name, "integer");
        const bool real = startsWithTag(markup, name, "real");
        const bool date = startsWithTag(markup, name, "date");
        const bool data = startsWithTag(markup, name, "data");
        if (integer || real || date || data) {
            // Judged by the value the element spells, "&#49;" or "<![CDATA[1]]>" as well as "1".
            std::string content;
            const bool spelt = empty || leafText(text, close, content);
            if (integer && (!spelt || !isIntegerText(content))) return "Integer out of range or malformed.";
            if (real && (!spelt || !isRealText(content))) return "Real malformed.";
            if (date && (!spelt || !isDateText(content))) return "Date malformed.";
            if (data && (!spelt || !isBase64Text(content))) return "Data malformed.";
        }
        if (empty) continue;
        ++open;
        if (container && ++depth > NSPropertyListSerialization::kMaxDepth) return "Nesting too deep.";
        inText = startsWithTag(markup, name, "string") || startsWithTag(markup, name, "key");
    }
    if (!rootSeen) return "No root element.";
    if (open > 0) return "Unterminated element.";
    return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

bool isUID(const Value& value, bool uids) {
    if (!uids) return false;
    const auto* entries = value.asDictionary();
    return entries && entries->size() == 1 && entries->begin()->first == kUIDKey &&
           entries->begin()->second.isInteger() && !entries->begin()->second.isUnsigned() &&
           entries->begin()->second.integerValue() >= 0;
}

// What both writers refuse in a leaf value; empty when it can be written.
std::string leafFailure(const Value& value) {
    switch (value.type()) {
        case Value::Type::Null: return "Property lists cannot hold null.";
        case Value::Type::Object: return "Property lists cannot hold objects.";
        case Value::Type::String:
            if (value.asString()->find('\0') != std::string::npos) return "String holds a NUL character.";
            if (!NSString::isValidUTF8(*value.asString())) return "String is not valid UTF-8.";
            return {};
        case Value::Type::Date:
            if (!std::isfinite(value.asDate()->timeIntervalSinceReferenceDate())) return "Date is not a finite time.";
            return {};
        default: return {};
    }
}

// The binary form, written here so that dates keep their double and unsigned integers their value.
class BinaryWriter {
public:
    explicit BinaryWriter(bool uids) : uids_(uids) {}

    std::optional<std::string> write(const Value& root) {
        if (!add(root, 0)) return std::nullopt;
        return table_.write();
    }

    std::string failure;

private:
    // Adds value and what it holds; answers its index, or nothing after a failure.
    std::optional<uint64_t> add(const Value& value, int depth) {
        if (depth > NSPropertyListSerialization::kMaxDepth) return fail("Nesting too deep.");
        if (auto why = leafFailure(value); !why.empty()) return fail(std::move(why));
        if (const auto s = value.asString()) return table_.addString(*s);
        if (const auto* items = value.asArray()) {
            const uint64_t index = table_.openArray();
            for (const Value& item : *items) {
                auto child = add(item, depth + 1);
                if (!child) return std::nullopt;
                table_.pushReference(*child);
            }
            table_.close();
            return index;
        }
        if (const auto* entries = value.asDictionary()) {
            if (isUID(value, uids_)) return table_.addUID(value[kUIDKey].unsignedValue());
            const uint64_t index = table_.openDictionary();
            for (const auto& [key, item] : *entries) {
                if (key.find('\0') != std::string::npos) return fail("Key holds a NUL character.");
                if (!NSString::isValidUTF8(key)) return fail("Key is not valid UTF-8.");
                table_.pushReference(table_.addString(key));
            }
            for (const auto& [key, item] : *entries) {
                auto child = add(item, depth + 1);
                if (!child) return std::nullopt;
                table_.pushReference(*child);
            }
            table_.close();
            return index;
        }
        return table_.addLeaf(value);
    }

    std::nullopt_t fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return std::nullopt;
    }

    bool uids_;
    BinaryPropertyListTable table_;
};

std::string escapedXML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Counts what XMLWriter would write, so that its text is made in one piece of the right size: a text
// grown by doubling takes up to three times its size while it moves, and keeps up to twice its size.
struct XMLTextLength {
    size_t length = 0;
    XMLTextLength& operator+=(std::string_view text) {
        length += text.size();
        return *this;
    }
    XMLTextLength& operator+=(char) {
        ++length;
        return *this;
    }
    void append(size_t count, char) { length += count; }
};

// Appends the base64 text of the bytes from `from` that make `characters` characters of it (a
// multiple of four, or the rest of the text).
void appendBase64(const Value::Data& bytes, size_t from, size_t characters, std::string& out) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t to = std::min(bytes.size(), from + characters / 4 * 3);
    for (size_t i = from; i < to; i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t chunk = uint32_t{bytes[i]} << 16;
        if (n > 1) chunk |= uint32_t{bytes[i + 1]} << 8;
        if (n > 2) chunk |= bytes[i + 2];
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(chunk >> (18 - 6 * k)) & 0x3F] : '=';
    }
}
void appendBase64(const Value::Data&, size_t, size_t characters, XMLTextLength& out) { out.append(characters, '='); }

// The XML form, written here so that every date from year 0 to 9999 is written as four-digit ISO 8601
// and unsigned integers keep their value. Layout as the platform writes it: one element per line,
// nested elements indented by tabs. The text is measured first, then written into a string of that
// size: a property list of large data (a sync server's answer) is held once as text, not three times.
class XMLWriter {
public:
    std::optional<std::string> write(const Value& root) {
        XMLTextLength length;
        if (!writeDocument(root, length)) return std::nullopt;
        std::string out;
        out.reserve(length.length);
        writeDocument(root, out);
        return out;
    }

    std::string failure;

private:
    template <typename Out>
    bool writeDocument(const Value& root, Out& out) {
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
               "<plist version=\"1.0\">\n";
        if (!writeNode(root, 0, out)) return false;
        out += "</plist>\n";
        return true;
    }

    template <typename Out>
    static void element(std::string_view tag, std::string_view content, int depth, Out& out) {
        out.append(static_cast<size_t>(depth), '\t');
        out += '<';
        out += tag;
        out += '>';
        out += content;
        out += "</";
        out += tag;
        out += ">\n";
    }

    template <typename Out>
    bool writeNode(const Value& value, int depth, Out& out) {
        if (depth > NSPropertyListSerialization::kMaxDepth) return fail("Nesting too deep.");
        if (auto why = leafFailure(value); !why.empty()) return fail(std::move(why));
        const auto indent = static_cast<size_t>(depth);
        switch (value.type()) {
            case Value::Type::Bool:
                out.append(indent, '\t');
                out += value.boolValue() ? "<true/>\n" : "<false/>\n";
                return true;
            case Value::Type::Integer: element("integer", value.stringValue(), depth, out); return true;
            case Value::Type::Real: {
                const double d = value.doubleValue();
                element("real", std::isnan(d) ? "nan" : std::isinf(d) ? (d < 0 ? "-infinity" : "+infinity") : value.stringValue(),
                        depth, out);
                return true;
            }
            case Value::Type::String:
                if (auto why = textXMLForbids(*value.asString(), "String"); !why.empty()) return fail(std::move(why));
                element("string", escapedXML(*value.asString()), depth, out);
                return true;
            case Value::Type::Date: {
                // "yyyy-MM-dd HH:mm:ss +0000", whole seconds: kept only for the years ISO 8601 writes in four digits.
                std::string text = value.stringValue();
                const bool fourDigitYear = text.size() == 25 && text[4] == '-' &&
                                           std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
                if (!fourDigitYear) return fail("Date outside the years an XML property list can hold.");
                text[10] = 'T';
                text.resize(19);
                element("date", text + "Z", depth, out);
                return true;
            }
            case Value::Type::Data: {
                // Base64 in lines of 68 characters (51 bytes), each written straight from the bytes.
                const Value::Data& bytes = *value.asData();
                const size_t encoded = (bytes.size() + 2) / 3 * 4;
                out.append(indent, '\t');
                out += "<data>\n";
                for (size_t at = 0; at < encoded; at += 68) {
                    out.append(indent, '\t');
                    appendBase64(bytes, at / 4 * 3, std::min<size_t>(68, encoded - at), out);
                    out += '\n';
                }
                out.append(indent, '\t');
                out += "</data>\n";
                return true;
            }
            case Value::Type::Array:
            case Value::Type::Dictionary: {
                const bool array = value.isArray();
                out.append(indent, '\t');
                if (value.count() == 0) {
                    out += array ? "<array/>\n" : "<dict/>\n";
                    return true;
                }
                out += array ? "<array>\n" : "<dict>\n";
                if (array) {
                    for (const Value& item : *value.asArray()) {
                        if (!writeNode(item, depth + 1, out)) return false;
                    }
                } else {
                    for (const auto& [key, item] : *value.asDictionary()) {
                        if (key.find('\0') != std::string::npos) return fail("Key holds a NUL character.");
                        if (!NSString::isValidUTF8(key)) return fail("Key is not valid UTF-8.");
                        if (auto why = textXMLForbids(key, "Key"); !why.empty()) return fail(std::move(why));
                        element("key", escapedXML(key), depth + 1, out);
                        path_.push_back(key);
                        if (!writeNode(item, depth + 1, out)) return false;
                        path_.pop_back();
                    }
                }
                out.append(indent, '\t');
                out += array ? "</array>\n" : "</dict>\n";
                return true;
            }
            default: return fail("Unknown value type.");
        }
    }

    bool fail(std::string why) {
        if (failure.empty()) failure = std::move(why);
        return false;
    }

    // Why a text cannot be written: a character XML forbids (raw or as a reference, a document with
    // one is refused by every other reader), named with the keys that lead to it, so that whoever
    // reads the reason can find the entry and remove it. Empty when it can be written.
    std::string textXMLForbids(std::string_view text, const char* what) const {
        const auto character = NSString::characterXMLForbids(text);
        if (!character) return {};
        std::string why = std::string(what) + " holds " + NSString::codePointName(*character) + ", a character XML does not allow";
        if (std::string_view(what) == "Key") why += ": \"" + NSString::showingCharactersXMLForbids(text) + "\"";
        for (size_t i = 0; i < path_.size(); ++i) {
            why += i == 0 ? " (under \"" : " > \"";
            why += NSString::showingCharactersXMLForbids(path_[i]);
            why += '"';
        }
        if (!path_.empty()) why += ')';
        return why + '.';
    }

    // The keys from the top to the value being written.
    std::vector<std::string_view> path_;
};

std::optional<std::string> writeFormat(const Value& plist, NSPropertyListFormat format, bool uids, std::string& failure) {
    if (format == NSPropertyListXMLFormat_v1_0) {
        XMLWriter writer;
        auto out = writer.write(plist);
        failure = writer.failure;
        return out;
    }
    BinaryWriter writer(uids);
    auto out = writer.write(plist);
    failure = writer.failure;
    return out;
}

bool isBinary(std::string_view data) { return data.size() >= 6 && data.compare(0, 6, "bplist") == 0; }

bool looksLikeXML(std::string_view data) {
    size_t at = 0;
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    while (at < data.size() && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r')) ++at;
    return at < data.size() && data[at] == '<';
}

// Reads checked binary bytes; answers nothing and fills failure when they do not read.
std::optional<Value> readBinary(std::string_view data, std::string& failure) {
    BinaryDocument document(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    failure = document.check();
    if (!failure.empty()) return std::nullopt;
    Value value = document.readTop();
    failure = document.failure;
    if (!failure.empty()) return std::nullopt;
    return value;
}

// The values of libplist's tree of an XML document, read from the tree itself while every node is
// one whose value the binary writer and reader would give unchanged: containers, ASCII texts without
// NUL, integers from 0 to 2^63 - 1, reals, booleans and data. That is nearly every document, and
// the binary writer costs more than reading the XML (its tables are made for each document). Any
// other node (a date or UID, whose full value libplist's calls do not give; a negative or larger
// integer, which they do not tell from the other; a text the binary form holds as UTF-16), or a
// document past the reader's bounds, answers nothing: it goes through the binary writer and reader.
class XMLTreeReader {
public:
    std::optional<Value> read(plist_t root) {
        Value value;
        if (!readNode(root, 0, value)) return std::nullopt;
        return value;
    }

private:
    static bool isPlainASCII(const char* text, uint64_t length) {
        for (uint64_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0 || c >= 0x80) return false;
        }
        return true;
    }

    bool counted(uint64_t payload) {
        bytes_ += payload;
        return ++nodes_ <= kMaxExpandedNodes && bytes_ <= kMinExpandedBytesLimit;
    }

    bool readNode(plist_t node, int depth, Value& out) {
        // The binary reader counts a leaf as one level: a tree it takes is at most kMaxDepth high.
        if (!node || depth >= NSPropertyListSerialization::kMaxDepth) return false;
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(node, &flag);
                out = Value(flag != 0);
                return counted(0);
            }
            case PLIST_UINT: {
                uint64_t number = 0;
                plist_get_uint_val(node, &number);
                if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
                out = Value(static_cast<int64_t>(number));
                return counted(0);
            }
            case PLIST_REAL: {
                double number = 0;
                plist_get_real_val(node, &number);
                out = Value(number);
                return counted(0);
            }
            case PLIST_STRING: {
                uint64_t length = 0;
                const char* text = plist_get_string_ptr(node, &length);
                if (!text || !isPlainASCII(text, length)) return false;
                out = Value(std::string(text, length));
                return counted(length);
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                if (!bytes && length > 0) return false;
                out = Value::data(bytes, length);
                return counted(length);
            }
            case PLIST_ARRAY: {
                Value::Array items;
                items.reserve(plist_array_get_size(node));
                plist_array_iter iterator = nullptr;
                plist_array_new_iter(node, &iterator);
                const std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
                for (;;) {
                    plist_t item = nullptr;
                    plist_array_next_item(node, iterator, &item);
                    if (!item) break;
                    Value value;
                    if (!readNode(item, depth + 1, value)) return false;
                    items.push_back(std::move(value));
                }
                out = Value(std::move(items));
                return counted(0);
            }
            case PLIST_DICT: {
                ValueDictionary entries;
                entries.reserve(plist_dict_get_size(node));
                plist_dict_iter iterator = nullptr;
                plist_dict_new_iter(node, &iterator);
                const std::unique_ptr<void, decltype(&std::free)> iteratorOwner(iterator, &std::free);
                for (;;) {
                    char* key = nullptr;
                    plist_t item = nullptr;
                    plist_dict_next_item(node, iterator, &key, &item);
                    const std::unique_ptr<char, decltype(&std::free)> keyOwner(key, &std::free);
                    if (!item) break;
                    if (!key) return false;
                    const size_t keyLength = std::strlen(key);
                    if (!isPlainASCII(key, keyLength) || !counted(keyLength)) return false;
                    Value value;
                    if (!readNode(item, depth + 1, value)) return false;
                    entries.appendUnsorted(std::string(key, keyLength), std::move(value));
                }
                entries.finishUnsorted();
                out = Value(std::move(entries));
                return counted(0);
            }
            default: return false;
        }
    }

    uint64_t nodes_ = 0;
    uint64_t bytes_ = 0;
};

}  // namespace

std::optional<Value> NSPropertyListSerialization::propertyListWithData_options_format_error(
    std::string_view data, unsigned /*options*/, NSPropertyListFormat* format, NSError* error) {
    if (data.size() > std::numeric_limits<uint32_t>::max()) {
        reportPropertyListError(error, kReadCorruptError, "Property list too large.");
        return std::nullopt;
    }
    NSPropertyListFormat found;
    std::string failure;
    std::optional<Value> value;
    if (isBinary(data)) {
        found = NSPropertyListBinaryFormat_v1_0;
        value = readBinary(data, failure);
        if (!value) failure = "Corrupt binary property list: " + failure;
    } else if (looksLikeXML(data)) {
        found = NSPropertyListXMLFormat_v1_0;
        // libplist reads the XML syntax. Its tree is read directly when that gives the values the
        // binary reader would (XMLTreeReader); otherwise it goes through libplist's binary writer,
        // which keeps dates as doubles and unsigned integers as such, so that one reader makes the
        // values of both forms.
        failure = takePrologue(data);
        std::string expanded;
        const bool entities = failure.empty() && InternalEntities().expand(data, expanded, failure);
        if (entities) data = expanded;
        if (failure.empty()) failure = checkXML(data);
        std::string decoded;
        const bool rewritten = failure.empty() && textForLibplist(data, entities, decoded, failure);
        const std::string_view text = rewritten ? std::string_view(decoded) : data;
        if (failure.empty() && text.size() > std::numeric_limits<uint32_t>::max()) failure = "Property list too large.";
        if (failure.empty()) {
            plist_t root = nullptr;
            plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
            PlistPtr owner(root);
            if (root) value = XMLTreeReader().read(root);
            char* bytes = nullptr;
            uint32_t length = 0;
            if (root && !value) plist_to_bin(root, &bytes, &length);
            if (bytes) {
                value = readBinary(std::string_view(bytes, length), failure);
                plist_to_bin_free(bytes);
            } else if (!value) {
                failure = "Not a property list.";
            }
        }
        if (!value) failure = "Corrupt XML property list: " + failure;
    } else {
        reportPropertyListError(error, kReadCorruptError, "Unrecognized property list format.");
        return std::nullopt;
    }
    if (!value) {
        reportPropertyListError(error, kReadCorruptError, failure);
        return std::nullopt;
    }
    if (format) *format = found;
    return value;
}

std::optional<Value> NSPropertyListSerialization::propertyListWithData_options_format_error(
    const Value::Data& data, unsigned options, NSPropertyListFormat* format, NSError* error) {
    return propertyListWithData_options_format_error(
        std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, format, error);
}

std::optional<std::string> NSPropertyListSerialization::bytesWithPropertyList_format_options_error(
    const Value& plist, NSPropertyListFormat format, unsigned options, NSError* error) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) {
        reportPropertyListError(error, kWriteInvalidError, "Property list format not supported for writing.");
        return std::nullopt;
    }
    std::string failure;
    auto bytes = writeFormat(plist, format, (options & NSPropertyListWriteKeyedArchiveUIDs) != 0, failure);
    if (!bytes) reportPropertyListError(error, kWriteInvalidError, "Property list invalid for format: " + failure);
    return bytes;
}

std::optional<Value::Data> NSPropertyListSerialization::dataWithPropertyList_format_options_error(
    const Value& plist, NSPropertyListFormat format, unsigned options, NSError* error) {
    auto bytes = bytesWithPropertyList_format_options_error(plist, format, options, error);
    if (!bytes) return std::nullopt;
    return Value::Data(bytes->begin(), bytes->end());
}

bool NSPropertyListSerialization::propertyList_isValidForFormat(const Value& plist, NSPropertyListFormat format) {
    if (format != NSPropertyListXMLFormat_v1_0 && format != NSPropertyListBinaryFormat_v1_0) return false;
    std::string failure;
    return writeFormat(plist, format, false, failure).has_value();
}

bool NSPropertyListSerialization::holdsCharacterXMLForbids(const Value& plist) {
    if (const auto text = plist.asString()) return NSString::characterXMLForbids(*text).has_value();
    if (const auto* items = plist.asArray()) return std::any_of(items->begin(), items->end(), holdsCharacterXMLForbids);
    if (const auto* entries = plist.asDictionary()) {
        for (const auto& [key, item] : *entries) {
            if (NSString::characterXMLForbids(key) || holdsCharacterXMLForbids(item)) return true;
        }
    }
    return false;
}

std::optional<Value> NSPropertyListSerialization::withoutCharactersXMLForbids(const Value& plist, size_t* dropped) {
    if (const auto text = plist.asString(); text && NSString::characterXMLForbids(*text)) {
        if (dropped) ++*dropped;
        return std::nullopt;
    }
    if (!holdsCharacterXMLForbids(plist)) return plist;
    if (const auto* items = plist.asArray()) {
        Value::Array kept;
        for (const auto& item : *items)
            if (auto left = withoutCharactersXMLForbids(item, dropped)) kept.emplace_back(std::move(*left));
        return Value(std::move(kept));
    }
    Value::Dictionary kept;
    for (const auto& [key, item] : *plist.asDictionary()) {
        if (NSString::characterXMLForbids(key)) {
            if (dropped) ++*dropped;
        } else if (auto left = withoutCharactersXMLForbids(item, dropped)) {
            kept.set(key, std::move(*left));
        }
    }
    return Value(std::move(kept));
}

std::optional<Value> NSPropertyListSerialization::propertyListWithContentsOfFile(const std::string& path,
                                                                                 NSPropertyListFormat* format,
                                                                                 NSError* error,
                                                                                 uint64_t maximumLength) {
    auto bytes = NSData::dataWithContentsOfRegularFile(path, maximumLength, error);
    if (!bytes) return std::nullopt;
    return propertyListWithData_options_format_error(*bytes, 0, format, error);
}

bool NSPropertyListSerialization::writePropertyList_toFile_format_error(const Value& plist, const std::string& path,
                                                                        NSPropertyListFormat format, NSError* error) {
    auto bytes = dataWithPropertyList_format_options_error(plist, format, 0, error);
    if (!bytes) return false;
    return NSData::writeToFile_atomically(*bytes, path, true, error);
}
