#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSString.h"

class NSNumberFormatter;

// Additions to the platform's string operations, used throughout the framework and the
// application. Every function answers on any thread; the duration formatter is per thread and the
// markup patterns are built once per process.
//
// Localized texts are keys of the main bundle's default string table looked up with an empty value,
// so an untranslated key shows as its own text.
namespace NSString_QVAdditions {

// The calling thread's number formatter for durations (current locale), made on first use and kept
// in the thread's dictionary under "kQVDurationNumberFormatterKey".
std::shared_ptr<NSNumberFormatter> durationFormatter();

// A new random UUID in canonical upper-case text (8-4-4-4-12).
std::string UUID();

// The text itself, so that strings and numbers both answer stringValue.
inline std::string stringValue(std::string_view s) { return std::string(s); }

// The text after the first "#" (later "#" included); nullopt when there is none.
std::optional<std::string> URLFragmentString(std::string_view s);
// The text before the first "#"; the whole text when there is none.
std::string stringByRemovingURLFragment(std::string_view s);

// Each control character (categories Cc and Cf), or each line break, replaced by one space.
std::string stringByConvertingControlCharactersToSpace(std::string_view s);
std::string stringByConvertingNewlineCharacterSetToSpace(std::string_view s);

// The text percent-escaped as UTF-8 URL text: what the legacy escaping always escapes, plus
// U+FFFC and each of !$&'()+,/:;=?@ (so the result is safe as one query key or value, or a file name).
std::string stringWithPercentEscape(std::string_view s);
// Every escape decoded; nullopt when an escape is malformed or decodes to invalid UTF-8.
std::optional<std::string> stringByRemovingPercentEscapes(std::string_view s);

// The text content of the text read as HTML (libxml2's forgiving HTML parser): tags and comments
// vanish, character references come out decoded, white space and line breaks are trimmed from both
// ends. Empty text answers itself.
std::string stringByStrippingHTML(std::string_view s);

// Literal, case-sensitive search.
inline bool containsSubstring(std::string_view s, std::string_view other) {
    return s.find(other) != std::string_view::npos;
}
// True when nothing but spaces and tabs (the white-space set, not line breaks) is in the text; the
// empty text is white space, a lone line feed is not.
bool isWhitespace(std::string_view s);
inline bool isNotWhitespace(std::string_view s) { return !isWhitespace(s); }

// The sort form of a title, to be ordered with the plain NSString::compare:
//  1. leading insignificant characters are dropped: white space, line breaks and punctuation
//     (Unicode category P: quotes, brackets, dashes, "...", "¿"); symbols and digits stay;
//  2. one leading article "The", "A" or "An" (any letter case) is dropped when white space and
//     something significant follow it, and step 1 runs again ("The 'Burbs" sorts as "burbs");
//     a title that is only an article keeps it, and a word that merely starts with those letters
//     ("Theory", "Annie", "A.I.") is not an article;
//  3. the rest becomes a case-insensitive, diacritic-insensitive key: canonical decomposition,
//     non-spacing marks removed, Unicode default case folding.
// So "The Avengers" sorts as "avengers", "Élan" beside "elan", and "(500) Days" as "500) days".
std::string BrivoSortString(std::string_view s);

// A localized duration: below an hour the format of the key "DURATION_FORMAT_MINUTES" with minutes
// and seconds, else "DURATION_FORMAT_HOURS" with hours, minutes and seconds. The numbers are written
// by the thread's duration formatter, the leading one in full and the following ones with two digits.
std::string stringWithDuration(double seconds);
// Seconds from "h:m:s", "m:s" or "s" (each part read by its leading digits); the empty text gives 0.
// More than three parts is a programming error (an assertion); callers check first.
double durationWithHMSString(std::string_view s);

// The platform's byte-count styles.
enum class NSByteCountFormatterCountStyle : int { File = 0, Memory = 1, Decimal = 2, Binary = 3 };
// The byte count as the platform's byte-count formatter writes it ("Zero KB", "512 bytes",
// "1.5 MB"...); File and Decimal count 1000 bytes to a kilobyte, Memory and Binary 1024.
std::string stringWithBytesize_countStyle(int64_t bytes, NSByteCountFormatterCountStyle style);
inline std::string stringWithBytesize(int64_t bytes) {
    return stringWithBytesize_countStyle(bytes, NSByteCountFormatterCountStyle::Binary);
}

// Query text ("a=1&b=2") as a dictionary: only items of exactly one "=" count; with urlDecode the
// key is percent-decoded (an item whose key does not decode is skipped), the value stays as it is.
// A later item replaces an earlier one of the same key.
std::map<std::string, std::string> dictionaryByDecomposingQueryStringWithURLDecode(std::string_view s, bool urlDecode);

// The range (UTF-16 units) from the first word, or from the second word when the first is the
// article "a", "an" or "the" (any case), to the end. Without words, the whole text; a text whose only
// word is an article keeps it.
NSRange rangeOfSignificantSubstring(std::string_view s);
std::string stringByRemovingInsignificantPrefix(std::string_view s);

// The number of substrings of the kind the options name (words, sentences...), at most maxTokenCount
// (a maximum of 0 still counts the first). outLimitLength, when given, receives the text's length,
// or, when the maximum is reached, the end of that token's enclosing range.
size_t tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength(std::string_view s,
                                                                     NSStringEnumerationOptions options,
                                                                     size_t maxTokenCount, size_t* outLimitLength);
// The text cut at the end of the last token (of the options' kind) that leaves room for the
// truncation string within length (UTF-16 units), followed by the truncation string; cut at length
// itself when no token fits. Text not longer than length answers itself.
std::string stringByTruncatingToLength_options_truncationString(std::string_view s, size_t length,
                                                                NSStringEnumerationOptions options,
                                                                std::string_view truncationString);

// The text without enclosing quotes, then in the localized quoting format ("Quoted_Text_Format",
// “%@” when untranslated).
std::string stringByEnclosingInQuotes(std::string_view s);
// Drops one quotation mark at the start, then, when more than one character is left, one at the end;
// the marks are those of the localized "Quotes_Character_Set" (" “ ' ‘ ’ ” when untranslated) and
// need not match.
std::string stringByRemovingEnclosingQuotations(std::string_view s);

inline std::string qv_uppercaseStringWithLocale(std::string_view s, std::string_view localeIdentifier) {
    return NSString::uppercaseStringWithLocale(s, localeIdentifier);
}
// strtoull with base 0: "0x" reads hexadecimal, a leading "0" octal, else decimal; stops at the first
// unusable character.
uint64_t unsignedLongLongValue(std::string_view s);

inline bool qvIsHorizontalWritingMode(std::string_view s) { return s == "horizontal"; }
inline bool qvIsVerticalWritingMode(std::string_view s) { return s == "vertical"; }
inline bool qvIsDefaultWritingMode(std::string_view s) {
    return !qvIsHorizontalWritingMode(s) && !qvIsVerticalWritingMode(s);
}

// True when the text looks like markup: a tag on one line ("<b>"), a decimal character reference
// ("&#38;"), or one of the named references of HTML 4.01 or "&apos;" in its exact letter case.
bool hasHTML(std::string_view s);

}  // namespace NSString_QVAdditions
