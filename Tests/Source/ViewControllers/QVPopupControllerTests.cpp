/*
 * Tests a controller that shows one popup at a time over a parent, with an optional mask that dims
 * a view behind it. Two recording view controllers and a recording delegate write to one shared
 * log, so the tests can compare the order of calls between them and not just within each. Each
 * test presents, replaces or dismisses popups and, for animated changes, steps the media clock to
 * let the delayed calls arrive. The remaining checks cover the mask, refused arguments, and how
 * the delegate's set of operations is looked up and applied.
 */
#include <gtest/gtest.h>

#include "ControllerTestSupport.h"
#include "Foundation/NSException.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UITouchSynthesizer.h"
#include "ViewControllers/QVPopupController.h"

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Implements every callback, but tells the controller through a bit mask which of them to send.
// The default of all bits set asks for everything; a narrower mask lets a test check that the
// other callbacks are left out.
class Delegate : public QVPopupControllerDelegate {
public:
    explicit Delegate(Log log, unsigned operations = ~0u) : log_(std::move(log)), operations_(operations) {}
    unsigned popupControllerDelegateOperations() const override {
        // Counted so that a test can tell whether the controller asked again. The counter is
        // mutable because this query is const.
        ++lookups;
        return operations_;
    }
    void popupControllerWillDismissPopup(QVPopupController*) override { log_->push_back("willDismiss"); }
    void popupControllerDidDismissPopup(QVPopupController*) override { log_->push_back("didDismiss"); }
    void popupController_animatePresent(QVPopupController*, UIView* v) override {
        log_->push_back("animatePresent");
        v->setAlpha(0.5);
    }
    void popupController_animateDismiss(QVPopupController*, UIView*) override { log_->push_back("animateDismiss"); }
    void popupController_animatePresent_dismiss(QVPopupController*, UIView*, UIView*) override {
        log_->push_back("animatePresentDismiss");
    }
    mutable int lookups = 0;

private:
    Log log_;
    unsigned operations_;
};

// The log is declared before the recorders and the delegate because their initialisers copy the
// pointer to it. In another order they would be handed an unset log.
struct PopupScene {
    ViewFixture f{{320, 480}};
    Log log = std::make_shared<std::vector<std::string>>();
    UIViewControllerRef parent = std::make_shared<UIViewController>();
    std::shared_ptr<AppearanceRecorder> first = std::make_shared<AppearanceRecorder>("A", log);
    std::shared_ptr<AppearanceRecorder> second = std::make_shared<AppearanceRecorder>("B", log);
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>(log);
    QVPopupControllerRef popups = std::make_shared<QVPopupController>();

    PopupScene() {
        // The parent becomes the window's root, so popups land in a real view tree and synthesized
        // touches can reach them.
        f.window->setRootViewController(parent);
        popups->setDelegate(delegate);
    }
    // What happened since the last call.
    std::vector<std::string> take() { return std::exchange(*log, {}); }
};

// Each style's calls: at once, then once the animation time has passed (the second half of each
// step), for presenting A, replacing it with B, and dismissing with a completion handler.
TEST(QVPopupControllerTest, CallOrdersPerStyle) {
    using Steps = std::vector<std::vector<std::string>>;
    // Without animation everything happens in the immediate half of a step and the second half
    // stays empty. On replacement B finishes appearing before A starts to disappear. The digit at
    // the end of each entry is the animated flag.
    const Steps plain = {{"A willAppear 0", "A didAppear 0"},
                         {},
                         {"B willAppear 0", "B didAppear 0", "A willDisappear 0", "A didDisappear 0"},
                         {},
                         {"willDismiss", "B willDisappear 0", "B didDisappear 0", "didDismiss", "done"},
                         {}};
    // With animation the "will" calls come at once and the "did" calls wait for the clock. On
    // dismissal didDismiss and the completion handler wait as well, in that order.
    const Steps animatedWithoutDelegate = {{"A willAppear 1"},
                                           {"A didAppear 1"},
                                           {"B willAppear 1", "A willDisappear 1"},
                                           {"B didAppear 1", "A didDisappear 1"},
                                           {"willDismiss", "B willDisappear 1"},
                                           {"B didDisappear 1", "didDismiss", "done"}};
    // The same timing as above, with one delegate animation call added at the end of each
    // immediate half: one for presenting, one for replacing, one for dismissing.
    const Steps delegated = {{"A willAppear 1", "animatePresent"},
                             {"A didAppear 1"},
                             {"B willAppear 1", "A willDisappear 1", "animatePresentDismiss"},
                             {"B didAppear 1", "A didDisappear 1"},
                             {"willDismiss", "B willDisappear 1", "animateDismiss"},
                             {"B didDisappear 1", "didDismiss", "done"}};
    // Only style 3 with animation hands the work to the delegate. Style 3 without animation gives
    // the plain order, and styles 0, 1 and 7 share one animated order although the delegate offers
    // all operations.
    const struct {
        int32_t style;
        bool animated;
        Steps steps;
    } cases[] = {{0, false, plain}, {3, false, plain}, {0, true, animatedWithoutDelegate}, {7, true, animatedWithoutDelegate},
                 {1, true, animatedWithoutDelegate}, {3, true, delegated}};
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.style) + (c.animated ? " animated" : ""));
        PopupScene s;
        s.popups->setTransitionStyle(c.style);
        // Both popups are presented over this same view. A different one for the second popup
        // would raise an exception, as the refusals test shows.
        auto dimmed = s.parent->view();
        Steps seen;
        // Each call adds two entries, what was logged at once and what was logged after the clock
        // moved, so the three calls below give the six entries of a Steps table. The extra 0.05 s
        // takes the clock past the end of the animation, so its completion is included.
        auto phase = [&](const std::function<void()>& action) {
            action();
            seen.push_back(s.take());
            CAMediaClock::step(s.popups->animationDuration() + 0.05);
            seen.push_back(s.take());
        };
        phase([&] { s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, s.parent, dimmed, c.animated); });
        phase([&] { s.popups->presentPopupViewController_parent_dimmedView_animated(s.second, s.parent, dimmed, c.animated); });
        EXPECT_EQ(s.first->view()->superview(), nullptr) << "the replaced popup's view has gone";
        EXPECT_EQ(s.second->view()->superview(), s.parent->view().get());
        // The handler writes to the same log, which fixes its place in the order: after
        // didDismiss.
        phase([&] { s.popups->dismissPopupViewControllerAnimated_withCompletionHandler(c.animated, [&] { s.log->push_back("done"); }); });
        EXPECT_EQ(seen, c.steps);
        EXPECT_EQ(s.second->view()->superview(), nullptr);
        EXPECT_EQ(s.popups->popup(), nullptr);
    }
}

TEST(QVPopupControllerTest, MaskDimsTheViewAndATapDismissesWithAFade) {
    PopupScene s;
    s.popups->setTransitionStyle(1);
    const UIViewRef& dimmed = s.parent->view();
    s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, s.parent, dimmed, true);
    // Held in a local so that the mask can still be compared and inspected after the controller
    // has let go of it.
    auto mask = s.popups->mask();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->superview(), dimmed.get());
    EXPECT_EQ(mask->frame(), dimmed->bounds());
    EXPECT_EQ(s.first->view()->center(), dimmed->center()) << "style 1 centres the popup on the parent";
    // Stops partway through the fade, where an alpha between 0.3 and 0.7 shows that the mask is
    // neither missing nor already full. The next step carries the animation to its end.
    CAMediaClock::step(0.15);
    EXPECT_NEAR(shownAlpha(mask.get()), 0.5, 0.2) << "the mask fades in with the popup";
    CAMediaClock::step(0.3);

    // Replaced without animation, so the first popup's view is gone by the time the subviews are
    // counted: the mask and one popup make two.
    s.popups->presentPopupViewController_parent_dimmedView_animated(s.second, s.parent, dimmed, false);
    EXPECT_EQ(s.popups->mask(), mask) << "a second popup over the same view keeps the mask";
    EXPECT_EQ(dimmed->subviews().size(), 2u) << "one mask, one popup";

    UITouchSynthesizer(s.f.window).tap({10, 470});  // on the mask, away from the popup
    EXPECT_EQ(mask->superview(), nullptr) << "the mask goes at once";
    EXPECT_EQ(s.popups->mask(), nullptr);
    EXPECT_EQ(s.second->view()->superview(), dimmed.get()) << "while the popup fades out";
    // Again a stop partway: an alpha between 0.1 and 0.9 tells a running fade from a popup that
    // vanished or has not begun to fade.
    CAMediaClock::step(0.15);
    EXPECT_GT(shownAlpha(s.second->view().get()), 0.1);
    EXPECT_LT(shownAlpha(s.second->view().get()), 0.9);
    CAMediaClock::step(0.3);
    EXPECT_EQ(s.second->view()->superview(), nullptr);

    // The same controller can present again after a dismissal. The null argument here is the view
    // to dim, which is optional, unlike the popup and the parent.
    s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, s.parent, nullptr, false);
    EXPECT_EQ(s.popups->mask(), nullptr) << "no dimmed view, no mask";
}

TEST(QVPopupControllerTest, RefusalsAndTheDelegateLookup) {
    PopupScene s;
    // Joins the exception's name and reason so that one comparison checks both. Only NSException
    // is caught, so another type would leave the lambda and fail the test.
    auto reasonOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const NSException& e) {
            return e.name() + ": " + e.reason();
        }
        return "nothing raised";
    };
    EXPECT_EQ(reasonOf([&] { s.popups->presentPopupViewController_parent_dimmedView_animated(nullptr, s.parent, nullptr, false); }),
              "InvalidArgumentException: popup must not be nil");
    EXPECT_EQ(reasonOf([&] { s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, nullptr, nullptr, false); }),
              "InvalidArgumentException: parent must not be nil");

    // Puts up a popup with a mask over the parent's view, the state in which a request to dim
    // another view is refused.
    s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, s.parent, s.parent->view(), false);
    auto other = std::make_shared<UIView>(CGRectMake(0, 0, 50, 50));
    EXPECT_EQ(reasonOf([&] { s.popups->presentPopupViewController_parent_dimmedView_animated(s.second, s.parent, other, false); }),
              "NSInternalInconsistencyException: Should only not have a mask if already have popup.");

    // Takes down the popup left from the step above, so the next dismissal finds nothing to
    // dismiss.
    s.popups->dismissPopupViewControllerAnimated(false);
    bool ran = false;
    s.popups->dismissPopupViewControllerAnimated_withCompletionHandler(false, [&] { ran = true; });
    EXPECT_FALSE(ran) << "nothing shown: the handler does not run";

    // The scene's constructor has already set this delegate, so the count is compared with its
    // value now and not with zero.
    const int lookups = s.delegate->lookups;
    s.popups->setDelegate(s.delegate);
    EXPECT_EQ(s.delegate->lookups, lookups) << "the same delegate is not looked up again";
    // This delegate still implements all the callbacks and writes to the same log. Only its mask
    // keeps the others from being sent, so any stray call would show in the log.
    auto quiet = std::make_shared<Delegate>(s.log, QVPopupControllerDelegate::DidDismissPopup);
    s.popups->setDelegate(quiet);
    EXPECT_EQ(s.popups->popupFlags(), unsigned(QVPopupControllerDelegate::DidDismissPopup));
    // Empties the log of everything the earlier steps wrote, so the comparison below covers one
    // present and one dismiss.
    s.take();
    s.popups->presentPopupViewController_parent_dimmedView_animated(s.first, s.parent, nullptr, false);
    s.popups->dismissPopupViewControllerAnimated(false);
    EXPECT_EQ(s.take(), (std::vector<std::string>{"A willAppear 0", "A didAppear 0", "A willDisappear 0", "A didDisappear 0", "didDismiss"}))
        << "only the operations the delegate named are sent";
}

}  // namespace
