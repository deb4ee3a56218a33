#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UISplitViewController.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

TEST(UISplitViewController, ShowsBothPanesAsChildren) {
    ViewFixture f({1024, 768});
    auto log = std::make_shared<Log>();
    auto left = std::make_shared<RecordingController>("L", log), right = std::make_shared<RecordingController>("R", log);
    left->logLayout = right->logLayout = false;
    auto leftNav = std::make_shared<UINavigationController>(left);
    auto split = std::make_shared<UISplitViewController>();
    split->setViewControllers({leftNav, right});
    split->setGutterWidth(0);
    EXPECT_EQ(leftNav->parentViewController(), split);
    EXPECT_EQ(left->splitViewController(), split);
    EXPECT_EQ(right->splitViewController(), split);
    log->clear();
    f.window->setRootViewController(split);
    f.window->layoutIfNeeded();
    EXPECT_EQ(*log, (Log{"L loadView", "L viewDidLoad", "R loadView", "R viewDidLoad", "L viewWillAppear 0",
                         "R viewWillAppear 0", "L viewDidAppear 0", "R viewDidAppear 0"}));
    // 0.4 of 1024 lies between the 320 minimum and the 414 maximum.
    EXPECT_NEAR(leftNav->view()->frame().size.width, 409.6, 1e-9);
    EXPECT_NEAR(right->view()->frame().origin.x, 409.6, 1e-9);
    EXPECT_NEAR(right->view()->frame().size.width, 1024 - 409.6, 1e-9);
    split->setPreferredPrimaryColumnWidthFraction(0.5);
    f.window->layoutIfNeeded();
    EXPECT_EQ(leftNav->view()->frame().size.width, 414);
    split->setPreferredPrimaryColumnWidthFraction(0.1);
    f.window->layoutIfNeeded();
    EXPECT_EQ(leftNav->view()->frame().size.width, 320);

    // Replacing the secondary pane: the old one leaves, the new one appears.
    auto other = std::make_shared<RecordingController>("O", log);
    other->logLayout = false;
    log->clear();
    split->setViewControllers({leftNav, other});
    EXPECT_EQ(right->parentViewController(), nullptr);
    EXPECT_EQ((*log)[0], "R willMoveToParent nil");
    EXPECT_EQ(other->view()->superview(), split->view().get());
    EXPECT_TRUE(other->isAppearedOrAppearing());
    EXPECT_FALSE(right->isAppearedOrAppearing());
}

// The panes run under the tab bar; the divider stops at the bar's top edge, also when the split view
// was laid out before it joined the window (and so before the bar's place was known).
TEST(UISplitViewController, TheDividerStopsAtTheTabBar) {
    ViewFixture f({768, 1024});
    auto split = std::make_shared<UISplitViewController>();
    split->setViewControllers({std::make_shared<UIViewController>(), std::make_shared<UIViewController>()});
    split->view()->layoutIfNeeded();
    ASSERT_TRUE(split->divider());
    EXPECT_EQ(split->divider()->frame().size.height, split->view()->bounds().size.height);  // no bar yet

    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({split});
    f.window->setRootViewController(tabs);
    f.window->layoutIfNeeded();
    const CGRect bar = tabs->tabBar()->convertRect_toView(tabs->tabBar()->bounds(), nullptr);
    const CGRect divider = split->divider()->convertRect_toView(split->divider()->bounds(), nullptr);
    ASSERT_GT(bar.size.height, 0);
    EXPECT_EQ(divider.origin.y, 0);
    EXPECT_EQ(CGRectGetMaxY(divider), CGRectGetMinY(bar));
    EXPECT_EQ(divider.size.width, split->gutterWidth());
    // The panes themselves still reach under the bar.
    const auto& right = split->viewControllers()[1]->view();
    EXPECT_EQ(CGRectGetMaxY(right->convertRect_toView(right->bounds(), nullptr)), 1024);
}
