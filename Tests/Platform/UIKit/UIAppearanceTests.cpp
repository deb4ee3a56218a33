/*
 * Checks that setters recorded on an appearance proxy reach bars, bar button items and contained
 * views, and stay off the objects the proxy does not cover. The tests record on a proxy, then make
 * or present an object and read the look back from it or from a drawn pixel. The proxies are
 * shared by the whole process, so recordings stay in force until the fixture clears them, and
 * whether an object is made before or after the recording decides its look.
 */
#include <gtest/gtest.h>

#include "UIKit/UIAlertController.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIViewAppearance.h"
#include "ViewTestSupport.h"

namespace {
// Every proxy a test records into is emptied afterwards, so other tests see plain bars.
class UIAppearanceTest : public ::testing::Test {
protected:
    // Runs even when a fatal assertion ends a test early. A test that records on a further proxy
    // needs a line here too, or its look leaks into later tests.
    void TearDown() override {
        UINavigationBar::appearance().removeAllRecordedSetters();
        UIToolbar::appearance().removeAllRecordedSetters();
        UITabBar::appearance().removeAllRecordedSetters();
        UIBarButtonItem::appearance().removeAllRecordedSetters();
        UIView::appearanceWhenContainedIn<UIAlertController>().removeAllRecordedSetters();
    }
};

// A null on either side gives false. EXPECT_TRUE therefore also proves that a colour was set,
// while EXPECT_FALSE passes for a missing colour as well.
bool sameColor(const UIColorRef& a, const UIColorRef& b) { return a && b && a->isEqual(Value(b)); }
} // namespace

TEST_F(UIAppearanceTest, BarsMadeAfterTheSettersTakeThem) {
    auto before = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 100, 44));
    UINavigationBar::appearance().setBarStyle(UIBarStyleBlack);
    UINavigationBar::appearance().setBarTintColor(UIColor::blueColor());
    UINavigationBar::appearance().setBarTintColor(UIColor::greenColor());  // replaces the blue
    UINavigationBar::appearance().setTitleTextAttributes({{NSForegroundColorAttributeName, Value(UIColor::yellowColor())}});
    UINavigationBar::appearance().setTranslucent(false);

    auto after = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 100, 44));
    EXPECT_EQ(after->barStyle(), UIBarStyleBlack);
    EXPECT_TRUE(sameColor(after->barTintColor(), UIColor::greenColor()));
    EXPECT_FALSE(after->isTranslucent());
    // The title colour is read from the bar's label, so an item with a title goes on first,
    // without animation.
    after->pushNavigationItem_animated(std::make_shared<UINavigationItem>("Trailers"), false);
    EXPECT_TRUE(sameColor(after->titleLabel()->textColor(), UIColor::yellowColor()));
    // A bar made earlier keeps its look; what a bar sets itself wins.
    EXPECT_EQ(before->barStyle(), UIBarStyleDefault);
    EXPECT_EQ(before->barTintColor(), nullptr);
    // The bar was black until here, so reading the default back shows that the direct call
    // replaced the recorded style.
    after->setBarStyle(UIBarStyleDefault);
    EXPECT_EQ(after->barStyle(), UIBarStyleDefault);

    // So does a navigation controller's bar, and the look shows in the window.
    ViewFixture f({100, 100});
    auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    EXPECT_EQ(nav->navigationBar()->barStyle(), UIBarStyleBlack);
    f.window->setRootViewController(nav);
    // With alpha first, 255, 0, 255, 0 is opaque green, the tint recorded last. Translucency was
    // recorded as off; a translucent bar could mix in what lies behind it.
    EXPECT_EQ(f.pixel(50, 40), (std::array<int, 4>{255, 0, 255, 0}));

    UIToolbar::appearance().setBarTintColor(UIColor::redColor());
    EXPECT_TRUE(sameColor(std::make_shared<UIToolbar>()->barTintColor(), UIColor::redColor()));
    UITabBar::appearance().setTintColor(UIColor::orangeColor());
    EXPECT_TRUE(sameColor(std::make_shared<UITabBar>()->tintColor(), UIColor::orangeColor()));
}

TEST_F(UIAppearanceTest, BarButtonItemsTakeTitleAttributes) {
    UIBarButtonItem::appearance().setTitleTextAttributes_forState(
        {{NSForegroundColorAttributeName, Value(UIColor::redColor())}, {NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(11))}},
        UIControlStateNormal);
    auto item = std::make_shared<UIBarButtonItem>("Genres", UIBarButtonItemStylePlain, nullptr, nullptr);
    auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 320, 44));
    auto navigationItem = std::make_shared<UINavigationItem>("Featured");
    navigationItem->setLeftBarButtonItem(item);
    bar->pushNavigationItem_animated(navigationItem, false);
    auto* button = dynamic_cast<UIButton*>(bar->viewForItem(item.get()));
    // Fatal, because the lines below dereference the button, and the cast gives null for any other
    // kind of view.
    ASSERT_TRUE(button);
    EXPECT_TRUE(sameColor(button->titleColorForState(UIControlStateNormal), UIColor::redColor()));
    EXPECT_EQ(button->titleLabel()->font()->pointSize(), 11);
}

TEST_F(UIAppearanceTest, ViewsInsideAContainerTakeItsTint) {
    ViewFixture f({320, 480});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    // Recorded before the alert is made and presented, and limited to views inside an alert
    // controller.
    UIView::appearanceWhenContainedIn<UIAlertController>().setTintColor(UIColor::purpleColor());
    auto alert = std::make_shared<UIAlertController>("", "", UIAlertControllerStyleActionSheet);
    auto action = UIAlertAction::actionWithTitle_style_handler("HD", UIAlertActionStyleDefault, nullptr);
    alert->addAction(action);
    root->presentViewController_animated_completion(alert, false);
    EXPECT_TRUE(sameColor(alert->viewForAction(action.get())->tintColor(), UIColor::purpleColor()));
    // Views outside such a container keep the inherited tint.
    auto outside = std::make_shared<UIView>();
    root->view()->addSubview(outside);
    EXPECT_FALSE(sameColor(outside->tintColor(), UIColor::purpleColor()));
    // Comparing with purple alone would miss some other tint stored on the root view; this shows
    // that it has none of its own.
    EXPECT_FALSE(root->view()->hasOwnTintColor());
}
