/*
 * Builds annotation export documents from small templates and compares the resulting HTML. The
 * fixture writes the templates and a string table into a temporary folder and opens that folder as
 * the main bundle, while Book hands the generator its annotations through the delegate calls. The
 * generator fills a header, a block for each note it shows and a footer, so the tests check the
 * order of the values, their escaping and which annotations are left out. Two later tests swap in
 * another block template, and the static helpers are also tried on their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Annotations/AEAnnotationHTMLGenerator.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSDateFormatter.h"
#include "Source/Annotations/AnnotationTestSupport.h"
#include "Support/MainBundleAt.h"

using annotation_tests::AnnotationStoreTest;
using annotation_tests::FixedClock;

namespace {

// Feeds the generator from a plain vector, in its order. The index is not checked, so it has to
// stay below the count returned.
struct Book : AEAnnotationHTMLGeneratorDelegate {
    std::vector<AEAnnotationRef> annotations;
    size_t annotationHTMLGeneratorNumberOfAnnotations() override { return annotations.size(); }
    AEAnnotationRef annotationHTMLGeneratorAnnotationAtIndex(size_t index) override { return annotations[index]; }
    std::optional<std::string> annotationHTMLGeneratorChapterTitleForAnnotation(const AEAnnotation& a) override { return a.chapterTitle(); }
};

// Small templates of our own, so the expected document stays readable.
class AEAnnotationHTMLGeneratorTest : public AnnotationStoreTest {
protected:
    void SetUp() override {
        AnnotationStoreTest::SetUp();
        // The files must be on disk before the bundle is opened on the folder. Each ofstream is a
        // temporary, so its file is flushed and closed when its statement ends.
        const std::string res = directory_.pathFor("res");
        std::filesystem::create_directories(res + "/en.lproj");
        std::ofstream(res + "/email_header.html") << "<h1>%@ %@</h1><p>%@</p><tr>%@</tr>";
        // Filled in this order: class, style, text direction, date, chapter title, note.
        std::ofstream(res + "/email_highlight.html") << "<div class=\"%@\" style=\"%@\" dir=\"%@\">%@|%@|%@</div>";
        std::ofstream(res + "/email_footer.html") << "[%@]%@;%@;%@%@%@%@[%@]%@";
        std::ofstream(res + "/en.lproj/Localizable.strings")
            << "\"Email_Highlights_And_Notes_From\" = \"Notes from\";\n\"Bookmark_NoTitle\" = \"Untitled\";\n\"Email_Ellipsis\" = \"...\";\n";
        bundle_ = std::make_unique<MainBundleAt>(res);
    }
    void TearDown() override { bundle_.reset(); }

    // nullopt leaves the note unset, which is how a highlight without a note is made.
    AEAnnotationRef note(const std::string& uuid, const std::optional<std::string>& text, int64_t style = 3) {
        auto a = insert("book", uuid);
        a->setAnnotationStyle(style);
        if (text) a->setAnnotationNote(*text);
        return a;
    }

    // Built with the fixture, before SetUp runs, so annotations inserted by a test are stamped
    // with this second and the expected day can be formatted from the same number.
    FixedClock clock_{1700000000};
    std::unique_ptr<MainBundleAt> bundle_;
};

TEST_F(AEAnnotationHTMLGeneratorTest, BuildsTheDocumentEscapingEveryValue) {
    auto book = std::make_shared<Book>();
    // Of the four annotations only a and c reach the document: b has no note, and d gets the user
    // type below.
    book->annotations = {note("a", "first\nsecond <b>"), note("b", std::nullopt), note("c", "%@ %d <script>alert(1)</script>", 6)};
    book->annotations.back()->setChapterTitle("Chapter & \"One\"");
    auto other = note("d", "not a highlight");
    other->setAnnotationType(AEAnnotationTypeUser);
    book->annotations.push_back(other);
    AEAnnotationHTMLGenerator generator;
    generator.title = "Tom & <Jerry>";
    generator.author = "A. Author";
    generator.sortAuthor = "Author, A.";
    generator.publisherYear = "1999";
    generator.setDelegate(book);
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterLongStyle);
    // Formatted here instead of written out, since the text of a long date depends on locale and
    // time zone.
    const std::string day = formatter.stringFromDate(NSDate::dateWithTimeIntervalSince1970(1700000000));
    // The header takes author, the footer sortAuthor. A line feed in a note gains a line-break
    // tag, style 6 gives an underline instead of a colour, and the %@ and %d in the last note must
    // survive, because filled-in values are not searched for placeholders.
    const std::string expected =
        "<h1>Notes from Tom &amp; &lt;Jerry&gt;</h1><p>A. Author</p><tr>" + std::string(
        "<td colspan=\"2\" height=\"15\" align=\"center\"><hr color=\"#eeeeee\" width=\"75%\" style:\"-webkit-gradient(linear, 0 0, 100% "
        "100%, from(white), to(black)\"  id=\"separator\"></td></tr>\n") +
        "<div class=\"date\" style=\"" + AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle(3) +
        "\" dir=\"auto\">" + day + "|Untitled|first<br>\nsecond &lt;b&gt;</div>\n"
        "<div class=\"date\" style=\"text-decoration:underline;\" dir=\"auto\">" + day + "|Chapter &amp; &quot;One&quot;|"
        "%@ %d &lt;script&gt;alert(1)&lt;/script&gt;</div>\n";
    const std::string document = generator.documentString();
    // Stops the test when the document is too short, since substr throws for a start past the end.
    ASSERT_GE(document.size(), expected.size());
    EXPECT_EQ(document.substr(0, expected.size()), expected);
    const std::string footer = document.substr(expected.size());
    // The year brings its own full stop and space; without a year, the next test finds a bare
    // ";;ePub.".
    EXPECT_NE(footer.find("]Author, A.;Tom &amp; &lt;Jerry&gt;;1999. ePub.["), std::string::npos) << footer;
    EXPECT_TRUE(footer.ends_with("</td>]"));  // no logo row without inline images
}

TEST_F(AEAnnotationHTMLGeneratorTest, WithoutDelegateOnlyHeaderAndFooter) {
    // Nothing is set, so the places for title, author and year are filled with empty text, and a
    // missing delegate means no blocks instead of a failure.
    AEAnnotationHTMLGenerator generator;
    const std::string document = generator.documentString();
    EXPECT_EQ(document.find("<div"), std::string::npos);
    EXPECT_NE(document.find("<h1>Notes from </h1>"), std::string::npos);
    EXPECT_NE(document.find(";;ePub."), std::string::npos);
}

TEST(AEAnnotationHTMLGeneratorPieces, CleanStringAndNewlines) {
    MainBundleAt bundle(std::filesystem::temp_directory_path().string() + "/no-such-bundle");
    // Without a string table the key itself stands for the ellipsis.
    EXPECT_EQ(AEAnnotationHTMLGenerator::cleanString("Whole sentence."), "Whole sentence.");
    // A small letter at the start reads as cut in front and a missing full stop as cut at the end,
    // so this text gets both marks. The accented capital in the next check counts as a capital and
    // leaves just the closing mark.
    EXPECT_EQ(AEAnnotationHTMLGenerator::cleanString("cut off"), "Email_Ellipsiscut offEmail_Ellipsis");
    EXPECT_EQ(AEAnnotationHTMLGenerator::cleanString("Épée"), "ÉpéeEmail_Ellipsis");
    EXPECT_EQ(AEAnnotationHTMLGenerator::cleanString(""), "");
    EXPECT_EQ(AEAnnotationHTMLGenerator::replaceNewlines("a\nb"), "a<br>\nb");
    EXPECT_FALSE(AEAnnotationHTMLGenerator::replaceNewlines(std::nullopt));
    EXPECT_EQ(AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle(9), "background-color:none;");
    // Three places, two values: the %@ inside the first value stays as text, "x" goes to the
    // second place and the third is left empty.
    EXPECT_EQ(AEAnnotationHTMLGenerator::fillTemplate("%@-%@-%@", {"%@", "x"}), "%@-x-");
}

}  // namespace

namespace {

// The shipped block template places the highlighted passage after the note's text: each noted
// highlight shows the words it marks, escaped, in its own colour; a highlight without selected text
// shows no empty passage.
TEST_F(AEAnnotationHTMLGeneratorTest, EachNoteShowsItsPassageInTheHighlightsColour) {
    // The seventh placeholder takes the passage, after the note. The file is rewritten first, then
    // the bundle is opened again on the same folder.
    std::ofstream(directory_.pathFor("res/email_highlight.html")) << "<div class=\"%@\" style=\"%@\" dir=\"%@\">%@|%@|%@|%@</div>";
    bundle_.reset();  // the fixture's bundle first, so that the new one puts back the process's own
    bundle_ = std::make_unique<MainBundleAt>(directory_.pathFor("res"));
    auto book = std::make_shared<Book>();
    auto marked = note("a", "why it matters", 2);
    marked->setAnnotationSelectedText("The lamp <had> not gone out.");
    book->annotations = {marked, note("b", "no passage")};
    AEAnnotationHTMLGenerator generator;
    generator.setDelegate(book);
    const std::string document = generator.documentString();
    const std::string passage = "|why it matters|<blockquote class=\"passage\"><span style=\"" +
                                AEAnnotationHTMLGenerator::highlightCSSForAnnotationStyle(2) +
                                "\">The lamp &lt;had&gt; not gone out.</span></blockquote></div>";
    EXPECT_NE(document.find(passage), std::string::npos) << document;
    // Without selected text the seventh value is empty, so the closing tag follows the bar
    // directly.
    EXPECT_NE(document.find("|no passage|</div>"), std::string::npos) << document;
}

}  // namespace

namespace {

// Each note shows the day it was written, also when notes of one day alternate with notes of others
// and lie on either side of midnight (the export keeps a day's text while the dates stay in that day).
TEST_F(AEAnnotationHTMLGeneratorTest, EachNoteShowsItsOwnDayAcrossMidnights) {
    // Nothing separates the six values, so the expected text is simply class, style, direction,
    // day, title and note joined.
    std::ofstream(directory_.pathFor("res/email_highlight.html")) << "[%@%@%@%@%@%@]";
    bundle_.reset();
    bundle_ = std::make_unique<MainBundleAt>(directory_.pathFor("res"));
    auto calendar = NSCalendar::calendarWithIdentifier(NSCalendarIdentifierGregorian);
    const NSDate midnight = calendar->startOfDayForDate(NSDate::dateWithTimeIntervalSince1970(1700000000));
    // Seconds from the start of the day: -1 is the last second of the day before, 0 the first of
    // the day itself. Days are left and returned to, as with 7200, -1, 0 or 86400, 100, so a day's
    // text kept too long would show up on the wrong note.
    const double offsets[] = {3600, 7200, -1, 0, 86399, 86400, 100, 86400 * 40, 86400 * 40 + 5, 200};
    auto book = std::make_shared<Book>();
    NSDateFormatter formatter;
    formatter.setDateStyle(NSDateFormatterLongStyle);
    std::string expected;
    for (size_t i = 0; i < std::size(offsets); ++i) {
        auto a = note("n" + std::to_string(i), "note " + std::to_string(i), 9);
        const NSDate when = midnight.dateByAddingTimeInterval(offsets[i]);
        // Replaces the fixed clock's date, which would put all ten notes on one day.
        a->setAnnotationCreationDate(when);
        book->annotations.push_back(a);
        expected += "[datebackground-color:none;auto" + formatter.stringFromDate(when) + "Untitlednote " + std::to_string(i) + "]";
    }
    AEAnnotationHTMLGenerator generator;
    generator.setDelegate(book);
    std::string document = generator.documentString();
    // The generator ends a block with a line feed. Without them the whole run can be found as one
    // string, which checks the order of the notes too.
    std::erase(document, '\n');
    EXPECT_NE(document.find(expected), std::string::npos) << document;
}

}  // namespace
