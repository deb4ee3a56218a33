/*
 * Checks how an annotation's text is shortened for display with the selected passage marked, and
 * how two string helpers flatten and count. The fixture stores a fresh annotation per call, a
 * static method of AEAnnotation turns it into an attributed string, and excerptOf reduces that to
 * text, marked range and style, so that one table row can state all three. Later tests call the
 * clause, word and letter cuts directly, then the context-aware selection. Expected ranges count
 * UTF-16 units, so the Hebrew row is measured in letters, not bytes.
 */
#include <gtest/gtest.h>

#include "Annotations/AEAnnotation.h"
#include "Annotations/NSString+AEAnnotationExtras.h"
#include "Foundation/NSException.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "UIKit/NSAttributedString.h"

using annotation_tests::AnnotationStoreTest;

namespace {

// The text of an excerpt and its marked range, in UTF-16 units.
struct Excerpt {
    std::string text;
    // Stays at NSNotFound when the string is null or has no styled run, so a missing mark cannot
    // pass for a mark at 0.
    NSRange marked{NSNotFound, 0};
    int64_t style = 0;
};

Excerpt excerptOf(const std::shared_ptr<NSAttributedString>& a) {
    Excerpt e;
    if (!a) return e;
    e.text = a->string();
    for (const auto& run : a->runs()) {
        const Value* v = run.attributes.get(kAEAnnotationStyleAttributeName);
        if (!v) continue;
        // Run ranges index the bytes of the string, so the prefix and the run are both measured
        // again in UTF-16 units. If several runs carry the style, the last one wins.
        e.marked = NSMakeRange(NSString::length(a->string().substr(0, run.range.location)),
                               NSString::length(a->string().substr(run.range.location, run.range.length)));
        e.style = v->integerValue();
    }
    return e;
}

class AEAnnotationExcerptTest : public AnnotationStoreTest {
protected:
    // Each call stores its own record, as the counter gives u1, u2 and so on under one book.
    // nullopt goes through to the setters, so a test can leave a text unset instead of empty.
    AEAnnotationRef annotation(const std::optional<std::string>& representative, const std::optional<std::string>& selected,
                               int64_t style = 3) {
        auto a = insert("book", "u" + std::to_string(++count_));
        a->setAnnotationRepresentativeText(representative);
        a->setAnnotationSelectedText(selected);
        a->setAnnotationStyle(style);
        return a;
    }
    int count_ = 0;
};

// "turned west" covers units 39 to 50 of 62; its clause, after the comma, starts at 36.
constexpr const char* kRiver = "The river ran north. Past the mill, it turned west and slowed.";
// Hebrew, right to left: "Hello world. The river flowed north and stopped."
constexpr const char* kHebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD. \u05D4\u05E0\u05D4\u05E8 \u05D6\u05E8\u05DD "
                            "\u05E6\u05E4\u05D5\u05E0\u05D4 \u05D5\u05E0\u05E2\u05E6\u05E8.";
// Nine units, starting at unit 16 of kHebrew.
constexpr const char* kHebrewSelection = "\u05D6\u05E8\u05DD \u05E6\u05E4\u05D5\u05E0\u05D4";

TEST_F(AEAnnotationExcerptTest, CutsBeforeTheSelectionToFitTheLength) {
    // The limit applies from the cut to the end of the selection; the ellipsis and the words after
    // the selection do not count. With 20, "it turned west" (14) fits and "Past the mill, it
    // turned west" (29) does not; with 12 only the selection's own 11 fit. The ellipsis then
    // shifts the mark by one, so the clause row has 1 + 3 = 4. A selection that is too long, not
    // found or found twice comes out alone.
    struct Case {
        const char* name;
        std::string representative, selected;
        size_t length;
        std::string text;
        NSRange marked;
    } cases[] = {
        {"fits whole", kRiver, "turned west", 100, kRiver, {39, 11}},
        {"clause", kRiver, "turned west", 20, "\u2026it turned west and slowed.", {4, 11}},
        {"words", kRiver, "turned west", 12, "\u2026turned west and slowed.", {1, 11}},
        {"selection longer than the length", kRiver, "turned west", 5, "turned west", {0, 11}},
        {"selection not in the text", kRiver, "east", 10, "east", {0, 4}},
        {"repeated selection", "the cat saw the cat", "the cat", 10, "the cat", {0, 7}},
        {"right to left clause", kHebrew, kHebrewSelection, 16,
         "\u2026\u05D4\u05E0\u05D4\u05E8 \u05D6\u05E8\u05DD \u05E6\u05E4\u05D5\u05E0\u05D4 \u05D5\u05E0\u05E2\u05E6\u05E8.", {6, 9}},
        {"selection flattened", "", "one\ntwo", 90, "one two", {0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = annotation(c.representative, c.selected);
        const Excerpt e = excerptOf(AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(*a, c.length));
        EXPECT_EQ(e.text, c.text);
        EXPECT_EQ(e.marked, c.marked);
        EXPECT_EQ(e.style, 3);
    }
}

TEST_F(AEAnnotationExcerptTest, FallsBackToTheRepresentativeTextAndMarksUnderlines) {
    auto onlyRepresentative = annotation("a\rb", std::nullopt);
    Excerpt e = excerptOf(AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(*onlyRepresentative, 90));
    EXPECT_EQ(e.text, "a\nb");  // a carriage return comes out as a line feed
    EXPECT_EQ(e.marked, NSMakeRange(0, 3));

    EXPECT_EQ(AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(*annotation(std::nullopt, std::nullopt), 90), nullptr);

    // Style 0 is stored, so the style in the result has to come from the underline flag.
    auto underline = annotation(kRiver, "turned west", 0);
    underline->setAnnotationIsUnderline(true);
    EXPECT_EQ(excerptOf(underline->annotatedAttributedString()).style, AEAnnotationStyleUnderline);
}

TEST_F(AEAnnotationExcerptTest, EachCutAnswersTheRestOfTheSentence) {
    auto a = annotation(kRiver, "turned west");
    struct Case {
        const char* name;
        // The cuts share this signature, so one table drives them. The range is read and written:
        // it enters as the selection's place in the sentence and leaves as its place in the
        // answer. A clause cut at 36 turns 39 into 3, and letters cut at 37 turn it into 2. With a
        // nullopt answer it keeps {39, 11}.
        std::optional<std::string> (*cut)(const AEAnnotation&, const std::string&, size_t, NSRange*);
        size_t length;
        std::optional<std::string> answer;
        NSRange marked;
    } cases[] = {
        {"clause", &AEAnnotation::clauseForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange, 20,
         "it turned west and slowed.", {3, 11}},
        {"no clause short enough", &AEAnnotation::clauseForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange, 12,
         std::nullopt, {39, 11}},
        {"words", &AEAnnotation::wordsForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange, 12,
         "turned west and slowed.", {0, 11}},
        {"letters", &AEAnnotation::lettersForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange, 13,
         "t turned west and slowed.", {2, 11}},
        {"letters when everything fits", &AEAnnotation::lettersForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange, 50,
         std::nullopt, {39, 11}},
    };
    // The row with 50 is the exact edge: the selection ends at unit 50, so nothing has to be cut
    // and the answer is nullopt.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NSRange range{39, 11};
        EXPECT_EQ(c.cut(*a, kRiver, c.length, &range), c.answer);
        EXPECT_EQ(range, c.marked);
    }
    // The limit of 5 is below the selection's 11 units and there is no range to write to. The
    // words cut raises here, while the excerpt method in the first test answers a limit of 5 with
    // the selection alone.
    EXPECT_THROW(AEAnnotation::wordsForSelectedTextForAnnotation_inSentence_possibleLength_highlightedRange(*a, kRiver, 5, nullptr),
                 NSException);
}

TEST_F(AEAnnotationExcerptTest, ContextAwareSelectionShowsWhereItsSentenceGoesOn) {
    // An ellipsis marks a side where the sentence goes on. "then west" is followed only by its
    // full stop, which is taken in instead; after "ran north" the comma is dropped and the
    // ellipsis stands for the rest.
    const std::string text = "First part. The river ran north, then west. Done.";
    struct Case {
        std::string selected;
        std::string answer;
    } cases[] = {
        {"ran north", "\u2026ran north\u2026"},
        {"then west", "\u2026then west."},
        {"The river ran north, then west.", "The river ran north, then west."},
        {text, text},  // the whole text has nothing around it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        EXPECT_EQ(AEAnnotation::contextAwareSelectedTextFromAnnotation(*annotation(text, c.selected)), c.answer);
    }
    // A stored range is used as it is; one that does not fit the text is ignored.
    auto ranged = annotation(text, "north");
    // Units 22 to 24 are "ran", not the stored "north", which shows that the range wins. {40, 300}
    // would end at 340 in a text of 49 units, so "north" is used again.
    ranged->setAnnotationSelectedTextRange({22, 3});
    EXPECT_EQ(AEAnnotation::contextAwareSelectedTextFromAnnotation(*ranged), "\u2026ran\u2026");
    ranged->setAnnotationSelectedTextRange({40, 300});
    EXPECT_EQ(AEAnnotation::contextAwareSelectedTextFromAnnotation(*ranged), "\u2026north\u2026");
    // Without a representative text the selection counts as repeated.
    EXPECT_TRUE(AEAnnotation::isSelectedTextRepeatedInRepresentativeTextForAnnotation(*annotation(std::nullopt, "x")));
}

TEST(AEAnnotationExtras, FlattensAndCountsWithoutOverlaps) {
    // Each of these control characters becomes one space, so \r\n leaves two.
    EXPECT_EQ(flattenedAnnotationString("a\nb\tc\r\nd"), "a b c  d");
    // A match is used up before the search goes on: "aaaa" holds "aa" at 0 and 2, which gives 2
    // and not 3. An empty search string counts 0.
    struct Case {
        const char* text;
        const char* other;
        size_t count;
    } cases[] = {{"aaaa", "aa", 2}, {"aaa", "aa", 1}, {"abcabc", "abc", 2}, {"abc", "", 0}, {"", "a", 0}};
    for (const Case& c : cases) EXPECT_EQ(ae_occurrenceCountOfString(c.text, c.other), c.count) << c.text << " / " << c.other;
}

}  // namespace
