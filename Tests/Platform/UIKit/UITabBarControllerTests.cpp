/*
 * Taps tab bar buttons with synthesized touches, or selects tabs in code, and compares what the
 * controllers, the bar and the delegates report. The recording controllers and the tab delegate
 * write to one shared log, so a single list comparison checks delegate questions, view loading and
 * appearance callbacks in their order. Where that log is compared it is cleared first, because
 * setting up the tabs can add entries too. The bar is also tested without a controller, where its
 * own delegate hears of the tap.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIGraphics.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
// Shares the controllers' log so that the order between their callbacks and the delegate's shows.
// The question is logged before the answer is worked out, so a refused tap leaves a should entry
// and no did entry. Refusal goes by the title of the tab bar item.
class TabDelegate : public UITabBarControllerDelegate {
public:
    std::shared_ptr<Log> log;
    std::string refuse;
    explicit TabDelegate(std::shared_ptr<Log> l) : log(std::move(l)) {}
    bool tabBarController_shouldSelectViewController(UITabBarController*, UIViewController* c) override {
        log->push_back("should " + c->tabBarItem()->title());
        return c->tabBarItem()->title() != refuse;
    }
    void tabBarController_didSelectViewController(UITabBarController*, UIViewController* c) override {
        log->push_back("did " + c->tabBarItem()->title());
    }
};

// Converting to a null view gives window coordinates, which is what the synthesized taps need. A
// button at 160, 0 with size 160 by 49, in a bar whose top is at 51, gives the point 240, 75.5.
CGPoint centerInWindow(UIView* view) {
    const CGRect f = view->convertRect_toView(view->bounds(), nullptr);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}

// With logLayout off, layout passes stay out of the log, which the exact list comparisons depend
// on. The title also becomes the tab bar item's title, by which the delegate logs and refuses.
std::shared_ptr<RecordingController> tab(const std::string& name, const std::shared_ptr<Log>& log) {
    auto c = std::make_shared<RecordingController>(name, log);
    c->logLayout = false;
    c->setTitle(name);
    return c;
}
} // namespace

TEST(UITabBarController, TappingATabSwitchesControllersInThePlatformsOrder) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto featured = tab("Featured", log), charts = tab("Charts", log), favorites = tab("Favorites", log);
    auto tabs = std::make_shared<UITabBarController>();
    auto delegate = std::make_shared<TabDelegate>(log);
    tabs->setDelegate(delegate);
    // The navigation controller's tab shows its root's tab bar item.
    auto nav = std::make_shared<UINavigationController>(featured);
    tabs->setViewControllers({nav, charts, favorites});
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(charts->tabBarController(), tabs);
    EXPECT_EQ(featured->tabBarController(), tabs);
    EXPECT_EQ(tabs->tabBar()->items()[0]->title(), "Featured");
    log->clear();
    f.window->setRootViewController(tabs);
    f.window->layoutIfNeeded();
    // Only the selected tab loads its view. Charts and Favorites load on their first selection,
    // which is why their loadView entries turn up further down.
    EXPECT_EQ(*log, (Log{"Featured loadView", "Featured viewDidLoad", "Featured viewWillAppear 0",
                         "Featured viewDidAppear 0"}));
    // The bar takes the lowest 49 of 480 points, so its top is at 431, while the selected
    // controller's view keeps the full height and runs beneath it.
    EXPECT_EQ(tabs->tabBar()->frame(), CGRectMake(0, 431, 320, 49));
    EXPECT_EQ(nav->view()->frame(), CGRectMake(0, 0, 320, 480));

    struct Step {
        const char* tapped;
        Log expected;
        size_t selectedAfter;
    };
    // The steps share one tab bar controller, so each starts from the selection the one before
    // left behind. Reordering them changes the expected logs: Charts has load entries just in the
    // first step, and Featured has none in the last because it was loaded before the loop.
    const std::vector<Step> steps = {
        {"Charts",
         {"should Charts", "Featured viewWillDisappear 0", "Charts loadView", "Charts viewDidLoad", "Charts viewWillAppear 0",
          "Featured viewDidDisappear 0", "Charts viewDidAppear 0", "did Charts"},
         1},
        // The selected tab again: asked, reported, nothing else changes.
        {"Charts", {"should Charts", "did Charts"}, 1},
        // The delegate refuses: nothing changes.
        {"Favorites", {"should Favorites"}, 1},
        {"Featured",
         {"should Featured", "Charts viewWillDisappear 0", "Featured viewWillAppear 0", "Charts viewDidDisappear 0",
          "Featured viewDidAppear 0", "did Featured"},
         0},
    };
    // Only the third step taps this tab, so the refusal can stay set for the whole loop.
    delegate->refuse = "Favorites";
    for (const auto& step : steps) {
        SCOPED_TRACE(step.tapped);
        log->clear();
        // The first tab belongs to the navigation controller, not to its root, so nav is the
        // target for Featured. The cast gives the branches of the conditional one pointer type.
        UIViewController* target = step.tapped == std::string("Featured") ? static_cast<UIViewController*>(nav.get())
                                   : step.tapped == std::string("Charts") ? charts.get()
                                                                          : favorites.get();
        UIView* button = tabs->tabBar()->viewForItem(target->tabBarItem().get());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->accessibilityLabel(), step.tapped);
        UITouchSynthesizer(f.window).tap(centerInWindow(button));
        EXPECT_EQ(*log, step.expected);
        EXPECT_EQ(tabs->selectedIndex(), step.selectedAfter);
        // Bar, index and view tree have to agree after each step, also after the refused tap.
        EXPECT_EQ(tabs->tabBar()->selectedItem(), tabs->selectedViewController()->tabBarItem());
        EXPECT_EQ(tabs->selectedViewController()->view()->superview(), tabs->view().get());
    }
    // Selections made in code do not ask the delegate.
    log->clear();
    tabs->setSelectedIndex(2);
    EXPECT_EQ(*log, (Log{"Featured viewWillDisappear 0", "Favorites loadView", "Favorites viewDidLoad",
                         "Favorites viewWillAppear 0", "Featured viewDidDisappear 0", "Favorites viewDidAppear 0"}));
    EXPECT_TRUE(tabs->tabBar()->viewForItem(favorites->tabBarItem().get())->accessibilityTraits() &
                UIAccessibilityTraitSelected);
    tabs->setSelectedIndex(7);  // out of range: unchanged
    EXPECT_EQ(tabs->selectedIndex(), 2u);
    tabs->setSelectedViewController(charts);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
}

// The tab already shown, tapped again, goes back to its navigation stack's first screen (a refused
// tap does not); choosing another tab leaves each stack as it was.
TEST(UITabBarController, TappingTheShownTabAgainGoesBackToItsFirstScreen) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto featured = tab("Featured", log), charts = tab("Charts", log);
    auto nav = std::make_shared<UINavigationController>(featured);
    auto tabs = std::make_shared<UITabBarController>();
    auto delegate = std::make_shared<TabDelegate>(log);
    tabs->setDelegate(delegate);
    tabs->setViewControllers({nav, charts});
    f.window->setRootViewController(tabs);
    f.window->layoutIfNeeded();
    // The stack is now two deep, Featured below Movie; the size checks that follow tell whether a
    // tap has cut it back to one.
    nav->pushViewController_animated(tab("Movie", log), false);
    f.window->layoutIfNeeded();
    // Looks the button up anew for each tap and lays out afterwards, so the next tap finds the
    // buttons at their current places.
    auto tapTab = [&](UIViewController* target) {
        UITouchSynthesizer(f.window).tap(centerInWindow(tabs->tabBar()->viewForItem(target->tabBarItem().get())));
        f.window->layoutIfNeeded();
    };
    tapTab(charts.get());
    tapTab(nav.get());
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "coming back to a tab keeps its stack";
    // The refusal matches the title of the root's item, which the navigation controller's tab
    // shows even while Movie is on top.
    delegate->refuse = "Featured";
    tapTab(nav.get());
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "a refused tap changes nothing";
    delegate->refuse.clear();
    tapTab(nav.get());
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), featured);
}

// The selection follows the controller and not just the index: b stays selected when c takes a's
// place beside it. Once b itself is gone, the remaining tab a is selected, and an empty list
// leaves NSNotFound. Controllers dropped from the list lose their parent.
TEST(UITabBarController, ReplacingTheTabsKeepsTheSelectedControllerWhenItStays) {
    auto a = std::make_shared<UIViewController>(), b = std::make_shared<UIViewController>(),
         c = std::make_shared<UIViewController>();
    auto tabs = std::make_shared<UITabBarController>();
    EXPECT_EQ(tabs->selectedIndex(), NSNotFound);
    EXPECT_EQ(tabs->selectedViewController(), nullptr);
    tabs->setViewControllers({a, b});
    tabs->setSelectedIndex(1);
    tabs->setViewControllers({c, b});
    EXPECT_EQ(tabs->selectedViewController(), b);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(a->parentViewController(), nullptr);
    EXPECT_EQ(c->parentViewController(), tabs);
    tabs->setViewControllers({a});
    EXPECT_EQ(tabs->selectedViewController(), a);
    EXPECT_EQ(tabs->tabBar()->items().size(), 1u);
    tabs->setViewControllers({});
    EXPECT_EQ(tabs->selectedIndex(), NSNotFound);
}

TEST(UITabBar, ItemsShowTitleBadgeAndSelection) {
    ViewFixture f({320, 100});
    auto bar = std::make_shared<UITabBar>(CGRectMake(0, 51, 320, 49));
    bar->setBarStyle(UIBarStyleBlack);
    bar->setTranslucent(false);
    f.window->addSubview(bar);
    auto featured = std::make_shared<UITabBarItem>("Featured", nullptr, 1);
    auto favorites = std::make_shared<UITabBarItem>(UITabBarSystemItemFavorites, 2);
    EXPECT_EQ(favorites->title(), "Favorites");
    bar->setItems({featured, favorites});
    bar->setSelectedItem(featured);
    bar->layoutIfNeeded();
    UIView* first = bar->viewForItem(featured.get());
    UIView* second = bar->viewForItem(favorites.get());
    ASSERT_TRUE(first && second);
    // Two items share 320 points, so each button is 160 wide. The frames are in the bar's
    // coordinates, which is why y is 0 although the bar sits at 51 in the window.
    EXPECT_EQ(first->frame(), CGRectMake(0, 0, 160, 49));
    EXPECT_EQ(second->frame(), CGRectMake(160, 0, 160, 49));
    EXPECT_TRUE(first->accessibilityTraits() & UIAccessibilityTraitSelected);
    EXPECT_FALSE(second->accessibilityTraits() & UIAccessibilityTraitSelected);

    favorites->setBadgeValue("3");
    EXPECT_EQ(second->accessibilityValue(), "3");
    // A bar without a controller selects the tapped item and tells its delegate.
    struct Delegate : UITabBarDelegate {
        UITabBarItem* selected = nullptr;
        void tabBar_didSelectItem(UITabBar*, UITabBarItem* item) override { selected = item; }
    };
    auto delegate = std::make_shared<Delegate>();
    bar->setDelegate(delegate);
    UITouchSynthesizer(f.window).tap(centerInWindow(second));
    EXPECT_EQ(bar->selectedItem(), favorites);
    EXPECT_EQ(delegate->selected, favorites.get());

    // The black bar is dark; the badge is a red capsule at the image's top right.
    EXPECT_LT(f.pixel(5, 95)[1], 40);
    // The sums give the point 255, 61, inside the second button. A red badge has to be high in
    // channel 1 and low in channel 3 there.
    const auto badge = f.pixel(160 + 80 + 15 - 9 + 9, 51 + 1 + 9);
    EXPECT_GT(badge[1], 200);
    EXPECT_LT(badge[3], 100);
}
