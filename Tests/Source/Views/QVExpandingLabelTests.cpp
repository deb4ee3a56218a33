/*
 * Tests a label that shows a text whole or cut to a number of lines with a button at the end of
 * the last one. Giving it a button collapses it; a layout pass then measures whether the text
 * fits, and either hides the button and lifts the limit or places the button and makes the text
 * flow round it. Tapping the button expands the label and tells the delegate. The cases also cover
 * writing direction, the text modes and the fading gradient, mostly through the label's inner text
 * view.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Foundation/NSLocale.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Views/QVExpandingLabel.h"

namespace {

// Too long for two lines at a width of 300, yet short enough for twenty; the cases below rely on
// both.
const char* kLong =
    "A thief who steals corporate secrets through the use of dream-sharing technology is given the inverse task of planting "
    "an idea into the mind of a chief executive, but his tragic past may doom the project and his team to disaster.";
// Also longer than two lines. The label takes its direction from the text, so this string alone
// turns the layout round.
const char* kLongHebrew =
    "גנב שגונב סודות תאגידיים באמצעות טכנולוגיה של שיתוף חלומות מקבל משימה הפוכה: לשתול רעיון במוחו של מנכ\"ל, אבל העבר "
    "הטרגי שלו עלול להוביל את הפרויקט ואת הצוות שלו לאסון.";
const char* kShort = "A short synopsis.";

class CountingDelegate : public QVExpandingLabelDelegate {
public:
    int calls = 0;
    void expandingLabelShouldExpand(QVExpandingLabel*) override { ++calls; }
};

// A label 300 wide in a window, and a button 40 x 16 that is not yet given to it. A test that
// wants the collapsed state calls setMoreButton itself; without that call the label stays
// expanded.
struct LabelScene {
    ViewFixture f{{320, 300}};
    std::shared_ptr<QVExpandingLabel> label = std::make_shared<QVExpandingLabel>(CGRectMake(0, 0, 300, 200));
    std::shared_ptr<UIButton> more = std::make_shared<UIButton>(CGRectMake(0, 0, 40, 16));
    LabelScene() {
        NSAttributes attributes;
        // A fixed font size makes line heights predictable, which the height bounds of 20 and 60
        // below depend on.
        attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(14)));
        label->setTextAttributes(attributes);
        // Keeps the width at 300 unless a test changes it.
        label->setAutoresizingMask(UIViewAutoresizingNone);
        more->setTitle_forState("more", UIControlStateNormal);
        f.window->addSubview(label);
    }
    // A reference to the live container, so each call sees what the latest layout pass left there.
    NSTextContainer& container() { return *label->textView()->textContainer(); }
    // The fit test, the button's frame and the exclusion path are settled in layout, so this comes
    // between a change and the checks on it.
    void layout() { label->layoutIfNeeded(); }
};

TEST(QVExpandingLabelTest, StartsExpandedWithTheDefaults) {
    QVExpandingLabel label;
    EXPECT_TRUE(label.isExpanded());
    EXPECT_EQ(label.numberOfLines(), 2u);
    EXPECT_EQ(label.textMode(), 8);
    // Here false means not measured yet, not that the text is too long.
    EXPECT_FALSE(label.fitsWithinLineLimit());
    EXPECT_FALSE(label.hasGradient());
    EXPECT_EQ(label.gradientHeight(), 22);
    EXPECT_EQ(label.languageDirection(), 1u);
    EXPECT_FALSE(label.textView()->isEditable());
    EXPECT_FALSE(label.isScrollEnabled());
    EXPECT_EQ(label.textView()->textContainer()->lineFragmentPadding(), 0);
    EXPECT_EQ(label.subviews().size(), 1u) << "only the text view until a button is set";
}

// The line-limit test and where the button goes, per text, limit and writing direction.
TEST(QVExpandingLabelTest, LineLimitButtonPlaceAndExclusionPath) {
    const struct {
        const char* text;
        unsigned lines;
        bool fits;
        bool rightToLeft;
    } cases[] = {
        {kLong, 2, false, false},
        {kShort, 2, true, false},
        {kLong, 0, true, false},  // no limit: both measurements agree
        {kLongHebrew, 2, false, true},
        {kLong, 20, true, false},
    };
    for (const auto& c : cases) {
        LabelScene s;
        s.label->setText(std::string(c.text));
        s.label->setNumberOfLines(c.lines);
        s.label->setMoreButton(s.more);
        // Checked before the layout pass, so the button alone must cause the collapse.
        EXPECT_FALSE(s.label->isExpanded()) << "a button collapses the label";
        s.layout();
        SCOPED_TRACE(c.text);
        EXPECT_EQ(s.label->fitsWithinLineLimit(), c.fits);
        EXPECT_EQ(s.more->isHidden(), c.fits);
        EXPECT_EQ(s.label->languageDirection(), c.rightToLeft ? 2u : 1u);
        EXPECT_EQ(s.label->textView()->textAlignment(), c.rightToLeft ? NSTextAlignmentRight : NSTextAlignmentLeft);
        if (c.fits) {
            // For a text container 0 stands for no limit. A text that fits needs neither a cut nor
            // room for the button, so the checks on the button's place are skipped.
            EXPECT_EQ(s.container().maximumNumberOfLines(), 0) << "the limit is lifted";
            EXPECT_TRUE(s.container().exclusionPaths().empty());
            continue;
        }
        EXPECT_EQ(s.container().maximumNumberOfLines(), static_cast<int>(c.lines));
        // Measured while collapsed, so this is the height of the limited text, and the button's
        // place is derived from it.
        const CGFloat height = s.label->heightForWidth(300);
        EXPECT_GT(height, 20);
        EXPECT_LT(height, 60) << "two lines of 14-point text";
        // The line ends at the right edge for left-to-right text, so x is 300 - 40 = 260; for
        // right-to-left text it ends at 0. The button's bottom meets the text's bottom: at a
        // height of 34, for example, y would be 18.
        const CGRect expected = CGRectMake(c.rightToLeft ? 0 : 260, height - 16, 40, 16);
        expectFrameNear(s.more->frame(), expected, "the button ends the last visible line");
        ASSERT_EQ(s.container().exclusionPaths().size(), 1u);
        // The button's rectangle beside the last line: the line's bottom may lie a little above the
        // height, which is rounded up to a whole point.
        const CGRect excluded = s.container().exclusionPaths()[0]->bounds();
        // Origin and width must match the button exactly. The height is replaced by the expected
        // one here and gets bounds of its own below.
        expectFrameNear(CGRectMake(excluded.origin.x, excluded.origin.y, excluded.size.width, expected.size.height), expected,
                        "the text gives way to the button");
        EXPECT_GT(excluded.size.height, 14);
        EXPECT_LE(CGRectGetMaxY(excluded), height);
    }
}

// A button taller than a line sits at the end of the last line; only that line gives way to it,
// and the text reads the same first line as with a button of a line's height.
TEST(QVExpandingLabelTest, OnlyTheLastLineGivesWayToATallButton) {
    for (const bool rightToLeft : {false, true}) {
        LabelScene s;
        s.label->setText(std::string(rightToLeft ? kLongHebrew : kLong));
        // Taller than one line of this font, so the button's own frame reaches up into the line
        // above. At a height of 34 it would start at y = 8, and using that frame as the exclusion
        // path would narrow the first line too.
        s.more->setFrame(CGRectMake(0, 0, 40, 26));
        s.label->setMoreButton(s.more);
        s.layout();
        SCOPED_TRACE(rightToLeft ? "right to left" : "left to right");
        const CGFloat height = s.label->heightForWidth(300);
        expectFrameNear(s.more->frame(), CGRectMake(rightToLeft ? 0 : 260, height - 26, 40, 26), "the button's place");
        ASSERT_EQ(s.container().exclusionPaths().size(), 1u);
        const CGRect excluded = s.container().exclusionPaths()[0]->bounds();
        // The caret at the start of the text spans the first line from top to bottom, which gives
        // that line's lower edge.
        const CGRect firstLine = s.label->textView()->caretRectForPosition(s.label->textView()->beginningOfDocument());
        EXPECT_GE(CGRectGetMinY(excluded), CGRectGetMaxY(firstLine) - 0.01) << "the first line keeps its width";
        // A whole point of slack, as the height is rounded up while the line's bottom is not.
        EXPECT_NEAR(CGRectGetMaxY(excluded), height, 1) << "down to the last line's bottom";
        EXPECT_EQ(excluded.origin.x, rightToLeft ? 0 : 260);
        // Making room for the button must not lead the text view to count the text as complete.
        EXPECT_FALSE(s.label->textView()->showsAllTextAtWidth(300)) << "the last line is still truncated";
    }
}

TEST(QVExpandingLabelTest, ALongerTextBringsTheButtonAndLimitBack) {
    LabelScene s;
    // Begins with a text that fits, so the button is hidden and the limit lifted. The longer text
    // then has to undo both.
    s.label->setText(std::string(kShort));
    s.label->setMoreButton(s.more);
    s.layout();
    ASSERT_TRUE(s.label->fitsWithinLineLimit());
    s.label->setText(std::string(kLong));
    s.layout();
    EXPECT_FALSE(s.label->fitsWithinLineLimit());
    EXPECT_FALSE(s.more->isHidden());
    EXPECT_EQ(s.container().maximumNumberOfLines(), 2);
    // A narrower width may also stop a text from fitting.
    s.label->setText(std::string("Eleven words that fit in one line at three hundred."));
    s.layout();
    ASSERT_TRUE(s.label->fitsWithinLineLimit());
    // Neither text nor button is touched: the new width alone must lead to a new measurement that
    // brings the button back.
    s.label->setFrame(CGRectMake(0, 0, 90, 200));
    s.layout();
    EXPECT_FALSE(s.label->fitsWithinLineLimit());
    EXPECT_FALSE(s.more->isHidden());
}

TEST(QVExpandingLabelTest, WithoutAButtonItStaysExpanded) {
    LabelScene s;
    s.label->setText(std::string(kLong));
    s.layout();
    EXPECT_TRUE(s.label->isExpanded());
    EXPECT_FALSE(s.label->fitsWithinLineLimit()) << "the line-limit test never ran";
    EXPECT_EQ(s.container().maximumNumberOfLines(), 0);
    EXPECT_TRUE(s.container().exclusionPaths().empty());
    // 60 is the bound the two-line cases stay below, so more than that means no cut was made.
    EXPECT_GT(s.label->heightForWidth(300), 60) << "the whole text";
}

TEST(QVExpandingLabelTest, TheButtonsTapExpandsAndTellsTheDelegateOnce) {
    LabelScene s;
    auto delegate = std::make_shared<CountingDelegate>();
    s.label->setDelegate(delegate);
    s.label->setText(std::string(kLong));
    s.label->setMoreButton(s.more);
    s.layout();
    // Taken before the tap, because the same call gives the full height afterwards.
    const CGFloat collapsed = s.label->heightForWidth(300);
    // The label sits at the window's origin, so the button's frame in the label can serve as
    // window coordinates.
    UITouchSynthesizer(s.f.window).tap(CGPointMake(CGRectGetMidX(s.more->frame()), CGRectGetMidY(s.more->frame())));
    EXPECT_TRUE(s.label->isExpanded());
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_TRUE(s.more->isHidden());
    s.layout();
    EXPECT_TRUE(s.container().exclusionPaths().empty());
    EXPECT_GT(s.label->heightForWidth(300), collapsed) << "the client grows its layout to this";
    // The label is already expanded, so nothing changes and no call may follow.
    s.label->setExpanded(true);
    EXPECT_EQ(delegate->calls, 1) << "expanding twice tells once";
    s.label->setExpanded(false);
    EXPECT_EQ(delegate->calls, 1) << "collapsing tells no one";
    // Read before another layout pass, so collapsing itself has to show the button again.
    EXPECT_FALSE(s.more->isHidden());
    // Goes straight to the tap handler. It expands the label a second time, from the collapsed
    // state, so the count rises to 2.
    s.label->moreButtonTapped();
    EXPECT_EQ(delegate->calls, 2) << "each expansion from collapsed is told";

    // A replaced button no longer expands the label.
    auto other = std::make_shared<UIButton>(CGRectMake(0, 0, 50, 16));
    // The label was expanded by the call above. The new button collapses it again, which the last
    // check needs in order to mean anything.
    s.label->setMoreButton(other);
    EXPECT_EQ(s.more->superview(), nullptr);
    // The old button is out of the window and cannot be tapped, so its event is sent by hand.
    s.more->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(s.label->isExpanded());
}

// What each text mode makes of a string.
TEST(QVExpandingLabelTest, TextModesRenderPlainOrThroughTheSafeImport) {
    // Plain mode keeps tags as text and HTML mode decodes entities. The detecting modes treat a
    // string as HTML if it looks like it, so a bare ampersand passes unchanged. The trimmed
    // variant also drops the line breaks at the end, and an iframe adds nothing to the text.
    const struct {
        int32_t mode;
        const char* in;
        const char* shown;
    } cases[] = {
        {QVExpandingLabelTextModePlain, "<b>Bold</b> claim", "<b>Bold</b> claim"},
        {QVExpandingLabelTextModeHTML, "Tom &amp; Jerry", "Tom & Jerry"},
        {QVExpandingLabelTextModeDetectHTML, "<b>Bold</b> claim", "Bold claim"},
        {QVExpandingLabelTextModeDetectHTML, "No markup & no entity", "No markup & no entity"},
        {QVExpandingLabelTextModeDetectHTMLTrimmed, "<p>Trimmed</p>\n\n", "Trimmed"},
        {QVExpandingLabelTextModeDetectHTMLTrimmed, "Framed<iframe src=\"http://127.0.0.1:1/x\"></iframe>", "Framed"},
    };
    for (const auto& c : cases) {
        QVExpandingLabel label(CGRectMake(0, 0, 300, 100));
        // The mode comes before the text, since setting a text is what renders it.
        label.setTextMode(c.mode);
        label.setText(std::string(c.in));
        EXPECT_EQ(label.textView()->text(), c.shown) << c.mode << " " << c.in;
    }
}

TEST(QVExpandingLabelTest, OnlyADifferentStringRendersAgain) {
    QVExpandingLabel label(CGRectMake(0, 0, 300, 100));
    label.setText(std::string("<b>Bold</b>"));
    EXPECT_EQ(label.textView()->text(), "Bold");
    // Changing the mode renders nothing by itself, and the equal string that follows is skipped,
    // so the text made in the earlier mode stays.
    label.setTextMode(QVExpandingLabelTextModePlain);
    label.setText(std::string("<b>Bold</b>"));
    EXPECT_EQ(label.textView()->text(), "Bold") << "the same string is not rendered again";
    // A different string is rendered at last, now in plain mode, so its tags remain visible.
    label.setText(std::string("<i>Other</i>"));
    EXPECT_EQ(label.textView()->text(), "<i>Other</i>");
    // Turns the label right to left first, so that clearing the text has a direction and an
    // alignment to put back.
    label.setText(std::string(kLongHebrew));
    EXPECT_EQ(label.languageDirection(), 2u);
    // No text counts as an empty one with the default direction, not as a reason to keep the last
    // one.
    label.setText(std::nullopt);
    EXPECT_EQ(label.textView()->text(), "");
    EXPECT_EQ(label.languageDirection(), 1u);
    EXPECT_EQ(label.textView()->textAlignment(), NSTextAlignmentLeft);
}

TEST(QVExpandingLabelTest, GradientFadesOnlyWhileCollapsed) {
    LabelScene s;
    // A height of 44 is twice the default gradient height of 22, so the fade begins exactly
    // halfway down.
    s.label->setFrame(CGRectMake(0, 0, 300, 44));
    s.label->setText(std::string(kLong));
    s.label->setHasGradient(true);
    // The mask is in place while the label is still expanded and has no button.
    EXPECT_EQ(s.label->textView()->layer()->mask().get(), s.label->gradientLayer());
    s.label->setMoreButton(s.more);
    s.layout();
    const auto& locations = s.label->gradientLayer()->locations();
    ASSERT_EQ(locations.size(), 4u);
    // The stops divide the share of 22 / 44 by 1, 3 and 12: 1 - 0.5 = 0.5, 1 - 0.5 / 3 = about
    // 0.833 and 1 - 0.5 / 12 = about 0.958. They crowd towards the bottom edge.
    EXPECT_NEAR(locations[1], 1 - 22.0 / 44, 1e-9);
    EXPECT_NEAR(locations[2], 1 - 22.0 / 132, 1e-9);
    EXPECT_NEAR(locations[3], 1 - 22.0 / 528, 1e-9);
    // Reads the colours anew on each call, so the same helper serves before and after the
    // expansion.
    auto alphas = [&] {
        std::vector<double> out;
        for (const auto& color : s.label->gradientLayer()->colors()) out.push_back(color->alpha());
        return out;
    };
    // One value per stop: opaque down to the middle, a third at 0.833 and a tenth at 0.958.
    EXPECT_EQ(alphas(), (std::vector<double>{1, 1, 0.33, 0.1}));
    EXPECT_EQ(s.label->gradientLayer()->frame(), s.label->bounds());
    s.label->setExpanded(true);
    s.layout();
    // Expanding makes all stops opaque instead of removing the mask; the mask goes when the
    // gradient is switched off below.
    EXPECT_EQ(alphas(), (std::vector<double>{1, 1, 1, 1})) << "nothing fades while expanded";
    s.label->setHasGradient(false);
    EXPECT_EQ(s.label->textView()->layer()->mask(), nullptr);
}

}  // namespace
