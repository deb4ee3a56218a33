/*
 * Tests a toolbar and a navigation bar that take left items, right items and, for the toolbar, a
 * title, along with their images and compact state. Most geometry is worked out during layout, so
 * the cases set the items, force a layout pass and then read frames. Drawing is checked through
 * pixels of the fixture's window. The device idiom and orientation are settings shared by all
 * tests, which is why they are reset after each one.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "Source/Views/UIKitTestImages.h"
#include "UIKit/UILabel.h"
#include "Utilities/QVDeviceSettings.h"
#include "Views/QVNavigationBar.h"
#include "Views/QVToolbar.h"

namespace {

// Target and action are null, so the item serves for placing and for comparing by identity.
UIBarButtonItemRef titled(const std::string& title) {
    return std::make_shared<UIBarButtonItem>(title, UIBarButtonItemStylePlain, nullptr, nullptr);
}

// A view that records what the bar tells it about the compact state.
class MiniWatcher : public UIView, public QVToolbarMiniBarStateObserver {
public:
    using UIView::UIView;
    void QVToolbarUpdateForMiniBarState(bool mini) override { told.push_back(mini); }
    // Keeps each call and not just the last value, so "was told false" and "was never told" stay
    // apart.
    std::vector<bool> told;
};

class QVBarsTest : public ::testing::Test {
protected:
    // The settings are static. Without this the landscape orientation or tablet idiom of one test
    // would leak into the next.
    void TearDown() override { QVDeviceSettings::reset(); }
    ViewFixture f{{320, 200}};
};

TEST_F(QVBarsTest, ItemsAreLeftFlexibleTitleFlexibleRight) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 0, 320, 44));
    auto a = titled("A"), b = titled("B");
    // With no title the two sides need a single flexible space between them, hence three items.
    bar->setLeftItems_rightItems({a}, {b});
    ASSERT_EQ(bar->items().size(), 3u);
    EXPECT_EQ(bar->items()[0], a);
    EXPECT_TRUE(bar->items()[1]->isFlexibleSpace());
    EXPECT_EQ(bar->items()[2], b);

    auto title = std::make_shared<UILabel>(CGRectMake(0, 0, 80, 20));
    bar->setTitleView(title);
    ASSERT_EQ(bar->items().size(), 5u);
    // The full order is A, space, title, space, B at indexes 0 to 4, so the title sits at 2.
    EXPECT_EQ(bar->items()[2], bar->titleViewBarButtonItem());
    EXPECT_EQ(bar->items()[1], bar->items()[3]) << "one flexible space on both sides";

    // The same array again, or an equal one, does not rebuild: the items stay the very same objects.
    const auto before = bar->items();
    bar->setLeftItems(bar->leftItems());
    bar->setLeftItems_rightItems({a}, {b});
    EXPECT_EQ(bar->items(), before);
}

TEST_F(QVBarsTest, CenterFrameIsTheRoomTheItemsLeave) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 0, 320, 44));
    f.window->addSubview(bar);
    // Known widths of 60 and 50 fix the expected room: it runs from 72 + 6 = 78 to 258 - 6 = 252,
    // which is 174 wide.
    auto left = std::make_shared<UIView>(CGRectMake(0, 0, 60, 30));
    auto right = std::make_shared<UIView>(CGRectMake(0, 0, 50, 30));
    bar->setLeftItems_rightItems({std::make_shared<UIBarButtonItem>(left)}, {std::make_shared<UIBarButtonItem>(right)});
    bar->layoutIfNeeded();
    // Left 12..72, right 258..308: the room between, inset by 6 on a phone.
    expectFrameNear(bar->centerFrame(), CGRectMake(78, 0, 174, 44), "between the groups");

    // A left item whose right edge passes the middle cuts the room from its own left edge rightwards:
    // what is left (the 12-point margin) is gone once inset.
    left->setFrame(CGRectMake(0, 0, 200, 30));
    bar->setLeftItems_rightItems({std::make_shared<UIBarButtonItem>(left)}, {});
    bar->layoutIfNeeded();
    // The left item now runs from 12 to 212, past the middle at 160. The 12 points left of it lose
    // 6 on both sides, which leaves a width of 0, and that is reported as the null rectangle and
    // not as an empty one.
    EXPECT_TRUE(CGRectIsNull(bar->centerFrame()));
}

TEST_F(QVBarsTest, ATitleWithoutRoomLosesItsView) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 0, 320, 44));
    f.window->addSubview(bar);
    // Two views of 150 take 300 of the 320 points. At most 20 remain, too few for a title 100
    // wide.
    auto wide = std::make_shared<UIView>(CGRectMake(0, 0, 150, 30));
    auto wide2 = std::make_shared<UIView>(CGRectMake(0, 0, 150, 30));
    auto title = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 20));
    title->setText("Title");
    bar->setTitleView(title);
    bar->setLeftItems_rightItems({std::make_shared<UIBarButtonItem>(wide)}, {std::make_shared<UIBarButtonItem>(wide2)});
    bar->layoutIfNeeded();
    // The title's item stays; it gives up its view and its width, so it claims no room between the
    // groups.
    EXPECT_EQ(bar->titleViewBarButtonItem()->customView(), nullptr);
    EXPECT_EQ(bar->titleViewBarButtonItem()->width(), 0);

    // With both sides empty the title fits again. The bar must have kept the title view while it
    // was not shown, since no one sets it a second time.
    bar->setLeftItems_rightItems({}, {});
    bar->layoutIfNeeded();
    EXPECT_EQ(bar->titleViewBarButtonItem()->customView(), title);
    EXPECT_GT(bar->titleViewBarButtonItem()->width(), 0);
}

TEST_F(QVBarsTest, CompactStateIsForPhonesInLandscapeAndIsToldToSubviews) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 0, 320, 44));
    auto watcher = std::make_shared<MiniWatcher>(CGRectMake(0, 0, 40, 30));
    // The watcher goes in as an item's custom view, so the bar has to find it among its subviews.
    bar->setLeftItems({std::make_shared<UIBarButtonItem>(watcher)});
    f.window->addSubview(bar);
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    QVDeviceSettings::setStatusBarOrientation(3);
    EXPECT_TRUE(bar->isMini());
    // The compact state is told during layout. A view that is not marked would skip
    // layoutIfNeeded, so it is marked first.
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    ASSERT_FALSE(watcher->told.empty());
    // Earlier layout passes may have told something else, so just the last value counts.
    EXPECT_TRUE(watcher->told.back());

    // The orientation is left as it was, so the idiom alone must switch the compact state off.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    watcher->told.clear();
    bar->setNeedsLayout();
    bar->layoutIfNeeded();
    EXPECT_FALSE(bar->isMini());
    EXPECT_TRUE(watcher->told.empty()) << "a tablet never tells of a compact state";
}

TEST_F(QVBarsTest, BackgroundImagesByPositionAndMetricsAndTheirDrawing) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 100, 100, 44));
    auto top = solidImage({10, 44}, UIColor::redColor());
    // 60 points tall against a bar of 44, so the image is 16 points taller than the bar.
    auto bottomTall = solidImage({10, 60}, UIColor::blueColor());
    bar->setBackgroundImage_forToolbarPosition_barMetrics(top, UIToolbarPositionTop, UIBarMetricsDefault);
    bar->setBackgroundImage_forToolbarPosition_barMetrics(bottomTall, UIToolbarPositionBottom, UIBarMetricsDefault);
    EXPECT_EQ(bar->backgroundImage(), top) << "top and any share one image";
    EXPECT_EQ(bar->backgroundImageForToolbarPosition_barMetrics(UIToolbarPositionAny, UIBarMetricsDefault), top);
    EXPECT_EQ(bar->backgroundImageBottom(), bottomTall);
    // An image for the default metrics does not fill the place for the compact ones.
    EXPECT_EQ(bar->miniBackgroundImage(), nullptr);
    f.window->addSubview(bar);
    // The bar covers x 0 to 100 and y 100 to 144 of the window, so the point lies inside it.
    // Component 1 is the red one here and component 3 the blue one.
    EXPECT_EQ(f.pixel(50, 120)[1], 255) << "a top bar draws the top image";
    bar->setBottom(true);
    // What was drawn stays until the view is marked for display again.
    bar->setNeedsDisplay();
    EXPECT_EQ(f.pixel(50, 120)[3], 255) << "a bottom bar draws the bottom image, bottom edges aligned";
}

TEST_F(QVBarsTest, ShadowStripFollowsTheEdgeAndGoesWithItsImage) {
    auto bar = std::make_shared<QVToolbar>(CGRectMake(0, 50, 200, 44));
    f.window->addSubview(bar);
    bar->setShadowImage(solidImage({4, 6}, UIColor::blackColor()));
    bar->layoutIfNeeded();
    ASSERT_NE(bar->shadowView(), nullptr);
    // The frame is in the bar's own coordinates: y 44 is just past its lower edge. The strip lies
    // outside the bounds, so the bar must not clip while it has one.
    expectFrameNear(bar->shadowView()->frame(), CGRectMake(0, 44, 200, 6), "below a top bar");
    EXPECT_FALSE(bar->clipsToBounds());
    bar->setBottom(true);
    bar->layoutIfNeeded();
    // The strip ends at the bar's top edge, so its y is minus its height of 6. The width is
    // stretched from the image's 4 to the bar's 200.
    expectFrameNear(bar->shadowView()->frame(), CGRectMake(0, -6, 200, 6), "above a bottom bar");
    bar->setShadowImage(nullptr);
    // Read without a layout pass: removing the image removes the strip and restores clipping at
    // once.
    EXPECT_EQ(bar->shadowView(), nullptr);
    EXPECT_TRUE(bar->clipsToBounds());
}

TEST_F(QVBarsTest, NavigationBarMapsTheProtocolOntoItsItem) {
    auto bar = std::make_shared<QVNavigationBar>(CGRectMake(0, 0, 320, 44));
    // The bar comes with one item of its own, which the left and right items are stored on;
    // topItem is used below without a null check.
    ASSERT_EQ(bar->items().size(), 1u);
    auto a = titled("A"), b = titled("B");
    bar->setLeftItems_rightItems({a}, {b});
    // The left side is read from the UIKit item and the right side through the bar, so both routes
    // to the same arrays are covered.
    EXPECT_EQ(bar->topItem()->leftBarButtonItems(), std::vector<UIBarButtonItemRef>{a});
    EXPECT_EQ(bar->rightItems(), std::vector<UIBarButtonItemRef>{b});
    auto image = solidImage({4, 44}, UIColor::greenColor());
    bar->setBackgroundImage_forToolbarPosition_barMetrics(image, UIToolbarPositionBottom, UIBarMetricsDefault);
    EXPECT_EQ(bar->backgroundImageForBarPosition_barMetrics(UIBarPositionBottom, UIBarMetricsDefault), image);
}

}  // namespace
