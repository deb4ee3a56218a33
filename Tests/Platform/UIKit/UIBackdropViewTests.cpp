#include <gtest/gtest.h>

#include <cstdlib>

#include "UIKit/UIPopoverController.h"
#include "UIKit/UIViewController.h"
#include "UIKit/_UIBackdropView.h"
#include "ViewTestSupport.h"

namespace {
// A window whose left half is black and right half white, with a backdrop over the middle.
struct SplitScene {
    ViewFixture f{{200, 100}};
    std::shared_ptr<_UIBackdropView> backdrop;
    explicit SplitScene(int64_t style) {
        f.window->addSubview(viewWith(CGRectMake(0, 0, 100, 100), UIColor::blackColor()));
        backdrop = std::make_shared<_UIBackdropView>(CGRectMake(50, 0, 100, 100), style);
        f.window->addSubview(backdrop);
    }
};
} // namespace

TEST(UIBackdropView, BlursWhatLiesBehindUnderItsTint) {
    SplitScene s(0);
    // Far from the edge the backdrop shows the tinted picture behind; at the edge a blend of both.
    const auto insideBlack = s.f.pixel(55, 50), atEdge = s.f.pixel(100, 50), insideWhite = s.f.pixel(145, 50);
    const auto outside = s.f.pixel(20, 50);
    EXPECT_EQ(outside[1], 0) << "outside the backdrop nothing changes";
    EXPECT_LT(insideBlack[1], atEdge[1]);
    EXPECT_LT(atEdge[1], insideWhite[1]);
    EXPECT_GT(atEdge[1], 110) << "the tint lightens the blur";
    EXPECT_LT(atEdge[1], 235);
    EXPECT_GT(insideBlack[1], 150) << "the light tint covers most of the black";
    // The blur spreads the edge over more than a pixel or two.
    EXPECT_LT(s.f.pixel(92, 50)[1] + 3, s.f.pixel(108, 50)[1]);

    // Content sits above the blur and the tint.
    auto red = viewWith(CGRectMake(10, 10, 20, 20), UIColor::redColor());
    s.backdrop->contentView()->addSubview(red);
    EXPECT_EQ(s.f.pixel(65, 20)[1], 255);
    EXPECT_EQ(s.f.pixel(65, 20)[2], 0);
}

TEST(UIBackdropView, StylesChangeTheLook) {
    SplitScene s(2020);
    EXPECT_EQ(s.backdrop->style(), 2020);
    const int extraLight = s.f.pixel(60, 50)[1];
    s.backdrop->transitionToPrivateStyle(2030);
    EXPECT_EQ(s.backdrop->style(), 2030);
    const int dark = s.f.pixel(60, 50)[1];
    EXPECT_GT(extraLight, 200);
    EXPECT_LT(dark, 60);
    EXPECT_EQ(s.backdrop->contentView()->frame(), CGRectMake(0, 0, 100, 100));
    s.backdrop->setFrame(CGRectMake(0, 0, 200, 100));
    EXPECT_EQ(s.backdrop->contentView()->frame(), CGRectMake(0, 0, 200, 100)) << "the content view follows";
}

TEST(UIBackdropView, PrivatePopoverStylesColourThePanel) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    root->view()->setBackgroundColor(UIColor::blackColor());
    auto content = std::make_shared<UIViewController>();
    content->setPreferredContentSize({300, 300});
    content->view()->setBackgroundColor(UIColor::clearColor());
    auto popover = std::make_shared<UIPopoverController>(content);
    const struct {
        int64_t style;
        int red, green, blue;
    } cases[] = {{0, 255, 255, 255},
                 {UIPopoverBackgroundStyleCream, 250, 245, 227},
                 {UIPopoverBackgroundStyleClear, 115, 115, 115},
                 {UIPopoverBackgroundStyleDark, 22, 22, 24}};
    for (const auto& c : cases) {
        popover->_setPopoverBackgroundStyle(c.style);
        popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 100, 40, 40), root->view().get(),
                                                                                 UIPopoverArrowDirectionUp, false);
        ASSERT_TRUE(popover->isPopoverVisible());
        const CGRect panel = popover->panelView()->frame();
        const auto p = f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)));
        EXPECT_NEAR(p[1], c.red, 3) << c.style;
        EXPECT_NEAR(p[2], c.green, 3) << c.style;
        EXPECT_NEAR(p[3], c.blue, 3) << c.style;
        popover->dismissPopoverAnimated(false);
    }
    // A style set while the popover shows changes the panel at once; a colour of its own wins.
    popover->_setPopoverBackgroundStyle(0);
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(300, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionUp, false);
    popover->_setPopoverBackgroundStyle(UIPopoverBackgroundStyleCream);
    const CGRect panel = popover->panelView()->frame();
    EXPECT_NEAR(f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)))[3], 227, 3);
    content->popoverPresentationController()->setBackgroundColor(UIColor::redColor());
    EXPECT_EQ(f.pixel(static_cast<int>(CGRectGetMidX(panel)), static_cast<int>(CGRectGetMidY(panel)))[3], 0);
    popover->dismissPopoverAnimated(false);
}
