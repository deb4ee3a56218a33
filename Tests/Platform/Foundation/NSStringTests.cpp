/*
 * Pins down functions that take UTF-8 text and count positions in UTF-16 units: formatting,
 * comparing, searching, building, paths, percent escapes, encodings and enumeration. Larger groups
 * of inputs sit in tables of a local struct, and a loop runs the function on the rows and compares
 * the results. Text outside ASCII is mostly written as hex escapes, and a literal is split where
 * the next letter would otherwise be read as one more hex digit. The current locale and HOME
 * belong to the whole process, so the tests that set them also undo it before they end.
 */
#include "Foundation/NSString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Foundation/NSLocale.h"
#include "Foundation/NSObject.h"

using namespace NSString;

namespace {

// An object with a predictable description, so that the %@ tests can tell whether a shared pointer
// leads to the virtual description() of the object behind it.
class Named : public NSObject {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    std::string description() const override { return "<Named " + name_ + ">"; }

private:
    std::string name_;
};

// Has no base class: %@ has to accept it for its description() member alone.
struct Described {
    std::string description() const { return "described"; }
};

// Restores the process locale after a test changes it.
struct LocaleGuard {
    // The destructor runs however the test body is left, so the identifier set here does not carry
    // over into later tests of the same process.
    explicit LocaleGuard(std::string id) { NSLocale::setCurrentLocaleIdentifier(std::move(id)); }
    ~LocaleGuard() { NSLocale::setCurrentLocaleIdentifier({}); }
};

}  // namespace

TEST(NSStringFormat, ObjectConversionDescribesEveryKindOfArgument) {
    const auto object = std::make_shared<Named>("x");
    // An empty shared pointer has to print as (null), without a call to description() through it.
    const std::shared_ptr<Named> none;
    const char* nullText = nullptr;
    EXPECT_EQ(stringWithFormat("%@:%@", "MovieTheatersRetrieved", std::string("1234")), "MovieTheatersRetrieved:1234");
    // A bool prints as a number, 1, and the double takes the shortest form, 2.5, not the six
    // decimals of %f.
    EXPECT_EQ(stringWithFormat("%@ %@ %@ %@", 42, -7L, 2.5, true), "42 -7 2.5 1");
    EXPECT_EQ(stringWithFormat("%@ %@ %@", object, none, nullptr), "<Named x> (null) (null)");
    EXPECT_EQ(stringWithFormat("%@|%s", nullText, nullText), "(null)|(null)");
    EXPECT_EQ(stringWithFormat("%@", Described{}), "described");
    EXPECT_EQ(stringWithFormat("%@", std::optional<std::string>()), "(null)");
    // NSDate counts seconds from the start of 2001 in UTC, not from 1970, so zero gives this date.
    EXPECT_EQ(stringWithFormat("%@", NSDate(0)), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(stringWithFormat("%@ %@ %@", Value("text"), Value(3), Value()), "text 3 (null)");
    // An object inside a Value is described by its own description(), just as it is when passed
    // directly.
    EXPECT_EQ(stringWithFormat("%@", Value(object)), "<Named x>");
    // Compared with the array's own description instead of a fixed text, so this holds whatever
    // layout arrays are given.
    EXPECT_EQ(stringWithFormat("%@", Value::array({1, 2})), Value::array({1, 2}).description());
}

TEST(NSStringFormat, PrintfConversionsFollowC) {
    // The formatting happens while the table is built, so the loop after it has nothing to do but
    // compare.
    struct Case {
        std::string expected;
        std::string actual;
    };
    // The length modifier decides how wide a negative number is: -1 gives eight f's with %x and
    // sixteen with %lx, where long has 64 bits. A uint8_t is formatted as a number, not as a
    // character, so 10 becomes 0A. Padding counts é as one position although it takes two bytes,
    // so %-3@ adds two spaces. %2$@ picks its argument by position, and %*d takes the width 4 from
    // the arguments before the value 7.
    const Case cases[] = {
        {"6 decimals: 37.774900", stringWithFormat("6 decimals: %f", 37.7749)},
        {"[  42|42  |00042|+42]", stringWithFormat("[%4d|%-4d|%05d|%+d]", 42, 42, 42, 42)},
        {"ff FF 17 0x1f", stringWithFormat("%x %X %o %#x", 255, 255, 15, 31)},
        {"ffffffff ffffffffffffffff", stringWithFormat("%x %lx", -1, -1L)},
        {"18446744073709551615 4294967295", stringWithFormat("%llu %u", UINT64_MAX, 4294967295U)},
        {"1.50 1e+06 1.000000e+00", stringWithFormat("%.2f %g %e", 1.5, 1e6, 1.0)},
        {"0.33333s (333.33333ms)", stringWithFormat("%0.5fs (%0.5fms)", 1.0 / 3, 1000.0 / 3)},
        {"A é", stringWithFormat("%c %C", 'A', char16_t(0xE9))},
        {"100% done", stringWithFormat("100%% done")},
        {"12.5%", stringWithFormat("%.1f%%", 12.5)},
        {"[  abc|ab|é  ]", stringWithFormat("[%5s|%.2s|%-3@]", "abc", "abc", "é")},
        {"b a", stringWithFormat("%2$@ %1$@", "a", "b")},
        {"[   7]", stringWithFormat("[%*d]", 4, 7)},
        {"3.14", stringWithFormat("%.*f", 2, 3.14159)},
        {"42 size_t", stringWithFormat("%zu size_t", size_t(42))},
        {"0AFF 0aff", stringWithFormat("%02X%02X %02x%02x", uint8_t(10), uint8_t(255), uint8_t(10), uint8_t(255))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// In C, a text passed to %d or a missing argument is undefined behaviour. Here the type of the
// argument has a say as well as the letter in the format, so these calls have defined results.
TEST(NSStringFormat, MismatchesAndMistakesNeverReachPrintf) {
    struct Case {
        std::string expected;
        std::string actual;
    };
    // A real given to %d is cut, not rounded, so 3.9 gives 3. In the row with a missing argument,
    // nullptr fills the %@ as (null), and nothing is left for the %d, so the text ends after "b=".
    const Case cases[] = {
        // A string given to a numeric conversion is written as it is; a number to %s in decimal.
        {"id text", stringWithFormat("id %d", "text")},
        {"12 3.5", stringWithFormat("%s %s", 12, 3.5)},
        // Integers given to real conversions and reals to integer ones are converted.
        {"2.000000 3", stringWithFormat("%f %d", 2, 3.9)},
        // Missing arguments write nothing; surplus ones are ignored.
        {"a=(null) b=", stringWithFormat("a=%@ b=%d", nullptr)},
        {"x", stringWithFormat("x", 1, 2)},
        // Unknown conversions and a dangling % are copied.
        {"%y %", stringWithFormat("%y %", 1)},
        // %n never writes through an argument.
        {"%n", stringWithFormat("%n", 5)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(NSStringFormat, PointersPrintInHex) {
    const auto object = std::make_shared<Named>("t");
    char buffer[32];
    // The address differs from run to run, so the expected text is made at run time from the raw
    // pointer; %p on a shared pointer has to print the address of the object it holds.
    std::snprintf(buffer, sizeof buffer, "<Named:%p t>", static_cast<const void*>(object.get()));
    EXPECT_EQ(stringWithFormat("<%@:%p %@>", "Named", object, "t"), buffer);
    // Fixed by the formatter itself: the C library may write a null pointer differently, as glibc
    // does with (nil).
    EXPECT_EQ(stringWithFormat("%p", nullptr), "0x0");
}

TEST(NSStringUTF16, LengthsAndRangesCountUTF16Units) {
    // Eight bytes but five units: a is unit 0, é unit 1, the emoji takes the surrogate pair 2 and
    // 3, and b is unit 4. Counting bytes would put b at 7.
    const std::string text = "a\xC3\xA9\xF0\x9F\x8E\xAC" "b";  // a é 🎬 b
    EXPECT_EQ(length(text), 5u);
    EXPECT_EQ(length("e\xCC\x81"), 2u);  // e + combining acute
    EXPECT_EQ(characterAtIndex(text, 1), u'\u00E9');
    // Three units from unit 1 cover é and both halves of the emoji, which is six bytes.
    EXPECT_EQ(substringWithRange(text, {1, 3}), "\xC3\xA9\xF0\x9F\x8E\xAC");
    EXPECT_EQ(substringFromIndex(text, 4), "b");
    // An index past the end is cut to the length and gives the whole text.
    EXPECT_EQ(substringToIndex(text, 100), text);
    EXPECT_EQ(rangeOfString(text, "b"), NSMakeRange(4, 1));
    // Unit 3 is the second half of the surrogate pair, so the range has to begin one unit earlier,
    // at 2.
    EXPECT_EQ(rangeOfComposedCharacterSequenceAtIndex(text, 3), NSMakeRange(2, 2));
    // A letter and its combining mark are two code points but one composed sequence, so the range
    // covers both.
    EXPECT_EQ(rangeOfComposedCharacterSequenceAtIndex("e\xCC\x81x", 0), NSMakeRange(0, 2));
    EXPECT_EQ(fromUTF16(toUTF16(text)), text);
    // Ill-formed bytes count as one U+FFFD each.
    EXPECT_EQ(length("a\xFF" "b"), 3u);
    EXPECT_FALSE(isValidUTF8("a\xFF"));
    EXPECT_TRUE(isValidUTF8(text));
    // Well-formed as Unicode says, in short texts and at the end of long ones. ASCII is skipped in
    // blocks of 32 bytes, then words of eight: the paddings put the bytes in each word of a block.
    const std::string paddings[] = {std::string(100, 'x'), std::string(7, 'x'),  std::string(32, 'x'),
                                    std::string(45, 'x'),  std::string(55, 'x'), std::string(63, 'x')};
    // The NUL row gives its length explicitly, because a view made from the bare literal would
    // stop at the zero byte and be empty. The invalid rows sit right beside valid ones: ED 9F BF
    // is the last code point before the surrogates and ED A0 80 the first surrogate, while F4 8F
    // BF BF is the highest code point and F4 90 80 80 the next value.
    for (const auto& [bytes, valid] : std::initializer_list<std::pair<std::string_view, bool>>{
             {"\xF0\x9F\x98\x80", true},  // U+1F600
             {"\xEF\xBF\xBE", true},      // a noncharacter is still a character
             {std::string_view("\0", 1), true},
             {"\xC0\xAF", false},          // overlong
             {"\xE0\x80\xAF", false},     // overlong
             {"\xED\xA0\x80", false},     // a surrogate
             {"\xF4\x90\x80\x80", false}, // past U+10FFFF
             {"\xE2\x82", false},          // cut short
             {"\x80", false},               // a lone continuation byte
             {"\xC2\x80", true},             // the first of each length
             {"\xE0\xA0\x80", true},
             {"\xF0\x90\x80\x80", true},
             {"\xED\x9F\xBF", true},         // just below the surrogates
             {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
             {"\xF5\x80\x80\x80", false},    // no such lead byte
             {"\xF0\x9F\x98", false},         // four bytes cut short
             {"\xE2\x28\xA1", false},         // a continuation byte missing
         }) {
        EXPECT_EQ(isValidUTF8(bytes), valid) << bytes;
        // Padding in front moves the place where the sequence starts: after 63 letters it begins
        // on the last byte of the second 32-byte block, so a longer one crosses into the next
        // block. Padding behind puts an ASCII letter after a sequence that is cut short, which
        // must not complete it.
        for (const std::string& padding : paddings) {
            EXPECT_EQ(isValidUTF8(padding + std::string(bytes)), valid) << bytes << " after " << padding.size();
            EXPECT_EQ(isValidUTF8(std::string(bytes) + padding), valid) << bytes << " before " << padding.size();
            EXPECT_EQ(isValidUTF8(padding + std::string(bytes) + padding), valid) << bytes << " amid " << padding.size();
        }
    }
}

TEST(NSStringCompare, OptionsTable) {
    struct Case {
        const char* a;
        const char* b;
        NSStringCompareOptions options;
        NSComparisonResult expected;
    };
    // Without options, "file2" comes after "file10" because the character 2 is greater than 1; a
    // numeric search compares 2 with 10, and leading zeros do not count, so 010 equals 10. The "["
    // row shows the direction of folding: "[" is 0x5B, which is below "a" (0x61) but above "A"
    // (0x41). A literal comparison of the two forms of é sets U+00E9 against a plain e, hence
    // descending. Forced ordering breaks the tie between "Apple" and "apple" by code unit, capital
    // first.
    const Case cases[] = {
        {"apple", "banana", 0, NSOrderedAscending},
        {"b", "a", 0, NSOrderedDescending},
        {"Apple", "apple", 0, NSOrderedAscending},
        {"Apple", "apple", NSCaseInsensitiveSearch, NSOrderedSame},
        {"STRASSE", "strasse", NSCaseInsensitiveSearch, NSOrderedSame},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", NSCaseInsensitiveSearch, NSOrderedSame},
        {"[", "A", NSCaseInsensitiveSearch, NSOrderedAscending},  // letters fold to lower case
        {"abc", "ABCD", NSCaseInsensitiveSearch, NSOrderedAscending},
        {"file2", "file10", 0, NSOrderedDescending},
        {"file2", "file10", NSNumericSearch, NSOrderedAscending},
        {"file010", "file10", NSNumericSearch, NSOrderedSame},
        {"v1.9", "v1.10", NSNumericSearch, NSOrderedAscending},
        // Precomposed and decomposed é are the same text unless compared literally.
        {"caf\xC3\xA9", "cafe\xCC\x81", 0, NSOrderedSame},
        {"caf\xC3\xA9", "cafe\xCC\x81", NSLiteralSearch, NSOrderedDescending},
        {"caf\xC3\xA9", "cafe", NSDiacriticInsensitiveSearch, NSOrderedSame},
        {"Apple", "apple", NSCaseInsensitiveSearch | NSForcedOrderingSearch, NSOrderedAscending},
        {"", "a", 0, NSOrderedAscending},
        {"a", "", 0, NSOrderedDescending},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare(c.a, c.b, c.options), c.expected) << c.a << " vs " << c.b << " options " << c.options;
    }
    EXPECT_EQ(caseInsensitiveCompare("Hello", "hello"), NSOrderedSame);
    EXPECT_EQ(caseInsensitiveCompare("alpha", "Beta"), NSOrderedAscending);
}

TEST(NSStringCompare, LocalizedComparisonsCollateByLocale) {
    // Has to stay in scope for the whole test, since the localized functions are given no locale
    // and depend on the current one.
    LocaleGuard locale("en_US");
    // Code-unit order puts every capital first; collation interleaves them.
    EXPECT_EQ(compare("Zebra", "apple"), NSOrderedAscending);
    EXPECT_EQ(localizedCompare("Zebra", "apple"), NSOrderedDescending);
    // The accent does not push é past z: it sorts as an e, and then l comes before z in the second
    // letter.
    EXPECT_EQ(localizedCompare("\xC3\xA9" "clair", "ezra"), NSOrderedAscending);
    // Case breaks a tie between otherwise equal texts, lower case first, the reverse of code-unit
    // order. The case-insensitive form drops that difference too.
    EXPECT_EQ(localizedCompare("a", "A"), NSOrderedAscending);
    EXPECT_EQ(localizedCaseInsensitiveCompare("a", "A"), NSOrderedSame);
    EXPECT_EQ(localizedCaseInsensitiveCompare("Movie", "movies"), NSOrderedAscending);
    // Combines two rules: the T and t do not matter, and the digits are compared as the numbers 2
    // and 10.
    EXPECT_EQ(localizedStandardCompare("Track 2", "track 10"), NSOrderedAscending);
    // Swedish sorts å after z; English beside a.
    EXPECT_EQ(compare_options_range_locale("\xC3\xA5", "z", 0, "sv_SE"), NSOrderedDescending);
    // The locale passed as an argument decides, not the current one: the two calls differ in
    // nothing else and give opposite answers.
    EXPECT_EQ(compare_options_range_locale("\xC3\xA5", "z", 0, "en_US"), NSOrderedAscending);
}

// An empty prefix or suffix does not match, unlike with std::string_view::starts_with, which
// accepts one. Code moved from one to the other has to allow for that.
TEST(NSStringSearch, PrefixSuffixContains) {
    EXPECT_TRUE(hasPrefix("http://host", "http"));
    EXPECT_FALSE(hasPrefix("http", "https"));
    EXPECT_FALSE(hasPrefix("anything", ""));  // the platform answers NO for an empty prefix
    EXPECT_TRUE(hasSuffix("poster.jpg", ".jpg"));
    EXPECT_FALSE(hasSuffix("x", ""));
    EXPECT_TRUE(containsString("The Movie", "Mov"));
    EXPECT_FALSE(containsString("The Movie", "mov"));
    EXPECT_TRUE(localizedCaseInsensitiveContainsString("The Movie", "mov"));
}

TEST(NSStringSearch, RangeOfStringOptionsTable) {
    struct Case {
        const char* text;
        const char* search;
        NSStringCompareOptions options;
        NSRange range;
        NSRange expected;
    };
    // A length that runs past the end is cut to the text, so this one range covers texts of
    // different lengths.
    const NSRange all{0, NSNotFound};
    // The answer for "not found": the location carries the mark and the length is 0, so a caller
    // has to test the location before using the range.
    const NSRange none{NSNotFound, 0};
    // Results count from the start of the text, not of the searched range: in "abcabc" a search
    // from unit 1 finds the second "abc" at 3. With {1, 4} the search ends at unit 5, while that
    // match would need to reach 6, so there is none. Anchored means a match at the start, and
    // anchored with backwards a match at the end: 6 + 5 is the length of "Hello World". An empty
    // search text is not found.
    const Case cases[] = {
        {"a#b#c", "#", 0, all, {1, 1}},
        {"a#b#c", "#", NSBackwardsSearch, all, {3, 1}},
        {"Hello World", "world", 0, all, none},
        {"Hello World", "world", NSCaseInsensitiveSearch, all, {6, 5}},
        {"Hello World", "hello", NSCaseInsensitiveSearch | NSAnchoredSearch, all, {0, 5}},
        {"Hello World", "World", NSAnchoredSearch, all, none},
        {"Hello World", "World", NSAnchoredSearch | NSBackwardsSearch, all, {6, 5}},
        {"abcabc", "abc", 0, {1, 5}, {3, 3}},
        {"abcabc", "abc", 0, {1, 4}, none},
        {"abc", "", 0, all, none},
        {"", "a", 0, all, none},
        {"\xF0\x9F\x8E\xAC" "x", "x", 0, all, {2, 1}},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", NSCaseInsensitiveSearch, all, {0, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rangeOfString_options_range(c.text, c.search, c.options, c.range), c.expected)
            << c.text << " / " << c.search;
    }
}

TEST(NSCharacterSetTest, NamedSetsFollowUnicodeCategories) {
    // Code points are held as char32_t, so a row can name a character beyond one UTF-16 unit.
    struct Case {
        NSCharacterSet set;
        char32_t member;
        char32_t nonMember;
    };
    // The non-members are often near neighbours. The dollar sign is a symbol in Unicode and the
    // exclamation mark is punctuation, so neither belongs to the other's set. A tab is white space
    // but not a newline. U+0663 is an Arabic-Indic digit, so the decimal digits go beyond 0 to 9.
    // In the URL sets, the character left out is one that would end that part, such as "#" after a
    // query. A range of 3 from a covers a, b and c.
    const Case cases[] = {
        {NSCharacterSet::whitespaceCharacterSet(), U'\t', U'\n'},
        {NSCharacterSet::whitespaceCharacterSet(), U'\u00A0', U'a'},
        {NSCharacterSet::whitespaceAndNewlineCharacterSet(), U'\n', U'a'},
        {NSCharacterSet::whitespaceAndNewlineCharacterSet(), U'\u2028', U'_'},
        {NSCharacterSet::newlineCharacterSet(), U'\r', U' '},
        {NSCharacterSet::newlineCharacterSet(), U'\u0085', U'\t'},
        {NSCharacterSet::controlCharacterSet(), U'\u0007', U'a'},
        {NSCharacterSet::punctuationCharacterSet(), U'!', U'$'},
        {NSCharacterSet::punctuationCharacterSet(), U'\u201C', U'a'},
        {NSCharacterSet::symbolCharacterSet(), U'$', U'!'},
        {NSCharacterSet::symbolCharacterSet(), U'\u00A9', U'a'},
        {NSCharacterSet::decimalDigitCharacterSet(), U'\u0663', U'a'},
        {NSCharacterSet::letterCharacterSet(), U'\u00E9', U'1'},
        {NSCharacterSet::alphanumericCharacterSet(), U'7', U'-'},
        {NSCharacterSet::uppercaseLetterCharacterSet(), U'A', U'a'},
        {NSCharacterSet::lowercaseLetterCharacterSet(), U'a', U'A'},
        {NSCharacterSet::URLQueryAllowedCharacterSet(), U'?', U'#'},
        {NSCharacterSet::URLPathAllowedCharacterSet(), U'/', U'?'},
        {NSCharacterSet::URLHostAllowedCharacterSet(), U'[', U'/'},
        {NSCharacterSet::URLFragmentAllowedCharacterSet(), U'?', U'#'},
        {NSCharacterSet::URLUserAllowedCharacterSet(), U';', U':'},
        {NSCharacterSet::characterSetWithCharactersInString("ab\xE2\x80\x9C"), U'\u201C', U'c'},
        {NSCharacterSet::characterSetWithRange(U'a', 3), U'c', U'd'},
        {NSCharacterSet::whitespaceCharacterSet().invertedSet(), U'a', U' '},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The message carries the row number, counted from 0, because the set itself has no
        // printed form here.
        EXPECT_TRUE(cases[i].set.characterIsMember(cases[i].member)) << "case " << i;
        EXPECT_FALSE(cases[i].set.characterIsMember(cases[i].nonMember)) << "case " << i;
    }
    // Sets are equal when their members are, whatever order the characters were listed in.
    EXPECT_EQ(NSCharacterSet::characterSetWithCharactersInString("ba"),
              NSCharacterSet::characterSetWithCharactersInString("ab"));
    // The order of the steps matters: 5 comes in with the digits, so it has to be removed after
    // the union.
    const NSCharacterSet both = NSCharacterSet::characterSetWithCharactersInString("a")
                                    .setByFormingUnionWithCharacterSet(NSCharacterSet::decimalDigitCharacterSet())
                                    .setByRemovingCharactersInString("5");
    EXPECT_TRUE(both.characterIsMember(U'a'));
    EXPECT_TRUE(both.characterIsMember(U'4'));
    EXPECT_FALSE(both.characterIsMember(U'5'));
    // A default-constructed set is empty.
    EXPECT_FALSE(NSCharacterSet().characterIsMember(U'a'));
}

TEST(NSStringBuild, TrimmingBySets) {
    EXPECT_EQ(stringByTrimmingCharactersInSet(" \t title \n", NSCharacterSet::whitespaceAndNewlineCharacterSet()), "title");
    // The newline is not in this set, so trimming stops at it on the right while the left side is
    // still trimmed.
    EXPECT_EQ(stringByTrimmingCharactersInSet(" \ttitle\n", NSCharacterSet::whitespaceCharacterSet()), "title\n");
    // Trimming goes on while the end character is in the set, so both the closing quotation mark
    // and the exclamation mark before it are removed.
    EXPECT_EQ(stringByTrimmingCharactersInSet("\xE2\x80\x9CQuoted!\xE2\x80\x9D", NSCharacterSet::punctuationCharacterSet()),
              "Quoted");
    // A text made up of members is trimmed to nothing, and the two ends must not pass each other.
    EXPECT_EQ(stringByTrimmingCharactersInSet("   ", NSCharacterSet::whitespaceCharacterSet()), "");
    EXPECT_EQ(stringByTrimmingCharactersInSet("", NSCharacterSet::whitespaceCharacterSet()), "");
    // The euro sign is three bytes and goes as one character. The dot stays because the digits
    // stop the trimming on both sides.
    EXPECT_EQ(stringByTrimmingCharactersInSet("$9.99\xE2\x82\xAC", NSCharacterSet::symbolCharacterSet()), "9.99");
}

TEST(NSStringBuild, ComponentsAndReplacing) {
    using V = std::vector<std::string>;
    EXPECT_EQ(componentsSeparatedByString("1:02:03", ":"), (V{"1", "02", "03"}));
    // Neighbouring separators and one at the end give empty components, so three separators make
    // four parts. Joining the parts with the same separator restores the text.
    EXPECT_EQ(componentsSeparatedByString("a&&b&", "&"), (V{"a", "", "b", ""}));
    // An empty text still gives one component, an empty one, so the result is not an empty vector.
    EXPECT_EQ(componentsSeparatedByString("", "&"), (V{""}));
    // An empty separator splits nothing, and the text comes back as the single component.
    EXPECT_EQ(componentsSeparatedByString("abc", ""), (V{"abc"}));
    EXPECT_EQ(componentsSeparatedByCharactersInSet("a b\tc\xE2\x80\xA8" "d", NSCharacterSet::whitespaceAndNewlineCharacterSet()),
              (V{"a", "b", "c", "d"}));
    EXPECT_EQ(componentsJoinedByString({"a", "b", "c"}, ", "), "a, b, c");

    EXPECT_EQ(stringByReplacingOccurrencesOfString("a.b.c", ".", "::"), "a::b::c");
    // Matches are taken from the left and do not overlap: the first two letters become b, and the
    // one left over is too short to match.
    EXPECT_EQ(stringByReplacingOccurrencesOfString("aaa", "aa", "b"), "ba");
    // An empty target is not found anywhere, so the text is unchanged.
    EXPECT_EQ(stringByReplacingOccurrencesOfString("abc", "", "x"), "abc");
    EXPECT_EQ(stringByReplacingOccurrencesOfString_withString_options_range("Cat cAT dog", "cat", "bird",
                                                                            NSCaseInsensitiveSearch, {0, NSNotFound}),
              "bird bird dog");
    // Anchored allows a match at the start alone; the later x's are left even though they match.
    EXPECT_EQ(stringByReplacingOccurrencesOfString_withString_options_range("x-x-x", "x", "y", NSAnchoredSearch,
                                                                            {0, NSNotFound}),
              "y-x-x");
    // The range holds units 1 to 3, "-x-", so just the middle x is replaced, and the text outside
    // the range is kept.
    EXPECT_EQ(stringByReplacingOccurrencesOfString_withString_options_range("x-x-x", "x", "y", 0, {1, 3}), "x-y-x");
    // One unit at index 1 is the whole é, so both of its bytes go.
    EXPECT_EQ(stringByReplacingCharactersInRange_withString("h\xC3\xA9llo", {1, 1}, "e"), "hello");
    // A carriage return and line feed are two members of the set, each replaced by itself, which
    // gives two spaces.
    EXPECT_EQ(stringByReplacingCharactersInSet("a\nb\r\nc", NSCharacterSet::newlineCharacterSet(), " "), "a b  c");
    // The pad is read from index 1 and starts over when it runs out: y, z, x, y fill the four
    // missing places.
    EXPECT_EQ(stringByPaddingToLength_withString_startingAtIndex("ab", 6, "xyz", 1), "abyzxy");
    // A length below that of the text cuts it, and the pad is not used.
    EXPECT_EQ(stringByPaddingToLength_withString_startingAtIndex("abcdef", 3, "x", 0), "abc");
}

TEST(NSStringBuild, CaseMapping) {
    // Case mapping can change the length: ß has the two capitals SS.
    EXPECT_EQ(uppercaseString("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(lowercaseString("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(uppercaseString("istanbul"), "ISTANBUL");
    // In Turkish the capital of i keeps its dot (U+0130), so the result depends on the locale
    // passed, unlike the call before it.
    EXPECT_EQ(uppercaseStringWithLocale("istanbul", "tr_TR"), "\xC4\xB0STANBUL");
    // The letters after the first are lowered too, so "GODFATHER" does not keep its capitals.
    EXPECT_EQ(capitalizedString("the GODFATHER part ii"), "The Godfather Part Ii");
    // A word starts after white space, not after an apostrophe or a hyphen, so the s and the l
    // stay small. The double space, tab and newline are kept as they are.
    EXPECT_EQ(capitalizedString("it's  a\tdog's-life\n\xC3\xA9t\xC3\xA9"), "It's  A\tDog's-life\n\xC3\x89t\xC3\xA9");
    EXPECT_EQ(capitalizedString(""), "");
}

TEST(NSStringPaths, ComponentOperationsTable) {
    // One path with what the four functions should give for it, so that a row shows whether their
    // answers agree.
    struct Case {
        const char* path;
        const char* last;
        const char* extension;
        const char* withoutLast;
        const char* withoutExtension;
    };
    // A slash at the end is dropped before the path is taken apart, so "/tmp/" has the last
    // component "tmp" and the parent "/". The root is its own last component and its own parent. A
    // dot that begins a name does not start an extension, and neither does one in an earlier
    // component, as in "dir.d/file". Where there are several, just the last extension counts.
    // Removing an extension from "a//b" finds none and leaves the double slash alone.
    const Case cases[] = {
        {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch"},
        {"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock"},
        {"/tmp/", "tmp", "", "/", "/tmp"},
        {"/", "/", "", "/", "/"},
        {"scratch.tiff", "scratch.tiff", "tiff", "", "scratch"},
        {"", "", "", "", ""},
        {"/tmp/.hidden", ".hidden", "", "/tmp", "/tmp/.hidden"},
        {"archive.tar.gz", "archive.tar.gz", "gz", "", "archive.tar"},
        {"dir.d/file", "file", "", "dir.d", "dir.d/file"},
        {"a//b", "b", "", "a", "a//b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.withoutLast) << c.path;
        EXPECT_EQ(stringByDeletingPathExtension(c.path), c.withoutExtension) << c.path;
    }
}

TEST(NSStringPaths, AppendingSplittingAndTilde) {
    EXPECT_EQ(stringByAppendingPathComponent("/tmp", "scratch.tiff"), "/tmp/scratch.tiff");
    // Slashes on both sides of the joint become one, and the one at the end is removed.
    EXPECT_EQ(stringByAppendingPathComponent("/tmp/", "/scratch/"), "/tmp/scratch");
    EXPECT_EQ(stringByAppendingPathComponent("/", "tmp"), "/tmp");
    // An empty base adds no slash, since that would turn a relative path into an absolute one.
    EXPECT_EQ(stringByAppendingPathComponent("", "tmp"), "tmp");
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/scratch.old", "tiff"), "/tmp/scratch.old.tiff");
    // The slash at the end goes first; otherwise the extension would become a hidden file inside
    // the directory.
    EXPECT_EQ(stringByAppendingPathExtension("/tmp/", "tiff"), "/tmp.tiff");
    using V = std::vector<std::string>;
    EXPECT_EQ(pathComponents("/tmp/scratch"), (V{"/", "tmp", "scratch"}));
    // The double slash gives no empty component, but a slash at the end shows up as a last
    // component "/".
    EXPECT_EQ(pathComponents("tmp//scratch/"), (V{"tmp", "scratch", "/"}));
    EXPECT_EQ(pathWithComponents({"/", "tmp", "scratch"}), "/tmp/scratch");
    EXPECT_TRUE(isAbsolutePath("/x"));
    EXPECT_FALSE(isAbsolutePath("x"));

    const char* saved = std::getenv("HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. After that, saved serves
    // just to tell an unset variable from an empty one.
    const std::string savedHome = saved ? saved : "";
    // The slash at the end is deliberate input: the expansions below must not contain it, or
    // "~/Library" would get a double slash.
    setenv("HOME", "/home/tester/", 1);
    EXPECT_EQ(stringByExpandingTildeInPath("~"), "/home/tester");
    EXPECT_EQ(stringByExpandingTildeInPath("~/Library/Caches"), "/home/tester/Library/Caches");
    // A tilde has a meaning at the start of the path alone.
    EXPECT_EQ(stringByExpandingTildeInPath("/abs/~"), "/abs/~");
    // A named user's home comes from the system and not from HOME; this expects root to live in
    // /root, as is usual on Linux.
    EXPECT_EQ(stringByExpandingTildeInPath("~root/x"), "/root/x");
    // A user who cannot be found leaves the path as it was.
    EXPECT_EQ(stringByExpandingTildeInPath("~no-such-user-here/x"), "~no-such-user-here/x");
    // Reached even after a failed expectation, because EXPECT macros let the test go on; an ASSERT
    // above would skip it.
    if (saved) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
}

TEST(NSStringPercent, LegacyEscapingLeavesReservedCharacters) {
    // Every printable ASCII character: only space " % < > \ ^ ` { | } are escaped.
    std::string ascii;
    // Runs from the space to the tilde. DEL (0x7F) is not printable, and is checked separately
    // below.
    for (char c = 0x20; c < 0x7F; ++c) ascii += c;
    // The percent sign is escaped as well, so text that is already escaped changes when it is
    // escaped again: %20 would become %2520.
    EXPECT_EQ(*stringByAddingPercentEscapesUsingEncoding(ascii),
              "%20!%22#$%25&'()*+,-./0123456789:;%3C=%3E?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[%5C]%5E_%60"
              "abcdefghijklmnopqrstuvwxyz%7B%7C%7D~");
    // Escapes are made per UTF-8 byte, so é becomes two of them. Control characters are escaped
    // too.
    EXPECT_EQ(*stringByAddingPercentEscapesUsingEncoding("caf\xC3\xA9 \n\x7F"), "caf%C3%A9%20%0A%7F");
    // Asking for ASCII gives no value, even though the text itself is plain ASCII.
    EXPECT_EQ(stringByAddingPercentEscapesUsingEncoding("x", NSASCIIStringEncoding), std::nullopt);
    // The same escaping with extra characters to escape and to leave.
    EXPECT_EQ(stringByAddingPercentEscapes("a b&c=d/\xEF\xBF\xBC", "", "\xEF\xBF\xBC!$&'()+,/:;=?@"),
              "a%20b%26c%3Dd%2F%EF%BF%BC");
    // The space, normally escaped, stays because it is in the list to leave.
    EXPECT_EQ(stringByAddingPercentEscapes("a b", " ", ""), "a b");
}

TEST(NSStringPercent, EncodingWithAllowedSetAndDecoding) {
    // The set says what may stay, so a list of characters to escape has to be inverted. é and the
    // space are not in the list, hence allowed, and come through unescaped below.
    const NSCharacterSet allowed = NSCharacterSet::characterSetWithCharactersInString("!*'();:@&=+$,/?%#[]").invertedSet();
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("San Jos\xC3\xA9, CA/95110?", allowed),
              "San Jos\xC3\xA9%2C CA%2F95110%3F");
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("a b?c#",
                                                                 NSCharacterSet::URLQueryAllowedCharacterSet()),
              "a%20b?c%23");
    // An ill-formed byte is escaped as it stands and not replaced by U+FFFD, which would give
    // %EF%BF%BD.
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("\xFF", NSCharacterSet::URLQueryAllowedCharacterSet()),
              "%FF");

    struct Case {
        const char* escaped;
        std::optional<std::string> decoded;
    };
    // Hex digits may be in either case. One bad escape, or decoded bytes that are not UTF-8, gives
    // no value at all instead of a partly decoded text, while an empty text decodes to an empty
    // value.
    const Case cases[] = {
        {"a%20b", "a b"},
        {"caf%C3%a9", "caf\xC3\xA9"},
        {"plain", "plain"},
        {"", ""},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%FF", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(stringByRemovingPercentEncoding(c.escaped), c.decoded) << c.escaped;
    EXPECT_EQ(stringByReplacingPercentEscapesUsingEncoding("a%2Bb"), "a+b");
}

TEST(NSStringValues, NumbersFromTextAndEncodings) {
    // Leading spaces are skipped and reading stops at the first character that cannot belong to
    // the number. With no number at the start the result is 0, so 0 does not tell failure from a
    // real zero.
    EXPECT_EQ(integerValue("  -42abc"), -42);
    EXPECT_EQ(integerValue("x1"), 0);
    // A number too large for 32 bits is held at the limit, not wrapped around.
    EXPECT_EQ(intValue("99999999999"), INT32_MAX);
    // The exponent is part of the number: 3.5e2 is 350, and the x ends it.
    EXPECT_DOUBLE_EQ(doubleValue(" 3.5e2x"), 350.0);
    EXPECT_FLOAT_EQ(floatValue("1.25"), 1.25f);
    EXPECT_TRUE(boolValue("YES"));
    EXPECT_FALSE(boolValue("NO"));

    const std::string text = "h\xC3\xA9\xF0\x9F\x8E\xAC";
    const auto be = dataUsingEncoding(text, NSUTF16BigEndianStringEncoding);
    // The value is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(be);
    // The emoji is U+1F3AC. Less 0x10000 that is 0xF3AC; its upper ten bits, 0x3C, give D83C and
    // its lower ten, 0x3AC, give DFAC. Each unit is stored high byte first.
    EXPECT_EQ(*be, (std::vector<uint8_t>{0x00, 'h', 0x00, 0xE9, 0xD8, 0x3C, 0xDF, 0xAC}));
    EXPECT_EQ(initWithData_encoding(*be, NSUTF16BigEndianStringEncoding), text);
    const auto le = dataUsingEncoding(text, NSUTF16LittleEndianStringEncoding);
    EXPECT_EQ(initWithData_encoding(*le, NSUTF16LittleEndianStringEncoding), text);
    const auto bom = dataUsingEncoding(text, NSUTF16StringEncoding);
    // Just the round trip is checked, since this encoding does not name a byte order.
    EXPECT_EQ(initWithData_encoding(*bom, NSUTF16StringEncoding), text);
    // D83C is the first half of a surrogate pair with no second half, so decoding gives no value.
    EXPECT_EQ(initWithData_encoding(std::vector<uint8_t>{0xD8, 0x3C}, NSUTF16BigEndianStringEncoding), std::nullopt);
    // In Latin-1 the byte value is the code point, so E9 is é. The same bytes fail as UTF-8, where
    // E9 begins a three-byte sequence, and as ASCII, which ends at 7F.
    EXPECT_EQ(initWithData_encoding(std::vector<uint8_t>{'a', 0xE9}, NSISOLatin1StringEncoding), "a\xC3\xA9");
    EXPECT_EQ(initWithData_encoding(std::vector<uint8_t>{'a', 0xE9}, NSUTF8StringEncoding), std::nullopt);
    EXPECT_EQ(initWithData_encoding(std::vector<uint8_t>{'a', 0xE9}, NSASCIIStringEncoding), std::nullopt);
    EXPECT_EQ(dataUsingEncoding("\xC3\xA9", NSISOLatin1StringEncoding), (std::vector<uint8_t>{0xE9}));
    // A character the encoding lacks makes the whole conversion fail; no substitute is written.
    EXPECT_EQ(dataUsingEncoding("\xC3\xA9", NSASCIIStringEncoding), std::nullopt);
}

TEST(NSStringEnumerate, SubstringsByKind) {
    // What the block is given for one piece: its text, its range, and the enclosing range that
    // also takes in the separators around it. The defaulted comparison covers the three members,
    // so whole vectors can be compared.
    struct Found {
        std::string text;
        NSRange range;
        NSRange enclosing;
        bool operator==(const Found&) const = default;
    };
    // Gathers the calls in the order they come, so a test also fixes the order. The default range
    // covers the whole text.
    auto collect = [](std::string_view s, NSStringEnumerationOptions options, NSRange range = {0, NSNotFound}) {
        std::vector<Found> found;
        enumerateSubstringsInRange_options_usingBlock(s, range, options,
                                                      [&](const std::string& sub, NSRange r, NSRange e, bool&) {
                                                          found.push_back({sub, r, e});
                                                      });
        return found;
    };
    using F = std::vector<Found>;
    // Separators after a word belong to its enclosing range, so the enclosing ranges join without
    // gaps: 0 to 4, 4 to 11, 11 to 16 and 16 to 19. The apostrophe does not split "cat's".
    EXPECT_EQ(collect("The cat's  hat, 42!", NSStringEnumerationByWords),
              (F{{"The", {0, 3}, {0, 4}}, {"cat's", {4, 5}, {4, 7}}, {"hat", {11, 3}, {11, 5}}, {"42", {16, 2}, {16, 3}}}));
    // Separators before the first word have no earlier word to belong to, so they go into its
    // enclosing range.
    EXPECT_EQ(collect("  The", NSStringEnumerationByWords), (F{{"The", {2, 3}, {0, 5}}}));
    // A carriage return with a line feed is one separator of two units, so the first enclosing
    // range is 5 long. The blank line is reported as an empty piece at 9.
    EXPECT_EQ(collect("one\r\ntwo\n\nthree", NSStringEnumerationByLines),
              (F{{"one", {0, 3}, {0, 5}}, {"two", {5, 3}, {5, 4}}, {"", {9, 0}, {9, 1}}, {"three", {10, 5}, {10, 5}}}));
    // U+2028 separates lines but not paragraphs, so the text stays in one piece.
    EXPECT_EQ(collect("a\xE2\x80\xA8" "b", NSStringEnumerationByParagraphs), (F{{"a\xE2\x80\xA8" "b", {0, 3}, {0, 3}}}));
    // The full stop is part of the sentence, while the spaces after it are in the enclosing range
    // alone.
    EXPECT_EQ(collect("Hi there. Bye!  ", NSStringEnumerationBySentences),
              (F{{"Hi there.", {0, 9}, {0, 10}}, {"Bye!", {10, 4}, {10, 6}}}));
    EXPECT_EQ(collect("e\xCC\x81\xF0\x9F\x8E\xAC", NSStringEnumerationByComposedCharacterSequences),
              (F{{"e\xCC\x81", {0, 2}, {0, 2}}, {"\xF0\x9F\x8E\xAC", {2, 2}, {2, 2}}}));
    // The ranges given to the block count from the start of the text, not of the searched range,
    // so "cd" is at 3.
    EXPECT_EQ(collect("ab cd ef", NSStringEnumerationByWords, {3, 5}),
              (F{{"cd", {3, 2}, {3, 3}}, {"ef", {6, 2}, {6, 2}}}));
    // In reverse the last word comes first, but enclosing ranges still take the separator after a
    // word. Without the substring the text is empty and the ranges are still filled in.
    EXPECT_EQ(collect("ab cd", NSStringEnumerationByWords | NSStringEnumerationReverse | NSStringEnumerationSubstringNotRequired),
              (F{{"", {3, 2}, {3, 2}}, {"", {0, 2}, {0, 3}}}));
    EXPECT_TRUE(collect("", NSStringEnumerationByWords).empty());

    int calls = 0;
    enumerateSubstringsInRange_options_usingBlock("a b c", {0, NSNotFound}, NSStringEnumerationByWords,
                                                  [&](const std::string&, NSRange, NSRange, bool& stop) {
                                                      // The comparison comes before the assignment, so
                                                      // stop turns true in the second call and the third
                                                      // word is not visited.
                                                      stop = ++calls == 2;
                                                  });
    EXPECT_EQ(calls, 2);
}

// Each thread keeps its break iterators between calls: a block that asks for breaks of another text
// (words inside each sentence) gets its own answers, and the outer walk goes on undisturbed; another
// thread's walk at the same time gets the same answers.
TEST(NSStringEnumerate, NestedAndConcurrentWalksKeepTheirOwnBreaks) {
    // Uses three kinds of break in one walk: sentences outside, words inside, and composed
    // characters between them. The output keeps the order of the calls, so a disturbed outer walk
    // would show as missing or repeated entries.
    auto walk = [] {
        std::vector<std::string> out;
        enumerateSubstringsInRange_options_usingBlock(
            "One two. Three four five.", {0, NSNotFound}, NSStringEnumerationBySentences,
            [&](const std::string& sentence, NSRange, NSRange, bool&) {
                out.push_back("[" + sentence + "]");
                // Starts a walk over another string while the outer one is still between two of
                // its sentences.
                enumerateSubstringsInRange_options_usingBlock(sentence, {0, NSNotFound}, NSStringEnumerationByWords,
                                                              [&](const std::string& word, NSRange, NSRange, bool&) { out.push_back(word); });
                // Unit 1 is a plain letter in both sentences, so the length is 1.
                out.push_back(std::to_string(rangeOfComposedCharacterSequenceAtIndex(sentence, 1).length));
            });
        return out;
    };
    const std::vector<std::string> expected{"[One two.]", "One", "two", "1", "[Three four five.]", "Three", "four", "five", "1"};
    EXPECT_EQ(walk(), expected);
    std::vector<std::string> other;
    std::thread thread([&] { other = walk(); });
    // This thread has already walked once and the new one has not, so the two run side by side
    // from different starting states.
    const auto here = walk();
    // The join must come before other is read, because the thread writes to it.
    thread.join();
    EXPECT_EQ(here, expected);
    EXPECT_EQ(other, expected);
}

// A replacement made in place is the one stringByReplacingCharactersInRange_withString makes, and
// names the bytes it replaced when the text is well formed (read up to the range: a text editor's
// key costs what its place costs, not the text's length).
TEST(NSStringBuild, ReplacingInPlaceNamesTheBytesReplaced) {
    // The expected bytes are the start and the end of the replaced part, end not included,
    // measured in the text before the change.
    const struct {
        const char* name;
        std::string text;
        NSRange range;
        std::string replacement;
        std::optional<std::pair<size_t, size_t>> bytes;
    } cases[] = {
        {"ascii", "harbor", {2, 1}, "X", std::pair<size_t, size_t>{2, 3}},
        {"after two-byte letters", "h\xC3\xA9l\xC3\xA9", {3, 1}, "", std::pair<size_t, size_t>{4, 6}},
        {"after a surrogate pair", "\xF0\x9F\x98\x80 ok", {2, 2}, "\xC3\xA9", std::pair<size_t, size_t>{4, 6}},
        {"a surrogate pair replaced", "a\xF0\x9F\x98\x80" "b", {1, 2}, "-", std::pair<size_t, size_t>{1, 5}},
        {"at the end", "end", {3, 0}, "s", std::pair<size_t, size_t>{3, 3}},
        {"a range past the end", "end", {1, 9}, "", std::pair<size_t, size_t>{1, 3}},
        {"ill-formed text", "a\xFF" "b", {2, 1}, "c", std::nullopt},
        {"an ill-formed replacement", "ab", {1, 0}, "\xC3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The function changes its argument, so it works on a copy, and the row's own text stays
        // as input for the other function.
        std::string text = c.text;
        EXPECT_EQ(replaceCharactersInRange_withString(text, c.range, c.replacement), c.bytes);
        // Checked for the rows without byte offsets too: ill-formed text is still replaced, and a
        // missing result does not mean that nothing changed.
        EXPECT_EQ(text, stringByReplacingCharactersInRange_withString(c.text, c.range, c.replacement));
    }
    EXPECT_EQ(byteOffsetOfIndex("h\xC3\xA9llo", 2), 3u);
    // An index past the end gives the length in bytes, 6 for these five letters.
    EXPECT_EQ(byteOffsetOfIndex("h\xC3\xA9llo", 99), 6u);
}
