/*
 * Free functions that clean, measure, format and parse UTF-8 text for titles, feeds and URLs. Each
 * takes a view and returns a new value, so callers share no text with them. Work on single
 * characters goes through a UTF-16 ICU string and back, while lengths and ranges handed to callers
 * count UTF-16 units, not bytes. State that outlives a call is small: a duration formatter and a
 * random generator for each thread, the one-time libxml2 setup, and the patterns and entity names
 * that hasHTML builds on first use.
 */
#include "Utilities/NSString+QVAdditions.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <unordered_set>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNumberFormatter.h"
#include "Foundation/NSThread.h"

namespace NSString_QVAdditions {

namespace {

std::string localizedWithDefault(std::string_view key, std::string_view value = {}) {
    return NSBundle::mainBundle()->localizedStringForKey_value_table(key, value);
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// C linkage and the variadic signature match the callback type libxml2 expects; the empty body
// drops the message.
extern "C" void ignoreGenericError(void*, const char*, ...) {}

// Every character of the set replaced by one space; the text itself when it holds none.
std::string replaceWithSpace(std::string_view s, const NSCharacterSet& set) {
    if (NSString::rangeOfCharacterFromSet(s, set).location == NSNotFound) return std::string(s);
    return NSString::stringByReplacingCharactersInSet(s, set, " ");
}

}  // namespace

// Needs no lock, because the dictionary belongs to the calling thread. The returned pointer is
// shared with that dictionary, so a setting changed by one caller shows in later durations on the
// same thread.
std::shared_ptr<NSNumberFormatter> durationFormatter() {
    auto& dictionary = NSThread::currentThread()->threadDictionary();
    // The lookup creates an empty entry on first use. The pointer form of any_cast then gives null
    // instead of throwing, and the new formatter is stored through this same reference.
    auto& slot = dictionary["kQVDurationNumberFormatterKey"];
    if (auto* existing = std::any_cast<std::shared_ptr<NSNumberFormatter>>(&slot)) return *existing;
    auto formatter = std::make_shared<NSNumberFormatter>();
    slot = formatter;
    return formatter;
}

std::string UUID() {
    // One generator per thread avoids locking. It is seeded once, from eight device values rather
    // than one, so that two threads are unlikely to start from the same state.
    static thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    std::array<uint8_t, 16> bytes;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        const uint64_t word = generator();
        // Each 64-bit word fills eight bytes, lowest byte first, so two words make the sixteen.
        // The version and variant bits must be set after this loop, or it would overwrite them.
        for (size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A byte prints as two digits, so hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4,
        // 4, 4 and 12 digits, 36 characters with the hyphens.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

std::optional<std::string> URLFragmentString(std::string_view s) {
    const size_t hash = s.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    return std::string(s.substr(hash + 1));
}

// When there is no "#", find returns npos, which substr takes as "up to the end", so the whole
// text comes back without a separate case.
std::string stringByRemovingURLFragment(std::string_view s) { return std::string(s.substr(0, s.find('#'))); }

std::string stringByConvertingControlCharactersToSpace(std::string_view s) {
    return replaceWithSpace(s, NSCharacterSet::controlCharacterSet());
}

std::string stringByConvertingNewlineCharacterSetToSpace(std::string_view s) {
    return replaceWithSpace(s, NSCharacterSet::newlineCharacterSet());
}

std::string stringWithPercentEscape(std::string_view s) {
    return NSString::stringByAddingPercentEscapes(s, "", "\xEF\xBF\xBC!$&'()+,/:;=?@");
}

std::optional<std::string> stringByRemovingPercentEscapes(std::string_view s) {
    return NSString::stringByRemovingPercentEncoding(s);
}

// Parses the text into a libxml2 tree, joins the content of its text nodes in document order, and
// trims the ends. No space is put between elements, so "<p>a</p><p>b</p>" gives "ab". When the
// parser returns no document the result is empty.
std::string stringByStrippingHTML(std::string_view s) {
    if (s.empty()) return std::string(s);
    if (s.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return {};  // beyond what the parser takes
    static std::once_flag initialized;
    std::call_once(initialized, [] { xmlInitParser(); });  // libxml2 wants this once before threads use it
    // Reports of broken markup are not for the console; libxml2 keeps its handlers per thread.
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    // Both handlers are set on every call, since one set by an earlier call on another thread
    // would not cover this one.
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    // Ill-formed UTF-8 is read as U+FFFD, as every string operation here reads it, instead of
    // ending the parse at the first bad byte.
    std::string repaired;
    if (!NSString::isValidUTF8(s)) {
        repaired = NSString::fromUTF16(NSString::toUTF16(s));
        // The view now points into repaired, which is declared outside this block so that it stays
        // alive through the parse.
        s = repaired;
    }

    // Recovery makes broken markup still yield a tree, and NONET forbids the parser to fetch
    // anything over the network.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOBLANKS |
                            HTML_PARSE_NONET;
    // 1 + 32 + 64 + 256 + 2048. The build stops if a change to the flags, or to their values in
    // the libxml2 headers, alters the sum.
    static_assert(options == 2401);
    // Naming the encoding keeps a charset declared inside the markup from being applied to bytes
    // that are already UTF-8.
    htmlDocPtr document = htmlReadMemory(s.data(), static_cast<int>(s.size()), nullptr, "utf8", options);
    std::string text;
    if (document) {
        // Depth first, children in order, without recursion: a deeply nested page must not exhaust the stack.
        for (xmlNodePtr node = document->children; node;) {
            // Only text nodes contribute; comments and other node types are walked past.
            if (node->type == XML_TEXT_NODE && node->content) text += reinterpret_cast<const char*>(node->content);
            // The child of an entity reference is the entity's declaration, which is not part of
            // this subtree. Descending into it would lead the climb below away from the page.
            if (node->children && node->type != XML_ENTITY_REF_NODE) {
                node = node->children;
                continue;
            }
            // Climbs from a finished branch to the nearest ancestor with a next sibling. Top-level
            // nodes have the document itself as parent, so arriving there means nothing is left,
            // and the null ends both loops.
            while (node && !node->next) {
                node = node->parent;
                if (node == reinterpret_cast<xmlNodePtr>(document)) node = nullptr;
            }
            if (node) node = node->next;
        }
        xmlFreeDoc(document);
    }
    return NSString::stringByTrimmingCharactersInSet(text, NSCharacterSet::whitespaceAndNewlineCharacterSet());
}

bool isWhitespace(std::string_view s) {
    return NSString::stringByTrimmingCharactersInSet(s, NSCharacterSet::whitespaceCharacterSet()).empty();
}

std::string BrivoSortString(std::string_view s) {
    const icu::UnicodeString text = toUnicode(s);
    const int32_t n = text.length();
    auto insignificant = [](UChar32 c) { return u_isUWhiteSpace(c) || u_ispunct(c); };
    // Steps by code point, so a surrogate pair is judged as one character and never split. Returns
    // n when nothing significant remains.
    auto skipInsignificant = [&](int32_t i) {
        while (i < n && insignificant(text.char32At(i))) i = text.moveIndex32(i, 1);
        return i;
    };

    int32_t start = skipInsignificant(0);
    // One leading article, when white space and something significant follow it.
    int32_t wordEnd = start;
    while (wordEnd < n && u_isalpha(text.char32At(wordEnd))) wordEnd = text.moveIndex32(wordEnd, 1);
    // The letters must be followed directly by white space. In "A.I." the scan stops at the full
    // stop, and in "Theory" it takes in the whole word, so neither gets as far as the article
    // test.
    if (wordEnd > start && wordEnd < n && u_isUWhiteSpace(text.char32At(wordEnd))) {
        icu::UnicodeString word(text, start, wordEnd - start);
        word.foldCase();
        if (word == u"the" || word == u"a" || word == u"an") {
            // For "The 'Burbs" wordEnd is 3 and rest is 5, past the space and the apostrophe. For
            // "The ..." rest reaches the end, so start stays put and the key keeps its article.
            // The test runs once, so "The The" becomes "the".
            const int32_t rest = skipInsignificant(wordEnd);
            if (rest < n) start = rest;
        }
    }

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // The normalizer is ICU's shared instance and must not be deleted. If it is unavailable or
    // fails, the undecomposed text is used, so a title still gets a key, though precomposed
    // accents then stay in it.
    icu::UnicodeString decomposed =
        U_SUCCESS(status) ? nfd->normalize(icu::UnicodeString(text, start), status) : icu::UnicodeString(text, start);
    if (U_FAILURE(status)) decomposed = icu::UnicodeString(text, start);
    icu::UnicodeString key;
    // Decomposition has to come first: a precomposed "É" is a single letter, and only as "E" plus
    // U+0301 does it have a separate mark that can be left out here.
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) key.append(c);
    }
    key.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(key);
}

std::string stringWithDuration(double seconds) {
    // Clamped: a broken feed's duration must not overflow the conversion.
    const int64_t s = std::isfinite(seconds) ? static_cast<int64_t>(std::clamp(seconds, -9.0e18, 9.0e18)) : 0;
    // The fraction is already cut off, so 3725.9 counts as 3725: h is 1, m is 62 - 60 = 2 and r is
    // 5, which are written as "1", "02" and "05".
    const int64_t h = s / 3600, m = s / 60 - h * 60, r = s % 60;
    const auto formatter = durationFormatter();
    auto lead = [&](int64_t v) { return formatter->stringFromNumber(v); };
    // Two digits, padded with the locale's own zero, without touching the formatter's settings
    // (changing them would rebuild it on every call).
    auto follow = [&](int64_t v) { return v < 10 ? lead(0) + lead(v) : lead(v); };
    // 3599 seconds still gives "59" and "59"; 3600 is the first value to use the hours format,
    // with "1", "00" and "00". The arguments go in from the largest unit to the smallest, the
    // order the localized formats must expect.
    if (s < 3600) {
        const std::string minutes = lead(m), secs = follow(r);
        return NSString::stringWithFormat(localizedWithDefault("DURATION_FORMAT_MINUTES"), minutes, secs);
    }
    const std::string hours = lead(h), minutes = follow(m), secs = follow(r);
    return NSString::stringWithFormat(localizedWithDefault("DURATION_FORMAT_HOURS"), hours, minutes, secs);
}

double durationWithHMSString(std::string_view s) {
    if (s.empty()) return 0;
    const std::vector<std::string> parts = NSString::componentsSeparatedByString(s, ":");
    NSAssert(parts.size() <= 3, "Invalid duration string %@ with %lu subcomponents", s, parts.size());
    double total = 0;
    double unit = 1;
    // Reading from the right gives the last part unit 1, whatever the number of parts: "2:05" is 5
    // + 2 * 60 = 125, and "1:02:03" is 3 + 120 + 3600 = 3723.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it, unit *= 60) {
        total += static_cast<double>(NSString::integerValue(*it)) * unit;
    }
    return total;
}

std::string stringWithBytesize_countStyle(int64_t bytes, NSByteCountFormatterCountStyle style) {
    const bool binary =
        style == NSByteCountFormatterCountStyle::Memory || style == NSByteCountFormatterCountStyle::Binary;
    const double base = binary ? 1024.0 : 1000.0;
    if (bytes == 0) return "Zero KB";
    // Negating in unsigned arithmetic keeps the smallest int64_t valid; its magnitude, 2^63, does
    // not fit the signed type.
    const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
    const char* sign = bytes < 0 ? "-" : "";
    if (static_cast<double>(magnitude) < base) {
        return NSString::stringWithFormat("%s%llu %s", sign, static_cast<unsigned long long>(magnitude),
                                          magnitude == 1 ? "byte" : "bytes");
    }
    static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(magnitude) / base;
    size_t unit = 0;
    // With base 1024, 1572864 bytes start as 1536 KB and one division gives 1.5 with unit 1, "MB".
    // The bound on unit stops at the last name, so the index below stays inside the table.
    while (value >= base && unit + 1 < std::size(units)) {
        value /= base;
        ++unit;
    }
    // Kilobytes whole, megabytes with one decimal, larger units with two, as the platform writes them.
    NSNumberFormatter formatter;
    formatter.setNumberStyle(NSNumberFormatterDecimalStyle);
    formatter.setMinimumFractionDigits(0);
    formatter.setMaximumFractionDigits(unit == 0 ? 0 : unit == 1 ? 1 : 2);
    return sign + formatter.stringFromNumber(value) + " " + units[unit];
}

std::map<std::string, std::string> dictionaryByDecomposingQueryStringWithURLDecode(std::string_view s, bool urlDecode) {
    std::map<std::string, std::string> result;
    for (const std::string& item : NSString::componentsSeparatedByString(s, "&")) {
        std::vector<std::string> pair = NSString::componentsSeparatedByString(item, "=");
        // "flag" splits into one part and "a=b=c" into three, so both are dropped; "a=" splits
        // into two and is kept with an empty value.
        if (pair.size() != 2) continue;
        std::string key = std::move(pair[0]);
        if (urlDecode) {
            auto decoded = NSString::stringByRemovingPercentEncoding(key);
            if (!decoded) continue;
            key = std::move(*decoded);
        }
        result[std::move(key)] = std::move(pair[1]);
    }
    return result;
}

NSRange rangeOfSignificantSubstring(std::string_view s) {
    const size_t length = NSString::length(s);
    std::optional<size_t> location;
    bool skippingArticle = false;
    NSString::enumerateSubstringsInRange_options_usingBlock(
        s, NSMakeRange(0, length), NSStringEnumerationByWords,
        [&](const std::string& word, NSRange range, NSRange, bool& stop) {
            // The first word sets the location and ends the walk unless it is an article. Only
            // then is a second word seen, and it replaces the location: "The Wire" moves from 0 to
            // 4, giving the range 4, 4. If no second word comes, the article's own location
            // stands.
            if (!location) {
                location = range.location;
                const std::string lower = NSString::lowercaseString(word);
                skippingArticle = lower == "a" || lower == "an" || lower == "the";
                stop = !skippingArticle;
                return;
            }
            location = range.location;
            stop = true;
        });
    if (!location) return NSMakeRange(0, length);
    return NSMakeRange(*location, length - *location);
}

std::string stringByRemovingInsignificantPrefix(std::string_view s) {
    return NSString::substringWithRange(s, rangeOfSignificantSubstring(s));
}

size_t tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength(std::string_view s,
                                                                     NSStringEnumerationOptions options,
                                                                     size_t maxTokenCount, size_t* outLimitLength) {
    const size_t length = NSString::length(s);
    // Written before counting, so the value already holds when the text runs out below the
    // maximum.
    if (outLimitLength) *outLimitLength = length;
    size_t count = 0;
    NSString::enumerateSubstringsInRange_options_usingBlock(
        s, NSMakeRange(0, length), options | NSStringEnumerationSubstringNotRequired,
        [&](const std::string&, NSRange, NSRange enclosing, bool& stop) {
            // Counted before the comparison, which is why a maximum of 0 still returns 1 for a
            // text with a token.
            ++count;
            if (count >= maxTokenCount) {
                stop = true;
                if (outLimitLength) *outLimitLength = NSMaxRange(enclosing);
            }
        });
    return count;
}

std::string stringByTruncatingToLength_options_truncationString(std::string_view s, size_t length,
                                                                NSStringEnumerationOptions options,
                                                                std::string_view truncationString) {
    const size_t total = NSString::length(s);
    if (total <= length) return std::string(s);
    const size_t truncationLength = NSString::length(truncationString);
    // The comparison keeps the unsigned subtraction from wrapping when the truncation string is as
    // long as the limit or longer; room is then 0.
    const size_t room = length > truncationLength ? length - truncationLength : 0;
    std::optional<size_t> cut;
    NSString::enumerateSubstringsInRange_options_usingBlock(
        s, NSMakeRange(0, total), options | NSStringEnumerationSubstringNotRequired,
        [&](const std::string&, NSRange range, NSRange, bool& stop) {
            // Tests the token's own range, not the enclosing one, so separators after the last
            // kept token are not carried over. "Hello brave world" cut to 12 with a one-unit
            // string has room 11: "brave" ends at 11 and is kept, "world" ends at 17 and stops the
            // walk.
            if (NSMaxRange(range) > room) {
                stop = true;
                return;
            }
            cut = NSMaxRange(range);
        });
    return NSString::substringToIndex(s, cut.value_or(length)) + std::string(truncationString);
}

// Existing marks are removed first, so a text that already has one pair of quotes does not end up
// with two.
std::string stringByEnclosingInQuotes(std::string_view s) {
    return NSString::stringWithFormat(localizedWithDefault("Quoted_Text_Format", "\xE2\x80\x9C%@\xE2\x80\x9D"),
                                      stringByRemovingEnclosingQuotations(s));
}

std::string stringByRemovingEnclosingQuotations(std::string_view s) {
    const NSCharacterSet quotes = NSCharacterSet::characterSetWithCharactersInString(
        localizedWithDefault("Quotes_Character_Set", "\"\xE2\x80\x9C'\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9D"));
    icu::UnicodeString text = toUnicode(s);
    // The code below reads the character at index 0, so an empty text has to leave here.
    if (text.isEmpty()) return std::string(s);
    // The length in UTF-16 units is taken from the character itself, so a mark from the localized
    // set that needs a surrogate pair is removed whole.
    if (quotes.characterIsMember(static_cast<char32_t>(text.char32At(0)))) text.remove(0, U16_LENGTH(text.char32At(0)));
    // Counted after the first removal, so a single remaining character is kept even if it is a
    // quote: two quotation marks alone become one.
    if (text.countChar32() > 1) {
        const int32_t last = text.moveIndex32(text.length(), -1);
        if (quotes.characterIsMember(static_cast<char32_t>(text.char32At(last)))) text.truncate(last);
    }
    return toUTF8(text);
}

uint64_t unsignedLongLongValue(std::string_view s) {
    // strtoull needs a terminating null, which a view does not promise, hence the copy. Text
    // without a leading number gives 0, and a value too large gives the largest 64-bit one.
    const std::string text(s);
    return std::strtoull(text.c_str(), nullptr, 0);
}

namespace {

// The character entity references of HTML 4.01 (Latin-1, special and symbol sets) and "&apos;".
constexpr std::array<std::string_view, 253> kEntityNames = {
    // special set, first the markup characters, and &apos;
    "quot", "amp", "apos", "lt", "gt",
    // Latin-1
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo", "not", "shy",
    "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot", "cedil", "sup1", "ordm",
    "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig",
    "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve",
    "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN",
    "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave", "eacute", "ecirc",
    "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml",
    "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
    // the rest of the special set
    "OElig", "oelig", "Scaron", "scaron", "Yuml", "circ", "tilde", "ensp", "emsp", "thinsp", "zwnj", "zwj", "lrm",
    "rlm", "ndash", "mdash", "lsquo", "rsquo", "sbquo", "ldquo", "rdquo", "bdquo", "dagger", "Dagger", "permil",
    "lsaquo", "rsaquo", "euro",
    // symbols
    "fnof", "Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta", "Eta", "Theta", "Iota", "Kappa", "Lambda", "Mu", "Nu",
    "Xi", "Omicron", "Pi", "Rho", "Sigma", "Tau", "Upsilon", "Phi", "Chi", "Psi", "Omega", "alpha", "beta", "gamma",
    "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu", "nu", "xi", "omicron", "pi", "rho",
    "sigmaf", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega", "thetasym", "upsih", "piv", "bull", "hellip",
    "prime", "Prime", "oline", "frasl", "weierp", "image", "real", "trade", "alefsym", "larr", "uarr", "rarr", "darr",
    "harr", "crarr", "lArr", "uArr", "rArr", "dArr", "hArr", "forall", "part", "exist", "empty", "nabla", "isin",
    "notin", "ni", "prod", "sum", "minus", "lowast", "radic", "prop", "infin", "ang", "and", "or", "cap", "cup", "int",
    "there4", "sim", "cong", "asymp", "ne", "equiv", "le", "ge", "sub", "sup", "nsub", "sube", "supe", "oplus",
    "otimes", "perp", "sdot", "lceil", "rceil", "lfloor", "rfloor", "lang", "rang", "loz", "spades", "clubs", "hearts",
    "diams",
};

// Returns null when the pattern does not compile, and matches() treats null as "no match". The
// caller owns the result; hasHTML keeps its two for the life of the process.
const icu::RegexPattern* compile(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexPattern* compiled = icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, status);
    return U_SUCCESS(status) ? compiled : nullptr;
}

// Searches for the pattern anywhere in the text rather than matching the whole. The matcher refers
// to the text without copying it, so the text must outlive it, as the caller's reference does
// here.
bool matches(const icu::RegexPattern* pattern, const icu::UnicodeString& text) {
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}

}  // namespace

bool hasHTML(std::string_view s) {
    // Patterns are immutable once compiled and may make matchers on any thread.
    static const icu::RegexPattern* const tag = compile(u"(<[^>\\n]+>)");
    static const icu::RegexPattern* const reference = compile(u"(&#\\d+;)");
    // Never destroyed, so a call made while the process is shutting down still finds the set. Its
    // views point at string literals, which last as long.
    static const auto& entities = *new std::unordered_set<std::string_view>(kEntityNames.begin(), kEntityNames.end());

    // Named references first: they need no conversion and are the common case in feed text.
    for (size_t amp = s.find('&'); amp != std::string_view::npos; amp = s.find('&', amp + 1)) {
        // Without a semicolon after this "&" no later one can be closed either, so the search
        // ends. Otherwise it resumes just after the "&", not after the semicolon: in "a & b &amp;"
        // the first candidate is " b &amp", and only the second try finds "amp".
        const size_t semicolon = s.find(';', amp + 1);
        if (semicolon == std::string_view::npos) break;
        const std::string_view name = s.substr(amp + 1, semicolon - amp - 1);
        // The longest name in the table, "thetasym", has eight letters, so longer stretches are
        // turned away without hashing them.
        if (name.size() <= 8 && entities.contains(name)) return true;
    }
    // Both patterns need one of these openings, so plain text is answered without the conversion
    // to UTF-16 or a regular expression search.
    if (s.find('<') == std::string_view::npos && s.find("&#") == std::string_view::npos) return false;
    const icu::UnicodeString text = toUnicode(s);
    return matches(tag, text) || matches(reference, text);
}

}  // namespace NSString_QVAdditions
