/*
 * Checks the legend shown with the showtimes: a row of three colour keys with a hint line below
 * it. Each test builds the view, gives it a width and forces a layout before reading the frames,
 * since the keys are placed during layout. The first test covers both layouts on their devices,
 * the second the look of a single key, and the third the arithmetic of the centred row with key
 * widths set by hand.
 */
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "MovieShowtimesKeyView.h"
#include "UIColor+PJTheme.h"
#include "Utilities/QVGeometry.h"

namespace {

// An empty subclass gives the suite its own name while keeping ModelTest's set-up and its
// setDevice.
class ShowtimesLegend : public ModelTest {};

TEST_F(ShowtimesLegend, KeysRowAndHintForEachLayoutAndDevice) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        int layout;
        CGFloat width;
        CGFloat height;
    };
    const Case cases[] = {
        {"phone, centred", UIUserInterfaceIdiomPhone, 1, 320, 80},
        {"phone, centred, wide", UIUserInterfaceIdiomPhone, 1, 568, 80},
        {"tablet, from the inset", UIUserInterfaceIdiomPad, 0, 400, 64},
        {"tablet, from the inset, wide", UIUserInterfaceIdiomPad, 0, 700, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the legend is built, because the height checked next is already set
        // by the constructor.
        setDevice(c.idiom, 2);
        auto legendRef = std::make_shared<MovieShowtimesKeyView>(c.layout, 15);
        MovieShowtimesKeyView& legend = *legendRef;
        EXPECT_EQ(legend.frame(), CGRectMake(0, 0, 0, c.height));
        // Only the width is supplied from outside; the height is handed back as the legend set it.
        legend.setFrame(CGRectMake(0, 0, c.width, legend.frame().size.height));
        legend.layoutIfNeeded();
        EXPECT_EQ(legend.frame().size.height, c.height);  // the width never changes the height

        EXPECT_EQ(legend.separator()->frame(), CGRectMake(15, 0, c.width, QVRoundToPixel(0.5)));
        EXPECT_EQ(legend.separator()->backgroundColor(), UIColor_PJTheme::colorForSeparator());
        const CGRect past = legend.pastShow()->frame(), bargain = legend.bargainShow()->frame(),
                     upcoming = legend.upcomingShow()->frame();
        EXPECT_EQ(past.origin.y, 15);
        // Each key starts 15 after the end of the one before, so the positions follow from the
        // actual widths and hold whatever the text measures.
        EXPECT_EQ(bargain.origin, CGPointMake(CGRectGetMaxX(past) + 15, 15));
        EXPECT_EQ(upcoming.origin, CGPointMake(CGRectGetMaxX(bargain) + 15, 15));
        const CGRect hint = legend.descriptionLabel()->frame();
        // The keys start at 15 and are 10 high, so the hint at 33 leaves a gap of 8 below them.
        EXPECT_EQ(hint.origin, CGPointMake(15, 33));
        EXPECT_EQ(hint.size.width, c.width - 30);
        if (c.layout == 1) {
            // The row is centred in the hint's width, like the hint.
            EXPECT_NEAR(past.origin.x - 15, CGRectGetMaxX(hint) - CGRectGetMaxX(upcoming), 1);
            EXPECT_EQ(legend.descriptionLabel()->textAlignment(), NSTextAlignmentCenter);
            EXPECT_EQ(legend.descriptionLabel()->numberOfLines(), 2);
        } else {
            // Without centring the row starts at the inset, however wide the legend is.
            EXPECT_EQ(past.origin.x, 15);
        }
        EXPECT_EQ(legend.descriptionLabel()->text(), "Tap on the showtimes to see the list of times.");
    }
}

TEST_F(ShowtimesLegend, KeysShowTheirColourAndName) {
    auto legendRef = std::make_shared<MovieShowtimesKeyView>(1, 15);
    MovieShowtimesKeyView& legend = *legendRef;
    using namespace UIColor_PJTheme;
    // The raw key pointers stay valid because legendRef holds the legend until the test ends.
    const struct {
        KeyLabel* key;
        const char* title;
        UIColorRef swatch, text;
    } keys[] = {{legend.pastShow().get(), "Past Show", pastShowtimeColor(), pastShowtimeTextColor()},
                {legend.bargainShow().get(), "Bargain Show", bargianShowtimeColor(), bargianShowtimeTextColor()},
                {legend.upcomingShow().get(), "Upcoming Show", regularShowtimeColor(), regularShowtimeTextColor()}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.title);
        EXPECT_EQ(k.key->swatch()->frame(), CGRectMake(0, 0, 10, 10));
        EXPECT_EQ(k.key->swatch()->backgroundColor(), k.swatch);
        EXPECT_EQ(k.key->swatch()->layer()->cornerRadius(), 2);
        EXPECT_EQ(k.key->label()->text(), k.title);
        EXPECT_EQ(k.key->label()->textColor(), k.text);
        // The label starts 4 after the 10-point swatch and 1 above it.
        EXPECT_EQ(k.key->label()->frame().origin, CGPointMake(14, -1));
        EXPECT_GT(k.key->label()->frame().size.width, 20);
        // The key is as wide as the label's right edge but only as high as the swatch: a label 60
        // wide would make it 74 by 10.
        EXPECT_EQ(k.key->frame().size, CGSizeMake(CGRectGetMaxX(k.key->label()->frame()), 10));
    }
}

TEST_F(ShowtimesLegend, TheCentredRowTakesTheInsetAndTheMarginIntoAccount) {
    // Keys of 60, 70 and 80 points in 320: 15 + round((320 - 15 - 15 - 240) / 2) = 40.
    auto legendRef = std::make_shared<MovieShowtimesKeyView>(1, 15);
    MovieShowtimesKeyView& legend = *legendRef;
    // Layout keeps the widths set here and replaces only the origins, which makes the expected
    // positions exact. The 240 is 60 + 70 + 80 plus two gaps of 15, and the keys then start at 40,
    // 40 + 60 + 15 = 115 and 115 + 70 + 15 = 200.
    legend.pastShow()->setFrame(CGRectMake(0, 0, 60, 10));
    legend.bargainShow()->setFrame(CGRectMake(0, 0, 70, 10));
    legend.upcomingShow()->setFrame(CGRectMake(0, 0, 80, 10));
    legend.setFrame(CGRectMake(0, 0, 320, 80));
    legend.layoutIfNeeded();
    EXPECT_EQ(legend.pastShow()->frame(), CGRectMake(40, 15, 60, 10));
    EXPECT_EQ(legend.bargainShow()->frame(), CGRectMake(115, 15, 70, 10));
    EXPECT_EQ(legend.upcomingShow()->frame(), CGRectMake(200, 15, 80, 10));
    // Keys wider than the space push the row on; nothing wraps.
    legend.upcomingShow()->setFrame(CGRectMake(0, 0, 400, 10));
    // layoutIfNeeded does nothing unless a layout is pending, so one is requested after the key's
    // frame is changed.
    legend.setNeedsLayout();
    legend.layoutIfNeeded();
    // 70 is the width of the middle key and 15 the gap. Only the spacing and the unshrunk width
    // are checked here, not where the overfull row begins.
    EXPECT_EQ(legend.bargainShow()->frame().origin.x + 70 + 15, legend.upcomingShow()->frame().origin.x);
    EXPECT_EQ(legend.upcomingShow()->frame().size.width, 400);
}

}  // namespace
