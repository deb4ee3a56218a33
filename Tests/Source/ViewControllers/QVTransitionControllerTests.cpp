/*
 * Drives a modal presentation and its dismissal through a window and checks the slide made by the
 * transition controller's animator, the order of its four handlers and the views left behind. The
 * first three tests start everything from present and dismiss calls on a root controller and move
 * time by stepping CAMediaClock, so each expectation describes one known instant. The last test
 * asks the transition controller for animators directly, without a window, to show how long one
 * animator is kept.
 */
#include <gtest/gtest.h>

#include "Platform/UIKit/ViewTestSupport.h"
#include "ViewControllers/QVTransitionController.h"

namespace {

// Must stay where it was built: the handlers capture this, so a copy's transitions would still
// write to the first fixture's log.
struct ModalFixture {
    ViewFixture f{{100, 200}};
    UIViewControllerRef root = std::make_shared<UIViewController>();
    UIViewControllerRef modal = std::make_shared<UIViewController>();
    QVTransitionControllerRef transitions = std::make_shared<QVTransitionController>();
    std::vector<std::string> heard;

    ModalFixture() {
        f.window->setRootViewController(root);
        // Set before any presentation, because UIKit asks the transitioning delegate for the
        // animator when the modal is presented.
        modal->setTransitioningDelegate(transitions);
        transitions->setWillOpenHandler([this] { heard.push_back("willOpen"); });
        transitions->setDidOpenHandler([this] { heard.push_back("didOpen"); });
        transitions->setWillCloseHandler([this] { heard.push_back("willClose"); });
        transitions->setDidCloseHandler([this] { heard.push_back("didClose"); });
    }
    // Reads the presentation layer because it holds the value in flight. m42 is the vertical
    // translation: 200 is one window height below the resting place and 0 is at rest.
    double shownOffset() const { return modal->view()->layer()->presentationProperties().transform.m42; }
};

TEST(QVTransitionControllerTest, PresentationSlidesUpAndDismissalSlidesDownWithTheHandlers) {
    ModalFixture m;
    bool presented = false;
    m.root->presentViewController_animated_completion(m.modal, true, [&] { presented = true; });
    EXPECT_EQ(m.heard, std::vector<std::string>{"willOpen"});
    EXPECT_NEAR(m.shownOffset(), 200, 1e-6) << "starts one full height lower";
    CAMediaClock::step(0.2);
    EXPECT_GT(m.shownOffset(), 0);
    EXPECT_LT(m.shownOffset(), 200);
    // The clock is now at 0.2 + 0.19 = 0.39 s, just short of the end; the next step takes it to
    // 0.41 s, just past it.
    CAMediaClock::step(0.19);
    EXPECT_FALSE(presented) << "0.4 s when the duration is left at 0";
    CAMediaClock::step(0.02);
    EXPECT_TRUE(presented);
    EXPECT_EQ(m.heard, (std::vector<std::string>{"willOpen", "didOpen"}));
    EXPECT_TRUE(CGAffineTransformIsIdentity(m.modal->view()->transform()));
    expectFrameNear(m.modal->view()->frame(), CGRectMake(0, 0, 100, 200), "full screen");

    // A new duration reaches the animator that is already out.
    m.transitions->setDuration(1.0);
    bool dismissed = false;
    m.root->dismissViewControllerAnimated_completion(true, [&] { dismissed = true; });
    EXPECT_EQ(m.heard.back(), "willClose");
    // The root's view has to be back in the window as the slide begins, since the departing modal
    // uncovers it.
    EXPECT_EQ(m.root->view()->superview(), m.f.window.get());
    CAMediaClock::step(0.5);
    // Half of the 1.0 s has passed. The tolerance accepts 70 to 130, so the check does not depend
    // on the exact timing curve.
    EXPECT_NEAR(m.shownOffset(), 100, 30) << "half-way down";
    EXPECT_FALSE(dismissed);
    CAMediaClock::step(0.51);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(m.heard, (std::vector<std::string>{"willOpen", "didOpen", "willClose", "didClose"}));
    EXPECT_EQ(m.modal->view()->superview(), nullptr);
    EXPECT_TRUE(CGAffineTransformIsIdentity(m.modal->view()->transform())) << "the view's transform is given back";
}

TEST(QVTransitionControllerTest, WithoutAnimationTheSameStepsRunInNoTime) {
    ModalFixture m;
    m.root->presentViewController_animated_completion(m.modal, false);
    // The completion is looked for only after a small clock step, not straight after the call.
    CAMediaClock::step(0.01);
    EXPECT_EQ(m.heard, (std::vector<std::string>{"willOpen", "didOpen"}));
    m.root->dismissViewControllerAnimated_completion(false);
    CAMediaClock::step(0.01);
    EXPECT_EQ(m.heard, (std::vector<std::string>{"willOpen", "didOpen", "willClose", "didClose"}));
    EXPECT_EQ(m.root->presentedViewController(), nullptr);
}

TEST(QVTransitionControllerTest, AnInterruptedSlideStillCompletes) {
    ModalFixture m;
    m.root->presentViewController_animated_completion(m.modal, true);
    CAMediaClock::step(0.1);
    // Removing the animations at 0.1 s of 0.4 s ends the slide early. The transition must still be
    // completed, or the modal would be left half presented and didOpen would never be heard.
    m.modal->view()->layer()->removeAllAnimations();
    CAMediaClock::step(0.01);
    EXPECT_EQ(m.heard, (std::vector<std::string>{"willOpen", "didOpen"}));
    EXPECT_EQ(m.root->presentedViewController(), m.modal);
}

TEST(QVTransitionControllerTest, OnlyTheControllerItPresentedGetsItsDismissalAnimator) {
    auto transitions = std::make_shared<QVTransitionController>();
    auto presented = std::make_shared<UIViewController>(), other = std::make_shared<UIViewController>();
    EXPECT_EQ(transitions->animationControllerForDismissedController(presented), nullptr) << "no presentation yet";
    auto animator = transitions->animationControllerForPresentedController_presentingController_sourceController(presented, other, other);
    ASSERT_NE(animator, nullptr);
    EXPECT_EQ(animator, transitions->animator());
    // One animator serves both directions: it appears here, and the dismissal request for the same
    // controller turns the flag off.
    EXPECT_TRUE(transitions->animator()->appearing());
    EXPECT_EQ(transitions->animator()->delegate(), transitions);
    // A controller that this object did not present gets no animator, so its dismissal is left to
    // the platform's default.
    EXPECT_EQ(transitions->animationControllerForDismissedController(other), nullptr);
    EXPECT_EQ(transitions->animationControllerForDismissedController(presented), animator);
    EXPECT_FALSE(transitions->animator()->appearing());
    auto next = transitions->animationControllerForPresentedController_presentingController_sourceController(other, presented, presented);
    EXPECT_NE(next, animator) << "each presentation gets a new animator";
}

} // namespace
