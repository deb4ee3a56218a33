#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSDate.h"
#include "Foundation/Value.h"

class NSObject;

// The platform's "not found" index: the largest signed integer of the machine word.
inline constexpr size_t NSNotFound = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());

// A range of a string. Locations and lengths of strings count UTF-16 code units, as the platform
// does, so that ranges agree with what text layout and the user see (a letter outside the basic
// plane counts 2, an accented letter written precomposed counts 1).
struct NSRange {
    size_t location = 0;
    size_t length = 0;
    bool operator==(const NSRange&) const = default;
};
constexpr NSRange NSMakeRange(size_t location, size_t length) { return NSRange{location, length}; }
constexpr size_t NSMaxRange(NSRange r) { return r.location + r.length; }

enum NSComparisonResult : int { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

using NSStringCompareOptions = unsigned;
enum : NSStringCompareOptions {
    NSCaseInsensitiveSearch = 1,
    NSLiteralSearch = 2,            // compare UTF-16 units exactly, without canonical equivalence
    NSBackwardsSearch = 4,
    NSAnchoredSearch = 8,
    NSNumericSearch = 64,           // digit runs compare by their value ("a2" < "a10")
    NSDiacriticInsensitiveSearch = 128,
    NSForcedOrderingSearch = 512,   // strings equal under the other options still order by their text
};

using NSStringEnumerationOptions = unsigned;
enum : NSStringEnumerationOptions {
    NSStringEnumerationByLines = 0,
    NSStringEnumerationByParagraphs = 1,
    NSStringEnumerationByComposedCharacterSequences = 2,
    NSStringEnumerationByWords = 3,
    NSStringEnumerationBySentences = 4,
    NSStringEnumerationReverse = 1u << 8,
    NSStringEnumerationSubstringNotRequired = 1u << 9,
    NSStringEnumerationLocalized = 1u << 10,  // word and sentence boundaries of the current locale
};

using NSStringEncoding = unsigned;
enum : NSStringEncoding {
    NSASCIIStringEncoding = 1,
    NSUTF8StringEncoding = 4,
    NSISOLatin1StringEncoding = 5,
    NSUTF16StringEncoding = 10,  // with a byte order mark; big endian when written
    NSUTF16BigEndianStringEncoding = 0x90000100,
    NSUTF16LittleEndianStringEncoding = 0x94000100,
};

// The platform's string operations on UTF-8 std::string. Text that is not valid UTF-8 is read with
// each ill-formed sequence standing for U+FFFD.
namespace NSString {

// ---- Formatting --------------------------------------------------------------------------------

namespace detail {

// One argument of a format, with its type kept so that each conversion can check it at run time.
struct FormatArgument {
    enum class Kind : uint8_t { Missing, Signed, Unsigned, Real, Bool, Character, Text, Null, Pointer, Described };
    Kind kind = Kind::Missing;
    uint8_t size = 8;                 // bytes of the original integer type
    int64_t i = 0;                    // Signed, Bool, Character (the code point)
    uint64_t u = 0;                   // Unsigned
    double d = 0;                     // Real
    std::string_view text;            // Text
    const void* pointer = nullptr;    // Pointer, Described (the object's address)
    const void* subject = nullptr;    // Described
    std::string (*describe)(const void*) = nullptr;
};

template <class T>
concept HasDescription = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};
template <class T>
concept HasLocalizedDescription = requires(const T& t) {
    { t.localizedDescription() } -> std::convertible_to<std::string>;
};

template <class T>
std::string describeObject(const void* p) {
    const T& t = *static_cast<const T*>(p);
    if constexpr (HasDescription<T>) return std::string(t.description());
    else return std::string(t.localizedDescription());
}

std::string describeDate(const void* p);
std::string describeValue(const void* p);
FormatArgument valueArgument(const Value& v);

template <class T>
FormatArgument makeArgument(const T& value) {
    using U = std::remove_cvref_t<T>;
    FormatArgument a;
    if constexpr (std::is_same_v<U, bool>) {
        a.kind = FormatArgument::Kind::Bool;
        a.i = value ? 1 : 0;
    } else if constexpr (std::is_same_v<U, char> || std::is_same_v<U, char8_t> || std::is_same_v<U, char16_t> ||
                         std::is_same_v<U, char32_t> || std::is_same_v<U, wchar_t>) {
        a.kind = FormatArgument::Kind::Character;
        a.size = sizeof(U);
        a.i = static_cast<int64_t>(static_cast<std::make_unsigned_t<U>>(value));
    } else if constexpr (std::is_enum_v<U>) {
        return makeArgument(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = FormatArgument::Kind::Signed;
        a.size = sizeof(U);
        a.i = value;
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = FormatArgument::Kind::Unsigned;
        a.size = sizeof(U);
        a.u = value;
    } else if constexpr (std::is_floating_point_v<U>) {
        a.kind = FormatArgument::Kind::Real;
        a.d = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        a.kind = FormatArgument::Kind::Text;
        a.text = value;
    } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
        a.kind = value ? FormatArgument::Kind::Text : FormatArgument::Kind::Null;
        if (value) a.text = value;
    } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
        a.kind = FormatArgument::Kind::Text;
        a.text = std::string_view(value);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        a.kind = FormatArgument::Kind::Null;
    } else if constexpr (std::is_same_v<U, Value>) {
        return valueArgument(value);
    } else if constexpr (std::is_same_v<U, NSDate>) {
        a.kind = FormatArgument::Kind::Described;
        a.subject = &value;
        a.pointer = &value;
        a.describe = &describeDate;
    } else if constexpr (requires { typename U::element_type; value.get(); }) {
        // shared_ptr, unique_ptr, weak-free smart pointers to anything with a description
        if (!value) {
            a.kind = FormatArgument::Kind::Null;
            return a;
        }
        return makeArgument(*value.get());
    } else if constexpr (requires { value.has_value(); *value; }) {
        if (!value.has_value()) {
            a.kind = FormatArgument::Kind::Null;
            return a;
        }
        return makeArgument(*value);
    } else if constexpr (std::is_pointer_v<U>) {
        using Pointee = std::remove_cv_t<std::remove_pointer_t<U>>;
        if constexpr (HasDescription<Pointee>) {
            if (!value) {
                a.kind = FormatArgument::Kind::Null;
                return a;
            }
            return makeArgument(*value);
        } else {
            a.kind = value ? FormatArgument::Kind::Pointer : FormatArgument::Kind::Null;
            a.pointer = static_cast<const void*>(value);
        }
    } else if constexpr (HasDescription<U> || HasLocalizedDescription<U>) {
        a.kind = FormatArgument::Kind::Described;
        a.subject = &value;
        a.pointer = &value;
        a.describe = &describeObject<U>;
    } else {
        static_assert(sizeof(U) == 0, "stringWithFormat: this argument type has no description");
    }
    return a;
}

std::string format(std::string_view format, const FormatArgument* arguments, size_t count);

}  // namespace detail

// The platform's printf-style formatting, type-safe: "%@" writes any argument's description
// (strings as they are, numbers as the platform writes them, objects by description(), nullptr and
// empty pointers as "(null)"); the printf conversions d i u x X o f F e E g G a A c C s S p and %%
// take flags, width, precision ("*" included), length modifiers (which are checked, not trusted)
// and positions ("%2$@"). An argument of the wrong type is converted sensibly (a number given to
// %s is written in decimal, a string given to %d is written as it is); a conversion without an
// argument writes nothing; an unknown conversion is copied as it stands.
template <class... Args>
std::string stringWithFormat(std::string_view format, const Args&... args) {
    const detail::FormatArgument arguments[] = {detail::makeArgument(args)..., detail::FormatArgument{}};
    return detail::format(format, arguments, sizeof...(Args));
}
template <class... Args>
std::string localizedStringWithFormat(std::string_view format, const Args&... args) {
    return stringWithFormat(format, args...);
}

// ---- UTF-16 view -------------------------------------------------------------------------------

std::u16string toUTF16(std::string_view s);
std::string fromUTF16(std::u16string_view s);
bool isValidUTF8(std::string_view s);
// The first character of UTF-8 text that XML 1.0 allows in no document: U+0000 to U+001F other than
// tab, line feed and carriage return, and U+FFFE and U+FFFF (a document holding one, raw or as a
// character reference, is refused by every conforming reader). Nothing when the text has none; bytes
// that are not UTF-8 are not judged here (isValidUTF8).
std::optional<char32_t> characterXMLForbids(std::string_view s);
// The text for a message: each character XML forbids shown by its code point ("ctl<U+0001>x"), so that
// the message itself can be shown and written anywhere.
std::string showingCharactersXMLForbids(std::string_view s);
// A code point as messages name it: "U+0001", "U+FFFF".
std::string codePointName(char32_t c);

// Length in UTF-16 code units.
size_t length(std::string_view s);
// Where the character holding the UTF-16 unit at index starts in s, in bytes (s's size from its
// length on), read from the start up to it without converting the string.
size_t byteOffsetOfIndex(std::string_view s, size_t index);
// The UTF-16 unit at index; 0 outside the string.
char16_t characterAtIndex(std::string_view s, size_t index);
// Ranges are clamped to the string; a range that would split a surrogate pair keeps the half as U+FFFD.
std::string substringWithRange(std::string_view s, NSRange range);
std::string substringFromIndex(std::string_view s, size_t index);
std::string substringToIndex(std::string_view s, size_t index);
// The range of the composed character sequence (base letter with its marks, surrogate pair,
// emoji sequence) that holds the unit at index.
NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view s, size_t index);

// Calls the block for each substring of the kind the options name, in the range (UTF-16 units):
// lines and paragraphs without their terminators, words (runs ICU counts as words: letters,
// numbers, "don't"; spaces and punctuation are not words), sentences without trailing white space,
// composed character sequences. The enclosing range runs from the end of the previous one to the
// start of the next substring (the range's end for the last), so it holds the separators that
// follow. The substring is empty with NSStringEnumerationSubstringNotRequired. Setting stop ends
// the enumeration.
using SubstringBlock = std::function<void(const std::string& substring, NSRange substringRange, NSRange enclosingRange,
                                          bool& stop)>;
void enumerateSubstringsInRange_options_usingBlock(std::string_view s, NSRange range, NSStringEnumerationOptions options,
                                                   const SubstringBlock& block);

// ---- Comparing and searching --------------------------------------------------------------------

NSComparisonResult compare(std::string_view a, std::string_view b, NSStringCompareOptions options = 0);
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
// Collation of the current locale (ICU).
NSComparisonResult localizedCompare(std::string_view a, std::string_view b);
NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// The order of file names in a file browser: case-insensitive, digit runs by value.
NSComparisonResult localizedStandardCompare(std::string_view a, std::string_view b);
// Collation of the given locale with the given options (case-insensitive, numeric, diacritic-insensitive).
NSComparisonResult compare_options_range_locale(std::string_view a, std::string_view b, NSStringCompareOptions options,
                                                std::string_view localeIdentifier);

bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
bool containsString(std::string_view s, std::string_view other);
bool localizedCaseInsensitiveContainsString(std::string_view s, std::string_view other);

// {NSNotFound, 0} when absent (and always for an empty search string). Searching honours
// NSCaseInsensitiveSearch (simple case folding), NSBackwardsSearch and NSAnchoredSearch (a match at
// the start, or at the end when backwards); the comparison is otherwise by UTF-16 units.
NSRange rangeOfString(std::string_view s, std::string_view search, NSStringCompareOptions options = 0);
NSRange rangeOfString_options_range(std::string_view s, std::string_view search, NSStringCompareOptions options,
                                    NSRange range);
NSRange rangeOfCharacterFromSet(std::string_view s, const NSCharacterSet& set, NSStringCompareOptions options = 0);

// ---- Building new strings ----------------------------------------------------------------------

std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set);
std::vector<std::string> componentsSeparatedByString(std::string_view s, std::string_view separator);
std::vector<std::string> componentsSeparatedByCharactersInSet(std::string_view s, const NSCharacterSet& set);
std::string componentsJoinedByString(const std::vector<std::string>& parts, std::string_view separator);
std::string stringByReplacingOccurrencesOfString(std::string_view s, std::string_view target, std::string_view replacement);
std::string stringByReplacingOccurrencesOfString_withString_options_range(std::string_view s, std::string_view target,
                                                                          std::string_view replacement,
                                                                          NSStringCompareOptions options, NSRange range);
// The same change made to s in place. Well-formed text is read only up to the range and keeps its
// other bytes: the answer is the byte range [first, second) of s the replacement took the place
// of. Text that is not (ill-formed bytes become U+FFFD) is converted whole and answers nothing.
std::optional<std::pair<size_t, size_t>> replaceCharactersInRange_withString(std::string& s, NSRange range,
                                                                             std::string_view replacement);
std::string stringByReplacingCharactersInRange_withString(std::string_view s, NSRange range, std::string_view replacement);
// Every character of the set replaced by the replacement (one per character).
std::string stringByReplacingCharactersInSet(std::string_view s, const NSCharacterSet& set, std::string_view replacement);
std::string stringByPaddingToLength_withString_startingAtIndex(std::string_view s, size_t newLength, std::string_view pad,
                                                               size_t padIndex);

// Case mapping with ICU's full mappings ("ß" upper-cases to "SS"); without a locale, the root
// rules (no Turkish dotted i).
std::string uppercaseString(std::string_view s);
std::string lowercaseString(std::string_view s);
// Each word (a run of characters between white space or line breaks) with its first character in
// title case and the rest in lower case.
std::string capitalizedString(std::string_view s);
std::string uppercaseStringWithLocale(std::string_view s, std::string_view localeIdentifier);
std::string lowercaseStringWithLocale(std::string_view s, std::string_view localeIdentifier);
std::string capitalizedStringWithLocale(std::string_view s, std::string_view localeIdentifier);
// Only the ASCII letters A-Z lowered: for protocol tokens (schemes, host and header names, media
// types), which compare without regard to ASCII case whatever the locale.
std::string asciiLowercaseString(std::string_view s);

// ---- Paths -------------------------------------------------------------------------------------

std::string lastPathComponent(std::string_view path);
std::string pathExtension(std::string_view path);
std::string stringByDeletingLastPathComponent(std::string_view path);
std::string stringByDeletingPathExtension(std::string_view path);
std::string stringByAppendingPathComponent(std::string_view path, std::string_view component);
std::string stringByAppendingPathExtension(std::string_view path, std::string_view extension);
// "/tmp/a/" gives "/", "tmp", "a", "/": the root and a trailing separator are components.
std::vector<std::string> pathComponents(std::string_view path);
std::string pathWithComponents(const std::vector<std::string>& components);
// "~" and "~/..." use $HOME (the password database when unset); "~user/..." that user's home.
std::string stringByExpandingTildeInPath(std::string_view path);
bool isAbsolutePath(std::string_view path);

// ---- Percent escapes ---------------------------------------------------------------------------

// The legacy URL escaping: leaves ASCII letters and digits and the characters
//   ! # $ & ' ( ) * + , - . / : ; = ? @ [ ] _ ~
// and escapes everything else as %XX of its UTF-8 bytes (upper-case hex): controls, space,
// " % < > \ ^ ` { | } DEL and every non-ASCII character. With NSISOLatin1StringEncoding each escaped
// character is %XX of its one Latin-1 byte, and a character beyond U+00FF gives nullopt. nullopt for
// any other encoding.
std::optional<std::string> stringByAddingPercentEscapesUsingEncoding(std::string_view s,
                                                                     NSStringEncoding encoding = NSUTF8StringEncoding);
// The same escaping, also escaping every character of legalCharactersToBeEscaped and leaving
// charactersToLeaveUnescaped as they are.
std::string stringByAddingPercentEscapes(std::string_view s, std::string_view charactersToLeaveUnescaped,
                                         std::string_view legalCharactersToBeEscaped);
// Escapes exactly the characters outside the allowed set (as %XX of their UTF-8 bytes).
std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view s, const NSCharacterSet& allowed);
// Decodes every %XX; nullopt when an escape is malformed or the bytes are not UTF-8.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view s);
// UTF-8: as stringByRemovingPercentEncoding. NSISOLatin1StringEncoding: every %XX is the Latin-1
// character of that byte (so any well-formed escape decodes); nullopt for a malformed escape.
std::optional<std::string> stringByReplacingPercentEscapesUsingEncoding(std::string_view s,
                                                                        NSStringEncoding encoding = NSUTF8StringEncoding);

// ---- Values and encodings ----------------------------------------------------------------------

// The platform's readings of text as numbers (leading space, sign, digits; 0 when none).
int64_t integerValue(std::string_view s);
int32_t intValue(std::string_view s);
int64_t longLongValue(std::string_view s);
double doubleValue(std::string_view s);
float floatValue(std::string_view s);
bool boolValue(std::string_view s);

// Bytes to text: nullopt when the bytes are not valid in the encoding. UTF-16 without a byte
// order mark is read big endian.
std::optional<std::string> initWithData_encoding(const void* bytes, size_t count, NSStringEncoding encoding);
inline std::optional<std::string> initWithData_encoding(const std::vector<uint8_t>& data, NSStringEncoding encoding) {
    return initWithData_encoding(data.data(), data.size(), encoding);
}
// The same for UTF-8 bytes already held in a string, which becomes the text without a copy.
std::optional<std::string> initWithUTF8Bytes(std::string bytes);
// Text to bytes: nullopt when a character cannot be written in the encoding.
std::optional<std::vector<uint8_t>> dataUsingEncoding(std::string_view s, NSStringEncoding encoding);

}  // namespace NSString
