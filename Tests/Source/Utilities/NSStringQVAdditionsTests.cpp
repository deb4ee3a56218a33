/*
 * Checks the free string functions of NSString_QVAdditions by comparing their results with literal
 * expected values. Many tests hold a table of inputs and results and walk it in one loop, where
 * the EXPECT macros let the remaining rows run after a mismatch and the streamed input names the
 * row that failed. The localized functions also read a string table, so their tests construct a
 * LocalizedBundle first and keep it in scope across the calls. The formatter test covers state
 * kept per thread, and the UUID test checks shape and distinctness because its values cannot be
 * predicted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "Foundation/NSException.h"
#include "LocalizedBundle.h"
#include "Utilities/NSString+QVAdditions.h"

using namespace NSString_QVAdditions;

namespace {

TEST(NSStringQVAdditions, FragmentsSplitAtTheFirstHash) {
    EXPECT_EQ(URLFragmentString("page#one#two"), "one#two");
    EXPECT_EQ(stringByRemovingURLFragment("page#one#two"), "page");
    // A trailing hash gives an empty fragment while a missing hash gives nullopt, so a caller can
    // tell "page#" from "page".
    EXPECT_EQ(URLFragmentString("page#"), "");
    EXPECT_EQ(URLFragmentString("page"), std::nullopt);
    EXPECT_EQ(stringByRemovingURLFragment("page"), "page");
}

TEST(NSStringQVAdditions, ControlCharactersAndLineBreaksBecomeOneSpaceEach) {
    // CR LF gives two spaces, since characters are replaced one for one and not as a line break
    // unit. U+2028 takes three bytes in UTF-8 but becomes a single space, so the byte size shrinks
    // by two while NSString::length, which does not count bytes, stays equal.
    const std::string text = "one\ntwo\r\nthree\u2028four";
    const std::string flat = stringByConvertingNewlineCharacterSetToSpace(text);
    EXPECT_EQ(flat, "one two  three four");
    EXPECT_EQ(NSString::length(flat), NSString::length(text));
    // The literal is split after \x01 because a hex escape takes in all the hex digits that
    // follow, and the c would otherwise become part of it. The zero width space U+200B is replaced
    // like a control character.
    EXPECT_EQ(stringByConvertingControlCharactersToSpace("a\tb\x01" "c\u200Bd"), "a b c d");
    EXPECT_EQ(stringByConvertingControlCharactersToSpace("plain"), "plain");
}

TEST(NSStringQVAdditions, WhitespaceIsSpacesAndTabsOnly) {
    // The empty string counts as whitespace, and so does the no-break space U+00A0, but a newline
    // does not.
    const struct {
        const char* text;
        bool whitespace;
    } cases[] = {{"", true}, {" ", true}, {"\t \t", true}, {"\u00A0", true}, {"\n", false}, {" x ", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isWhitespace(c.text), c.whitespace) << '"' << c.text << '"';
        EXPECT_EQ(isNotWhitespace(c.text), !c.whitespace) << '"' << c.text << '"';
    }
}

TEST(NSStringQVAdditions, PercentEscapeCoversQueryDelimitersAndRoundTrips) {
    EXPECT_EQ(stringWithPercentEscape("a b&c=d/e?f@g:h;i,j+k$l!m'n(o)p"),
              "a%20b%26c%3Dd%2Fe%3Ff%40g%3Ah%3Bi%2Cj%2Bk%24l%21m%27n%28o%29p");
    // Escaping works on the UTF-8 bytes: U+FFFC is the three bytes EF BF BC and U+00E9 the two
    // bytes C3 A9, written in uppercase hex.
    EXPECT_EQ(stringWithPercentEscape("\uFFFC\u00E9"), "%EF%BF%BC%C3%A9");
    EXPECT_EQ(stringWithPercentEscape("safe-._~*"), "safe-._~*");
    // The percent sign must itself be escaped, to %25, or decoding "100%" would meet an incomplete
    // escape and return nullopt.
    for (const char* text : {"Amélie & Co / 100%", "", "\u2603?=&"}) {
        EXPECT_EQ(stringByRemovingPercentEscapes(stringWithPercentEscape(text)), text);
    }
    // One malformed escape fails the whole decoding, and the text read before it, here "50", is
    // not returned.
    EXPECT_EQ(stringByRemovingPercentEscapes("50%"), std::nullopt);
    EXPECT_EQ(stringByRemovingPercentEscapes("%zz"), std::nullopt);
}

TEST(NSStringQVAdditions, StrippingHTMLKeepsTextInOrderAndDecodesReferences) {
    // Tags vanish without leaving a space, whitespace at both ends is trimmed, and unclosed tags
    // still give up their text. In "<<<>>>" the opening brackets go while the closing ones stay as
    // plain text.
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        {"<p>Hello <b>World</b></p>", "Hello World"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&#233;t&eacute; &lt;3", "\u00E9t\u00E9 <3"},
        {"<!-- hidden -->shown<script>code()</script>", "shown"},  // script text is character data
        {"  \n<br/>  middle \n ", "middle"},
        {"<b>unclosed <i>tags", "unclosed tags"},
        {"plain text", "plain text"},
        {"<<<>>>", ">>>"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByStrippingHTML(c.html), c.text) << c.html;
}

TEST(NSStringQVAdditions, StrippingDeeplyNestedHTMLDoesNotExhaustTheStack) {
    // Opens depth elements and never closes them, so the text sits exactly depth levels down. At
    // 200 levels it must come back whole; at 100000 the test asks only that no markup leaks into
    // the result.
    auto nested = [](int depth) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += "<div>";
        return html + "deep";
    };
    EXPECT_EQ(stringByStrippingHTML(nested(200)), "deep");
    // The parser gives up beyond its depth limit; what it read so far comes back, never a crash.
    EXPECT_EQ(stringByStrippingHTML(nested(100000)).find('<'), std::string::npos);
}

TEST(NSStringQVAdditions, SortStringDropsArticlesAndPunctuationAndFoldsCaseAndMarks) {
    // The article goes before the punctuation: "The 'Burbs" becomes "'Burbs" and then "burbs". An
    // article must be a whole word with something sortable after it, so "Theory" and "A.I." are
    // left alone and "The", "A " and "The ..." keep theirs. Punctuation is dropped only at the
    // front, which is why "(500) Days" keeps its closing bracket, and the dollar sign does not
    // count as punctuation.
    const struct {
        const char* title;
        const char* key;
    } cases[] = {
        {"The Avengers", "avengers"},
        {"the matrix", "matrix"},
        {"A Quiet Place", "quiet place"},
        {"An American Tail", "american tail"},
        {"THE  GODFATHER", "godfather"},
        {"The 'Burbs", "burbs"},
        {"\"Crocodile\" Dundee", "crocodile\" dundee"},
        {"...And Justice for All", "and justice for all"},
        {"(500) Days of Summer", "500) days of summer"},
        {"¿Quién?", "quien?"},
        {"Élan Vital", "elan vital"},
        {"Theory of Everything", "theory of everything"},
        {"Annie", "annie"},
        {"A.I. Artificial Intelligence", "a.i. artificial intelligence"},
        {"The", "the"},
        {"A ", "a "},
        {"The ...", "the ..."},
        {"$9.99", "$9.99"},
        {"", ""},
        {"!!!", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(BrivoSortString(c.title), c.key) << c.title;
}

TEST(NSStringQVAdditions, SortStringGivesTheTitleOrderWithThePlainCompare) {
    std::vector<std::string> titles = {"The Zookeeper", "zebra", "Émile", "An Elephant", "\"Aardvark\"",
                                       "edgar",         "The",   "A Bee", "beetle"};
    // The ordering rules live in the keys, so a plain compare is enough: "A Bee" becomes "bee", a
    // prefix of "beetle", and sorts just before it. Equal keys must yield false here, because
    // std::sort requires a strict weak ordering.
    std::sort(titles.begin(), titles.end(), [](const std::string& a, const std::string& b) {
        return NSString::compare(BrivoSortString(a), BrivoSortString(b)) == NSOrderedAscending;
    });
    const std::vector<std::string> expected = {"\"Aardvark\"", "A Bee", "beetle", "edgar",        "An Elephant",
                                               "Émile",        "The",   "zebra",  "The Zookeeper"};
    EXPECT_EQ(titles, expected);
}

TEST(NSStringQVAdditions, DurationsFromText) {
    // The last field is seconds, and the ones before it weigh 60 and 3600: "1:02:03" is 3600 + 120
    // + 3 = 3723. A field without digits counts as 0, so "1:x:5" is 3605, and "7abc" is read up to
    // the first letter.
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"1:02:03", 3723}, {"02:03", 123}, {"45", 45}, {"", 0}, {"1:x:5", 3605}, {"7abc", 7}};
    for (const auto& c : cases) EXPECT_EQ(durationWithHMSString(c.text), c.seconds) << c.text;
    EXPECT_THROW(durationWithHMSString("1:2:3:4"), NSException);
}

TEST(NSStringQVAdditions, DurationsAsLocalizedText) {
    // The leading field is not padded but later ones get two digits: 36061 is 10 hours plus 61
    // seconds, giving 10:01:01. Fractions are cut, not rounded, so 59.9 stays at 0:59, and 3600
    // already uses the hours format.
    LocalizedBundle bundle("\"DURATION_FORMAT_MINUTES\" = \"%@:%@\";\n\"DURATION_FORMAT_HOURS\" = \"%@:%@:%@\";\n");
    EXPECT_EQ(NSString_QVAdditions::stringWithDuration(59.9), "0:59");
    EXPECT_EQ(NSString_QVAdditions::stringWithDuration(605), "10:05");
    EXPECT_EQ(NSString_QVAdditions::stringWithDuration(3600), "1:00:00");
    EXPECT_EQ(NSString_QVAdditions::stringWithDuration(36061), "10:01:01");
}

TEST(NSStringQVAdditions, DurationKeysShowThemselvesWhenUntranslated) {
    // With an empty table the key itself serves as the format. It holds no %@ placeholder, so the
    // digits do not appear.
    LocalizedBundle bundle("");
    EXPECT_EQ(NSString_QVAdditions::stringWithDuration(10), "DURATION_FORMAT_MINUTES");
}

TEST(NSStringQVAdditions, DurationFormatterIsOnePerThread) {
    const auto mine = durationFormatter();
    EXPECT_EQ(durationFormatter(), mine);
    std::shared_ptr<NSNumberFormatter> other;
    // The join must come before the comparison, since it makes the other thread's write to other
    // visible here. The shared pointer keeps that formatter alive after its thread has ended.
    std::thread([&] { other = durationFormatter(); }).join();
    EXPECT_NE(other, mine);
}

TEST(NSStringQVAdditions, QueryTextDecomposition) {
    // With the flag set, keys are decoded but values stay as written, hence "c%20d". Pairs that do
    // not split into exactly one key and one value are left out ("novalue" and "x=1=2"), as is a
    // key that cannot be decoded. Of two equal keys the later one wins, so k is 2.
    const auto decoded = dictionaryByDecomposingQueryStringWithURLDecode("a%20b=c%20d&novalue&x=1=2&k=1&k=2&bad%zz=3",
                                                                         true);
    const std::map<std::string, std::string> expected = {{"a b", "c%20d"}, {"k", "2"}};
    EXPECT_EQ(decoded, expected);
    const auto raw = dictionaryByDecomposingQueryStringWithURLDecode("a%20b=c", false);
    EXPECT_EQ(raw, (std::map<std::string, std::string>{{"a%20b", "c"}}));
    EXPECT_TRUE(dictionaryByDecomposingQueryStringWithURLDecode("", true).empty());
}

TEST(NSStringQVAdditions, SignificantSubstringSkipsOneLeadingArticle) {
    // Unlike the sort key, the result keeps its case and accents. Only one article is removed, so
    // "The The" leaves "The", and a title that is nothing but an article or dots comes back
    // unchanged.
    const struct {
        const char* title;
        const char* significant;
    } cases[] = {
        {"The Matrix", "Matrix"}, {"a Bug's Life", "Bug's Life"}, {"AN Education", "Education"},
        {"Theory", "Theory"},     {"Annie Hall", "Annie Hall"},   {"The", "The"},
        {"  Up", "Up"},           {"...", "..."},                 {"", ""},
        {"The The", "The"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByRemovingInsignificantPrefix(c.title), c.significant) << c.title;
    // The range is a location and a length: "The " covers positions 0 to 3, and "Matrix" is the
    // six characters from 4.
    EXPECT_EQ(rangeOfSignificantSubstring("The Matrix"), NSMakeRange(4, 6));
}

TEST(NSStringQVAdditions, TokenCountStopsAtTheMaximum) {
    size_t limit = 0;
    EXPECT_EQ(tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength("one two three four",
                                                                           NSStringEnumerationByWords, 10, &limit),
              4u);
    // With fewer tokens than the maximum, the limit is the length of the whole text: 3 + 1 + 3 + 1
    // + 5 + 1 + 4 = 18.
    EXPECT_EQ(limit, 18u);
    EXPECT_EQ(tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength("one two three four",
                                                                           NSStringEnumerationByWords, 2, &limit),
              2u);
    EXPECT_EQ(limit, 8u);  // "one two " with the space after the second word
    // A maximum of 0 still counts one token, and the limit pointer may be null.
    EXPECT_EQ(tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength("one two", NSStringEnumerationByWords, 0,
                                                                           nullptr),
              1u);
    EXPECT_EQ(tokenCountWithEnumerationOptions_maxTokenCount_outLimitLength("", NSStringEnumerationByWords, 3, &limit),
              0u);
    // The limit still held 8 from the earlier call, so this shows that it is written for empty
    // text too.
    EXPECT_EQ(limit, 0u);
}

TEST(NSStringQVAdditions, TruncationCutsAtTokenBoundaries) {
    // In "abc def ghijk" the third word would end at 13, past the limit of 9, so the cut falls
    // after "def" and the space before it is dropped. A first word longer than the limit is cut
    // inside, after nine characters. The truncation string is not counted in the limit, and a text
    // of exactly the limit, 13 here, is left whole.
    const struct {
        const char* text;
        size_t length;
        const char* truncation;
        const char* result;
    } cases[] = {
        {"abc def ghijk", 9, "\u2026", "abc def\u2026"},
        {"abcdefghijkl mn", 9, "\u2026", "abcdefghi\u2026"},
        {"short", 9, "\u2026", "short"},
        {"abc def ghijk", 9, "", "abc def"},
        {"abc def ghijk", 13, "...", "abc def ghijk"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByTruncatingToLength_options_truncationString(c.text, c.length, NSStringEnumerationByWords,
                                                                      c.truncation),
                  c.result)
            << c.text << " / " << c.length;
    }
}

TEST(NSStringQVAdditions, EnclosingQuotationsAreRemovedAndAdded) {
    // The two ends are examined separately and their marks need not match: a straight single quote
    // may pair with a curly double one, and a mark at one end only is removed as well. Marks
    // inside the text stay.
    const struct {
        const char* text;
        const char* unquoted;
    } cases[] = {
        {"\"Title\"", "Title"}, {"\u201CTitle\u201D", "Title"}, {"'Title\u201D", "Title"}, {"\"", ""},
        {"\"Title", "Title"},   {"Title\"", "Title"},           {"\"\"", "\""},          {"", ""},
        {"Ti\"tle", "Ti\"tle"},
    };
    for (const auto& c : cases) EXPECT_EQ(stringByRemovingEnclosingQuotations(c.text), c.unquoted) << c.text;
    LocalizedBundle bundle("");
    // The straight quotes already present are replaced by the curly ones, not nested inside them.
    EXPECT_EQ(stringByEnclosingInQuotes("\"Title\""), "\u201CTitle\u201D");
}

TEST(NSStringQVAdditions, SmallConversions) {
    EXPECT_EQ(unsignedLongLongValue("42"), 42u);
    // The prefix picks the base: 0x means hexadecimal and a leading zero octal, so "010" is 8 and
    // not 10.
    EXPECT_EQ(unsignedLongLongValue("0x1F"), 31u);
    EXPECT_EQ(unsignedLongLongValue("010"), 8u);
    EXPECT_EQ(unsignedLongLongValue("18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(unsignedLongLongValue("12abc"), 12u);
    EXPECT_EQ(unsignedLongLongValue("abc"), 0u);
    // Turkish pairs the dotted i with the dotted capital U+0130, so the locale must reach the case
    // mapping.
    EXPECT_EQ(qv_uppercaseStringWithLocale("istanbul", "tr_TR"), "\u0130STANBUL");
    EXPECT_TRUE(qvIsHorizontalWritingMode("horizontal"));
    EXPECT_TRUE(qvIsVerticalWritingMode("vertical"));
    // Mode names are case sensitive: "Vertical" is not recognized as vertical and so counts as the
    // default.
    EXPECT_TRUE(qvIsDefaultWritingMode("Vertical"));
    EXPECT_EQ(stringValue("x"), "x");
    EXPECT_TRUE(containsSubstring("Hello", "ell"));
    EXPECT_FALSE(containsSubstring("Hello", "ELL"));
}

TEST(NSStringQVAdditions, HasHTMLRecognizesTagsAndReferences) {
    // A tag must close on the same line, so the "<a" row with a newline is not one. Numeric
    // references count in decimal only, and entity names are case sensitive: "&Agrave;" and
    // "&agrave;" are both known but "&AGRAVE;" is not.
    const struct {
        const char* text;
        bool html;
    } cases[] = {
        {"<b>bold</b>", true},        {"a < b", false},       {"<a\nhref='x'>", false}, {"x &#38; y", true},
        {"x &#x26; y", false},        {"Tom &amp; Jerry", true}, {"&AMP;", false},       {"&Agrave;", true},
        {"&agrave;", true},           {"&AGRAVE;", false},    {"&apos;", true},         {"&diams;", true},
        {"& amp;", false},            {"plain", false},       {"", false},              {"&&hearts;", true},
    };
    for (const auto& c : cases) EXPECT_EQ(hasHTML(c.text), c.html) << c.text;
}

TEST(NSStringQVAdditions, ByteCounts) {
    // The style chooses the divisor: 1572864 is 1.5 * 1024 * 1024 under Binary, while 1500000 is
    // 1.5 * 1000 * 1000 under File. The Memory row is 3 * 1024^3, too large for a signed 32-bit
    // count.
    const struct {
        int64_t bytes;
        NSByteCountFormatterCountStyle style;
        const char* text;
    } cases[] = {
        {0, NSByteCountFormatterCountStyle::Binary, "Zero KB"},
        {1, NSByteCountFormatterCountStyle::Binary, "1 byte"},
        {512, NSByteCountFormatterCountStyle::Binary, "512 bytes"},
        {2048, NSByteCountFormatterCountStyle::Binary, "2 KB"},
        {1572864, NSByteCountFormatterCountStyle::Binary, "1.5 MB"},
        {1500000, NSByteCountFormatterCountStyle::File, "1.5 MB"},
        {3221225472, NSByteCountFormatterCountStyle::Memory, "3 GB"},
    };
    LocalizedBundle bundle("");
    for (const auto& c : cases) EXPECT_EQ(stringWithBytesize_countStyle(c.bytes, c.style), c.text) << c.bytes;
    EXPECT_EQ(stringWithBytesize(2048), "2 KB");
}

TEST(NSStringQVAdditions, UUIDsAreCanonicalUpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string uuid = UUID();
        // The length is 32 hex digits plus four dashes. ASSERT ends the test on a wrong length,
        // which keeps the fixed index 14 below within the string.
        ASSERT_EQ(uuid.size(), 36u);
        for (size_t j = 0; j < uuid.size(); ++j) {
            if (j == 8 || j == 13 || j == 18 || j == 23) {
                EXPECT_EQ(uuid[j], '-');
            }
            else EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(uuid[j])) || (uuid[j] >= 'A' && uuid[j] <= 'F'));
        }
        // The first digit of the third group is the UUID version, and 4 marks a randomly generated
        // one.
        EXPECT_EQ(uuid[14], '4');
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
