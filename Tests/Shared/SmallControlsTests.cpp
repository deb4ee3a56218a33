/*
 * Pins down the geometry and state of four small controls: a two-column row stacker, a button with
 * its image on the right, a button that expands a view, and a label with vertical alignment. Most
 * tests walk a table of inputs and expected results, tracing the current case so that a failure
 * names it. Plain UIKit classes serve as the reference where a control only shifts what its base
 * class computes. The touch and drawing tests put the control in a real window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PJLabelValueView.h"
#include "PJLabelVerticalAlign.h"
#include "PJMoreButton.h"
#include "PJRightSideButton.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouchSynthesizer.h"

namespace {

std::shared_ptr<UIView> sized(CGRect frame) { return std::make_shared<UIView>(frame); }

std::shared_ptr<UIImage> dot(CGFloat side) {
    // Not opaque and at scale 1, so one point is one pixel and the image measures exactly side by
    // side points.
    UIGraphicsBeginImageContextWithOptions({side, side}, false, 1);
    UIColor::blackColor()->setFill();
    UIRectFill(CGRectMake(0, 0, side, side));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    // Closes the context opened above; the image has to be fetched before this, while the context
    // is still current.
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

TEST(PJLabelValueView, RowsStackBelowEachOtherWithTheRightColumnAfterTheGap) {
    PJLabelValueView view({10, 20}, 80, 150, {6, 4});
    // The width is fixed from the start: 80 for the left column, 6 for the gap and 150 for the
    // right, 236 in all. The height stays 0 until the view is sized to fit.
    EXPECT_EQ(view.frame(), CGRectMake(10, 20, 236, 0));
    EXPECT_EQ(view.cursor(), 0);

    const struct {
        CGRect left, right;           // as given; CGRectNull: no view
        CGRect placedLeft, placedRight;
        CGFloat cursor;
    } rows[] = {
        // The first row starts at the views' own y, with no row gap.
        {{0, 0, 80, 15}, {0, 0, 150, 30}, {0, 0, 80, 15}, {86, 0, 150, 30}, 30},
        // The next starts one row gap below the lowest edge so far, each view keeping its own offset.
        {{0, 0, 80, 15}, {0, 2, 150, 10}, {0, 34, 80, 15}, {86, 36, 150, 10}, 49},
        // Only a right view, offset within its column.
        {CGRectNull, {5, 0, 100, 20}, CGRectNull, {91, 53, 100, 20}, 73},
        // A right view that ends above the row's top: the missing left view still counts, at the top.
        {CGRectNull, {0, -20, 40, 10}, CGRectNull, {86, 57, 40, 10}, 77},
        // Only a left view.
        {{0, 0, 70, 12}, CGRectNull, {0, 81, 70, 12}, CGRectNull, 93},
    };
    size_t subviews = 0;
    // The rows go into one view and build on each other, so their order matters. The second row
    // starts at 30 + 4 = 34; its left view ends at 34 + 15 = 49 and its right at 36 + 10 = 46, so
    // the cursor becomes 49. The fourth row's right view ends at 67, but the cursor does not fall
    // below the row's top at 77.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cursor);
        auto left = CGRectIsNull(row.left) ? nullptr : sized(row.left);
        auto right = CGRectIsNull(row.right) ? nullptr : sized(row.right);
        view.addLeftView_rightView(left, right);
        if (left) {
            EXPECT_EQ(left->frame(), row.placedLeft);
        }
        if (right) {
            EXPECT_EQ(right->frame(), row.placedRight);
        }
        EXPECT_EQ(view.cursor(), row.cursor);
        // A missing view must not leave a placeholder among the subviews.
        subviews += (left ? 1 : 0) + (right ? 1 : 0);
        EXPECT_EQ(view.subviews().size(), subviews);
    }
    // Sizing to fit takes the rows' height and keeps origin and width.
    view.sizeToFit();
    EXPECT_EQ(view.frame(), CGRectMake(10, 20, 236, 93));
}

TEST(PJRightSideButton, PutsTheImageFourPointsAfterTheTitleOnlyWhenItHasBoth) {
    const struct {
        const char* name;
        bool title, image;
    } cases[] = {{"both", true, true}, {"title only", true, false}, {"image only", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PJRightSideButton button(CGRectMake(0, 0, 200, 30));
        UIButton plain(CGRectMake(0, 0, 200, 30));
        // Both buttons get the same content, so any difference between them comes from the
        // subclass.
        for (UIButton* b : {static_cast<UIButton*>(&button), &plain}) {
            if (c.title) b->setTitle_forState("Read more", UIControlStateNormal);
            if (c.image) b->setImage_forState(dot(9), UIControlStateNormal);
            b->layoutIfNeeded();
        }
        // One content rectangle is used for both buttons, so that only the placing of title and
        // image is compared, not the content insets.
        const CGRect content = button.contentRectForBounds(button.bounds());
        const CGRect title = button.titleRectForContentRect(content), image = button.imageRectForContentRect(content);
        const CGRect plainTitle = plain.titleRectForContentRect(content), plainImage = plain.imageRectForContentRect(content);
        if (c.title && c.image) {
            // The pair keeps its place: the title starts where the image began (less 2), the image ends
            // where the title ended (plus 2).
            EXPECT_EQ(image.origin.x - CGRectGetMaxX(title), 4);
            // With the plain image at x, 9 wide, and a title of width w right after it, the title
            // now runs from x - 2 to x - 2 + w. The image ends at x + 9 + w + 2 and so starts at x
            // + w + 2, which leaves the gap of 4. The pair stays centred because it grows by 2 on
            // each side.
            EXPECT_EQ(title.origin.x, plainImage.origin.x - 2);
            EXPECT_EQ(CGRectGetMaxX(image), CGRectGetMaxX(plainTitle) + 2);
            EXPECT_EQ(button.imageView()->frame(), image);
            EXPECT_EQ(button.titleLabel()->frame(), title);
        } else {
            EXPECT_EQ(title, plainTitle);
            EXPECT_EQ(image, plainImage);
        }
        // Only the horizontal order changes; the vertical placing stays that of a plain button.
        EXPECT_EQ(title.origin.y, plainTitle.origin.y);
        EXPECT_EQ(image.origin.y, plainImage.origin.y);
    }
}

TEST(PJMoreButton, StartsInTheStateItsDeltaGives) {
    const struct {
        CGFloat delta;
        bool enabled, hidden;
        const char* title;
    } cases[] = {{30, true, false, "More"}, {0, true, false, ""}, {-5, false, true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        PJMoreButton button(c.delta, sized(CGRectZero));
        EXPECT_EQ(button.isEnabled(), c.enabled);
        EXPECT_EQ(button.isHidden(), c.hidden);
        EXPECT_EQ(button.currentTitle(), c.title);
        EXPECT_EQ(button.adjustDelta(), c.delta);
    }
    // A zero delta takes the image away and leaves the rest.
    auto keep = std::make_shared<PJMoreButton>(0, sized(CGRectZero));
    keep->setTitle_forState("Kept", UIControlStateNormal);
    keep->setImage_forState(dot(8), UIControlStateNormal);
    // Applies the delta's state again after the title and image were set by hand. The title
    // survives, so the empty title in the zero case above means that none was given, not that one
    // was cleared.
    keep->_validateUI();
    EXPECT_EQ(keep->currentImage(), nullptr);
    EXPECT_EQ(keep->currentTitle(), "Kept");
    EXPECT_TRUE(keep->isEnabled());
}

TEST(PJMoreButton, OneTouchGrowsTheViewMovesWhatIsBelowAndHidesTheButtonForGood) {
    ViewFixture f{{320, 480}};
    auto container = sized(CGRectMake(0, 0, 320, 200));
    auto grown = sized(CGRectMake(0, 0, 320, 50));
    auto above = sized(CGRectMake(0, 10, 50, 10));
    auto level = sized(CGRectMake(200, 50, 40, 10));
    auto below = sized(CGRectMake(0, 80, 320, 40));
    auto button = std::make_shared<PJMoreButton>(30, grown);
    // The button's top edge at 50 is the dividing line: the view at y 10 stays, while those at 50
    // and 80 move. The grown view itself starts at 0, so it gets taller but does not shift.
    button->setFrame(CGRectMake(10, 50, 60, 20));
    for (auto& v : {grown, above, level, below, std::static_pointer_cast<UIView>(button)}) container->addSubview(v);
    f.window->addSubview(container);

    UITouchSynthesizer touches(f.window);
    // Inside the button, which covers x 10 to 70 and y 50 to 70.
    touches.tap({40, 60});
    EXPECT_EQ(grown->frame(), CGRectMake(0, 0, 320, 80));
    EXPECT_EQ(container->frame(), CGRectMake(0, 0, 320, 230));
    EXPECT_EQ(above->frame(), CGRectMake(0, 10, 50, 10));
    // At or below the button's top edge, the button included, moves down by the delta.
    EXPECT_EQ(level->frame(), CGRectMake(200, 80, 40, 10));
    EXPECT_EQ(below->frame(), CGRectMake(0, 110, 320, 40));
    EXPECT_EQ(button->frame(), CGRectMake(10, 80, 60, 20));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(button->isHidden());
    // The sign flips after use, and a negative delta is the disabled and hidden state from the
    // test above.
    EXPECT_EQ(button->adjustDelta(), -30);

    // The change is animated over 0.2 s.
    EXPECT_LT(shownFrame(below.get()).origin.y, 110);
    CAMediaClock::step(0.25);
    EXPECT_EQ(shownFrame(below.get()).origin.y, 110);

    // A second touch finds nothing to press.
    touches.tap({40, 90});
    EXPECT_EQ(grown->frame().size.height, 80);
    EXPECT_EQ(below->frame().origin.y, 110);
}

TEST(PJLabelVerticalAlign, PlacesItsTextAtTheTopMiddleOrBottom) {
    PJLabelVerticalAlign label(CGRectMake(0, 0, 200, 100));
    label.setText("One line");
    label.setFont(UIFont::systemFontOfSize(17));
    const CGRect bounds = label.bounds();
    // The qualified call skips the subclass's override and gives the plain height of one line,
    // from which the expected positions are worked out.
    const CGFloat h = label.UILabel::textRectForBounds_limitedToNumberOfLines(bounds, 1).size.height;
    ASSERT_GT(h, 10);
    EXPECT_EQ(label.verticalAlignment(), PJLabelVerticalAlign::Top);
    const struct {
        int64_t alignment;
        CGFloat y, height;
    } cases[] = {{0, 0, h}, {1, (100 - h) / 2, h}, {2, 100 - h, h}, {7, 0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alignment);
        label.setVerticalAlignment(c.alignment);
        const CGRect r = label.textRectForBounds_limitedToNumberOfLines(bounds, 1);
        EXPECT_EQ(r.origin.y, c.y);
        EXPECT_EQ(r.size.height, c.height);
    }
}

TEST(PJLabelVerticalAlign, DrawsABottomAlignedLineAtTheBottom) {
    ViewFixture f{{200, 100}};
    auto label = std::make_shared<PJLabelVerticalAlign>(CGRectMake(0, 0, 200, 100));
    label->setText("Bottom");
    label->setFont(UIFont::boldSystemFontOfSize(20));
    label->setTextColor(UIColor::blackColor());
    label->setVerticalAlignment(PJLabelVerticalAlign::Bottom);
    f.window->addSubview(label);
    // The rows holding ink.
    int first = -1, last = -1;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (f.pixel(x, y)[1] < 128) {
                if (first < 0) first = y;
                last = y;
                // One dark pixel is enough for a row, so only the inner loop is left. The first
                // hit fixes the top row, while last keeps moving down.
                break;
            }
    ASSERT_GE(first, 0) << "nothing drawn";
    // The lower bound on the first row rules out middle alignment, and the one on the last row
    // shows that the text reaches close to the bottom edge.
    EXPECT_GT(first, 60);
    EXPECT_GT(last, 85);
}
