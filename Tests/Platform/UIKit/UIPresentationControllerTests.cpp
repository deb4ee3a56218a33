/*
 * Checks how modal view controllers are placed, layered, adapted and dismissed: sheets, popovers,
 * a custom presentation controller, context styles, and the effect on the status bar. The tests
 * build a window through ViewFixture, configure a controller's style and presentation controller,
 * present it, and then compare frames, view ownership, pixels or logs. Controllers, popover
 * delegates and completion blocks append to one shared log, so a single comparison fixes the order
 * of calls across them. Animated cases move forward only when the test steps CAMediaClock. The
 * device idiom is process-wide state, so tests that depend on it hold an IdiomScope for as long as
 * their window lives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

namespace {
// Switches the device idiom for one test.
class IdiomScope {
public:
    // The member initializer runs before the body, so saved_ holds the earlier idiom by the time
    // the new one is set. Scopes can nest, because they unwind in reverse order.
    explicit IdiomScope(UIUserInterfaceIdiom idiom) : saved_(UIDeviceSettings::idiom()) { UIDeviceSettings::setIdiom(idiom); }
    ~IdiomScope() { UIDeviceSettings::setIdiom(saved_); }
    // A copy would restore the idiom a second time when destroyed, possibly while another scope is
    // still in force.
    IdiomScope(const IdiomScope&) = delete;
    IdiomScope& operator=(const IdiomScope&) = delete;

private:
    UIUserInterfaceIdiom saved_;
};

// Popover delegate that logs each question or notice and answers from its public fields, which a
// test may change between taps. It shares the log with the recording controllers, so its calls can
// be ordered against their appearance callbacks.
class PresentationPopoverDelegate : public UIPopoverPresentationControllerDelegate {
public:
    explicit PresentationPopoverDelegate(std::shared_ptr<Log> l) : log(std::move(l)) {}
    std::shared_ptr<Log> log;
    // The answer to the next tap outside the popover; the delegate itself never changes it.
    bool allow = true;
    // Starts as full screen, the same style the phone test expects when there is no delegate.
    // UIModalPresentationNone is the answer that keeps the popover.
    UIModalPresentationStyle adaptTo = UIModalPresentationFullScreen;
    void prepareForPopoverPresentation(UIPopoverPresentationController*) override { log->push_back("prepare"); }
    bool popoverPresentationControllerShouldDismissPopover(UIPopoverPresentationController*) override {
        log->push_back("should dismiss");
        return allow;
    }
    void popoverPresentationControllerDidDismissPopover(UIPopoverPresentationController*) override {
        log->push_back("did dismiss");
    }
    UIModalPresentationStyle adaptivePresentationStyleForPresentationController(UIPresentationController*) override {
        log->push_back("adapt");
        return adaptTo;
    }
};

// Makes a recording controller whose layout logging is off before its view is used. The tests
// compare whole logs exactly, and their expected lists hold no layout entries, so a layout pass
// that logged would break them.
std::shared_ptr<RecordingController> quietController(const std::string& name, const std::shared_ptr<Log>& log) {
    auto c = std::make_shared<RecordingController>(name, log);
    c->logLayout = false;
    return c;
}
} // namespace

// Runs each case through a full cycle of animated presentation, tap and unanimated dismissal. What
// sets the branches apart is the style in use after adaptation, not the style asked for: the phone
// cases ask for sheets but follow the full screen path.
TEST(UIPresentationController, SheetsOnATabletAndTheirAdaptationOnAPhone) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        CGSize window;
        UIModalPresentationStyle style;
        UIModalPresentationStyle inUse;
        CGRect frame;
    };
    // A form sheet is 540 by 620 and centred: in 768 by 1024 its origin is (768 - 540) / 2 = 114
    // and (1024 - 620) / 2 = 202. A page sheet is 768 wide and as tall as the window, so in
    // landscape it starts at (1024 - 768) / 2 = 128.
    const std::vector<Case> cases = {
        {"form sheet, tablet portrait", UIUserInterfaceIdiomPad, {768, 1024}, UIModalPresentationFormSheet,
         UIModalPresentationFormSheet, CGRectMake(114, 202, 540, 620)},
        {"form sheet, tablet landscape", UIUserInterfaceIdiomPad, {1024, 768}, UIModalPresentationFormSheet,
         UIModalPresentationFormSheet, CGRectMake(242, 74, 540, 620)},
        {"page sheet, tablet portrait", UIUserInterfaceIdiomPad, {768, 1024}, UIModalPresentationPageSheet,
         UIModalPresentationPageSheet, CGRectMake(0, 0, 768, 1024)},
        {"page sheet, tablet landscape", UIUserInterfaceIdiomPad, {1024, 768}, UIModalPresentationPageSheet,
         UIModalPresentationPageSheet, CGRectMake(128, 0, 768, 768)},
        {"form sheet, phone", UIUserInterfaceIdiomPhone, {375, 667}, UIModalPresentationFormSheet,
         UIModalPresentationFullScreen, CGRectMake(0, 0, 375, 667)},
        {"page sheet, phone landscape", UIUserInterfaceIdiomPhone, {667, 375}, UIModalPresentationPageSheet,
         UIModalPresentationFullScreen, CGRectMake(0, 0, 667, 375)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Declared before the fixture so that the window is built under this idiom and is
        // destroyed before the old idiom returns.
        IdiomScope idiom(test.idiom);
        ViewFixture f(test.window);
        auto log = std::make_shared<Log>();
        auto root = quietController("R", log);
        f.window->setRootViewController(root);
        auto sheet = quietController("S", log);
        sheet->setModalPresentationStyle(test.style);
        // A sheet style gives no popover controller; the popover tests get one once the style is
        // set to popover.
        EXPECT_EQ(sheet->popoverPresentationController(), nullptr);
        // Drops what the root logged while it became the window's root, so the later comparison
        // starts at the presentation.
        log->clear();
        root->presentViewController_animated_completion(sheet, true, [log] { log->push_back("completion"); });
        const auto& pc = sheet->presentationController();
        EXPECT_EQ(pc->presentationStyleInUse(), test.inUse);
        EXPECT_EQ(pc->presentingViewController(), root);
        // The model frame is already the final one although the clock has not moved; the slide
        // shows only in the layer's presentation values.
        EXPECT_EQ(sheet->view()->frame(), test.frame);
        // The sheet slides up from below the window.
        EXPECT_NEAR(sheet->view()->layer()->presentationProperties().position.y,
                    CGRectGetMidY(test.frame) + test.window.height - test.frame.origin.y, 1);
        const bool isSheet = test.inUse != UIModalPresentationFullScreen;
        if (isSheet) {
            // Over a dimming view in a container of its own; the presenting controller stays.
            ASSERT_NE(pc->dimmingView(), nullptr);
            EXPECT_EQ(pc->dimmingView()->frame(), CGRectMake(0, 0, test.window.width, test.window.height));
            EXPECT_EQ(sheet->view()->superview(), pc->containerView());
            EXPECT_EQ(pc->containerView()->superview(), f.window.get());
            // Stops halfway through the animation, where the dimming view's opacity must lie
            // strictly between its ends. A jump straight to the final value would fail here.
            CAMediaClock::step(UIViewController::kPresentationDuration / 2);
            const double dim = pc->dimmingView()->layer()->presentationProperties().opacity;
            EXPECT_GT(dim, 0);
            EXPECT_LT(dim, 1);
        } else {
            EXPECT_EQ(pc->dimmingView(), nullptr);
            // Full screen uses the window itself as the container, with no view in between, while
            // a sheet gets a container that is a subview of the window.
            EXPECT_EQ(pc->containerView(), f.window.get());
        }
        // Steps well past the end, so the did-appear calls and the completion block have run.
        // Sheet cases have already used half a duration by now.
        CAMediaClock::step(UIViewController::kPresentationDuration * 1.5);
        // The trailing 1 marks an animated change. Behind a sheet the root stays on screen and
        // hears nothing; under full screen its will-disappear comes before the sheet's
        // will-appear, and its did-disappear follows the sheet's did-appear, just ahead of the
        // completion.
        EXPECT_EQ(*log, (isSheet ? Log{"S loadView", "S viewDidLoad", "S viewWillAppear 1", "S viewDidAppear 1", "completion"}
                                : Log{"S loadView", "S viewDidLoad", "R viewWillDisappear 1", "S viewWillAppear 1",
                                      "S viewDidAppear 1", "R viewDidDisappear 1", "completion"}));
        EXPECT_EQ(root->view()->window() != nullptr, isSheet);

        // A tap on the dimming view reaches neither the sheet nor what is behind it.
        int taps = 0;
        auto behind = std::make_shared<UIButton>(CGRectMake(0, 0, 100, 60));
        behind->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
        root->view()->addSubview(behind);
        // The point lies within the button, yet the button must not fire. In the portrait page
        // sheet case the sheet itself covers this point, and in the phone cases the root's view
        // has left the window.
        UITouchSynthesizer(f.window).tap({5, 5});
        EXPECT_EQ(taps, 0);
        EXPECT_EQ(root->presentedViewController(), sheet);

        log->clear();
        // Without animation the whole dismissal finishes inside this call, so the log can be
        // compared with no clock step. In the full screen cases the root's two appearance calls
        // fall between the sheet's two disappearance calls.
        root->dismissViewControllerAnimated_completion(false, [log] { log->push_back("completion"); });
        EXPECT_EQ(*log, (isSheet ? Log{"S viewWillDisappear 0", "S viewDidDisappear 0", "completion"}
                                : Log{"S viewWillDisappear 0", "R viewWillAppear 0", "R viewDidAppear 0",
                                      "S viewDidDisappear 0", "completion"}));
        // The presentation controller outlives the dismissal but must let go of its container and
        // dimming view, and the window must be left with the root's view alone.
        EXPECT_EQ(pc->containerView(), nullptr);
        EXPECT_EQ(pc->dimmingView(), nullptr);
        EXPECT_EQ(f.window->subviews().size(), 1u);
        EXPECT_EQ(f.window->subviews()[0], root->view());
    }
}

// Turning the window while a sheet is open must place it anew: the expected frame is that of the
// landscape form sheet, with x going from 114 to 242 and y from 202 to 74. The dimming view must
// grow to the new width as well, or a strip would stay undimmed.
TEST(UIPresentationController, ASheetFollowsTheWindowWhenItTurns) {
    IdiomScope idiom(UIUserInterfaceIdiomPad);
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    auto sheet = std::make_shared<UIViewController>();
    sheet->setModalPresentationStyle(UIModalPresentationFormSheet);
    root->presentViewController_animated_completion(sheet, false);
    // A duration of zero leaves no rotation animation to step through, and the layout call after
    // it brings the frames up to date before they are read.
    f.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0);
    f.window->layoutIfNeeded();
    EXPECT_EQ(sheet->view()->frame(), CGRectMake(242, 74, 540, 620));
    EXPECT_EQ(sheet->presentationController()->dimmingView()->frame(), CGRectMake(0, 0, 1024, 768));
    f.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
}

TEST(UIPresentationController, TheDimmingViewDarkensWhatIsBehindASheet) {
    IdiomScope idiom(UIUserInterfaceIdiomPad);
    ViewFixture f({768, 1024});
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    root->view()->setBackgroundColor(UIColor::whiteColor());
    auto sheet = std::make_shared<UIViewController>();
    sheet->view()->setBackgroundColor(UIColor::redColor());
    sheet->setModalPresentationStyle(UIModalPresentationFormSheet);
    root->presentViewController_animated_completion(sheet, false);
    // Pixels come as alpha, red, green, blue. The point (5, 5) is outside the sheet, which starts
    // at (114, 202), so it shows the white root through the dimming view: 153 is 60 percent of
    // 255, and the tolerance of 2 allows for rounding.
    const auto behind = f.pixel(5, 5);
    EXPECT_EQ(behind[0], 255);
    EXPECT_NEAR(behind[1], 153, 2);
    EXPECT_NEAR(behind[2], 153, 2);
    EXPECT_NEAR(behind[3], 153, 2);
    // The centre of the window is inside the sheet and stays pure red, which proves that the
    // dimming view lies beneath the sheet and not over it.
    EXPECT_EQ(f.pixel(384, 512), (std::array<int, 4>{255, 255, 0, 0}));
}

TEST(UIPresentationController, PopoversFromABarButtonItemAndFromARect) {
    IdiomScope idiom(UIUserInterfaceIdiomPad);
    struct Case {
        const char* name;
        bool fromItem;
        CGRect rect;
        UIPopoverArrowDirection permitted, arrow;
        CGRect frame;
    };
    // The panel sits 13 points from the anchor, centred on it, and keeps 10 points from the
    // window's edge. For the first case y is 140 + 13 = 153, and x is 120 - 160 = -40, moved to
    // 10. With no room, 324 points below beats 300 above; y would be 713 but is held to 1024 - 10
    // - 400 = 614, so the panel overlaps its anchor.
    const std::vector<Case> cases = {
        {"below a rect", false, CGRectMake(100, 100, 40, 40), UIPopoverArrowDirectionAny, UIPopoverArrowDirectionUp,
         CGRectMake(10, 153, 320, 400)},
        {"above a rect near the bottom", false, CGRectMake(400, 900, 40, 40), UIPopoverArrowDirectionAny,
         UIPopoverArrowDirectionDown, CGRectMake(260, 900 - 13 - 400, 320, 400)},
        {"left of a rect, arrow right only", false, CGRectMake(700, 500, 20, 20), UIPopoverArrowDirectionRight,
         UIPopoverArrowDirectionRight, CGRectMake(700 - 13 - 320, 310, 320, 400)},
        {"right of a rect, arrow left only", false, CGRectMake(100, 500, 20, 20), UIPopoverArrowDirectionLeft,
         UIPopoverArrowDirectionLeft, CGRectMake(133, 310, 320, 400)},
        // No room below or above for 400 points: the side with most room.
        {"no side has room", false, CGRectMake(300, 300, 40, 400), UIPopoverArrowDirectionUp | UIPopoverArrowDirectionDown,
         UIPopoverArrowDirectionUp, CGRectMake(160, 614, 320, 400)},
        {"below a bar button item", true, {}, UIPopoverArrowDirectionAny, UIPopoverArrowDirectionUp, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ViewFixture f({768, 1024});
        auto page = std::make_shared<UIViewController>();
        auto nav = std::make_shared<UINavigationController>(page);
        f.window->setRootViewController(nav);
        auto item = std::make_shared<UIBarButtonItem>("Share", UIBarButtonItemStylePlain, nullptr, nullptr);
        page->navigationItem()->setRightBarButtonItem(item);
        // The item's view needs its place in the bar before the popover is anchored to it.
        f.window->layoutIfNeeded();

        auto log = std::make_shared<Log>();
        auto content = quietController("P", log);
        content->setPreferredContentSize({320, 400});
        content->setModalPresentationStyle(UIModalPresentationPopover);
        auto popover = content->popoverPresentationController();
        ASSERT_NE(popover, nullptr);
        // Both accessors return the same object, so what is set on the popover here is what the
        // presentation will use.
        EXPECT_EQ(popover, content->presentationController());
        auto delegate = std::make_shared<PresentationPopoverDelegate>(log);
        popover->setDelegate(delegate);
        if (test.fromItem) {
            popover->setBarButtonItem(item);
        } else {
            popover->setSourceView(page->view().get());
            popover->setSourceRect(test.rect);
        }
        popover->setPermittedArrowDirections(test.permitted);
        // The direction is a result of placement, not a setting: it is unknown before the
        // presentation and again after the dismissal, whatever directions are permitted.
        EXPECT_EQ(popover->arrowDirection(), UIPopoverArrowDirectionUnknown);
        log->clear();
        page->presentViewController_animated_completion(content, false);
        // The page asks for the presentation, but the navigation controller that contains it
        // becomes the presenter, which is why the dismissal below goes through it.
        EXPECT_EQ(nav->presentedViewController(), content);
        EXPECT_EQ(popover->presentationStyleInUse(), UIModalPresentationPopover);
        EXPECT_EQ(popover->arrowDirection(), test.arrow);
        ASSERT_NE(popover->panelView(), nullptr);
        CGRect expected = test.frame;
        if (test.fromItem) {
            // The item's place depends on the bar's layout, so the expected frame is worked out
            // from its view, converted to window coordinates. The panel is centred below it unless
            // that would pass x 768 - 10 - 320 = 438, the furthest right it may start.
            UIView* itemView = nav->navigationBar()->viewForItem(item.get());
            const CGRect anchor = itemView->convertRect_toView(itemView->bounds(), nullptr);
            expected = CGRectMake(std::min<CGFloat>(CGRectGetMidX(anchor) - 160, 768 - 10 - 320), CGRectGetMaxY(anchor) + 13, 320, 400);
        }
        EXPECT_EQ(popover->panelView()->frame(), expected);
        EXPECT_EQ(content->view()->superview(), popover->panelView());
        // The content's frame is in the panel's coordinates, so it starts at zero wherever the
        // panel stands.
        EXPECT_EQ(content->view()->frame(), CGRectMake(0, 0, 320, 400));
        // Delegate prepared; the presenting controllers stay and are told nothing.
        EXPECT_EQ(*log, (Log{"P loadView", "P viewDidLoad", "prepare", "P viewWillAppear 0", "P viewDidAppear 0"}));
        EXPECT_NE(page->view()->window(), nullptr);
        nav->dismissViewControllerAnimated_completion(false);
        EXPECT_EQ(popover->arrowDirection(), UIPopoverArrowDirectionUnknown);
        EXPECT_EQ(popover->panelView(), nullptr);
        EXPECT_EQ(f.window->subviews().size(), 1u);
    }
}

// Reads single pixels in the 13 point gap between panel and anchor, once for each arrow direction,
// then checks that the arrow takes part in hit testing, colour changes and dismissal along with
// the panel.
TEST(UIPresentationController, ThePlainPopoverPanelDrawsItsArrowTowardTheAnchor) {
    IdiomScope idiom(UIUserInterfaceIdiomPad);
    struct Case {
        const char* name;
        CGRect anchor;
        UIPopoverArrowDirection arrow;
        CGPoint inside, outside; // in the gap between the panel and the anchor: on the arrow, beside it
    };
    // Each point is 4 points off the panel's edge. In the first case the panel's top is at 153, so
    // y is 149; the inside point has the anchor's middle, x 120, and the outside point is 16
    // points to its side. The panel runs from 10 to 330 with its middle at 170, so this case also
    // proves that the arrow follows the anchor, not the panel's centre.
    const Case cases[] = {
        {"up", CGRectMake(100, 100, 40, 40), UIPopoverArrowDirectionUp, {120, 149}, {136, 149}},
        {"down", CGRectMake(400, 900, 40, 40), UIPopoverArrowDirectionDown, {420, 891}, {436, 891}},
        {"left", CGRectMake(100, 500, 20, 20), UIPopoverArrowDirectionLeft, {129, 510}, {129, 526}},
        {"right", CGRectMake(700, 500, 20, 20), UIPopoverArrowDirectionRight, {691, 510}, {691, 526}},
    };
    const std::array<int, 4> red{255, 255, 0, 0}, white{255, 255, 255, 255};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f({768, 1024});
        auto log = std::make_shared<Log>();
        auto root = quietController("R", log);
        f.window->setRootViewController(root);
        root->view()->setBackgroundColor(UIColor::whiteColor());
        auto content = quietController("P", log);
        content->setPreferredContentSize({320, 400});
        content->setModalPresentationStyle(UIModalPresentationPopover);
        auto popover = content->popoverPresentationController();
        popover->setSourceView(root->view().get());
        popover->setSourceRect(c.anchor);
        // Permitting a single direction fixes the side on which the panel lands, which the sample
        // points rely on.
        popover->setPermittedArrowDirections(c.arrow);
        popover->setBackgroundColor(UIColor::redColor());
        root->presentViewController_animated_completion(content, false);
        ASSERT_EQ(popover->arrowDirection(), c.arrow);
        // The content fills the panel; the arrow is drawn in the gap, in the panel's colour.
        EXPECT_EQ(content->view()->frame(), popover->panelView()->bounds());
        EXPECT_EQ(f.pixel(int(c.inside.x), int(c.inside.y)), red);
        // The white background of the root shows here, so this gap has no dimming, unlike the area
        // behind a sheet.
        EXPECT_EQ(f.pixel(int(c.outside.x), int(c.outside.y)), white);
        // A tap on the arrow is not a tap outside.
        UITouchSynthesizer touch(f.window);
        touch.tap(c.inside);
        CAMediaClock::stepInFrames(1);
        EXPECT_EQ(root->presentedViewController(), content);
        // It takes a new colour with the panel, and goes with it.
        popover->setBackgroundColor(UIColor::blackColor());
        EXPECT_EQ(f.pixel(int(c.inside.x), int(c.inside.y)), (std::array<int, 4>{255, 0, 0, 0}));
        root->dismissViewControllerAnimated_completion(false);
        // The root's white must be back, so no part of the arrow may stay behind in the window
        // after the dismissal.
        EXPECT_EQ(f.pixel(int(c.inside.x), int(c.inside.y)), white);
    }
}

// Takes one popover through its taps in turn: on a passthrough view, inside the panel, outside
// with the delegate refusing, and outside with it agreeing. The order matters, since the last tap
// closes the popover.
TEST(UIPresentationController, ATapOutsideAPopoverAsksTheDelegateAndPassThroughViewsGetTheirs) {
    IdiomScope idiom(UIUserInterfaceIdiomPad);
    ViewFixture f({768, 1024});
    auto log = std::make_shared<Log>();
    auto root = quietController("R", log);
    f.window->setRootViewController(root);
    int taps = 0;
    auto button = std::make_shared<UIButton>(CGRectMake(600, 900, 100, 50));
    button->addAction_forControlEvents([&](UIControl&, UIEvent*) { ++taps; }, UIControlEventTouchUpInside);
    root->view()->addSubview(button);

    auto content = quietController("P", log);
    content->setPreferredContentSize({300, 300});
    content->setModalPresentationStyle(UIModalPresentationPopover);
    auto popover = content->popoverPresentationController();
    auto delegate = std::make_shared<PresentationPopoverDelegate>(log);
    popover->setDelegate(delegate);
    popover->setSourceView(root->view().get());
    popover->setSourceRect(CGRectMake(100, 100, 40, 40));
    // Touches on the listed views go to those views while the popover is open, and the delegate is
    // not asked about them.
    popover->setPassthroughViews({button});
    popover->setBackgroundColor(UIColor::blackColor());
    root->presentViewController_animated_completion(content, true);
    // The panel fades in.
    CAMediaClock::step(UIViewController::kPresentationDuration / 2);
    const double opacity = popover->panelView()->layer()->presentationProperties().opacity;
    EXPECT_GT(opacity, 0);
    EXPECT_LT(opacity, 1);
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_EQ(popover->panelView()->backgroundColor(), UIColor::blackColor());

    // Moving the anchor moves the open popover.
    popover->setSourceRect(CGRectMake(100, 200, 40, 40));
    // The anchor's bottom edge is now 240, and 240 + 13 = 253. The new place applies at once, with
    // no clock step.
    EXPECT_EQ(popover->panelView()->frame().origin.y, 253);

    UITouchSynthesizer touch(f.window);
    log->clear();
    // The middle of the button, which is outside the panel. The button gets its action, and the
    // log stays empty because this does not count as a tap to dismiss.
    touch.tap({650, 925});
    EXPECT_EQ(taps, 1);
    touch.tap({200, 300});  // inside the panel
    EXPECT_TRUE(log->empty());
    delegate->allow = false;
    // Outside both the panel, which ends at x 310, and the button, which starts at y 900. A
    // refusal leaves the popover open and sends no appearance call.
    touch.tap({700, 100});
    EXPECT_EQ(*log, (Log{"should dismiss"}));
    EXPECT_EQ(root->presentedViewController(), content);

    delegate->allow = true;
    log->clear();
    touch.tap({700, 100});
    // The dismissal after a tap is animated, so just its first half is in the log until the clock
    // moves. The delegate's did-dismiss comes last, after the content has disappeared.
    EXPECT_EQ(*log, (Log{"should dismiss", "P viewWillDisappear 1"}));
    CAMediaClock::step(UIViewController::kPresentationDuration * 1.5);
    EXPECT_EQ(*log, (Log{"should dismiss", "P viewWillDisappear 1", "P viewDidDisappear 1", "did dismiss"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(f.window->subviews().size(), 1u);

    // Dismissing in code tells the delegate nothing.
    root->presentViewController_animated_completion(content, false);
    log->clear();
    root->dismissViewControllerAnimated_completion(false);
    EXPECT_EQ(*log, (Log{"P viewWillDisappear 0", "P viewDidDisappear 0"}));
}

// A popover on a phone turns into full screen unless the delegate answers otherwise. The popover
// controller stays the same object in every case; what changes is the style in use, and with it
// whether there is a panel and whether the presenter stays in the window.
TEST(UIPresentationController, APopoverAdaptsOnAPhoneAsTheDelegateSays) {
    struct Case {
        const char* name;
        bool hasDelegate;
        UIModalPresentationStyle answer, inUse;
        bool presenterStays;
    };
    const std::vector<Case> cases = {
        {"no delegate", false, UIModalPresentationFullScreen, UIModalPresentationFullScreen, false},
        {"full screen", true, UIModalPresentationFullScreen, UIModalPresentationFullScreen, false},
        {"over full screen", true, UIModalPresentationOverFullScreen, UIModalPresentationOverFullScreen, true},
        {"none keeps the popover", true, UIModalPresentationNone, UIModalPresentationPopover, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        IdiomScope idiom(UIUserInterfaceIdiomPhone);
        ViewFixture f({375, 667});
        auto log = std::make_shared<Log>();
        auto root = quietController("R", log);
        f.window->setRootViewController(root);
        auto content = quietController("P", log);
        content->setPreferredContentSize({200, 200});
        content->setModalPresentationStyle(UIModalPresentationPopover);
        auto popover = content->popoverPresentationController();
        auto delegate = std::make_shared<PresentationPopoverDelegate>(log);
        delegate->adaptTo = test.answer;
        if (test.hasDelegate) popover->setDelegate(delegate);
        popover->setSourceView(root->view().get());
        popover->setSourceRect(CGRectMake(20, 100, 40, 40));
        // The adapted style can be read before anything is presented. Clearing the log afterwards
        // keeps what this query logged apart from the calls made by the presentation itself.
        EXPECT_EQ(popover->adaptivePresentationStyle(), test.inUse);
        log->clear();
        root->presentViewController_animated_completion(content, false);
        EXPECT_EQ(popover->presentationStyleInUse(), test.inUse);
        EXPECT_EQ(root->view()->window() != nullptr, test.presenterStays);
        EXPECT_EQ(content->popoverPresentationController(), popover);
        if (test.inUse == UIModalPresentationPopover) {
            // The same placement rule holds on the small window: x would be 40 - 100 = -60 and is
            // moved to 10, and y is 140 + 13 = 153.
            EXPECT_EQ(popover->panelView()->frame(), CGRectMake(10, 153, 200, 200));
            // Asked to adapt, then to prepare the popover it kept.
            ASSERT_GE(log->size(), 4u);
            EXPECT_EQ(Log(log->begin() + 2, log->begin() + 4), (Log{"adapt", "prepare"}));
        } else {
            EXPECT_EQ(popover->panelView(), nullptr);
            EXPECT_EQ(popover->arrowDirection(), UIPopoverArrowDirectionUnknown);
            EXPECT_EQ(content->view()->frame(), CGRectMake(0, 0, 375, 667));
            // Over full screen also puts the content straight into the window; it differs from
            // full screen in that the root's view stays there behind it.
            EXPECT_EQ(content->view()->superview(), f.window.get());
            // Not shown as a popover: the delegate is not asked to prepare one.
            EXPECT_EQ(std::count(log->begin(), log->end(), "prepare"), 0);
        }
        root->dismissViewControllerAnimated_completion(false);
        EXPECT_NE(root->view()->window(), nullptr);
        EXPECT_EQ(f.window->subviews().size(), 1u);
    }
}

namespace {
// A presentation controller that records its hooks and places the presented view in the top half.
class HalfHeightPresentation : public UIPresentationController {
public:
    HalfHeightPresentation(const UIViewControllerRef& presented, const UIViewControllerRef& presenting, std::shared_ptr<Log> l)
        : UIPresentationController(presented, presenting), log(std::move(l)) {}
    std::shared_ptr<Log> log;
    // Reads the container's bounds without a null check, so it may be called only while a
    // container is set. In a container of 320 by 480 it gives a frame of 320 by 240.
    CGRect frameOfPresentedViewInContainerView() const override {
        const CGRect b = containerView()->bounds();
        return CGRectMake(0, 0, b.size.width, b.size.height / 2);
    }
    void presentationTransitionWillBegin() override { log->push_back("presentation will begin"); }
    void presentationTransitionDidEnd(bool completed) override {
        log->push_back("presentation did end " + std::to_string(completed));
    }
    void dismissalTransitionWillBegin() override { log->push_back("dismissal will begin"); }
    void dismissalTransitionDidEnd(bool completed) override {
        // Adds a suffix if the container is still set at this moment. The test expects none, which
        // fixes that the container is released before this hook runs.
        log->push_back("dismissal did end " + std::to_string(completed) + (containerView() ? " container" : ""));
    }
};

class HalfHeightTransitions : public UIViewControllerTransitioningDelegate {
public:
    // Has to be set before the presentation: each controller made below receives this pointer, and
    // its hooks write through it unchecked.
    std::shared_ptr<Log> log;
    std::shared_ptr<UIPresentationController> presentationControllerForPresentedViewController_presentingViewController_sourceViewController(
        const UIViewControllerRef& presented, const UIViewControllerRef& presenting, const UIViewControllerRef&) override {
        // Makes a new controller for each request, so no state carries over from one presentation
        // to the next.
        return std::make_shared<HalfHeightPresentation>(presented, presenting, log);
    }
};
} // namespace

TEST(UIPresentationController, ACustomPresentationControllerPlacesTheViewAndHearsTheTransitions) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto root = quietController("R", log);
    f.window->setRootViewController(root);
    auto modal = quietController("M", log);
    // Loads the view early so that its loading entries are dropped by the clear below, leaving
    // just appearance calls and hooks to compare.
    modal->loadViewIfNeeded();
    modal->setModalPresentationStyle(UIModalPresentationCustom);
    auto transitions = std::make_shared<HalfHeightTransitions>();
    transitions->log = log;
    modal->setTransitioningDelegate(transitions);
    log->clear();
    root->presentViewController_animated_completion(modal, true);
    // The cast succeeds only if the custom style really took its controller from the transitioning
    // delegate rather than falling back to a plain one.
    auto pc = std::dynamic_pointer_cast<HalfHeightPresentation>(modal->presentationController());
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->presentingViewController(), root);
    EXPECT_EQ(modal->view()->frame(), CGRectMake(0, 0, 320, 240));
    EXPECT_EQ(modal->view()->superview(), pc->containerView());
    CAMediaClock::step(UIViewController::kPresentationDuration * 1.5);
    // A divider in the log, so that an entry from the presentation arriving late would show up on
    // the wrong side of it.
    log->push_back("|");
    root->dismissViewControllerAnimated_completion(false);
    // The hooks nest inside the appearance calls: will-appear, will begin, did end, did-appear,
    // and likewise on the way out. They run for the unanimated dismissal too. The root logs
    // nothing, as this presentation leaves it in place.
    EXPECT_EQ(*log, (Log{"M viewWillAppear 1", "presentation will begin", "presentation did end 1", "M viewDidAppear 1", "|",
                         "M viewWillDisappear 0", "dismissal will begin", "dismissal did end 1", "M viewDidDisappear 0"}));
    EXPECT_EQ(pc->containerView(), nullptr);
    EXPECT_EQ(f.window->subviews().size(), 1u);
}

// Builds three levels, root, child and inner, and presents from the innermost. The search for a
// presenter stops at the child because it defines the context, so the modal covers the child's
// area and not the window.
TEST(UIPresentationController, ContextStylesCoverTheControllerThatDefinesTheContext) {
    for (auto style : {UIModalPresentationCurrentContext, UIModalPresentationOverCurrentContext}) {
        SCOPED_TRACE(style);
        ViewFixture f({320, 480});
        auto log = std::make_shared<Log>();
        auto root = quietController("R", log);
        f.window->setRootViewController(root);
        auto child = quietController("C", log);
        root->addChildViewController(child);
        child->view()->setFrame(CGRectMake(0, 100, 320, 200));
        root->view()->addSubview(child->view());
        // Sent after the child's view is in place, which completes the containment begun by
        // addChildViewController.
        child->didMoveToParentViewController(root.get());
        child->setDefinesPresentationContext(true);
        auto inner = std::make_shared<UIViewController>();
        child->addChildViewController(inner);
        child->view()->addSubview(inner->view());

        auto modal = quietController("M", log);
        modal->setModalPresentationStyle(style);
        log->clear();
        inner->presentViewController_animated_completion(modal, false);
        EXPECT_EQ(modal->presentingViewController(), child);
        EXPECT_EQ(child->presentedViewController(), modal);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        // The modal takes the child's own frame, including its offset of 100, instead of the full
        // 320 by 480.
        EXPECT_EQ(modal->view()->frame(), CGRectMake(0, 100, 320, 200));
        const bool current = style == UIModalPresentationCurrentContext;
        // Current context takes the child's view out of the hierarchy while the modal is up; over
        // current context leaves it beneath. The log matches: the child hears that it disappears
        // in the first case alone.
        EXPECT_EQ(child->view()->superview() == nullptr, current);
        EXPECT_NE(root->view()->window(), nullptr);
        EXPECT_EQ(*log, (current ? Log{"M loadView", "M viewDidLoad", "C viewWillDisappear 0", "M viewWillAppear 0",
                                      "M viewDidAppear 0", "C viewDidDisappear 0"}
                                : Log{"M loadView", "M viewDidLoad", "M viewWillAppear 0", "M viewDidAppear 0"}));
        // Called on the modal itself, although the child is its presenter. Afterwards the child's
        // view must be back in the root's view with its old frame, whether or not it was taken
        // out.
        modal->dismissViewControllerAnimated_completion(false);
        EXPECT_EQ(child->view()->superview(), root->view().get());
        EXPECT_EQ(child->view()->frame(), CGRectMake(0, 100, 320, 200));
    }
}

// The presented controller decides the status bar style only when it covers the screen. The phone
// case shows that the style in use counts: a form sheet adapted to full screen does take over the
// bar.
TEST(UIPresentationController, SheetsAndPopoversLeaveTheStatusBarToTheControllerBehind) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        CGSize window;
        UIModalPresentationStyle style;
        UIStatusBarStyle expected;
    };
    const std::vector<Case> cases = {
        {"form sheet, tablet", UIUserInterfaceIdiomPad, {768, 1024}, UIModalPresentationFormSheet, UIStatusBarStyleDefault},
        {"popover, tablet", UIUserInterfaceIdiomPad, {768, 1024}, UIModalPresentationPopover, UIStatusBarStyleDefault},
        {"form sheet adapted, phone", UIUserInterfaceIdiomPhone, {375, 667}, UIModalPresentationFormSheet,
         UIStatusBarStyleLightContent},
        {"over full screen", UIUserInterfaceIdiomPad, {768, 1024}, UIModalPresentationOverFullScreen, UIStatusBarStyleLightContent},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        IdiomScope idiom(test.idiom);
        ViewFixture f(test.window);
        auto root = std::make_shared<UIViewController>();
        f.window->setRootViewController(root);
        auto modal = std::make_shared<LightStatusBarController>();
        modal->setModalPresentationStyle(test.style);
        // Styles without a popover controller skip this; the popover case needs a view to be
        // anchored to.
        if (auto popover = modal->popoverPresentationController()) popover->setSourceView(root->view().get());
        root->presentViewController_animated_completion(modal, false);
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), test.expected);
        root->dismissViewControllerAnimated_completion(false);
        // The application object is shared between cases, so the style must return to the default
        // here or the next case would start from a changed bar.
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleDefault);
    }
}
