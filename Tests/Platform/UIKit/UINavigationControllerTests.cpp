/*
 * Checks the navigation controller, its bar and the toolbar through stack changes, transitions,
 * layout, taps and drawing. Where a test needs a window, ViewFixture supplies it, and the window
 * is laid out before frames or tap points are read. Recording controllers and the delegate can
 * write to one shared log, so the order of their calls can be compared. An animated change ends
 * when CAMediaClock is stepped past the transition, so the final state is read after that step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
// Parent changes are logged and layout passes are not, since layout entries would mix into the
// sequences compared below. The title equals the recorder's name, so the delegate's entries, which
// print the title, and the controller's own entries name it alike.
std::shared_ptr<RecordingController> recorder(const std::string& name, const std::shared_ptr<Log>& log) {
    auto c = std::make_shared<RecordingController>(name, log);
    c->logMoving = true;
    c->logLayout = false;
    c->setTitle(name);
    return c;
}

// Writes to the controllers' log, so one comparison shows where each delegate call falls among the
// appearance calls. The flag prints as 1 or 0: an animated push of C gives "willShow C 1".
class DelegateLog : public UINavigationControllerDelegate {
public:
    std::shared_ptr<Log> log;
    explicit DelegateLog(std::shared_ptr<Log> l) : log(std::move(l)) {}
    void navigationController_willShowViewController_animated(UINavigationController*, UIViewController* c, bool a) override {
        log->push_back("willShow " + c->title() + " " + std::to_string(a));
    }
    void navigationController_didShowViewController_animated(UINavigationController*, UIViewController* c, bool a) override {
        log->push_back("didShow " + c->title() + " " + std::to_string(a));
    }
};

// Gives the point in window coordinates, which the touch synthesizer expects; the null target view
// means the window. It uses the current geometry, so a pending layout must be done first. A view
// at (8, 20) in the window, 60 by 44 in size, gives (38, 42).
CGPoint navigationCenterInWindow(UIView* view) {
    const CGRect f = view->convertRect_toView(view->bounds(), nullptr);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
}
} // namespace

// The whole log is compared, so a missing, extra or moved call fails the case. "|" divides what
// happens inside the call from what happens when the animation ends; an immediate change does it
// all inside the call. In each case willMoveToParent comes first, a new page loads its view after
// willShow, and didMoveToParent waits until the appearance calls are over.
TEST(UINavigationController, StackChangesTellControllersInThePlatformsOrder) {
    struct Case {
        const char* name;
        // Gets all three controllers: c[0] and c[1] are the A and B already in the stack, c[2] is
        // the C not yet used.
        std::function<void(UINavigationController&, const std::vector<std::shared_ptr<RecordingController>>&)> change;
        // Must agree with the flag passed inside change, because it decides whether the loop
        // expects a running transition, adds the divider and steps the clock.
        bool animated;
        Log expected;
        // Titles from the root upwards.
        std::vector<std::string> stackAfter;
    };
    // Each case starts from the stack A, B (B on top, shown).
    const std::vector<Case> cases = {
        {"push animated", [](auto& nav, auto& c) { nav.pushViewController_animated(c[2], true); }, true,
         {"C willMoveToParent nav", "willShow C 1", "C loadView", "C viewDidLoad", "B viewWillDisappear 1",
          "C viewWillAppear 1 moving to parent", "|", "B viewDidDisappear 1", "C viewDidAppear 1 moving to parent",
          "C didMoveToParent nav", "didShow C 1"},
         {"A", "B", "C"}},
        {"push immediate", [](auto& nav, auto& c) { nav.pushViewController_animated(c[2], false); }, false,
         {"C willMoveToParent nav", "willShow C 0", "C loadView", "C viewDidLoad", "B viewWillDisappear 0",
          "C viewWillAppear 0 moving to parent", "B viewDidDisappear 0", "C viewDidAppear 0 moving to parent",
          "C didMoveToParent nav", "didShow C 0"},
         {"A", "B", "C"}},
        {"pop animated", [](auto& nav, auto&) { nav.popViewControllerAnimated(true); }, true,
         {"B willMoveToParent nil", "willShow A 1", "B viewWillDisappear 1 moving from parent", "A viewWillAppear 1",
          "|", "B viewDidDisappear 1 moving from parent", "A viewDidAppear 1", "B didMoveToParent nil", "didShow A 1"},
         {"A"}},
        {"pop to root", [](auto& nav, auto&) { nav.popToRootViewControllerAnimated(false); }, false,
         {"B willMoveToParent nil", "willShow A 0", "B viewWillDisappear 0 moving from parent", "A viewWillAppear 0",
          "B viewDidDisappear 0 moving from parent", "A viewDidAppear 0", "B didMoveToParent nil", "didShow A 0"},
         {"A"}},
        {"replace the stack", [](auto& nav, auto& c) { nav.setViewControllers_animated({c[2]}, false); }, false,
         {"A willMoveToParent nil", "B willMoveToParent nil", "C willMoveToParent nav", "willShow C 0", "C loadView",
          "C viewDidLoad", "B viewWillDisappear 0 moving from parent", "C viewWillAppear 0 moving to parent",
          "B viewDidDisappear 0 moving from parent", "C viewDidAppear 0 moving to parent", "A didMoveToParent nil",
          "B didMoveToParent nil", "C didMoveToParent nav", "didShow C 0"},
         {"C"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ViewFixture f({320, 480});
        auto log = std::make_shared<Log>();
        std::vector<std::shared_ptr<RecordingController>> c = {recorder("A", log), recorder("B", log), recorder("C", log)};
        auto nav = std::make_shared<UINavigationController>(c[0]);
        auto delegate = std::make_shared<DelegateLog>(log);
        nav->setDelegate(delegate);
        f.window->setRootViewController(nav);
        nav->pushViewController_animated(c[1], false);
        // Building the stack A, B logs calls of its own; clearing leaves those of the change under
        // test.
        log->clear();
        test.change(*nav, c);
        if (test.animated) {
            // The call has returned with the transition still running, so the divider is logged at
            // exactly this point.
            EXPECT_TRUE(nav->isTransitioning());
            log->push_back("|");
            // The extra 0.01 carries the clock past the end of the transition, where the remaining
            // calls are made.
            CAMediaClock::step(UINavigationController::kTransitionDuration + 0.01);
        }
        // 22 is the length of the class name, so "C willMoveToParent UINavigationController"
        // becomes "C willMoveToParent nav". The first match in an entry is replaced and the text
        // around it stays.
        for (auto& entry : *log)  // the navigation controller is not a recording controller
            if (auto at = entry.find("UINavigationController"); at != std::string::npos) entry.replace(at, 22, "nav");
        EXPECT_EQ(*log, test.expected);
        std::vector<std::string> titles;
        for (auto& vc : nav->viewControllers()) titles.push_back(vc->title());
        EXPECT_EQ(titles, test.stackAfter);
        auto top = nav->topViewController();
        EXPECT_EQ(top->view()->superview(), nav->view().get());
        // This page does not restrict its extended edges, so its view fills the whole bounds and
        // runs under the bar.
        EXPECT_EQ(top->view()->frame(), nav->view()->bounds());
        EXPECT_EQ(top->navigationController(), nav);
        // Only the top view stays in the navigation controller's view (with the two bars).
        EXPECT_EQ(nav->view()->subviews().size(), 3u);
        EXPECT_EQ(nav->navigationBar()->topItem(), top->navigationItem());
        // The moving state belongs to the change itself. Left set, it would make a later plain
        // appearance read as a move to the parent.
        EXPECT_FALSE(top->isMovingToParentViewController());
    }
}

TEST(UINavigationController, BackButtonTapPopsAndTheBarShowsTheTopItem) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto a = recorder("Featured", log);
    auto b = recorder("Gravity", log);
    auto nav = std::make_shared<UINavigationController>(a);
    f.window->setRootViewController(nav);
    const auto& bar = nav->navigationBar();
    f.window->layoutIfNeeded();
    // The bar starts below the 20 point status strip and is 44 points high.
    EXPECT_EQ(bar->frame(), CGRectMake(0, 20, 320, 44));
    EXPECT_EQ(bar->titleLabel()->text(), "Featured");
    // The root has no page below it, so there is nothing to go back to.
    EXPECT_EQ(bar->backButton(), nullptr);

    nav->pushViewController_animated(b, true);
    CAMediaClock::step(1);
    f.window->layoutIfNeeded();
    EXPECT_EQ(bar->titleLabel()->text(), "Gravity");
    ASSERT_NE(bar->backButton(), nullptr);
    // The button is named after the page below, not the one shown.
    EXPECT_EQ(bar->backButton()->accessibilityLabel(), "Featured");
    // The title is centred; the back button sits at the left.
    const CGRect title = bar->titleLabel()->frame();
    // Half of the 320 point width is 160; the half point allows for rounding.
    EXPECT_NEAR(title.origin.x + title.size.width / 2, 160, 0.5);
    EXPECT_LT(bar->backButton()->frame().origin.x + bar->backButton()->frame().size.width, title.origin.x);

    // A later title change shows at once; a back item renames the back button of the next level.
    b->navigationItem()->setTitle("Gravity (2013)");
    EXPECT_EQ(bar->titleLabel()->text(), "Gravity (2013)");
    a->navigationItem()->setBackBarButtonItem(std::make_shared<UIBarButtonItem>("Back", UIBarButtonItemStylePlain, nullptr, nullptr));
    EXPECT_EQ(bar->backButton()->accessibilityLabel(), "Back");

    // A tap on the back button, through the window, pops the page (animated).
    f.window->layoutIfNeeded();
    UITouchSynthesizer touch(f.window);
    // The layout just before gives the renamed button its frame, from which the tap point is
    // taken.
    touch.tap(navigationCenterInWindow(bar->backButton().get()));
    EXPECT_TRUE(nav->isTransitioning());
    CAMediaClock::step(1);
    ASSERT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), a);
    EXPECT_EQ(bar->titleLabel()->text(), "Featured");
    EXPECT_EQ(bar->backButton(), nullptr);
    // Once the transition ends the popped page has no parent, which lets the same controller be
    // pushed again below.
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(b->navigationController(), nullptr);

    // Hiding the back button, or left items, take its place.
    nav->pushViewController_animated(b, false);
    b->navigationItem()->setHidesBackButton(true);
    EXPECT_EQ(bar->backButton(), nullptr);
    b->navigationItem()->setHidesBackButton(false);
    b->navigationItem()->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>("Genres", UIBarButtonItemStylePlain, nullptr, nullptr));
    EXPECT_EQ(bar->backButton(), nullptr);
    // With this set the left item stands beside the back button instead of replacing it.
    b->navigationItem()->setLeftItemsSupplementBackButton(true);
    EXPECT_NE(bar->backButton(), nullptr);
}

TEST(UINavigationController, BarButtonItemsShowTheirContentAndSendTheirAction) {
    ViewFixture f({320, 480});
    auto page = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(page);
    f.window->setRootViewController(nav);
    int shares = 0, searches = 0;
    // The second argument becomes the item's target, which the end of the test reads back; the
    // callable is the action and counts through a captured reference.
    auto share = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemAction, page.get(),
                                                   [&](UIBarButtonItem&) { ++shares; });
    auto search = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemSearch, page.get(),
                                                    [&](UIBarButtonItem&) { ++searches; });
    page->navigationItem()->setRightBarButtonItems({share, search});
    auto titleView = std::make_shared<UIView>(CGRectMake(0, 0, 60, 30));
    page->navigationItem()->setTitleView(titleView);
    f.window->layoutIfNeeded();

    const auto& bar = nav->navigationBar();
    UIView* shareView = bar->viewForItem(share.get());
    UIView* searchView = bar->viewForItem(search.get());
    ASSERT_TRUE(shareView && searchView);
    EXPECT_EQ(shareView->accessibilityLabel(), "Share");
    EXPECT_EQ(searchView->accessibilityLabel(), "Search");
    // The first right item is the rightmost.
    EXPECT_GT(shareView->frame().origin.x, searchView->frame().origin.x);
    // The bar keeps 8 points free at its right edge: 320 - 8 = 312.
    EXPECT_NEAR(shareView->frame().origin.x + shareView->frame().size.width, 312, 0.5);
    EXPECT_EQ(titleView->superview(), bar.get());
    // The view is 60 wide, so its left edge plus 30 is its centre.
    EXPECT_NEAR(titleView->frame().origin.x + 30, 160, 0.5);
    // A title view takes the label's place; the label still exists but is hidden.
    EXPECT_TRUE(bar->titleLabel()->isHidden());

    UITouchSynthesizer touch(f.window);
    touch.tap(navigationCenterInWindow(shareView));
    EXPECT_EQ(shares, 1);
    // The neighbouring item must not fire, so the tap is matched to one item's view.
    EXPECT_EQ(searches, 0);

    // A disabled item shows disabled and sends nothing.
    share->setEnabled(false);
    // Looked up again because shareView is a raw pointer and the bar may build another view when
    // an item changes.
    shareView = bar->viewForItem(share.get());
    f.window->layoutIfNeeded();
    touch.tap(navigationCenterInWindow(shareView));
    EXPECT_EQ(shares, 1);
    // A custom view stands in the bar itself.
    auto field = std::make_shared<UIView>(CGRectMake(0, 0, 200, 30));
    page->navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(field));
    EXPECT_EQ(field->superview(), bar.get());
    // Setting a single item replaces the whole list, so search has no view any more, while the
    // item itself keeps its target.
    EXPECT_EQ(bar->viewForItem(search.get()), nullptr);
    EXPECT_EQ(search->target(), page.get());
}

TEST(UINavigationController, ChangesAskedForDuringAnAnimationWaitForIt) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto a = recorder("A", log), b = recorder("B", log), c = recorder("C", log);
    auto nav = std::make_shared<UINavigationController>(a);
    f.window->setRootViewController(nav);
    nav->pushViewController_animated(b, true);
    nav->pushViewController_animated(c, true);
    // The second push waits: the stack is still A, B while the first animation runs.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    // One step both ends the first push and starts the waiting one, which keeps its own animation.
    // That is why the stack already holds three pages while a transition is still running, and why
    // a second step follows.
    CAMediaClock::step(UINavigationController::kTransitionDuration + 0.01);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_TRUE(nav->isTransitioning());
    CAMediaClock::step(UINavigationController::kTransitionDuration + 0.01);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->topViewController(), c);
    EXPECT_TRUE(c->isAppearedOrAppearing());
    EXPECT_FALSE(b->isAppearedOrAppearing());
    // B stays in the stack, but a covered page's view leaves the view hierarchy.
    EXPECT_EQ(b->view()->superview(), nullptr);

    // Pushing a controller that is already in the stack, the navigation controller itself or one of
    // its ancestors is refused.
    nav->pushViewController_animated(a, false);
    nav->pushViewController_animated(nav, false);
    // Making outer the parent of nav turns it into an ancestor; accepting the push would then make
    // each the parent of the other.
    auto outer = std::make_shared<UIViewController>();
    outer->addChildViewController(nav);
    nav->pushViewController_animated(outer, false);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    // A refused push must leave no trace, so outer still has no parent.
    EXPECT_EQ(outer->parentViewController(), nullptr);
    // Popping the root, or to a controller not in the stack, does nothing.
    EXPECT_TRUE(nav->popToViewController_animated(std::make_shared<UIViewController>(), false).empty());
    auto popped = nav->popToRootViewControllerAnimated(false);
    ASSERT_EQ(popped.size(), 2u);
    // The removed pages come back from the lower to the upper, B before C; the root A is not among
    // them.
    EXPECT_EQ(popped[0], b);
    // The root is the last page left and cannot be popped, so the result is null.
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);
}

TEST(UINavigationController, ChangesBeforeTheViewLoadsOnlyChangeTheStack) {
    auto log = std::make_shared<Log>();
    auto a = recorder("A", log), b = recorder("B", log);
    auto nav = std::make_shared<UINavigationController>(a);
    EXPECT_EQ(nav->topViewController(), a);
    // Asked for with animation, but without a loaded view nothing has to be animated: the stack,
    // the parent links and the bar's items are right without a step of the clock.
    nav->pushViewController_animated(b, true);
    EXPECT_EQ(a->parentViewController(), nav);
    EXPECT_EQ(b->navigationController(), nav);
    EXPECT_FALSE(b->isViewLoaded());
    EXPECT_EQ(nav->navigationBar()->items().size(), 2u);
    // Loading the view shows the top controller only.
    ASSERT_EQ(nav->view()->subviews().size(), 3u);
    // The view() call just before is what loads the view. The page lies at index 0, behind the two
    // bars.
    EXPECT_EQ(nav->view()->subviews()[0], b->view());
    // A is covered from the start, so its view is not needed and must not be loaded.
    EXPECT_FALSE(a->isViewLoaded());
}

TEST(UINavigationController, BarsAndToolbarLayOutTheTopView) {
    ViewFixture f({320, 480});
    auto page = std::make_shared<UIViewController>();
    // Keeps the page's view clear of the bars, so that each bar's height shows up in the frames
    // below.
    page->setEdgesForExtendedLayout(UIRectEdgeNone);
    auto nav = std::make_shared<UINavigationController>(page);
    f.window->setRootViewController(nav);
    f.window->layoutIfNeeded();
    // The strip and the bar take 20 + 44 = 64 points at the top, leaving 480 - 64 = 416.
    EXPECT_EQ(page->view()->frame(), CGRectMake(0, 64, 320, 416));

    int taps = 0;
    auto flexible = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
    auto done = std::make_shared<UIBarButtonItem>("Done", UIBarButtonItemStyleDone, nullptr, [&](UIBarButtonItem&) { ++taps; });
    page->setToolbarItems({flexible, done});
    nav->setToolbarHidden(false);
    f.window->layoutIfNeeded();
    // The toolbar takes the lowest 44 points: it starts at 480 - 44 = 436, and the page shrinks
    // from 416 to 372.
    EXPECT_EQ(nav->toolbar()->frame(), CGRectMake(0, 436, 320, 44));
    EXPECT_EQ(page->view()->frame(), CGRectMake(0, 64, 320, 372));
    // The toolbar's side margin is 12 points, so the item should end at 320 - 12 = 308.
    UIView* doneView = nav->toolbar()->viewForItem(done.get());
    ASSERT_TRUE(doneView);
    // The flexible space pushes the item to the right edge.
    EXPECT_NEAR(doneView->frame().origin.x + doneView->frame().size.width, 308, 0.5);
    UITouchSynthesizer(f.window).tap(navigationCenterInWindow(doneView));
    EXPECT_EQ(taps, 1);

    nav->setNavigationBarHidden(true);
    f.window->layoutIfNeeded();
    EXPECT_TRUE(nav->navigationBar()->isHidden());
    // Without the bar the page also gets the strip's space: it starts at 0 and is 480 - 44 = 436
    // high.
    EXPECT_EQ(page->view()->frame(), CGRectMake(0, 0, 320, 436));
    // Under a hidden status bar the bar starts at the top.
    nav->setNavigationBarHidden(false);
    UIApplication::sharedApplication()->setStatusBarHidden(true);
    // Marks the view by hand, so the next pass works out the bar's position again with the status
    // bar hidden.
    nav->view()->setNeedsLayout();
    f.window->layoutIfNeeded();
    EXPECT_EQ(nav->navigationBar()->frame().origin.y, 0);
    // This state lives on the shared application and outlasts the fixture, so it must be put back
    // or later tests would find the bar at 0 instead of 20.
    UIApplication::sharedApplication()->setStatusBarHidden(false);
}

TEST(UIToolbar, FixedAndFlexibleSpacesPlaceTheItems) {
    auto toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, 320, 44));
    auto a = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, 40, 30)));
    auto b = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, 50, 30)));
    auto c = std::make_shared<UIBarButtonItem>(std::make_shared<UIView>(CGRectMake(0, 0, 60, 30)));
    auto fixed = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
    fixed->setWidth(20);
    auto flex = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
    auto flex2 = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFlexibleSpace, nullptr, nullptr);
    toolbar->setItems({a, fixed, b, flex, c, flex2});
    toolbar->layoutIfNeeded();
    // 12 is the side margin, and (44 - 30) / 2 = 7 centres the view vertically.
    EXPECT_EQ(a->customView()->frame(), CGRectMake(12, 7, 40, 30));
    EXPECT_EQ(b->customView()->frame().origin.x, 72);  // 12 + 40 + 20: no spacing beside a space
    // The two flexible spaces share what is left equally.
    const CGFloat free = 320 - 24 - 40 - 20 - 50 - 60;
    // The free width is 320 - 24 - 170 = 126, so each flexible space gets 63 and c starts at 122 +
    // 63 = 185.
    EXPECT_NEAR(c->customView()->frame().origin.x, 72 + 50 + free / 2, 1e-9);
    // Six items but three views: the fixed and flexible spaces take up room without a view.
    EXPECT_EQ(toolbar->subviews().size(), 3u);
    // A changed width lays out again.
    fixed->setWidth(30);
    toolbar->layoutIfNeeded();
    // 12 + 40 + 30 = 82.
    EXPECT_EQ(b->customView()->frame().origin.x, 82);
}

TEST(UINavigationBar, LetsGoOfItemsAndBarButtonItemsReplacedWhileShown) {
    auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 320, 44));
    // Weak pointers watch without owning. The strong ones end with the inner block, so from then
    // on whatever is still alive is held by the bar or by one of its items.
    std::weak_ptr<UINavigationItem> below, top;
    std::weak_ptr<UIBarButtonItem> space;
    {
        auto b = std::make_shared<UINavigationItem>("Below");
        auto t = std::make_shared<UINavigationItem>("Top");
        auto s = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemFixedSpace, nullptr, nullptr);
        t->setRightBarButtonItems({s});
        bar->setItems({b, t});
        below = b, top = t, space = s;
    }
    // A space shows no view: the item that held it is its only owner.
    top.lock()->setRightBarButtonItems({});
    // A list of the old buttons kept by the bar would still hold the space here.
    EXPECT_TRUE(space.expired());
    // Replacing every item lets the old ones go; the bar shows the new one.
    bar->setItems({std::make_shared<UINavigationItem>("Other")});
    // This item supplied the back button, so that button must not keep it alive either.
    EXPECT_TRUE(below.expired());
    EXPECT_TRUE(top.expired());
    EXPECT_EQ(bar->titleLabel()->text(), "Other");
    EXPECT_EQ(bar->backButton(), nullptr);
}

TEST(UINavigationBar, DrawsItsTintOrBackgroundImage) {
    ViewFixture f({100, 100});
    auto bar = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 100, 44));
    // Opaque, so the tint comes out as exact red, with nothing from behind mixed in.
    bar->setTranslucent(false);
    bar->setBarTintColor(UIColor::redColor());
    // The empty title keeps text away from the pixel sampled in the middle of the bar.
    bar->pushNavigationItem_animated(std::make_shared<UINavigationItem>(""), false);
    f.window->addSubview(bar);
    // A pixel reads as alpha, red, green, blue, so opaque red is {255, 255, 0, 0}.
    EXPECT_EQ(f.pixel(50, 20), (std::array<int, 4>{255, 255, 0, 0}));
    // The hairline below the bar darkens the window's white.
    const auto line = f.pixel(50, 44);
    // Row 44 is the first one below the 44 point bar, so the hairline is drawn outside the bar's
    // own bounds.
    EXPECT_LT(line[1], 255);
    EXPECT_EQ(f.pixel(50, 46), (std::array<int, 4>{255, 255, 255, 255}));
    // The black style draws dark and titles in white.
    bar->setBarTintColor(nullptr);
    // With the tint cleared, the style decides the colour.
    bar->setBarStyle(UIBarStyleBlack);
    // Index 1 is red, which was 255 under the tint, so a low value also shows that the tint is
    // gone.
    EXPECT_LT(f.pixel(50, 20)[1], 40);
    bar->topItem()->setTitle("Trailers");
    EXPECT_TRUE(bar->titleLabel()->textColor()->isEqual(Value(UIColor::whiteColor())));
    // A standalone bar pops its own item with the back button.
    bar->pushNavigationItem_animated(std::make_shared<UINavigationItem>("Next"), false);
    ASSERT_NE(bar->backButton(), nullptr);
    // No navigation controller is involved, so the bar changes its own list, from two items to
    // one.
    bar->backButtonTapped();
    EXPECT_EQ(bar->items().size(), 1u);
    EXPECT_EQ(bar->titleLabel()->text(), "Trailers");
}

TEST(UINavigationController, ABarBlursWhatScrollsUnderItAndItsBackdropReachesUnderTheStatusStrip) {
    ViewFixture f({320, 480});
    // A page of black lines on white running under the bar and the status strip, as scrolled text does.
    auto page = std::make_shared<UIViewController>();
    page->view()->setBackgroundColor(UIColor::whiteColor());
    // Each line fills two rows out of four: rows 0 and 1 are black, 2 and 3 white, and so on.
    // Further down, row 101 is therefore black and row 103 white, which the check below the bar
    // uses.
    for (CGFloat y = 0; y < 480; y += 4) page->view()->addSubview(viewWith(CGRectMake(0, y, 320, 2), UIColor::blackColor()));
    auto nav = std::make_shared<UINavigationController>(page);
    nav->navigationBar()->setBarStyle(UIBarStyleBlack);
    f.window->setRootViewController(nav);
    f.window->layoutIfNeeded();
    // Down a column across the strip (0 to 20) and the bar (20 to 64), away from its title: even and dark.
    for (const auto& [top, bottom] : {std::pair{2, 18}, std::pair{24, 60}}) {
        // Starting from the opposite extremes lets the first pixel set both values.
        int low = 255, high = 0;
        for (int y = top; y < bottom; ++y) {
            low = std::min(low, f.pixel(300, y)[2]);
            high = std::max(high, f.pixel(300, y)[2]);
        }
        // Lines showing through sharply would differ by up to 255; 6 allows for a faint ripple
        // left by the blur.
        EXPECT_LE(high - low, 6) << "lines show through between " << top << " and " << bottom;
        EXPECT_LT(high, 110) << top;
    }
    // Below the bar the lines show as they are.
    EXPECT_EQ(f.pixel(300, 103)[2] - f.pixel(300, 101)[2], 255);

    // An opaque bar covers what lies under it.
    nav->navigationBar()->setTranslucent(false);
    f.window->layoutIfNeeded();
    EXPECT_LT(f.pixel(300, 40)[2], 40);
}

TEST(UINavigationController, ALongBackTitleGivesWayBeforeTheTitle) {
    struct Case {
        const char* below;
        const char* top;
        const char* shown;  // the back button's text
    };
    // The button gives way in steps as the title needs more room: chevron and full title, chevron
    // and "Back", chevron alone. Its accessibility label keeps the full title in all three.
    const Case cases[] = {
        {"Gravity", "Critics", "\u2039 Gravity"},
        {"Trailers of the Longest Movie Title", "Rotten Tomatoes", "\u2039 Back"},
        {"Trailers of the Longest Movie Title", "The Critics of The Longest Movie Title", "\u2039"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        ViewFixture f({320, 480});
        auto log = std::make_shared<Log>();
        auto nav = std::make_shared<UINavigationController>(recorder(c.below, log));
        // Pushed before the window has a root, so the first layout already finds both levels.
        nav->pushViewController_animated(recorder(c.top, log), false);
        f.window->setRootViewController(nav);
        f.window->layoutIfNeeded();
        const auto& bar = nav->navigationBar();
        ASSERT_NE(bar->backButton(), nullptr);
        EXPECT_EQ(bar->backButton()->currentTitle(), c.shown);
        EXPECT_EQ(bar->backButton()->accessibilityLabel(), c.below);
        // The title is whole where it fits beside the back button, and never overlaps it.
        const CGRect title = bar->titleLabel()->frame();
        // The bare chevron marks the case where the title may be cut short; in the other two it
        // must have its full width, give or take half a point.
        if (std::string(c.shown) != "\u2039") {
            EXPECT_GE(title.size.width + 0.5, bar->titleLabel()->sizeThatFits({320, 44}).width);
        }
        EXPECT_LE(CGRectGetMaxX(bar->backButton()->frame()), title.origin.x);
    }
}
