/*
 * Takes view controllers through view loading, appearance, containment, presentation, status bar,
 * traits and rotation, and compares the calls they receive with an expected sequence. Controllers
 * in a test append to one shared Log, so a single comparison fixes the order between controllers
 * as well as within one; the log is cleared before a step to leave just the calls that step
 * causes. Animated presentations move on when the test steps CAMediaClock. The idiom, the device
 * orientation and the registered interface files outlive a test, so tests that change them put
 * them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Foundation/NSException.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINib.h"
#include "UIKit/UITabBarItem.h"
#include "UIKit/UIViewController.h"
#include "ViewControllerTestSupport.h"
#include "ViewTestSupport.h"

using Log = std::vector<std::string>;

TEST(UIViewController, LoadsItsViewOnceOnFirstUse) {
    // Given no log, the controller still has one of its own, read through c->log below.
    auto c = std::make_shared<RecordingController>("A", nullptr);
    EXPECT_FALSE(c->isViewLoaded());
    // The first call to view() creates the view, running loadView and then viewDidLoad before it
    // returns.
    const UIViewRef& v = c->view();
    ASSERT_TRUE(v);
    EXPECT_TRUE(c->isViewLoaded());
    // A second call returns the same view, and the log below shows that it loaded nothing again.
    EXPECT_EQ(c->view(), v);
    EXPECT_EQ(*c->log, (Log{"A loadView", "A viewDidLoad"}));
    EXPECT_EQ(v->viewControllerResponder(), c.get());
    // The view has no superview, so the responder chain ends at the controller.
    EXPECT_EQ(c->nextResponder(), nullptr);
    // A view made by default stretches both ways, so it follows the size of whatever holds it.
    EXPECT_EQ(v->autoresizingMask(), UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

TEST(UIViewController, InterfaceFilesAreBuiltByTheirRegisteredBuilder) {
    // The builder receives the controller as owner and returns the top-level objects. Here it also
    // sets the owner's view itself, so the returned list is not needed to find it.
    UINib::registerNibNamed("CoverView", [](NSObject* owner, const Value&) {
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 200, 40));
        label->setText("Offline");
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        root->addSubview(label);
        // The builder connects the owner's outlet, as an interface file does.
        if (auto* c = dynamic_cast<UIViewController*>(owner)) c->setView(root);
        return std::vector<std::shared_ptr<NSObject>>{root};
    });
    auto c = std::make_shared<UIViewController>("CoverView", nullptr);
    EXPECT_EQ(c->nibName(), "CoverView");
    // An assertion that stops the test, because the next line indexes the first subview.
    ASSERT_EQ(c->view()->subviews().size(), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<UILabel>(c->view()->subviews()[0])->text(), "Offline");

    // Without the outlet connected, the first top-level view becomes the controller's view.
    UINib::registerNibNamed("Plain", [](NSObject*, const Value&) {
        // The plain object comes first on purpose: the search has to skip objects that are not
        // views instead of taking the first entry.
        return std::vector<std::shared_ptr<NSObject>>{std::make_shared<NSObject>(),
                                                      std::make_shared<UIView>(CGRectMake(0, 0, 10, 10))};
    });
    auto plain = std::make_shared<UIViewController>("Plain", nullptr);
    // A width of 10 identifies the view from the builder's list, as opposed to a default one.
    EXPECT_EQ(plain->view()->frame().size.width, 10);

    // A name the program never registered is a programming error, reported by name.
    auto missing = std::make_shared<UIViewController>("NoSuchFile", nullptr);
    // Creating the controller with an unknown name is outside the try block: the exception is
    // expected when the view is first needed, not at construction.
    try {
        missing->view();
        FAIL() << "expected an exception";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        EXPECT_NE(e.reason().find("NoSuchFile"), std::string::npos);
    }
    // Registering a null builder removes the name. Without this the builders would still answer to
    // these names in tests that run later in the same process.
    UINib::registerNibNamed("CoverView", nullptr);
    UINib::registerNibNamed("Plain", nullptr);
    EXPECT_FALSE(UINib::isNibRegistered("CoverView"));
}

TEST(UIViewController, RootAppearsWithTheWindowAndLayoutIsReported) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto root = std::make_shared<RecordingController>("R", log);
    // Loading and both appearance calls are complete when this returns, with no clock step. The
    // number at the end of an appearance entry is its animated flag.
    f.window->setRootViewController(root);
    EXPECT_EQ(*log, (Log{"R loadView", "R viewDidLoad", "R viewWillAppear 0", "R viewDidAppear 0"}));
    EXPECT_EQ(root->view()->frame(), CGRectMake(0, 0, 320, 480));
    EXPECT_EQ(root->view()->superview(), f.window.get());
    // The controller sits between its view and the view's superview in the responder chain: view,
    // controller, window.
    EXPECT_EQ(root->view()->nextResponder(), root.get());
    EXPECT_EQ(root->nextResponder(), f.window.get());

    // Settles layout left over from the window's setup, so that the log holds just the pass
    // requested next.
    f.window->layoutIfNeeded();
    log->clear();
    root->view()->setNeedsLayout();
    root->view()->layoutIfNeeded();
    EXPECT_EQ(*log, (Log{"R viewWillLayoutSubviews", "R viewDidLayoutSubviews"}));

    // A new root replaces the old one: the old disappears, the new appears.
    log->clear();
    auto other = std::make_shared<RecordingController>("S", log);
    // The old controller has fully disappeared before the new one even loads its view, so the two
    // never count as shown together.
    f.window->setRootViewController(other);
    EXPECT_EQ(*log, (Log{"R viewWillDisappear 0", "R viewDidDisappear 0", "S loadView", "S viewDidLoad",
                         "S viewWillAppear 0", "S viewDidAppear 0"}));
    EXPECT_EQ(root->view()->superview(), nullptr);
}

TEST(UIViewController, ContainmentCallsAndChildAppearance) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto parent = std::make_shared<RecordingController>("P", log);
    f.window->setRootViewController(parent);
    auto child = std::make_shared<RecordingController>("C", log);

    // The order screens use: will-move, frame, add, add the view, did-move.
    log->clear();
    // Adding sends will-move by itself, which is why the test does not call it; did-move is left
    // to the caller, who sends it once the view is in place.
    parent->addChildViewController(child);
    // This is the first use of the child's view, so it loads here, before it has a superview.
    child->view()->setFrame(parent->view()->bounds());
    // The parent is already on screen, so putting the child's view into it brings both of the
    // child's appearance calls.
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    EXPECT_EQ(*log, (Log{"C willMoveToParent P", "C loadView", "C viewDidLoad", "C viewWillAppear 0",
                         "C viewDidAppear 0", "C didMoveToParent P"}));
    EXPECT_EQ(child->parentViewController(), parent);
    ASSERT_EQ(parent->childViewControllers().size(), 1u);
    // The child's view lies in the parent's view, so the chain goes from the child to that view
    // and not straight to the parent controller.
    EXPECT_EQ(child->nextResponder(), parent->view().get());

    // The parent's appearance reaches the child: parent first, then the child.
    log->clear();
    // Each phase reaches both controllers before the next begins: both hear "will", then both hear
    // "did".
    parent->view()->removeFromSuperview();
    EXPECT_EQ(*log, (Log{"P viewWillDisappear 0", "C viewWillDisappear 0", "P viewDidDisappear 0",
                         "C viewDidDisappear 0"}));
    log->clear();
    // The views are kept while off screen, so coming back causes no second load.
    f.window->addSubview(parent->view());
    EXPECT_EQ(*log, (Log{"P viewWillAppear 0", "C viewWillAppear 0", "P viewDidAppear 0", "C viewDidAppear 0"}));

    // Removing: will-move(nil), the view leaves, removeFromParent (did-move(nil)).
    log->clear();
    // The mirror image of adding: the caller sends will-move(nil), and
    // removeFromParentViewController sends just did-move(nil).
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(*log, (Log{"C willMoveToParent nil", "C viewWillDisappear 0", "C viewDidDisappear 0",
                         "C didMoveToParent nil"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), nullptr);

    // Adding a child of another parent moves it.
    auto other = std::make_shared<RecordingController>("O", log);
    // The child's view is in no window by now, so the calls compared below concern containment
    // alone.
    parent->addChildViewController(child);
    log->clear();
    // A move sends the full leaving pair for the old parent, then will-move for the new one. As
    // with a plain add, did-move to the new parent stays with the caller.
    other->addChildViewController(child);
    EXPECT_EQ(*log, (Log{"C willMoveToParent nil", "C didMoveToParent nil", "C willMoveToParent O"}));
    EXPECT_TRUE(parent->childViewControllers().empty());
    EXPECT_EQ(child->parentViewController(), other);
}

TEST(UIViewController, AppearanceCallsAreNotRepeated) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto c = std::make_shared<RecordingController>("A", log);
    // Entering the window makes the controller appear, which is the starting state for the calls
    // below.
    f.window->addSubview(c->view());
    log->clear();
    // Explicit calls while already shown change nothing; a full cycle is reported once.
    c->beginAppearanceTransition_animated(true, true);
    // The begin asked for the state the controller already had, so there is no transition to close
    // and this reports nothing either.
    c->endAppearanceTransition();
    EXPECT_TRUE(log->empty());
    // Sends viewWillDisappear at once with the animated flag; viewDidDisappear is held back until
    // the matching end.
    c->beginAppearanceTransition_animated(false, true);
    EXPECT_TRUE(c->isAppearedOrAppearing() == false);
    c->view()->removeFromSuperview();  // already disappearing: the window change adds nothing
    // Closes the transition. The "did" call carries the flag given to begin, 1, and not the 0 of
    // an ordinary window change.
    c->endAppearanceTransition();
    EXPECT_EQ(*log, (Log{"A viewWillDisappear 1", "A viewDidDisappear 1"}));

    // A cancelled begin leaves the controller where it was: the next window change tells it again.
    log->clear();
    // This sends the first of the two viewWillAppear entries expected below.
    c->beginAppearanceTransition_animated(true, false);
    // Cancelling sends no call of its own, so the log shows two viewWillAppear entries in a row
    // with no disappearance between them.
    c->cancelBeginAppearanceTransition();
    EXPECT_FALSE(c->isAppearedOrAppearing());
    f.window->addSubview(c->view());
    EXPECT_EQ(*log, (Log{"A viewWillAppear 0", "A viewWillAppear 0", "A viewDidAppear 0"}));
}

TEST(UIViewController, PresentAndDismissInThePlatformsOrder) {
    // The expected logs of one presentation and its dismissal. A "|" marks the point where the
    // test starts stepping the clock: entries before it come from the call itself, those after it
    // from the animation running to its end. Immediate cases have no mark because everything
    // happens inside the call.
    struct Case {
        const char* name;
        bool animated;
        UIModalPresentationStyle style;
        Log present, dismiss;
    };
    // In full screen the controller that leaves is the first to hear "will" and the last to hear
    // "did". Presenting therefore gives R will disappear, M will appear, M did appear, R did
    // disappear, and dismissing swaps the roles. The completion comes after all of them.
    const std::vector<Case> cases = {
        {"full screen, immediate", false, UIModalPresentationFullScreen,
         {"M loadView", "M viewDidLoad", "R viewWillDisappear 0", "M viewWillAppear 0", "M viewDidAppear 0",
          "R viewDidDisappear 0", "completion"},
         {"M viewWillDisappear 0", "R viewWillAppear 0", "R viewDidAppear 0", "M viewDidDisappear 0", "completion"}},
        {"full screen, animated", true, UIModalPresentationFullScreen,
         {"M loadView", "M viewDidLoad", "R viewWillDisappear 1", "M viewWillAppear 1", "|",
          "M viewDidAppear 1", "R viewDidDisappear 1", "completion"},
         {"M viewWillDisappear 1", "R viewWillAppear 1", "|", "R viewDidAppear 1", "M viewDidDisappear 1",
          "completion"}},
        // Over the presenting view: it stays and is told nothing.
        {"over full screen", true, UIModalPresentationOverFullScreen,
         {"M loadView", "M viewDidLoad", "M viewWillAppear 1", "|", "M viewDidAppear 1", "completion"},
         {"M viewWillDisappear 1", "|", "M viewDidDisappear 1", "completion"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ViewFixture f({320, 480});
        auto log = std::make_shared<Log>();
        auto root = std::make_shared<RecordingController>("R", log);
        f.window->setRootViewController(root);
        auto modal = std::make_shared<RecordingController>("M", log);
        // Set before presenting, because the style decides whether the root's view leaves the
        // window.
        modal->setModalPresentationStyle(test.style);
        log->clear();
        // The completion captures the shared pointer by value, so it holds the log for as long as
        // it may still run.
        root->presentViewController_animated_completion(modal, test.animated, [log] { log->push_back("completion"); });
        // Both ends of the relation are set as soon as the call returns, also while the animation
        // is still to run.
        EXPECT_EQ(root->presentedViewController(), modal);
        EXPECT_EQ(modal->presentingViewController(), root);
        if (test.animated) {
            EXPECT_TRUE(modal->isBeingPresented());
            // The view slides up from one window height below: its centre rests at 240 and starts
            // at 240 + 480 = 720.
            EXPECT_NEAR(modal->view()->layer()->presentationProperties().position.y, 240 + 480, 1);
            log->push_back("|");
            CAMediaClock::step(UIViewController::kPresentationDuration / 2);
            const double y = modal->view()->layer()->presentationProperties().position.y;
            // Midway the position is checked just to lie between start and rest, so the test does
            // not depend on the timing curve.
            EXPECT_LT(y, 720);
            EXPECT_GT(y, 240);
            // One and a half durations in total, well past the end, so rounding of the clock
            // cannot leave the animation unfinished.
            CAMediaClock::step(UIViewController::kPresentationDuration);
        }
        EXPECT_EQ(*log, test.present);
        EXPECT_FALSE(modal->isBeingPresented());
        // The presented view goes directly into the window, beside the presenting view and not
        // inside it; otherwise it would leave together with the root's view.
        EXPECT_EQ(modal->view()->superview(), f.window.get());
        // Compares two conditions, covering both styles: the root's view must be gone for full
        // screen and must still be there for over full screen.
        EXPECT_EQ(root->view()->superview() == nullptr, test.style == UIModalPresentationFullScreen);

        log->clear();
        // Asked of the presented controller, which presents nothing itself, so the request ends
        // its own presentation by the root.
        modal->dismissViewControllerAnimated_completion(test.animated, [log] { log->push_back("completion"); });
        if (test.animated) {
            EXPECT_TRUE(modal->isBeingDismissed());
            log->push_back("|");
            CAMediaClock::step(UIViewController::kPresentationDuration * 1.5);
        }
        EXPECT_EQ(*log, test.dismiss);
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(modal->presentingViewController(), nullptr);
        EXPECT_EQ(modal->view()->superview(), nullptr);
        EXPECT_EQ(root->view()->superview(), f.window.get());
        // The root's view returns at the full window size, also after having been out of the
        // window.
        EXPECT_EQ(root->view()->frame(), CGRectMake(0, 0, 320, 480));
    }
}

TEST(UIViewController, PresentationGoesThroughTheTopmostAncestorAndRefusesASecondOne) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto root = std::make_shared<RecordingController>("R", log);
    f.window->setRootViewController(root);
    auto child = std::make_shared<RecordingController>("C", log);
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    child->didMoveToParentViewController(root.get());

    auto first = std::make_shared<RecordingController>("M", log);
    // The child is asked, but the root becomes the presenter, as the checks on both ends of the
    // relation show.
    child->presentViewController_animated_completion(first, false);
    EXPECT_EQ(root->presentedViewController(), first);
    EXPECT_EQ(first->presentingViewController(), root);

    // A second presentation from the same controller is refused: nothing changes, no completion.
    bool ran = false;
    auto second = std::make_shared<RecordingController>("N", log);
    // The root already presents the first controller. The completion must stay silent, so a caller
    // cannot take it as a sign that the second one is shown.
    root->presentViewController_animated_completion(second, false, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(second->presentingViewController(), nullptr);

    // The presented controller may present in turn; dismissing from the root takes both away.
    first->presentViewController_animated_completion(second, false);
    // The controller refused above is accepted here, so the refusal left nothing behind on it.
    EXPECT_EQ(first->presentedViewController(), second);
    // The chain is root, first, second. Ending it at the root has to clear both links and take
    // both views out, not just the nearest one.
    root->dismissViewControllerAnimated_completion(false, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(first->presentedViewController(), nullptr);
    EXPECT_EQ(second->view()->superview(), nullptr);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_TRUE(root->isAppearedOrAppearing());

    // With nothing presented, dismissing does nothing.
    ran = false;
    // The completion is not run either, so callers must not hang needed work on a dismissal that
    // may find nothing.
    root->dismissViewControllerAnimated_completion(false, [&] { ran = true; });
    EXPECT_FALSE(ran);
}

TEST(UIViewController, PresentingOutsideAWindowKeepsTheRelationWithoutAppearance) {
    auto log = std::make_shared<Log>();
    auto a = std::make_shared<RecordingController>("A", log);
    auto b = std::make_shared<RecordingController>("B", log);
    bool presented = false, dismissed = false;
    // Animation is requested, yet the completion runs before the call returns: with no window
    // there is nothing to animate and no clock step to wait for.
    a->presentViewController_animated_completion(b, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_EQ(a->presentedViewController(), b);
    // The presented view is still loaded, but neither controller hears an appearance call.
    EXPECT_EQ(*log, (Log{"B loadView", "B viewDidLoad"}));
    // Dismissal likewise completes at once, without a tick.
    b->dismissViewControllerAnimated_completion(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(a->presentedViewController(), nullptr);
}

TEST(UIViewController, TitleOrientationStatusBarAndTraits) {
    auto c = std::make_shared<UIViewController>();
    c->setTitle("Featured");
    EXPECT_EQ(c->title(), "Featured");
    // The title is passed on to both the navigation item and the tab bar item.
    EXPECT_EQ(c->navigationItem()->title(), "Featured");
    EXPECT_EQ(c->tabBarItem()->title(), "Featured");
    // The items already exist from the reads above, so a later title has to reach an existing item
    // and not just one created afterwards.
    c->setTitle("Charts");
    EXPECT_EQ(c->navigationItem()->title(), "Charts");

    // The default orientations depend on the idiom, so it is set explicitly: a phone leaves out
    // upside down, a pad allows all.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    EXPECT_EQ(c->supportedInterfaceOrientations(), UIInterfaceOrientationMaskAllButUpsideDown);
    // The older question about a single orientation gives the same answer as the mask.
    EXPECT_FALSE(c->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationPortraitUpsideDown));
    EXPECT_TRUE(c->shouldAutorotate());
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    EXPECT_EQ(c->supportedInterfaceOrientations(), UIInterfaceOrientationMaskAll);
    // The idiom is shared, and the size classes checked further down are those of a phone.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);

    // The front-most controller's status-bar preferences reach the application.
    ViewFixture f({320, 480});
    auto light = std::make_shared<LightStatusBarController>();
    auto root = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleDefault);
    // The test requests no status bar update: presenting alone must make the application ask the
    // new front controller.
    root->presentViewController_animated_completion(light, false);
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleLightContent);
    root->dismissViewControllerAnimated_completion(false);
    // With the light controller gone, the root's default style applies again.
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyleDefault);

    // Trait changes of the view reach its controller.
    auto traits = std::make_shared<TraitRecordingController>();
    f.window->setRootViewController(traits);
    EXPECT_EQ(traits->traitCollection()->horizontalSizeClass(), UIUserInterfaceSizeClassCompact);
    // Turning 320 by 480 into 480 by 320 makes the height compact. The count of one covers both
    // the placing in the window and this resize.
    f.window->setFrame(CGRectMake(0, 0, 480, 320));
    EXPECT_EQ(traits->changes, 1);
    EXPECT_EQ(traits->traitCollection()->verticalSizeClass(), UIUserInterfaceSizeClassCompact);
}

TEST(UIViewController, EditingAndRotationCallbacksReachChildren) {
    ViewFixture f({320, 480});
    auto log = std::make_shared<Log>();
    auto parent = std::make_shared<RecordingController>("P", log);
    auto child = std::make_shared<RecordingController>("C", log);
    f.window->setRootViewController(parent);
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    log->clear();
    // No clock step follows, so despite the duration of 0.3 the "did" calls have to arrive before
    // this returns.
    f.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeRight, 0.3);
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    EXPECT_EQ(parent->interfaceOrientation(), UIInterfaceOrientationLandscapeRight);
    EXPECT_EQ(f.window->bounds().size, CGSizeMake(480, 320));
    // The number after willRotate is the orientation being entered, landscape right (3); after
    // didRotate it is the one left, portrait (1). The parent hears each phase before the child.
    EXPECT_EQ(*log, (Log{"P willRotate 3", "C willRotate 3", "P didRotate 1", "C didRotate 1"}));
    f.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
    EXPECT_EQ(f.window->bounds().size, CGSizeMake(320, 480));

    // Following the device: allowed by the root, refused by a portrait-only front controller.
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
    // Device and interface landscapes are named oppositely: a device turned to its left needs the
    // interface in landscape right to stay upright.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    UIViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    // Back to portrait first, so that a refused turn can be seen below as the orientation staying
    // as it is.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    UIViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationPortrait);
    // The presented controller is now in front, and its portrait-only answer outweighs the
    // parent's. The parent has to keep it alive, since the test holds no reference.
    parent->presentViewController_animated_completion(std::make_shared<PortraitOnlyController>(), false);
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeRight);
    // The parent accepted a landscape turn above, so staying in portrait here is due to the
    // controller in front.
    UIViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientationPortrait);
    // The device object is shared, so it is left in portrait for the tests that follow.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);

    EXPECT_FALSE(parent->isEditing());
    parent->setEditing(true);
    EXPECT_TRUE(parent->isEditing());
}
