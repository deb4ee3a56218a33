#include <gtest/gtest.h>

#include <memory>

#include "UIKit/UIViewController.h"
#include "UIPopoverController+PJAdditions.h"

namespace {

// The style reaches the content's popover presentation controller, and follows no later content
// (the popover's own private setter does that).
TEST(PopoverAdditions, BackgroundStyleGoesToTheContentsPresentation) {
    auto content = std::make_shared<UIViewController>();
    auto popover = std::make_shared<UIPopoverController>(content);
    UIPopoverController_PJAdditions::pj_setPopoverBackgroundStyle(*popover, 7);
    ASSERT_NE(content->popoverPresentationController(), nullptr);
    EXPECT_EQ(content->popoverPresentationController()->_popoverBackgroundStyle(), 7);

    auto next = std::make_shared<UIViewController>();
    popover->setContentViewController_animated(next, false);
    EXPECT_EQ(next->popoverPresentationController()->_popoverBackgroundStyle(), 0);
    UIPopoverController_PJAdditions::pj_setPopoverBackgroundStyle(*popover, UIPopoverBackgroundStyleCream);
    EXPECT_EQ(next->popoverPresentationController()->_popoverBackgroundStyle(), UIPopoverBackgroundStyleCream);
}

} // namespace
