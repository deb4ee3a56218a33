/*
 * Text functions over UTF-8 strings that answer indices and ranges in UTF-16 units. Each call
 * either walks the bytes directly or converts to an ICU string, works there and converts back,
 * with ill-formed bytes read as U+FFFD on the way. Comparing brings both texts to one form before
 * ordering them, or hands them to a collator; searching folds case without moving indices, so that
 * a range found is a range of the input. Formatting parses a printf-like pattern and lets the kind
 * of each argument, not the conversion letter alone, decide what is read. Collators and break
 * iterators are cached per thread, so pointers to them must stay on the thread that asked.
 */
#include "Foundation/NSString.h"
#include "Foundation/NSStringFolding.h"

#include "Foundation/NSLocale.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "Foundation/NSCharacterSetImpl.h"
#include "Foundation/NSObject.h"
#include "System/PerThread.h"

namespace NSString {

namespace {

// The answer when nothing is found. Callers test the location, since a length of zero alone could
// also be an empty range at a real index.
constexpr NSRange kNotFound{NSNotFound, 0};

// Strings past 2 GiB are cut for the ICU calls, which count in 32-bit indices.
int32_t clampedSize(std::string_view s) {
    return static_cast<int32_t>(std::min<size_t>(s.size(), std::numeric_limits<int32_t>::max()));
}

icu::UnicodeString u16(std::string_view s) { return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), clampedSize(s))); }

// An unpaired surrogate has no UTF-8 form and comes out as U+FFFD, so cutting a string in the
// middle of a pair changes the text at the cut.
std::string u8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Calls f(codePoint, byteStart, byteEnd) for each character; an ill-formed sequence is U+FFFD.
template <class F>
void forEachCodePoint(std::string_view s, F&& f) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = clampedSize(s);
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one character, by at least one byte even when the bytes are ill-formed, so
        // the loop ends. It reports ill-formed bytes as a negative value.
        U8_NEXT(p, i, n, c);
        if (c < 0) c = 0xFFFD;
        // The callback returns false to stop early; byteOffsetOfIndex and dataUsingEncoding rely
        // on this.
        if (!f(c, size_t(start), size_t(i))) return;
    }
}

bool isMember(const NSCharacterSet& set, UChar32 c) { return set.impl().set.contains(c); }

// Clamps a UTF-16 range to a string of the given length.
void clampRange(NSRange range, int32_t length, int32_t& start, int32_t& end) {
    // The location is cut first, so length - start cannot be negative, and the range's length is
    // cut before it is added, so NSNotFound as a length cannot overflow. In a string of 10 units,
    // {3, NSNotFound} gives 3 to 10, and {12, 4} gives the empty range 10 to 10.
    start = int32_t(std::min<size_t>(range.location, size_t(length)));
    end = int32_t(std::min<size_t>(size_t(start) + std::min<size_t>(range.length, size_t(length - start)), size_t(length)));
}

const icu::UnicodeSet& nonSpacingMarks() {
    // Built on first use and never deleted, so threads still running while the program exits can
    // keep using it. Freezing makes the set immutable, which lets several threads read it without
    // a lock.
    static const icu::UnicodeSet* set = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto* s = new icu::UnicodeSet(icu::UnicodeString(u"[:Mn:]"), status);
        s->freeze();
        return s;
    }();
    return *set;
}

// The form in which two strings compare under the non-localized options.
icu::UnicodeString comparisonForm(icu::UnicodeString s, NSStringCompareOptions options) {
    // The steps depend on their order: decompose, drop the marks, then fold case. U+00C9 becomes E
    // plus U+0301, loses the mark, and folds to "e". Stripping needs the decomposition even under
    // NSLiteralSearch, because a precomposed letter holds no separate mark to remove. If
    // normalizing fails, the text goes on as it was.
    UErrorCode status = U_ZERO_ERROR;
    if (!(options & NSLiteralSearch) || (options & NSDiacriticInsensitiveSearch)) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString normalized = nfd->normalize(s, status);
            if (U_SUCCESS(status)) s = std::move(normalized);
        }
    }
    if (options & NSDiacriticInsensitiveSearch) {
        icu::UnicodeString stripped;
        const icu::UnicodeSet& marks = nonSpacingMarks();
        for (int32_t i = 0; i < s.length();) {
            // Steps by whole code points, so a mark stored as a surrogate pair is looked up as one
            // character and a pair is not cut in half.
            const UChar32 c = s.char32At(i);
            if (!marks.contains(c)) stripped.append(c);
            i += U16_LENGTH(c);
        }
        s = std::move(stripped);
    }
    // Full folding may change the length ("ß" becomes "ss"), so indices into this form do not fit
    // the original. It serves comparing only; searches use foldInPlace instead.
    if (options & NSCaseInsensitiveSearch) s.foldCase(U_FOLD_CASE_DEFAULT);
    return s;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0x80) == 0; });
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

NSComparisonResult sign(int v) { return v < 0 ? NSOrderedAscending : (v > 0 ? NSOrderedDescending : NSOrderedSame); }

// Without numeric this is plain UTF-16 unit order. With it, both texts are walked together and
// digit runs compare by value: "a10" comes after "a9" because the run "10" is longer than "9",
// while "a007" and "a7" are equal because the zeros are dropped. A run of zeros alone becomes an
// empty string, so "0" equals "00".
NSComparisonResult compareUnits(const icu::UnicodeString& a, const icu::UnicodeString& b, bool numeric) {
    if (!numeric) return sign(a.compare(b));
    int32_t i = 0, j = 0;
    const int32_t na = a.length(), nb = b.length();
    while (i < na && j < nb) {
        const UChar32 ca = a.char32At(i), cb = b.char32At(j);
        if (u_isdigit(ca) && u_isdigit(cb)) {
            // Compare the two digit runs by value: skip leading zeros, then the longer run is
            // larger, then the first differing digit decides.
            auto run = [](const icu::UnicodeString& s, int32_t& k, int32_t n) {
                std::string digits;
                while (k < n) {
                    const UChar32 c = s.char32At(k);
                    if (!u_isdigit(c)) break;
                    const int32_t value = u_charDigitValue(c);
                    if (!(digits.empty() && value == 0)) digits += char('0' + value);
                    k += U16_LENGTH(c);
                }
                return digits;
            };
            // Both runs are read before they are compared, and each call moves its index past the
            // run. After equal runs the loop goes on with the text behind the digits.
            const std::string da = run(a, i, na), db = run(b, j, nb);
            // With leading zeros gone, more digits means a larger number, so runs of any length
            // compare without being turned into an integer that could overflow.
            if (da.size() != db.size()) return da.size() < db.size() ? NSOrderedAscending : NSOrderedDescending;
            if (const int c = da.compare(db); c != 0) return sign(c);
            continue;
        }
        if (ca != cb) {
            // UTF-16 unit order, as the platform orders strings.
            const char16_t ua = a.charAt(i), ub = b.charAt(j);
            if (ua != ub) return ua < ub ? NSOrderedAscending : NSOrderedDescending;
            // Two different characters with the same first unit are surrogate pairs sharing a
            // lead, so the second unit exists and decides. The texts come from UTF-8 through ICU
            // and hold no lone surrogates.
            return a.charAt(i + 1) < b.charAt(j + 1) ? NSOrderedAscending : NSOrderedDescending;
        }
        i += U16_LENGTH(ca);
        j += U16_LENGTH(cb);
    }
    // One text is a prefix of the other by now, up to leading zeros in digit runs; the one with
    // characters left over is the greater.
    if (i < na) return NSOrderedDescending;
    if (j < nb) return NSOrderedAscending;
    return NSOrderedSame;
}

// Simple case folding, code point by code point, keeping every UTF-16 index where it was so that
// ranges found in the folded text are ranges of the original.
icu::UnicodeString foldInPlace(const icu::UnicodeString& s) {
    icu::UnicodeString out;
    // Asks for room for the whole result up front, then gives the buffer back with length zero, so
    // that the appends below start from an empty string.
    out.getBuffer(s.length());
    out.releaseBuffer(0);
    for (int32_t i = 0; i < s.length();) {
        const UChar32 c = s.char32At(i);
        UChar32 f = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // A folding that would take a different number of units is dropped and the character kept,
        // since it would shift every index after it. The folding is one character to one
        // character, so "ß" does not match "ss" in a search.
        if (U16_LENGTH(f) != U16_LENGTH(c)) f = c;
        out.append(f);
        i += U16_LENGTH(c);
    }
    return out;
}

// The index of needle in hay[start, end) under the search options, or -1.
int32_t find(const icu::UnicodeString& hay, const icu::UnicodeString& needle, NSStringCompareOptions options,
             int32_t start, int32_t end) {
    // start and end must already be clamped to hay. The length test also keeps end - n from
    // falling before start in the anchored backwards case. An empty needle finds nothing.
    const int32_t n = needle.length();
    if (n == 0 || n > end - start) return -1;
    const bool backwards = options & NSBackwardsSearch;
    if (options & NSAnchoredSearch) {
        // An anchored search looks at one place: the start of the range, or its end when going
        // backwards. For "abc" in "abcabc" over 0 to 6 that is index 0 forwards and index 3
        // backwards.
        const int32_t at = backwards ? end - n : start;
        return hay.compare(at, n, needle) == 0 ? at : -1;
    }
    return backwards ? hay.lastIndexOf(needle, start, end - start) : hay.indexOf(needle, start, end - start);
}

// The two texts as find compares them. Both must go through the same folding, and hay keeps the
// length of the original text, which is what makes the index found usable outside.
struct SearchForms {
    icu::UnicodeString hay, needle;
};

SearchForms searchForms(std::string_view s, std::string_view search, NSStringCompareOptions options) {
    SearchForms forms{u16(s), u16(search)};
    // Case is the one option applied to the text here. Neither text is normalized, because
    // decomposing would move the indices.
    if (options & NSCaseInsensitiveSearch) {
        forms.hay = foldInPlace(forms.hay);
        forms.needle = foldInPlace(forms.needle);
    }
    return forms;
}

// ---- Collation ----

UCollator* collatorFor(std::string_view locale, NSStringCompareOptions options) {
    // Returns a collator set up for the locale and options. The cache owns it: the caller must not
    // close it or hand it to another thread. Options that do not affect the collator are masked
    // off first, so that calls differing only in those share one entry.
    options &= NSCaseInsensitiveSearch | NSNumericSearch | NSDiacriticInsensitiveSearch;
    struct Cache {
        std::unordered_map<std::string, UCollator*> collators;
        ~Cache() {
            for (auto& entry : collators) ucol_close(entry.second);
        }
    };
    // Collators are kept per thread: opening one is costly and a thread's own needs no lock.
    MB_PER_THREAD(thread_local Cache cache;)
    std::string key(locale);
    // The separator keeps the locale and the number of the options apart, so two different pairs
    // cannot form the same key.
    key += '#';
    key += std::to_string(options);
    if (auto it = cache.collators.find(key); it != cache.collators.end()) return it->second;

    UErrorCode status = U_ZERO_ERROR;
    const std::string id(locale);
    UCollator* collator = ucol_open(id.c_str(), &status);
    if (U_FAILURE(status)) {
        // The status has to be reset, because ICU calls do nothing when they are handed a failed
        // one. If the second open fails too, the null answer sends compare_options_range_locale to
        // the plain compare.
        status = U_ZERO_ERROR;
        collator = ucol_open("", &status);
        if (U_FAILURE(status)) return nullptr;
    }
    const bool caseless = options & NSCaseInsensitiveSearch, markless = options & NSDiacriticInsensitiveSearch;
    // Primary strength ignores accents and case together, so when only accents are to be ignored
    // the case level is switched back on: "e" then equals "é" but not "E". Secondary strength
    // keeps accents and ignores case. With neither option the collator keeps its default strength.
    if (markless) {
        ucol_setStrength(collator, UCOL_PRIMARY);
        if (!caseless) ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_ON, &status);
    } else if (caseless) {
        ucol_setStrength(collator, UCOL_SECONDARY);
    }
    // Digit runs then order by value, so "file 9" comes before "file 10".
    if (options & NSNumericSearch) ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    cache.collators.emplace(std::move(key), collator);
    return collator;
}

// ---- Formatting ----

constexpr int kMaxFieldWidth = 1 << 16;

// One parsed conversion. A width or precision of -1 means it was not given, which differs from a
// precision of 0: "%.0f" must reach printf with its ".0".
struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int width = -1;
    int precision = -1;
    char conversion = 0;

    // Writes the specification back in printf syntax: left, width 8, precision 2 and 'f' give
    // "%-8.2f". The length modifier must match the type passed to appendPrintf, "ll" for the long
    // long types and none for a double, as snprintf cannot check it.
    std::string printfSpec(const char* length) const {
        std::string s = "%";
        if (left) s += '-';
        if (plus) s += '+';
        if (space) s += ' ';
        if (alternate) s += '#';
        if (zero) s += '0';
        if (width >= 0) s += std::to_string(width);
        if (precision >= 0) s += '.' + std::to_string(precision);
        s += length;
        s += conversion;
        return s;
    }
};

template <class T>
void appendPrintf(std::string& out, const std::string& spec, T value) {
    // Tries a small stack buffer first. snprintf returns the length it wanted, without the NUL, so
    // a longer result is known and printed a second time straight into out. For a length of 200,
    // out grows by 201 to hold the NUL and is then cut back by one.
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
    // A negative count is a formatting failure, and nothing is appended.
    if (n < 0) return;
    if (size_t(n) < sizeof buffer) {
        out.append(buffer, size_t(n));
        return;
    }
    const size_t old = out.size();
    out.resize(old + size_t(n) + 1);
    std::snprintf(out.data() + old, size_t(n) + 1, spec.c_str(), value);
    out.resize(old + size_t(n));
}

// Zero appends nothing. Surrogates and values outside the Unicode range become U+FFFD before the
// macro runs, because U8_APPEND_UNSAFE writes its input without checking it; with the range
// ensured, four bytes are enough.
void appendCodePoint(std::string& out, int64_t c) {
    if (c == 0) return;
    if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char buffer[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buffer, n, UChar32(c));
    out.append(buffer, size_t(n));
}

std::string hexAddress(uintptr_t p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(p));
    return buffer;
}

using Kind = detail::FormatArgument::Kind;

// The text an argument has when no number format applies: used by %@ and %s, and as the fallback
// when the conversion does not suit the argument. A Bool is written as its number, a missing
// argument as nothing, and a described one through the callback stored with it.
std::string textOf(const detail::FormatArgument& a) {
    switch (a.kind) {
        case Kind::Signed:
        case Kind::Bool: return std::to_string(a.i);
        case Kind::Unsigned: return std::to_string(a.u);
        case Kind::Real: return Value(a.d).stringValue();
        case Kind::Character: {
            std::string s;
            appendCodePoint(s, a.i);
            return s;
        }
        case Kind::Text: return std::string(a.text);
        case Kind::Null: return "(null)";
        case Kind::Pointer: return hexAddress(reinterpret_cast<uintptr_t>(a.pointer));
        case Kind::Described: return a.describe(a.subject);
        case Kind::Missing: break;
    }
    return {};
}

size_t codePointCount(std::string_view s) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), that is, the ones that start a
    // character. "é" is C3 A9 and counts once.
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Width and precision of text count characters, not bytes.
void appendText(std::string& out, const Spec& spec, std::string_view text, bool usePrecision) {
    // The cut falls on the first byte of the character after the last one kept, so no character is
    // split. "naïve" with precision 3 is cut at byte 4, which gives "naï", because the ï takes two
    // bytes.
    if (usePrecision && spec.precision >= 0) {
        size_t seen = 0, cut = 0;
        for (; cut < text.size(); ++cut) {
            if ((uint8_t(text[cut]) & 0xC0) != 0x80) {
                if (seen == size_t(spec.precision)) break;
                ++seen;
            }
        }
        text = text.substr(0, cut);
    }
    const size_t count = codePointCount(text);
    // Padding is always spaces, whatever the zero flag says. Width 5 with "ab" adds three, before
    // the text or, with the left flag, after it. Text wider than the width is not cut.
    const size_t pad = spec.width > 0 && size_t(spec.width) > count ? size_t(spec.width) - count : 0;
    if (!spec.left) out.append(pad, ' ');
    out.append(text);
    if (spec.left) out.append(pad, ' ');
}

bool isNumeric(Kind k) {
    return k == Kind::Signed || k == Kind::Unsigned || k == Kind::Real || k == Kind::Bool || k == Kind::Character ||
           k == Kind::Pointer;
}

// The number behind an argument for the unsigned conversions. A negative integer is masked to its
// own size: -1 of size 4 gives 4294967295, and -1 of size 1 gives 255. Eight bytes take the plain
// cast, since shifting a 64-bit one by 64 bits is undefined.
uint64_t unsignedOf(const detail::FormatArgument& a) {
    switch (a.kind) {
        case Kind::Signed:
            // A negative value reads as the unsigned integer of its own width, as C would.
            if (a.i < 0 && a.size < 8) return uint64_t(a.i) & ((uint64_t(1) << (8 * a.size)) - 1);
            return uint64_t(a.i);
        case Kind::Bool:
        case Kind::Character: return uint64_t(a.i);
        case Kind::Unsigned: return a.u;
        case Kind::Real:
            // Converting a double that does not fit the integer type is undefined, so NaN and the
            // extremes are dealt with before the casts. A negative value goes through the signed
            // type and wraps, so -1.0 becomes the largest 64-bit value.
            if (std::isnan(a.d)) return 0;
            if (a.d < 0) return a.d <= -9.2e18 ? uint64_t(INT64_MIN) : uint64_t(int64_t(a.d));
            return a.d >= 1.8e19 ? UINT64_MAX : uint64_t(a.d);
        case Kind::Pointer: return uint64_t(reinterpret_cast<uintptr_t>(a.pointer));
        default: return 0;
    }
}

double realOf(const detail::FormatArgument& a) {
    switch (a.kind) {
        case Kind::Signed:
        case Kind::Bool:
        case Kind::Character: return double(a.i);
        case Kind::Unsigned: return double(a.u);
        case Kind::Real: return a.d;
        // Of the numeric kinds a pointer ends up here, and its address is read as a number.
        default: return double(unsignedOf(a));
    }
}

// Writes one argument under one conversion. The text, character and pointer conversions come first
// and take arguments of other kinds too; what is left are number formats, where an argument that
// holds no number is written as text. A missing argument writes nothing, not even padding. The
// specification is a copy, so it can be altered here.
void appendConversion(std::string& out, Spec spec, const detail::FormatArgument& a) {
    if (a.kind == Kind::Missing) return;
    switch (spec.conversion) {
        case '@':
        case 's':
        case 'S': appendText(out, spec, textOf(a), true); return;
        case 'c':
        case 'C': {
            // A text given to %c is written whole, not as its first character.
            if (a.kind == Kind::Text || a.kind == Kind::Described || a.kind == Kind::Null) {
                appendText(out, spec, textOf(a), false);
                return;
            }
            std::string s;
            appendCodePoint(s, a.kind == Kind::Real ? int64_t(a.d) : int64_t(unsignedOf(a)));
            appendText(out, spec, s, false);
            return;
        }
        case 'p': {
            uintptr_t p = 0;
            if (a.kind == Kind::Pointer || a.kind == Kind::Described) p = reinterpret_cast<uintptr_t>(a.pointer);
            else if (a.kind == Kind::Text) p = reinterpret_cast<uintptr_t>(a.text.data());
            else if (a.kind != Kind::Null) p = uintptr_t(unsignedOf(a));
            appendText(out, spec, hexAddress(p), false);
            return;
        }
        default: break;
    }
    if (!isNumeric(a.kind)) {
        // A text or an object given to a numeric conversion is written as it is.
        spec.zero = false;
        // The precision is not applied, since here it was meant for digits: "%.2f" given the text
        // "hello" writes all of "hello".
        appendText(out, spec, textOf(a), false);
        return;
    }
    switch (spec.conversion) {
        case 'd':
        case 'i':
            // Such a value would turn negative as a signed number, so it is printed with 'u'
            // instead and keeps its magnitude.
            if (a.kind == Kind::Unsigned && a.u > uint64_t(INT64_MAX)) {
                spec.conversion = 'u';
                appendPrintf(out, spec.printfSpec("ll"), static_cast<unsigned long long>(a.u));
            } else if (a.kind == Kind::Real) {
                // The clamp keeps the cast below within the signed 64-bit range, where a larger
                // double would be undefined. NaN prints as 0.
                const double d = std::isnan(a.d) ? 0 : std::clamp(a.d, -9.2e18, 9.2e18);
                appendPrintf(out, spec.printfSpec("ll"), static_cast<long long>(d));
            } else {
                const int64_t v = a.kind == Kind::Unsigned ? int64_t(a.u) : a.kind == Kind::Pointer ? int64_t(unsignedOf(a)) : a.i;
                appendPrintf(out, spec.printfSpec("ll"), static_cast<long long>(v));
            }
            return;
        case 'u':
        case 'x':
        case 'X':
        case 'o': appendPrintf(out, spec.printfSpec("ll"), static_cast<unsigned long long>(unsignedOf(a))); return;
        // The floating-point conversions. format lets no other letter through to this point, and a
        // double takes no length modifier.
        default: appendPrintf(out, spec.printfSpec(""), realOf(a)); return;
    }
}

}  // namespace

// ---- Formatting --------------------------------------------------------------------------------

namespace detail {

// These two callbacks take an untyped pointer and cast it back, so each must be paired with the
// subject that valueArgument stores beside it.
std::string describeDate(const void* p) { return Value(*static_cast<const NSDate*>(p)).stringValue(); }
std::string describeValue(const void* p) { return static_cast<const Value*>(p)->description(); }

// Turns a Value into a format argument of the matching kind. The argument can point at v itself,
// as the default case does, so v must outlive the formatting that uses it.
FormatArgument valueArgument(const Value& v) {
    FormatArgument a;
    switch (v.type()) {
        case Value::Type::Null: a.kind = FormatArgument::Kind::Null; break;
        case Value::Type::Bool:
            a.kind = FormatArgument::Kind::Bool;
            a.i = v.boolValue() ? 1 : 0;
            break;
        case Value::Type::Integer:
            a.kind = FormatArgument::Kind::Signed;
            a.i = v.integerValue();
            break;
        case Value::Type::Real:
            a.kind = FormatArgument::Kind::Real;
            a.d = v.doubleValue();
            break;
        case Value::Type::String:
            a.kind = FormatArgument::Kind::Text;
            a.text = *v.asString();
            break;
        case Value::Type::Date:
            a.kind = FormatArgument::Kind::Described;
            a.subject = a.pointer = v.asDate();
            a.describe = &describeDate;
            break;
        case Value::Type::Object: {
            // The Value keeps the object alive for the whole call.
            const NSObject* object = v.asObject().get();
            a.kind = FormatArgument::Kind::Described;
            a.subject = a.pointer = object;
            a.describe = &describeObject<NSObject>;
            break;
        }
        // The types without a case of their own are described by the Value as a whole, which is
        // why the subject is the address of v.
        default:
            a.kind = FormatArgument::Kind::Described;
            a.subject = &v;
            a.describe = &describeValue;
            break;
    }
    return a;
}

// Copies the pattern to the output and replaces each conversion with its argument. Plain
// conversions and stars take arguments in order through `next`, while "%2$@" names one by position
// and leaves `next` alone.
std::string format(std::string_view fmt, const FormatArgument* arguments, size_t count) {
    static const FormatArgument missing;
    // An index past the end gives the shared missing argument, so a pattern with more conversions
    // than arguments writes nothing for the extra ones and does not read beyond the array.
    auto argument = [&](size_t index) -> const FormatArgument& { return index < count ? arguments[index] : missing; };
    // Moves j past the digits and caps the value at each step, so a long row of digits cannot
    // overflow the int. Without digits it answers 0.
    auto readNumber = [&](size_t& j) {
        int value = 0;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
            value = std::min(value * 10 + (fmt[j] - '0'), kMaxFieldWidth);
            ++j;
        }
        return value;
    };
    // The number a '*' takes as width or precision. Doubles and large unsigned values are cut
    // before the conversion to a signed integer, and an argument that is not a number counts as 0.
    auto starValue = [&](const FormatArgument& a) -> int64_t {
        if (a.kind == FormatArgument::Kind::Real) return int64_t(std::isnan(a.d) ? 0 : std::clamp(a.d, -1e9, 1e9));
        if (a.kind == FormatArgument::Kind::Unsigned) return int64_t(std::min<uint64_t>(a.u, kMaxFieldWidth));
        return isNumeric(a.kind) ? a.i : 0;
    };

    std::string out;
    out.reserve(fmt.size() + 16 * count);
    size_t next = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        const size_t percent = fmt.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(fmt.substr(i));
            break;
        }
        out.append(fmt.substr(i, percent - i));
        size_t j = percent + 1;
        if (j < fmt.size() && fmt[j] == '%') {
            out += '%';
            i = j + 1;
            continue;
        }
        std::optional<size_t> position;
        {
            // Reads ahead on a copy of the index, because digits here may be a position or a
            // width. Only a '$' after them moves j: "%2$@" gives position 1, counted from zero,
            // while in "%5d" the 5 is read again below as the width.
            size_t k = j;
            const int n = readNumber(k);
            if (k > j && k < fmt.size() && fmt[k] == '$' && n > 0) {
                position = size_t(n - 1);
                j = k + 1;
            }
        }
        Spec spec;
        // Flags may come in any order and repeat. An apostrophe is accepted and has no effect.
        for (; j < fmt.size(); ++j) {
            const char c = fmt[j];
            if (c == '-') spec.left = true;
            else if (c == '+') spec.plus = true;
            else if (c == ' ') spec.space = true;
            else if (c == '#') spec.alternate = true;
            else if (c == '0') spec.zero = true;
            else if (c != '\'') break;
        }
        if (j < fmt.size() && fmt[j] == '*') {
            ++j;
            // The star takes its argument before the value does, as in C. A negative width means
            // left alignment with the width's absolute value: "%*d" with -6 and 42 writes 42
            // followed by four spaces.
            const int64_t w = starValue(argument(next++));
            if (w < 0) spec.left = true;
            spec.width = int(std::min<int64_t>(w < 0 ? -w : w, kMaxFieldWidth));
        } else if (j < fmt.size() && fmt[j] >= '1' && fmt[j] <= '9') {
            spec.width = readNumber(j);
        }
        if (j < fmt.size() && fmt[j] == '.') {
            ++j;
            if (j < fmt.size() && fmt[j] == '*') {
                ++j;
                const int64_t p = starValue(argument(next++));
                // A negative precision from an argument counts as not given.
                spec.precision = p < 0 ? -1 : int(std::min<int64_t>(p, kMaxFieldWidth));
            } else {
                // A dot without digits reads as precision 0, as in C.
                spec.precision = readNumber(j);
            }
        }
        while (j < fmt.size() && std::string_view("hlqLzjt").find(fmt[j]) != std::string_view::npos) ++j;
        // Length modifiers were skipped just above, since each argument carries its own type. A
        // pattern that ends before its conversion letter is written out as it stands.
        if (j >= fmt.size()) {
            out.append(fmt.substr(percent));
            break;
        }
        spec.conversion = fmt[j++];
        // An unknown letter leaves the whole specification in the output: "%y" stays "%y" and
        // takes no argument for a value.
        if (std::string_view("diouxXfFeEgGaAcCsSp@").find(spec.conversion) == std::string_view::npos) {
            out.append(fmt.substr(percent, j - percent));
            i = j;
            continue;
        }
        // Only the unnumbered form advances `next`, so positions and ordered arguments can be
        // mixed without one shifting the other.
        appendConversion(out, spec, argument(position ? *position : next++));
        i = j;
    }
    return out;
}

}  // namespace detail

// ---- UTF-16 view -------------------------------------------------------------------------------

std::u16string toUTF16(std::string_view s) {
    const icu::UnicodeString u = u16(s);
    return std::u16string(u.getBuffer(), size_t(u.length()));
}

std::string fromUTF16(std::u16string_view s) {
    return u8(icu::UnicodeString(s.data(), int32_t(std::min<size_t>(s.size(), std::numeric_limits<int32_t>::max()))));
}

// Text too long for a 32-bit index is refused as a whole, because the ICU calls would see just its
// beginning.
bool isValidUTF8(std::string_view s) {
    // The same well-formedness as ICU's decoder (no overlong forms, surrogates or code points past
    // U+10FFFF), with runs of ASCII taken 32 bytes at a time (then eight): every body fetched as
    // text passes here, and a feed is nearly all ASCII. Checked here rather than by the JSON
    // library's validator, which dispatches through an object of that library destroyed at exit,
    // while threads the program does not join (disk cache writes, loaders) may still be checking
    // keys and bodies.
    if (s.size() != size_t(clampedSize(s))) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        // The bytes are copied into words rather than read through a cast pointer, since the text
        // may start at any address.
        uint64_t words[4];
        while (end - p >= 32) {
            std::memcpy(words, p, 32);
            // The mask picks the top bit of each byte, which is zero for ASCII. One byte with it
            // set ends the 32-byte steps, and the 8-byte steps then move closer to that byte.
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) != 0) break;
            p += 32;
        }
        uint64_t word;
        while (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ull) == 0)) p += 8;
        if (p == end) break;
        // Either a non-ASCII byte lies in the next eight or fewer than eight are left. One
        // character is checked here, and then the loop tries the fast steps again.
        const unsigned lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // How many continuation bytes follow, and the range of the first (which rules out
        // overlong forms, surrogates and code points past U+10FFFF).
        size_t more = 0;
        // The narrowed ranges do the work of decoding. E0 9F is refused because 9F is below A0 (an
        // overlong form), ED A0 because it would start the surrogate U+D800, and F4 90 because it
        // would pass U+10FFFF. The lead bytes C0, C1 and F5 upwards match no branch and fail.
        unsigned low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) more = 1;
        else if (lead == 0xE0) more = 2, low = 0xA0;
        else if (lead == 0xED) more = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) more = 2;
        else if (lead == 0xF0) more = 3, low = 0x90;
        else if (lead == 0xF4) more = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) more = 3;
        else return false;
        // The length test comes first, so that p[1] up to p[more] are inside the text. A character
        // cut off at the end is ill-formed.
        if (size_t(end - p) <= more || p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += more + 1;
    }
    return true;
}

namespace {

// The length of the character XML forbids at `at` (1 for a control, 3 for U+FFFE and U+FFFF, both
// EF BF BE/BF in UTF-8), and its code point; 0 when the character there is allowed.
size_t forbiddenXMLCharacterAt(std::string_view s, size_t at, char32_t& character) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
        character = c;
        return 1;
    }
    if (c == 0xEF && at + 2 < s.size() && static_cast<unsigned char>(s[at + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[at + 2]) & 0xFE) == 0xBE) {
        // The mask in the test above dropped the last bit, so it matched both BE and BF. That bit
        // now tells them apart: BE gives U+FFFE, and BF gives U+FFFF.
        character = 0xFFFE + (static_cast<unsigned char>(s[at + 2]) & 1);
        return 3;
    }
    return 0;
}

}  // namespace

std::optional<char32_t> characterXMLForbids(std::string_view s) {
    char32_t character = 0;
    // Going byte by byte cannot match in the middle of a character, because the patterns begin
    // with a byte below 0x20 or with EF, and neither is a continuation byte.
    for (size_t at = 0; at < s.size(); ++at) {
        if (forbiddenXMLCharacterAt(s, at, character) > 0) return character;
    }
    return std::nullopt;
}

std::string showingCharactersXMLForbids(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    char32_t character = 0;
    for (size_t at = 0; at < s.size();) {
        // A forbidden character is replaced by its name in angle brackets, so "a", U+0001, "b"
        // becomes "a<U+0001>b". Other bytes are copied singly, which passes longer characters
        // through unchanged.
        if (const size_t width = forbiddenXMLCharacterAt(s, at, character); width > 0) {
            out += '<' + codePointName(character) + '>';
            at += width;
        } else {
            out += s[at++];
        }
    }
    return out;
}

std::string codePointName(char32_t c) {
    // Even a full 32-bit value needs only eight digits, so with "U+" and the NUL it takes 11 bytes
    // and fits.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
    return name;
}

// Counts UTF-16 units without building the UTF-16 string: a character above U+FFFF takes two. "a😀"
// has length 3, though it is five bytes long.
size_t length(std::string_view s) {
    size_t units = 0;
    forEachCodePoint(s, [&](UChar32 c, size_t, size_t) {
        units += c > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

size_t byteOffsetOfIndex(std::string_view s, size_t index) {
    // The end of the text is the answer for an index at or past the length, because the loop then
    // finds no character to stop at.
    size_t units = 0, offset = s.size();
    forEachCodePoint(s, [&](UChar32 c, size_t start, size_t) {
        const size_t width = c > 0xFFFF ? 2 : 1;
        // An index inside a surrogate pair gives the start of that character, so the offset does
        // not split its bytes. In "a😀b", index 2 gives byte 1, the start of the emoji, and index 3
        // gives byte 5.
        if (units + width > index) {
            offset = start;
            return false;
        }
        units += width;
        return true;
    });
    return offset;
}

char16_t characterAtIndex(std::string_view s, size_t index) {
    const icu::UnicodeString u = u16(s);
    // An index past the end answers 0 instead of failing. For a character above U+FFFF the answer
    // is one half of its surrogate pair.
    return index < size_t(u.length()) ? u.charAt(int32_t(index)) : 0;
}

std::string substringWithRange(std::string_view s, NSRange range) {
    const icu::UnicodeString u = u16(s);
    int32_t start, end;
    clampRange(range, u.length(), start, end);
    // The temporary substring shares the buffer of u, which must therefore live until u8 has
    // copied it. A range past the end gives what lies inside the text, possibly nothing.
    return u8(u.tempSubStringBetween(start, end));
}

// NSNotFound as the length means "to the end", since clampRange cuts it to what is left.
std::string substringFromIndex(std::string_view s, size_t index) { return substringWithRange(s, {index, NSNotFound}); }
std::string substringToIndex(std::string_view s, size_t index) { return substringWithRange(s, {0, index}); }

namespace {

enum class BreakKind { Characters, Words, Sentences };

// Making a break iterator loads and builds its rules, which costs more than running it over a
// sentence or two, and excerpts and labels ask for breaks on every draw: each thread keeps one
// iterator of each kind per locale. An iterator is only used between setting its text and
// releasing it, never across a caller's block, so a block may ask for breaks again.
icu::BreakIterator* threadBreakIterator(BreakKind kind, const icu::Locale& locale) {
    // Owns its iterator through a pointer, so the addresses handed out stay valid when the vector
    // grows and moves its entries.
    struct Kept {
        BreakKind kind;
        std::string locale;
        std::unique_ptr<icu::BreakIterator> iterator;
    };
    MB_PER_THREAD(thread_local std::vector<Kept> kept;)
    for (const Kept& k : kept)
        if (k.kind == kind && k.locale == locale.getName()) return k.iterator.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(kind == BreakKind::Words       ? icu::BreakIterator::createWordInstance(locale, status)
                                             : kind == BreakKind::Sentences ? icu::BreakIterator::createSentenceInstance(locale, status)
                                                                            : icu::BreakIterator::createCharacterInstance(locale, status));
    // A failure is not remembered, so the next call tries again. Callers must handle null.
    if (!made || U_FAILURE(status)) return nullptr;
    kept.push_back({kind, locale.getName(), std::move(made)});
    return kept.back().iterator.get();
}

// An iterator keeps a reference to its text: leave it on one that outlives every call.
void releaseBreakIteratorText(icu::BreakIterator& iterator) {
    // Allocated once and never deleted, so an iterator resting on it does not outlive its text,
    // even when a thread ends late.
    static const auto& nothing = *new icu::UnicodeString();
    iterator.setText(nothing);
}

}  // namespace

NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view s, size_t index) {
    const icu::UnicodeString u = u16(s);
    if (index >= size_t(u.length())) return kNotFound;
    icu::BreakIterator* characters = threadBreakIterator(BreakKind::Characters, icu::Locale::getRoot());
    // Without an iterator the answer is the single unit at the index, which may be half of a pair.
    if (!characters) return {index, 1};
    characters->setText(u);
    // The order matters: following finds the first boundary after the index, and previous steps
    // back from there to the start of the same sequence. For "e", U+0301, "x" and index 1 these
    // are 2 and 0, so the range is {0, 2}.
    const int32_t end = characters->following(int32_t(index));
    const int32_t start = characters->previous();
    // u is a local, so the cached iterator has to let go of it before this function returns.
    releaseBreakIteratorText(*characters);
    return {size_t(start), size_t(end - start)};
}

// Works in two passes: it collects the pieces first, then calls the block for each. That lets
// reverse order and enclosing ranges look at neighbouring pieces, and the shared break iterator is
// free again before the block runs. Ranges are found within the clamped part, and `start` is added
// so that the block sees indices of s.
void enumerateSubstringsInRange_options_usingBlock(std::string_view s, NSRange range, NSStringEnumerationOptions options,
                                                   const SubstringBlock& block) {
    const icu::UnicodeString all = u16(s);
    int32_t start, end;
    clampRange(range, all.length(), start, end);
    const icu::UnicodeString text = all.tempSubStringBetween(start, end);
    const int32_t n = text.length();
    // The low byte holds the kind of piece; the bits above it are flags.
    const unsigned kind = options & 0xFF;

    struct Piece {
        int32_t begin, end;
    };
    std::vector<Piece> pieces;
    if (kind == NSStringEnumerationByLines || kind == NSStringEnumerationByParagraphs) {
        int32_t lineStart = 0;
        for (int32_t i = 0; i < n; ++i) {
            const char16_t c = text.charAt(i);
            const bool terminator = c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x85 ||
                                    (kind == NSStringEnumerationByLines && c == 0x2028);
            if (!terminator) continue;
            pieces.push_back({lineStart, i});
            // A carriage return and line feed together end one line. "a\r\n\nb" gives {0,1}, the
            // empty {3,3} and {4,5}.
            if (c == u'\r' && i + 1 < n && text.charAt(i + 1) == u'\n') ++i;
            lineStart = i + 1;
        }
        // Text after the last terminator is a piece too, but a text that ends in a terminator gets
        // no empty piece after it.
        if (lineStart < n) pieces.push_back({lineStart, n});
    } else if (kind <= NSStringEnumerationBySentences) {
        const icu::Locale locale =
            (options & NSStringEnumerationLocalized) ? icu::Locale(NSLocale::currentLocaleIdentifier().c_str()) : icu::Locale::getRoot();
        icu::BreakIterator* breaks = threadBreakIterator(kind == NSStringEnumerationByWords       ? BreakKind::Words
                                                         : kind == NSStringEnumerationBySentences ? BreakKind::Sentences
                                                                                                  : BreakKind::Characters,
                                                         locale);
        if (!breaks) return;
        breaks->setText(text);
        const NSCharacterSet& spaces = NSCharacterSet::whitespaceAndNewlineCharacterSet();
        for (int32_t b = breaks->first(), e = breaks->next(); e != icu::BreakIterator::DONE; b = e, e = breaks->next()) {
            if (kind == NSStringEnumerationByWords) {
                // The rule status describes the stretch that ends at the current boundary. Those
                // in the "none" range are spaces and punctuation between words, so they are passed
                // over.
                const int32_t status32 = breaks->getRuleStatus();
                if (status32 >= UBRK_WORD_NONE && status32 < UBRK_WORD_NONE_LIMIT) continue;
            } else if (kind == NSStringEnumerationBySentences) {
                // ICU counts the white space after a sentence as part of it; here it is cut from
                // the piece and so shows up only in the enclosing range. A stretch of white space
                // alone gives no piece.
                int32_t trimmed = e;
                while (trimmed > b) {
                    const UChar32 c = text.char32At(trimmed - 1);
                    if (!isMember(spaces, c)) break;
                    trimmed -= U16_LENGTH(c);
                }
                if (trimmed == b) continue;
                pieces.push_back({b, trimmed});
                continue;
            }
            pieces.push_back({b, e});
        }
        releaseBreakIteratorText(*breaks);
    } else {
        return;
    }

    const size_t count = pieces.size();
    const bool reverse = options & NSStringEnumerationReverse;
    const bool withText = !(options & NSStringEnumerationSubstringNotRequired);
    bool stop = false;
    for (size_t k = 0; k < count && !stop; ++k) {
        const size_t index = reverse ? count - 1 - k : k;
        const Piece& piece = pieces[index];
        // The enclosing ranges join without gaps: each reaches to where the next piece begins, the
        // first goes back to 0 and the last on to the end. For the words of " Hi, you!" the pieces
        // are 1 to 3 and 5 to 8, and the enclosing ranges 0 to 5 and 5 to 9.
        const int32_t enclosingBegin = index == 0 ? 0 : piece.begin;
        const int32_t enclosingEnd = index + 1 < count ? pieces[index + 1].begin : n;
        const std::string substring = withText ? u8(text.tempSubStringBetween(piece.begin, piece.end)) : std::string();
        block(substring, {size_t(start + piece.begin), size_t(piece.end - piece.begin)},
              {size_t(start + enclosingBegin), size_t(enclosingEnd - enclosingBegin)}, stop);
    }
}

// ---- Comparing and searching --------------------------------------------------------------------

NSComparisonResult compare(std::string_view a, std::string_view b, NSStringCompareOptions options) {
    // ASCII text, the common case of keys and titles, needs no normalization: bytes order as UTF-16
    // units do, and case folding is one table lookup.
    if ((options & ~(NSCaseInsensitiveSearch | NSLiteralSearch | NSForcedOrderingSearch)) == 0 && isAscii(a) && isAscii(b)) {
        // Characters decide first, then length. Texts equal apart from case are the same, unless a
        // forced order is asked for, in which case the byte comparison below breaks the tie and
        // puts "ABC" before "abc".
        if (options & NSCaseInsensitiveSearch) {
            const size_t n = std::min(a.size(), b.size());
            for (size_t i = 0; i < n; ++i) {
                const char ca = asciiLower(a[i]), cb = asciiLower(b[i]);
                if (ca != cb) return ca < cb ? NSOrderedAscending : NSOrderedDescending;
            }
            if (a.size() != b.size()) return a.size() < b.size() ? NSOrderedAscending : NSOrderedDescending;
            if (!(options & NSForcedOrderingSearch)) return NSOrderedSame;
        }
        return sign(a.compare(b));
    }
    if ((options & (NSCaseInsensitiveSearch | NSNumericSearch | NSDiacriticInsensitiveSearch)) == 0 &&
        (options & NSLiteralSearch)) {
        // UTF-8 bytes would not do here, as their order differs from that of UTF-16 units: U+1F600
        // starts with the unit D83D and sorts before U+FF21, but its first byte F0 is above EF.
        return sign(u16(a).compare(u16(b)));
    }
    const icu::UnicodeString ua = u16(a), ub = u16(b);
    NSComparisonResult result =
        compareUnits(comparisonForm(ua, options), comparisonForm(ub, options), options & NSNumericSearch);
    // The comparison forms have lost case, marks or composition, so the tie is broken on the texts
    // as they were given.
    if (result == NSOrderedSame && (options & NSForcedOrderingSearch)) result = sign(ua.compare(ub));
    return result;
}

std::string foldedString(std::string_view s, NSStringCompareOptions options) {
    // NSLiteralSearch is masked off as well, so text past the ASCII shortcut also comes out
    // decomposed. Texts that compare equal without NSLiteralSearch, under either or both of these
    // options, give the same result, which makes it usable as a lookup key.
    options &= NSCaseInsensitiveSearch | NSDiacriticInsensitiveSearch;
    if (options == 0) return std::string(s);
    if (options == NSCaseInsensitiveSearch && isAscii(s)) {
        std::string out(s);
        for (char& c : out) c = asciiLower(c);
        return out;
    }
    return u8(comparisonForm(u16(s), options));
}

NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, NSCaseInsensitiveSearch);
}

NSComparisonResult compare_options_range_locale(std::string_view a, std::string_view b, NSStringCompareOptions options,
                                                std::string_view localeIdentifier) {
    UCollator* collator = collatorFor(localeIdentifier, options);
    // Without a collator, or if collating fails, the order falls back to compare, so there is an
    // answer in each case but without the locale's rules.
    if (!collator) return compare(a, b, options);
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(collator, a.data(), clampedSize(a), b.data(), clampedSize(b), &status);
    if (U_FAILURE(status)) return compare(a, b, options);
    NSComparisonResult result = r == UCOL_LESS ? NSOrderedAscending : (r == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame);
    // A collator may call different texts equal, by ignoring case for instance. The literal
    // comparison then gives them a fixed order.
    if (result == NSOrderedSame && (options & NSForcedOrderingSearch)) result = compare(a, b, NSLiteralSearch);
    return result;
}

NSComparisonResult localizedCompare(std::string_view a, std::string_view b) {
    return compare_options_range_locale(a, b, 0, NSLocale::currentLocaleIdentifier());
}

NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare_options_range_locale(a, b, NSCaseInsensitiveSearch, NSLocale::currentLocaleIdentifier());
}

NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b) {
    // Case is ignored and digit runs count by value, so "file 2" comes before "File 10".
    return compare_options_range_locale(a, b, NSCaseInsensitiveSearch | NSNumericSearch, NSLocale::currentLocaleIdentifier());
}

// An empty prefix, suffix or search text answers false here, unlike starts_with, ends_with and
// find. Bytes are compared as they are, so case and composition must match exactly.
bool hasPrefix(std::string_view s, std::string_view prefix) { return !prefix.empty() && s.starts_with(prefix); }
bool hasSuffix(std::string_view s, std::string_view suffix) { return !suffix.empty() && s.ends_with(suffix); }
bool containsString(std::string_view s, std::string_view other) {
    return !other.empty() && s.find(other) != std::string_view::npos;
}
bool localizedCaseInsensitiveContainsString(std::string_view s, std::string_view other) {
    return rangeOfString(s, other, NSCaseInsensitiveSearch).location != NSNotFound;
}

NSRange rangeOfString(std::string_view s, std::string_view search, NSStringCompareOptions options) {
    return rangeOfString_options_range(s, search, options, {0, NSNotFound});
}

// Search with a range: both the range given and the one returned are in UTF-16 units of s. An
// empty search text is not found, and a range past the end is cut.
NSRange rangeOfString_options_range(std::string_view s, std::string_view search, NSStringCompareOptions options,
                                    NSRange range) {
    if (search.empty()) return kNotFound;
    const SearchForms forms = searchForms(s, search, options);
    int32_t start, end;
    clampRange(range, forms.hay.length(), start, end);
    const int32_t at = find(forms.hay, forms.needle, options, start, end);
    // The length of the folded needle is also the length of the match in the original, since
    // folding changes no character's number of units.
    return at < 0 ? kNotFound : NSRange{size_t(at), size_t(forms.needle.length())};
}

NSRange rangeOfCharacterFromSet(std::string_view s, const NSCharacterSet& set, NSStringCompareOptions options) {
    const icu::UnicodeString u = u16(s);
    const bool backwards = options & NSBackwardsSearch, anchored = options & NSAnchoredSearch;
    if (backwards) {
        for (int32_t i = u.length(); i > 0;) {
            // Asked for the unit before i, ICU returns the whole character even when that unit is
            // the second half of a pair, so stepping backwards does not split one.
            const UChar32 c = u.char32At(i - 1);
            i -= U16_LENGTH(c);
            if (isMember(set, c)) return {size_t(i), size_t(U16_LENGTH(c))};
            // An anchored search tests a single character, here the last one and in the forward
            // loop the first.
            if (anchored) break;
        }
    } else {
        for (int32_t i = 0; i < u.length();) {
            const UChar32 c = u.char32At(i);
            if (isMember(set, c)) return {size_t(i), size_t(U16_LENGTH(c))};
            if (anchored) break;
            i += U16_LENGTH(c);
        }
    }
    return kNotFound;
}

// ---- Building new strings ----------------------------------------------------------------------

std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set) {
    // Works on the bytes, so the kept part is copied exactly, ill-formed sequences included. Those
    // count as U+FFFD when the set is asked.
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = clampedSize(s);
    int32_t start = 0;
    while (start < n) {
        // Decoding moves a copy of the index; start follows only once the character proves to be
        // in the set. The loop at the end of the text does the same with k and end.
        int32_t k = start;
        UChar32 c;
        U8_NEXT(p, k, n, c);
        if (!isMember(set, c < 0 ? 0xFFFD : c)) break;
        start = k;
    }
    int32_t end = n;
    while (end > start) {
        int32_t k = end;
        UChar32 c;
        // The backwards step is bounded by start, so the two loops cannot cross. If every
        // character is trimmed, start has reached n and the result is empty.
        U8_PREV(p, start, k, c);
        if (!isMember(set, c < 0 ? 0xFFFD : c)) break;
        end = k;
    }
    return std::string(s.substr(size_t(start), size_t(end - start)));
}

std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator) {
    std::vector<std::string> parts;
    // An empty separator would be found at the same place for ever, so the text is returned whole.
    if (separator.empty()) {
        parts.emplace_back(s);
        return parts;
    }
    size_t start = 0;
    for (size_t at; (at = s.find(separator, start)) != std::string_view::npos; start = at + separator.size()) {
        parts.emplace_back(s.substr(start, at - start));
    }
    // The rest is added even when empty, so n separators give n + 1 parts: "a,,b" gives "a", ""
    // and "b", and an empty text gives one empty part. Joining the parts with the same separator
    // restores the text.
    parts.emplace_back(s.substr(start));
    return parts;
}

std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const NSCharacterSet& set) {
    std::vector<std::string> parts;
    size_t pieceStart = 0;
    forEachCodePoint(s, [&](UChar32 c, size_t start, size_t end) {
        // Each character of the set separates on its own, so two in a row leave an empty part
        // between them, and the caller has to drop such parts if they are unwanted.
        if (isMember(set, c)) {
            parts.emplace_back(s.substr(pieceStart, start - pieceStart));
            pieceStart = end;
        }
        return true;
    });
    parts.emplace_back(s.substr(pieceStart));
    return parts;
}

std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target, std::string_view replacement) {
    if (target.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    // The search goes on in s behind the match, so the replacement is not searched again and
    // matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t at; (at = s.find(target, start)) != std::string_view::npos; start = at + target.size()) {
        out.append(s.substr(start, at - start));
        out.append(replacement);
    }
    out.append(s.substr(start));
    return out;
}

std::string stringByReplacingOccurrencesOfString_withString_options_range(std::string_view s, std::string_view target,
                                                                          std::string_view replacement,
                                                                          NSStringCompareOptions options, NSRange range) {
    if (target.empty()) return std::string(s);
    // Matches are looked for in the folded text but copied from this one, so what lies between
    // them keeps its case. That works because both have the same indices.
    const icu::UnicodeString original = u16(s);
    const SearchForms forms = searchForms(s, target, options);
    int32_t start, end;
    clampRange(range, original.length(), start, end);
    const icu::UnicodeString with = u16(replacement);
    icu::UnicodeString out;
    const int32_t n = forms.needle.length();
    if (options & (NSAnchoredSearch | NSBackwardsSearch)) {
        // Anchored: at most the one match at the anchor. Backwards without an anchor replaces the
        // same occurrences as forwards.
        if (options & NSAnchoredSearch) {
            const int32_t at = find(forms.hay, forms.needle, options, start, end);
            if (at < 0) return std::string(s);
            out = original;
            out.replace(at, n, with);
            return u8(out);
        }
    }
    int32_t copied = 0;
    // Clears the backwards flag to walk from left to right. Text before and after the range is
    // carried over unchanged, the first part by the first append and the last by the one after the
    // loop.
    for (int32_t at = start; (at = find(forms.hay, forms.needle, options & ~NSBackwardsSearch, at, end)) >= 0; at += n) {
        out.append(original, copied, at - copied);
        out.append(with);
        copied = at + n;
    }
    out.append(original, copied, original.length() - copied);
    return u8(out);
}

// Edits s in place and answers the byte range of the old text that was replaced, so that a caller
// holding byte offsets can adjust them. nullopt means the whole text was rebuilt and old offsets
// no longer apply.
std::optional<std::pair<size_t, size_t>> replaceCharactersInRange_withString(std::string& s, NSRange range,
                                                                             std::string_view replacement) {
    // Ill-formed bytes turn into U+FFFD on the way through UTF-16, which can change the length
    // outside the range too. Hence no byte range is reported.
    if (!isValidUTF8(s) || !isValidUTF8(replacement)) {
        s = stringByReplacingCharactersInRange_withString(s, range, replacement);
        return std::nullopt;
    }
    const size_t begin = byteOffsetOfIndex(s, range.location);
    // The length is counted from begin over the remaining text, so location and length are not
    // added and cannot overflow. In "aéb" the range {1, 1} starts at byte 1 and covers the two
    // bytes of "é", so the answer is {1, 3}.
    const size_t end = std::max(begin, begin + byteOffsetOfIndex(std::string_view(s).substr(begin), range.length));
    s.replace(begin, end - begin, replacement);
    return std::pair<size_t, size_t>{begin, end};
}

std::string stringByReplacingCharactersInRange_withString(std::string_view s, NSRange range, std::string_view replacement) {
    icu::UnicodeString u = u16(s);
    int32_t start, end;
    // A location past the end is cut to the end, so the replacement is appended.
    clampRange(range, u.length(), start, end);
    u.replace(start, end - start, u16(replacement));
    return u8(u);
}

std::string stringByReplacingCharactersInSet(std::string_view s, const NSCharacterSet& set, std::string_view replacement) {
    std::string out;
    out.reserve(s.size());
    forEachCodePoint(s, [&](UChar32 c, size_t start, size_t end) {
        // Characters outside the set are copied as bytes, so an ill-formed sequence stays as it is
        // unless the set holds U+FFFD. An empty replacement deletes.
        if (isMember(set, c)) out.append(replacement);
        else out.append(s.substr(start, end - start));
        return true;
    });
    return out;
}

std::string stringByPaddingToLength_withString_startingAtIndex(std::string_view s, size_t newLength, std::string_view pad,
                                                               size_t padIndex) {
    icu::UnicodeString u = u16(s);
    // The cap keeps the length within ICU's 32-bit indices.
    const size_t limit = std::min<size_t>(newLength, std::numeric_limits<int32_t>::max() / 2);
    // A text that is already long enough is cut to the new length, not returned whole.
    if (size_t(u.length()) >= limit) return u8(u.tempSubString(0, int32_t(limit)));
    const icu::UnicodeString p = u16(pad);
    if (p.isEmpty()) return u8(u);
    // The pad is taken unit by unit and starts over at its end; padIndex may exceed its length.
    // "7" padded to 5 with "ab" from index 1 gives "7baba". An empty pad was returned above, since
    // the remainder by zero is undefined.
    for (size_t k = padIndex % size_t(p.length()); size_t(u.length()) < limit; k = (k + 1) % size_t(p.length())) {
        u.append(p.charAt(int32_t(k)));
    }
    return u8(u);
}

// ---- Case mapping ------------------------------------------------------------------------------

namespace {

icu::Locale localeOf(std::string_view identifier) {
    if (identifier.empty()) return icu::Locale::getRoot();
    return icu::Locale(std::string(identifier).c_str());
}

std::string capitalize(std::string_view s, const icu::Locale& locale) {
    // Words are runs between white space and line breaks, as the platform defines them; each is
    // title-cased on its own so that "it's" stays one word.
    const NSCharacterSet& separators = NSCharacterSet::whitespaceAndNewlineCharacterSet();
    std::string out;
    out.reserve(s.size());
    size_t wordStart = 0;
    // Title-cases the bytes from wordStart to end and appends them. Two separators in a row leave
    // an empty word, which is skipped.
    auto flush = [&](size_t end) {
        if (end == wordStart) return;
        icu::UnicodeString word = u16(s.substr(wordStart, end - wordStart));
        // The options treat the word as one piece and change exactly its first character, without
        // moving on to the first letter: "hELLO" becomes "Hello", while "(hello" keeps its small
        // h.
        word.toTitle(nullptr, locale, U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT);
        word.toUTF8String(out);
    };
    forEachCodePoint(s, [&](UChar32 c, size_t start, size_t end) {
        if (isMember(separators, c)) {
            flush(start);
            out.append(s.substr(start, end - start));
            wordStart = end;
        }
        return true;
    });
    // The last word has no separator after it to trigger the flush.
    flush(s.size());
    return out;
}

}  // namespace

// The root locale makes the result independent of the user's language, where Turkish for instance
// maps "i" to a dotted capital. The functions ending in WithLocale apply such rules.
std::string uppercaseString(std::string_view s) { return u8(u16(s).toUpper(icu::Locale::getRoot())); }
// Changes the letters A to Z and no other byte, so the length in bytes stays the same and the text
// need not be valid UTF-8.
std::string asciiLowercaseString(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::string lowercaseString(std::string_view s) { return u8(u16(s).toLower(icu::Locale::getRoot())); }
std::string capitalizedString(std::string_view s) { return capitalize(s, icu::Locale::getRoot()); }
std::string uppercaseStringWithLocale(std::string_view s, std::string_view localeIdentifier) {
    return u8(u16(s).toUpper(localeOf(localeIdentifier)));
}
std::string lowercaseStringWithLocale(std::string_view s, std::string_view localeIdentifier) {
    return u8(u16(s).toLower(localeOf(localeIdentifier)));
}
std::string capitalizedStringWithLocale(std::string_view s, std::string_view localeIdentifier) {
    return capitalize(s, localeOf(localeIdentifier));
}

// ---- Paths -------------------------------------------------------------------------------------

namespace {

// Without trailing separators, except for the root itself.
std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Repeated separators collapsed and the trailing one removed.
std::string standardizedSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Index of the extension's dot in the last component, or npos.
size_t extensionDot(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot that begins the component is part of the name, so ".bashrc" has no extension; neither
    // has a name ending in a dot, nor "a.b/c", whose dot belongs to the directory. "a.tar.gz"
    // gives the last dot. Callers strip trailing slashes first, or the last component would be
    // empty.
    if (dot == std::string_view::npos || dot <= componentStart || dot + 1 == path.size()) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t dot = extensionDot(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot + 1));
}

std::string stringByDeletingLastPathComponent(std::string_view path) {
    path = withoutTrailingSlashes(path);
    if (path == "/") return "/";
    const size_t slash = path.rfind('/');
    // A single relative component has no parent and gives an empty string, while "/a" gives the
    // root.
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    // Cutting "/a//b" at its last slash leaves "/a/", so the rest is cleaned up once more to "/a".
    return standardizedSlashes(path.substr(0, slash));
}

std::string stringByDeletingPathExtension(std::string_view path) {
    path = withoutTrailingSlashes(path);
    const size_t dot = extensionDot(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

std::string stringByAppendingPathComponent(std::string_view path, std::string_view component) {
    if (path.empty()) return standardizedSlashes(component);
    if (component.empty()) return standardizedSlashes(path);
    std::string joined(path);
    // A slash is added without checking for one, because the clean-up below collapses repeats:
    // "a/" and "/b" give "a/b". It does so along the whole path, which would also turn the "//" of
    // a URL into one slash.
    joined += '/';
    joined += component;
    return standardizedSlashes(joined);
}

std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension) {
    std::string out(withoutTrailingSlashes(path));
    // An empty path and the root have no name to attach an extension to and are returned as they
    // are.
    if (out.empty() || out == "/" || extension.empty()) return out;
    out += '.';
    out += extension;
    return out;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    if (path.empty()) return parts;
    if (path.front() == '/') parts.emplace_back("/");
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        // Repeated slashes give no empty component.
        if (slash > start) parts.emplace_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    // A trailing slash is kept as a last "/" component, so "/a//b/" gives "/", "a", "b" and "/".
    // The size test keeps the root alone from being listed twice.
    if (path.size() > 1 && path.back() == '/') parts.emplace_back("/");
    return parts;
}

std::string pathWithComponents(const std::vector<std::string>& components) {
    std::string out;
    for (const std::string& c : components) {
        // The test for a slash at the end keeps a leading "/" component from being doubled: "/",
        // "a" and "b" give "/a/b".
        if (!out.empty() && out.back() != '/') out += '/';
        out += c;
    }
    return standardizedSlashes(out);
}

std::string stringByExpandingTildeInPath(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    // Without a slash find answers npos, the largest value, and the minimum turns that into the
    // length of the path, so "~" alone works too.
    const size_t slash = std::min(path.find('/'), path.size());
    const std::string user(path.substr(1, slash - 1));
    std::string home;
    if (user.empty()) {
        // HOME goes first for the current user; when it is unset or empty, the password database
        // is asked. A named user ("~name/x") is looked up there directly.
        if (const char* h = std::getenv("HOME"); h && *h) home = h;
    }
    if (home.empty()) {
        struct passwd entry {};
        struct passwd* found = nullptr;
        // The strings that the entry points to are stored in this buffer, so the home directory is
        // copied out while the buffer still exists.
        std::vector<char> buffer(16384);
        if (user.empty()) getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        else getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found);
        // An unknown user leaves the path unexpanded rather than failing.
        if (!found || !found->pw_dir) return std::string(path);
        home = found->pw_dir;
    }
    return standardizedSlashes(home + std::string(path.substr(slash)));
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && (path.front() == '/' || path.front() == '~'); }

// ---- Percent escapes ---------------------------------------------------------------------------

namespace {

bool isAsciiAlphanumeric(UChar32 c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Characters a URL may hold as they are: the unreserved ones and the reserved delimiters.
bool isLegacyLegal(UChar32 c) {
    // The range test must come before the cast: U+0123 cut to one byte would be 0x23 and pass as
    // '#'. '%' is not in the list, so text that is already escaped is escaped again, "%20"
    // becoming "%2520".
    return isAsciiAlphanumeric(c) || (c < 0x80 && std::string_view("!#$&'()*+,-./:;=?@[]_~").find(char(c)) != std::string_view::npos);
}

void appendEscapedBytes(std::string& out, std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : bytes) {
        const auto b = uint8_t(ch);
        out += '%';
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

// Escapes the characters `keep` refuses: as %XX of their UTF-8 bytes, or (latin1) of their one
// Latin-1 byte, which a character beyond U+00FF lacks (nullopt).
template <class KeepPredicate>
std::optional<std::string> escapeAs(std::string_view s, KeepPredicate keep, bool latin1) {
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = clampedSize(s);
    for (int32_t i = 0; i < n;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // One character without a Latin-1 byte fails the whole text, and so does an ill-formed
        // sequence.
        if (latin1 && (c < 0 || c > 0xFF)) return std::nullopt;
        const std::string_view bytes = s.substr(size_t(start), size_t(i - start));
        // Ill-formed bytes are escaped without asking `keep`, since they have no code point to
        // test. An escaped "é" becomes "%C3%A9", or "%E9" in Latin-1.
        if (c >= 0 && keep(c)) out.append(bytes);
        else if (latin1) appendEscapedBytes(out, std::string(1, char(uint8_t(c))));
        else appendEscapedBytes(out, bytes);
    }
    return out;
}

template <class KeepPredicate>
std::string escape(std::string_view s, KeepPredicate keep) {
    // The result can be read without a check, because escapeAs gives nullopt only for Latin-1.
    return *escapeAs(s, keep, false);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    if (encoding == NSUTF8StringEncoding) return escape(s, isLegacyLegal);
    if (encoding != NSISOLatin1StringEncoding) return std::nullopt;
    return escapeAs(s, isLegacyLegal, true);
}

std::string stringByAddingPercentEscapes(std::string_view s, std::string_view charactersToLeaveUnescaped,
                                         std::string_view legalCharactersToBeEscaped) {
    const NSCharacterSet leave = NSCharacterSet::characterSetWithCharactersInString(charactersToLeaveUnescaped);
    const NSCharacterSet escaped = NSCharacterSet::characterSetWithCharactersInString(legalCharactersToBeEscaped);
    // The first list wins: a character in it stays even if it is also in the second. Putting '%'
    // there keeps existing escapes intact.
    return escape(s, [&](UChar32 c) {
        if (isMember(leave, c)) return true;
        return isLegacyLegal(c) && !isMember(escaped, c);
    });
}

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view s, const NSCharacterSet& allowed) {
    // The set alone decides, so a '%' or a non-ASCII character it holds is written unescaped.
    return escape(s, [&](UChar32 c) { return isMember(allowed, c); });
}

namespace {

// Every %XX decoded: as the byte itself, or (latin1) as the UTF-8 of the Latin-1 character of that
// byte. nullopt for a malformed escape.
std::optional<std::string> decodePercentEscapes(std::string_view s, bool latin1) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Two digits must follow, so "100%" and "%4" are malformed and fail the whole text.
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const int byte = hi * 16 + lo;
        // A Latin-1 byte from 0x80 up takes two bytes in UTF-8. For 0xE9 they are 0xC0 | 3 = C3
        // and 0x80 | 0x29 = A9, which is "é".
        if (latin1 && byte >= 0x80) {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        } else {
            out += char(byte);
        }
        i += 2;
    }
    return out;
}

}  // namespace

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s) {
    auto out = decodePercentEscapes(s, false);
    // Well-formed escapes can still decode to bytes that are not UTF-8, as "%E9" alone does, so
    // the result is checked after decoding and not before.
    if (!out || !isValidUTF8(*out)) return std::nullopt;
    return out;
}

std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    if (encoding == NSUTF8StringEncoding) return stringByRemovingPercentEncoding(s);
    if (encoding != NSISOLatin1StringEncoding) return std::nullopt;
    // Every escaped byte is a Latin-1 character, so only a malformed escape or text that is not
    // UTF-8 fails.
    if (!isValidUTF8(s)) return std::nullopt;
    return decodePercentEscapes(s, true);
}

// ---- Values and encodings ----------------------------------------------------------------------

int64_t integerValue(std::string_view s) { return Value(s).integerValue(); }
int64_t longLongValue(std::string_view s) { return Value(s).integerValue(); }
// Values outside 32 bits stop at the limits instead of wrapping: a parsed 3000000000 gives
// 2147483647.
int32_t intValue(std::string_view s) {
    return int32_t(std::clamp<int64_t>(Value(s).integerValue(), std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}
double doubleValue(std::string_view s) { return Value(s).doubleValue(); }
float floatValue(std::string_view s) { return float(Value(s).doubleValue()); }
bool boolValue(std::string_view s) { return Value(s).boolValue(); }

std::optional<std::string> initWithUTF8Bytes(std::string bytes) {
    // A leading byte order mark is not part of the text. It is removed only after the rest has
    // proved valid, and a second mark would stay as a character.
    const bool marked = std::string_view(bytes).starts_with("\xEF\xBB\xBF");
    if (!isValidUTF8(std::string_view(bytes).substr(marked ? 3 : 0))) return std::nullopt;
    if (marked) bytes.erase(0, 3);
    return bytes;
}

std::optional<std::string> initWithData_encoding(const void* bytes, size_t count, NSStringEncoding encoding) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    const std::string_view raw(static_cast<const char*>(bytes), count);
    switch (encoding) {
        case NSUTF8StringEncoding: return initWithUTF8Bytes(std::string(raw));
        case NSASCIIStringEncoding:
            if (std::any_of(p, p + count, [](uint8_t b) { return b >= 0x80; })) return std::nullopt;
            return std::string(raw);
        case NSISOLatin1StringEncoding: {
            std::string out;
            out.reserve(count);
            for (size_t i = 0; i < count; ++i) {
                // The zero byte needs its own branch because appendCodePoint writes nothing for
                // it. Any other byte is its own code point in Latin-1.
                if (p[i] == 0) out += '\0';  // a NUL byte is a character like any other
                else appendCodePoint(out, p[i]);
            }
            return out;
        }
        case NSUTF16StringEncoding:
        case NSUTF16BigEndianStringEncoding:
        case NSUTF16LittleEndianStringEncoding: {
            if (count % 2 != 0) return std::nullopt;
            // Without a mark, plain UTF-16 is read as big-endian. The two encodings that name
            // their byte order do not look for a mark, so one that is there stays in the text as
            // U+FEFF.
            bool little = encoding == NSUTF16LittleEndianStringEncoding;
            size_t start = 0;
            if (encoding == NSUTF16StringEncoding && count >= 2) {
                if (p[0] == 0xFF && p[1] == 0xFE) little = true, start = 2;
                else if (p[0] == 0xFE && p[1] == 0xFF) start = 2;
            }
            std::u16string units;
            units.reserve((count - start) / 2);
            for (size_t i = start; i < count; i += 2) {
                units += little ? char16_t(p[i] | (p[i + 1] << 8)) : char16_t((p[i] << 8) | p[i + 1]);
            }
            std::string out;
            UErrorCode status = U_ZERO_ERROR;
            int32_t needed = 0;
            // The first call has no room to write and only measures, so an overflow error is the
            // expected outcome. Any other failure, such as an unpaired surrogate, means the data
            // is not valid text.
            u_strToUTF8(nullptr, 0, &needed, units.data(), int32_t(units.size()), &status);
            if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
            out.resize(size_t(needed));
            // The overflow from measuring has to be cleared, or the second call would return
            // without writing. The buffer then fits exactly with no NUL, which ICU reports as a
            // warning and not as a failure.
            status = U_ZERO_ERROR;
            u_strToUTF8(out.data(), needed, &needed, units.data(), int32_t(units.size()), &status);
            if (U_FAILURE(status)) return std::nullopt;
            return out;
        }
        default: return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> dataUsingEncoding(std::string_view s, NSStringEncoding encoding) {
    std::vector<uint8_t> out;
    switch (encoding) {
        case NSUTF8StringEncoding: return std::vector<uint8_t>(s.begin(), s.end());
        case NSASCIIStringEncoding:
        case NSISOLatin1StringEncoding: {
            const UChar32 limit = encoding == NSASCIIStringEncoding ? 0x80 : 0x100;
            bool ok = true;
            forEachCodePoint(s, [&](UChar32 c, size_t, size_t) {
                // The first character past the limit stops the walk. Its cut-off byte has been
                // pushed by then, but the whole result is dropped below. Ill-formed input arrives
                // as U+FFFD and so fails as well.
                ok = c < limit;
                out.push_back(uint8_t(c));
                return ok;
            });
            if (!ok) return std::nullopt;
            return out;
        }
        case NSUTF16StringEncoding:
        case NSUTF16BigEndianStringEncoding:
        case NSUTF16LittleEndianStringEncoding: {
            const std::u16string units = toUTF16(s);
            const bool little = encoding == NSUTF16LittleEndianStringEncoding;
            // Plain UTF-16 is written big-endian with a mark in front, which initWithData_encoding
            // reads back: "A" gives FE FF 00 41. The encodings that name their byte order get no
            // mark.
            if (encoding == NSUTF16StringEncoding) out = {0xFE, 0xFF};
            for (char16_t u : units) {
                if (little) out.insert(out.end(), {uint8_t(u & 0xFF), uint8_t(u >> 8)});
                else out.insert(out.end(), {uint8_t(u >> 8), uint8_t(u & 0xFF)});
            }
            return out;
        }
        default: return std::nullopt;
    }
}

}  // namespace NSString
