/*
 * Checks where a popover puts its panel, how it reacts to taps, what its delegate hears and how it
 * works with its content's presentation controller. Each test puts a root controller in a 768 by
 * 1024 window, presents from a rectangle or a bar button item, and compares the result with
 * positions worked out from that anchor. Where the order of calls matters, the parties write to
 * one shared log. The last test supplies its own background view class and checks how the content
 * and chrome share the panel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
// The question is logged before the answer is given, so a refused dismissal still leaves an entry.
// allow is that answer, which lets a test refuse one tap and accept the next with the same
// delegate.
class PopoverDelegate : public UIPopoverControllerDelegate {
public:
    std::shared_ptr<Log> log;
    bool allow = true;
    explicit PopoverDelegate(std::shared_ptr<Log> l) : log(std::move(l)) {}
    bool popoverControllerShouldDismissPopover(UIPopoverController*) override {
        log->push_back("should dismiss");
        return allow;
    }
    void popoverControllerDidDismissPopover(UIPopoverController*) override { log->push_back("did dismiss"); }
};
} // namespace

TEST(UIPopoverController, ShowsBesideItsAnchorAndGoesWithATapOutside) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto log = std::make_shared<Log>();
    auto content = std::make_shared<RecordingController>("Genres", log);
    content->logLayout = false;
    // The popover was given no size of its own in this test, so the panel takes this one.
    content->setPreferredContentSize({320, 400});
    auto popover = std::make_shared<UIPopoverController>(content);
    auto delegate = std::make_shared<PopoverDelegate>(log);
    popover->setDelegate(delegate);
    EXPECT_FALSE(popover->isPopoverVisible());

    // The anchor spans 100 to 140 both ways, so a panel below it starts at 140 + 13 = 153, 13
    // being the gap. Centred on x = 120 it would start at 120 - 160 = -40, so it is moved in to
    // the 10 point margin.
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(100, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionAny, true);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionUp);
    // Below the anchor, centred on it as far as the window allows.
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(10, 153, 320, 400));
    // Although presented with animation, the content appears with flag 0, and both appearance
    // calls are over when the call returns.
    EXPECT_EQ(*log, (Log{"Genres loadView", "Genres viewDidLoad", "Genres viewWillAppear 0", "Genres viewDidAppear 0"}));
    EXPECT_EQ(content->view()->frame(), CGRectMake(0, 0, 320, 400));

    // Only right-pointing arrows: the panel sits to the left of an anchor at the right edge.
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(700, 500, 20, 20), root->view().get(),
                                                                             UIPopoverArrowDirectionRight, false);
    // The popover was still open: presenting it again moves it to the new anchor.
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionRight);
    // The left edge is 367. Vertically the panel is centred on the anchor's middle: 510 - 200 =
    // 310.
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(700 - 13 - 320, 310, 320, 400));

    // A tap inside does nothing to the popover; outside, the delegate is asked.
    log->clear();
    UITouchSynthesizer touch(f.window);
    // Inside the panel, which spans 367 to 687 across and 310 to 710 down.
    touch.tap({500, 500});
    EXPECT_TRUE(log->empty());
    delegate->allow = false;
    // Right of the panel's edge at 687 and above its top at 310, so this counts as outside.
    touch.tap({700, 100});
    EXPECT_EQ(*log, (Log{"should dismiss"}));
    EXPECT_TRUE(popover->isPopoverVisible());
    delegate->allow = true;
    log->clear();
    touch.tap({700, 100});
    // The delegate is asked before anything changes and told last, when the content has already
    // disappeared.
    EXPECT_EQ(*log, (Log{"should dismiss", "Genres viewWillDisappear 0", "Genres viewDidDisappear 0", "did dismiss"}));
    EXPECT_FALSE(popover->isPopoverVisible());
    // Just the root's view is left, so everything the popover put into the window is gone.
    EXPECT_EQ(f.window->subviews().size(), 1u);

    // Dismissing in code tells the delegate nothing.
    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(100, 100, 40, 40), root->view().get(),
                                                                             UIPopoverArrowDirectionAny, false);
    log->clear();
    popover->dismissPopoverAnimated(true);
    EXPECT_EQ(*log, (Log{"Genres viewWillDisappear 0", "Genres viewDidDisappear 0"}));
    EXPECT_FALSE(popover->isPopoverVisible());
}

TEST(UIPopoverController, PassThroughViewsAndBarButtonItemAnchors) {
    ViewFixture f({768, 1024});
    auto page = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(page);
    f.window->setRootViewController(nav);
    auto genres = std::make_shared<UIBarButtonItem>("Genres", UIBarButtonItemStylePlain, nullptr, nullptr);
    page->navigationItem()->setLeftBarButtonItem(genres);
    // The bar must have placed the item's view before the item can serve as an anchor.
    f.window->layoutIfNeeded();

    auto popover = std::make_shared<UIPopoverController>(std::make_shared<UIViewController>());
    popover->setPopoverContentSize({300, 300});
    popover->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(genres, UIPopoverArrowDirectionAny, true);
    UIView* itemView = nav->navigationBar()->viewForItem(genres.get());
    // Converted to window coordinates, because the panel's frame is compared in them.
    const CGRect anchor = itemView->convertRect_toView(itemView->bounds(), nullptr);
    EXPECT_EQ(popover->popoverArrowDirection(), UIPopoverArrowDirectionUp);
    // The same 13 point gap as with a rectangle as anchor.
    EXPECT_EQ(popover->panelView()->frame().origin.y, CGRectGetMaxY(anchor) + 13);

    // A tap on a pass-through view reaches it and leaves the popover up.
    int taps = 0;
    auto button = std::make_shared<UIButton>(CGRectMake(600, 900, 100, 50));
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    page->view()->addSubview(button);
    popover->setPassthroughViews({button});
    // The middle of the button, which lies outside the panel; unless passed through, a tap here
    // would dismiss the popover.
    UITouchSynthesizer(f.window).tap({650, 925});
    EXPECT_EQ(taps, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    // The popover keeps itself alive while it shows.
    std::weak_ptr<UIPopoverController> weak = popover;
    popover.reset();
    ASSERT_FALSE(weak.expired());
    // Well below the 300 point panel that hangs from the bar. With no delegate to refuse, the tap
    // dismisses the popover, which then gives up its hold on itself.
    UITouchSynthesizer(f.window).tap({400, 600});
    EXPECT_TRUE(weak.expired());
}

TEST(UIPopoverController, ShowsThroughItsContentsPopoverPresentationController) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto log = std::make_shared<Log>();
    auto content = std::make_shared<RecordingController>("A", log);
    content->logLayout = false;
    content->setPreferredContentSize({320, 400});
    auto popover = std::make_shared<UIPopoverController>(content);
    // Set before anything is shown; the value is read back from the presentation controller and
    // must also reach the one of the content that replaces this one.
    popover->_setPopoverBackgroundStyle(7);
    // The test never sets this style itself: it comes from giving the content to a popover.
    EXPECT_EQ(content->modalPresentationStyle(), UIModalPresentationPopover);
    auto presentation = content->popoverPresentationController();
    ASSERT_NE(presentation, nullptr);
    // Code that looks the class up by name finds it.
    EXPECT_EQ(NSClassFromString("UIPopoverPresentationController"), presentation->objcClass());
    EXPECT_EQ(presentation->_popoverBackgroundStyle(), 7);

    popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRectMake(700, 500, 20, 20), root->view().get(),
                                                                             UIPopoverArrowDirectionRight, true);
    EXPECT_EQ(presentation->panelView(), popover->panelView());
    EXPECT_EQ(presentation->arrowDirection(), UIPopoverArrowDirectionRight);
    // Moving the presentation controller's anchor moves the open popover.
    presentation->setSourceRect(CGRectMake(700, 600, 20, 20));
    // The anchor went down by 100, so the top goes from 310 to 410 while the left edge stays at
    // 367.
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(700 - 13 - 320, 410, 320, 400));

    // Nothing presents the content: the root stays free to present.
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(content->presentingViewController(), nullptr);
    auto modal = std::make_shared<UIViewController>();
    root->presentViewController_animated_completion(modal, false);
    EXPECT_EQ(root->presentedViewController(), modal);
    root->dismissViewControllerAnimated_completion(false);

    // New content takes the same anchor; the old content goes.
    auto other = std::make_shared<RecordingController>("B", log);
    other->logLayout = false;
    other->setPreferredContentSize({320, 400});
    log->clear();
    popover->setContentViewController_animated(other, false);
    // The old content finishes disappearing before the new one even loads its view.
    EXPECT_EQ(*log, (Log{"A viewWillDisappear 0", "A viewDidDisappear 0", "B loadView", "B viewDidLoad", "B viewWillAppear 0",
                         "B viewDidAppear 0"}));
    // The moved anchor at y = 600 carries over, although the new content has a presentation
    // controller of its own.
    EXPECT_EQ(popover->panelView()->frame(), CGRectMake(700 - 13 - 320, 410, 320, 400));
    EXPECT_EQ(other->view()->superview(), popover->panelView());
    EXPECT_EQ(other->popoverPresentationController()->_popoverBackgroundStyle(), 7);
    // The panel now belongs to the new content's controller, and the old one lets go of it.
    EXPECT_EQ(presentation->panelView(), nullptr);
    popover->dismissPopoverAnimated(false);
    EXPECT_EQ(f.window->subviews().size(), 1u);
}

namespace {
// The arrow height widens the chrome's frame beyond the panel on the arrow's side, and the insets
// shrink the content within it.
class TestPopoverChrome : public UIPopoverBackgroundView {
public:
    CGFloat arrowHeight() const override { return 18; }
    CGFloat arrowBase() const override { return 37; }
    // Six points on each side turn a 320 by 400 panel into content of 308 by 388 at (6, 6).
    UIEdgeInsets contentViewInsets() const override { return {6, 6, 6, 6}; }
};
// Registration makes the class available as a class object, which is what the popover is given to
// create the view from.
OBJC_REGISTER_CLASS(TestPopoverChrome, UIPopoverBackgroundView);
} // namespace

TEST(UIPopoverController, ABackgroundViewClassDrawsTheChromeAroundTheContent) {
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto content = std::make_shared<UIViewController>();
    content->setPreferredContentSize({320, 400});
    auto popover = std::make_shared<UIPopoverController>(content);
    popover->setPopoverBackgroundViewClass(OBJC_CLASS(TestPopoverChrome));
    struct Case {
        CGRect anchor;
        UIPopoverArrowDirection arrow;
        // In the panel's coordinates, since the chrome is its subview; a negative y reaches above
        // the panel.
        CGRect chrome;
        // How far the anchor's centre lies from the panel's centre along the arrow's side. In the
        // first case the anchor is centred on x = 120 and the panel on 10 + 160 = 170, giving -50;
        // in the second 110 and 210 give -100.
        CGFloat offset;
    };
    const Case cases[] = {
        // Panel (10, 153, 320, 400) below the anchor: the chrome reaches 18 points up over the arrow.
        {CGRectMake(100, 100, 40, 40), UIPopoverArrowDirectionUp, CGRectMake(0, -18, 320, 418), 120 - 170},
        // Panel (387, 10, 320, 400) left of the anchor, held off the top: the chrome reaches right.
        {CGRectMake(720, 100, 20, 20), UIPopoverArrowDirectionRight, CGRectMake(0, 0, 338, 400), 110 - 210},
    };
    for (const auto& test : cases) {
        popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(
            test.anchor, root->view().get(), test.arrow, false);
        // The cast shows that the view was made from the class supplied, not from a default one.
        auto* chrome = dynamic_cast<TestPopoverChrome*>(content->popoverPresentationController()->backgroundView());
        ASSERT_NE(chrome, nullptr);
        EXPECT_EQ(chrome->superview(), popover->panelView());
        EXPECT_EQ(chrome->frame(), test.chrome);
        EXPECT_EQ(chrome->arrowDirection(), test.arrow);
        EXPECT_EQ(chrome->arrowOffset(), test.offset);
        EXPECT_EQ(content->view()->frame(), CGRectMake(6, 6, 308, 388));
        // The chrome draws the background, so the panel has no colour of its own.
        EXPECT_EQ(popover->panelView()->backgroundColor(), nullptr);
    }
    popover->dismissPopoverAnimated(false);
    // The chrome goes with the dismissal instead of staying with the content.
    EXPECT_EQ(content->popoverPresentationController()->backgroundView(), nullptr);
}
