/*
 * Tests a container that puts a search bar above a scrolling content controller and shows or hides
 * it by changing the list's top inset. A stand-alone list plays the content: it stores the block
 * the container gives it and calls that block to imitate the end of a drag. The scene places the
 * container in a navigation controller inside a window, so the bars above the list count towards
 * the inset. The tests then set offsets, end drags, start and cancel editing, and read back the
 * insets, the bar's frame and the navigation bar's state.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UINavigationController.h"
#include "ViewControllers/QVSearchContainerViewController.h"

namespace {

// A list whose drags end through the container's block, as a content controller reports them.
class ListContent : public UIViewController, public QVSearchContentController {
public:
    bool header = false;
    // Counts the container's configure calls, so a test can check that there was exactly one.
    int configured = 0;
    ScrollViewWillEndBlock willEnd;
    std::shared_ptr<UIScrollView> list;

    void loadView() override {
        list = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 480));
        // Much taller than the 480-point list, so there is room to scroll.
        list->setContentSize({320, 2000});
        setView(list);
    }
    std::shared_ptr<UIScrollView> contentScrollView() override {
        // The list is created in loadView, so without this a caller asking before the view exists
        // would get null.
        loadViewIfNeeded();
        return list;
    }
    void setContentScrollViewWillEndBlock(ScrollViewWillEndBlock block) override { willEnd = std::move(block); }
    void configureSearchContainerViewController(QVSearchContainerViewController*) override { ++configured; }
    bool hasHeaderView() const override { return header; }

    // The user lets go of the list at this offset.
    void endDragAt(CGFloat y) {
        list->setContentOffset({0, y});
        // The target starts at the release offset and the velocity is zero, which stands for a
        // drag let go without momentum.
        CGPoint target = list->contentOffset();
        if (willEnd) willEnd(list.get(), {0, 0}, &target);
        // Gives an inset change that is animated time to finish before the test reads it.
        CAMediaClock::step(0.3);
    }
};

struct SearchScene {
    ViewFixture f{{320, 480}};
    std::shared_ptr<ListContent> content = std::make_shared<ListContent>();
    QVSearchContainerViewControllerRef container = QVSearchContainerViewController::initWithContentViewController(content);
    std::shared_ptr<UINavigationController> nav = std::make_shared<UINavigationController>(container);

    SearchScene(bool header = false) {
        // Set before the window takes the navigation controller and lays out, so the answer is in
        // place when the first insets are checked.
        content->header = header;
        f.window->setRootViewController(nav);
        f.window->layoutIfNeeded();
    }
    CGFloat top() const { return content->list->contentInset().top; }
};

TEST(QVSearchContainerViewControllerTest, BuildsTheBarAboveTheContentAndStartsHidden) {
    SearchScene s;
    EXPECT_EQ(s.content->parentViewController(), s.container);
    EXPECT_EQ(s.content->configured, 1);
    EXPECT_FALSE(s.container->automaticallyAdjustsScrollViewInsets());
    const auto& bar = s.container->searchBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->superview(), s.container->view().get());
    EXPECT_EQ(s.container->view()->subviews().back(), bar) << "on top of the content";
    EXPECT_EQ(bar->frame().size.height, 44);
    EXPECT_FALSE(s.container->insetsAdjusted());
    EXPECT_EQ(s.top(), 64) << "the status and navigation bars";
    EXPECT_TRUE(s.container->observesContentOffset());

    s.content->list->setContentOffset({0, -100});
    // At offset -100 the content begins 100 points down the view. The 44-point bar then starts at
    // 56 and ends at 100.
    EXPECT_EQ(bar->frame().origin.y, 100 - 44) << "the bar's bottom edge stays on the content's top";
}

// The band of the drag-end decision, with a 44-point bar under a 64-point guide: -103 ... -25.
TEST(QVSearchContainerViewControllerTest, DragEndsRevealOrHideTheBar) {
    // From hidden, a pull past the band reveals the bar (-104 does, -100 does not). From revealed,
    // a release inside the band hides it (-103 and -100 do), while one above it leaves the bar
    // shown (-24 and 0).
    const struct {
        bool revealed;
        CGFloat releasedAt;
        bool revealedAfter;
    } cases[] = {{true, -100, false}, {false, -110, true}, {true, 0, true}, {false, 0, false},
                 {true, -103, false}, {false, -104, true}, {true, -24, true}, {false, -100, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.releasedAt) + (c.revealed ? " from revealed" : " from hidden"));
        SearchScene s;
        // Puts the container straight into the starting state, without needing an earlier drag to
        // get there.
        s.container->setInsetsAdjusted(c.revealed);
        s.content->endDragAt(c.releasedAt);
        EXPECT_EQ(s.container->insetsAdjusted(), c.revealedAfter);
        // The revealed inset adds the 44-point bar to the 64 points of the bars above it: 108.
        EXPECT_EQ(s.top(), c.revealedAfter ? 108 : 64);
        EXPECT_EQ(s.content->list->scrollIndicatorInsets().top, s.top()) << "the indicators follow";
    }
}

// With a header of its own the content starts from a top inset of 0, not 64, so a pull to -50 is
// enough to reveal the bar and the inset becomes just the bar's 44 points.
TEST(QVSearchContainerViewControllerTest, OwnHeaderIgnoresTheGuidesAndAppearanceHidesTheBar) {
    SearchScene s(true);
    EXPECT_FALSE(s.container->usesLayoutGuide());
    EXPECT_EQ(s.top(), 0);
    s.content->endDragAt(-50);
    EXPECT_TRUE(s.container->insetsAdjusted());
    EXPECT_EQ(s.top(), 44);
    EXPECT_EQ(s.content->list->contentInset().bottom, 0);

    // Called directly to imitate a second appearance while the bar is revealed.
    s.container->viewWillAppear(false);
    EXPECT_FALSE(s.container->insetsAdjusted()) << "every appearance starts hidden";
    EXPECT_EQ(s.top(), 0);
}

TEST(QVSearchContainerViewControllerTest, EditingHidesTheNavigationBarUntilCancelled) {
    SearchScene s;
    const auto& bar = s.container->searchBar();
    ASSERT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(s.nav->isNavigationBarHidden());
    EXPECT_TRUE(bar->showsCancelButton());
    // Sends the button's own touch-up event, so cancelling runs through the action attached to the
    // button.
    bar->cancelButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_FALSE(bar->isFirstResponder());
    EXPECT_FALSE(s.nav->isNavigationBarHidden());
    EXPECT_FALSE(bar->showsCancelButton());
}

TEST(QVSearchContainerViewControllerTest, ContentMustAdoptTheProtocol) {
    try {
        // The argument is a real controller, but it lacks the content protocol. It is refused with
        // the same message that speaks of nil.
        QVSearchContainerViewController::initWithContentViewController(std::make_shared<UIViewController>());
        FAIL() << "nothing raised";
    } catch (const NSException& e) {
        EXPECT_EQ(e.reason(), "Invalid parameter not satisfying: contentViewController != nil");
    }
}

}  // namespace
