/*
 * Exercises a container controller that swaps child controllers through a queue of transitions,
 * together with the helpers for containment, orientation and descriptions. A request makes the
 * incoming controller a child at once; if the container's view is loaded, the views are swapped on
 * a later turn of the main loop, with touches and rotation held back meanwhile. Tests therefore
 * check the state right after a request, run the loop until the queue drains, then check the
 * result. Device orientation is shared by the whole process, so tests that change it put it back
 * to portrait.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"
#include "Source/ViewControllers/TransitionTestSupport.h"
#include "ViewControllers/UIViewController+QVAdditions.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

namespace {

TEST(QVViewControllerTest, QueuedTransitionsRunInOrderAndTouchesComeBackAfterTheLast) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    // Not yet a child of the container; the second request below adds it.
    auto third = std::make_shared<RecordingController>("c", c.log);
    std::vector<std::string> order;
    // Builds a transition whose completion logs its name and outcome. The name is captured by
    // value because the parameter is gone by the time the completion runs.
    auto record = [&](std::string name) {
        auto t = std::make_shared<QVViewControllerTransition>();
        t->setCompletion([&order, &c, name](bool finished) {
            // Appended before the check so that the count includes this transition. With the first
            // one done, order holds 1 and 3 - 1 = 2 are pending; the last one finds 0.
            order.push_back(name + (finished ? " YES" : " NO"));
            // Each completes before the next begins, and the view takes no touches until the last.
            EXPECT_EQ(c.parent->pendingTransitions().size(), 3 - order.size()) << name;
        });
        return t;
    };
    // Each request leaves from the controller the previous one brings in, a to b to third to a, so
    // the chain only works if the queue keeps its order.
    c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, record("1"), false);
    c.parent->transitionFromViewController_toViewController_transition_reverse(c.b, third, record("2"), false);
    c.parent->transitionFromViewController_toViewController_transition_reverse(third, c.a, record("3"), false);
    // The running transition is still counted among the pending ones.
    EXPECT_EQ(c.parent->pendingTransitions().size(), 3u);
    EXPECT_FALSE(c.parent->view()->isUserInteractionEnabled());
    EXPECT_TRUE(order.empty()) << "a view that is loaded runs its transitions on later turns of the loop";

    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    // A NO does not mean that the swap failed: the checks below find the views exchanged all the
    // same.
    EXPECT_EQ(order, (std::vector<std::string>{"1 NO", "2 NO", "3 NO"}));
    EXPECT_TRUE(c.parent->view()->isUserInteractionEnabled());
    EXPECT_EQ(c.parent->currentTransition(), nullptr);
    // The chain ends where it began, so a's view is in the container again and the two others have
    // left it.
    EXPECT_EQ(c.a->view()->superview(), c.parent->view().get());
    EXPECT_EQ(c.b->view()->superview(), nullptr);
    EXPECT_EQ(third->view()->superview(), nullptr);
    EXPECT_EQ(c.parent->childViewControllers().size(), 3u) << "outgoing controllers stay children";
}

TEST(QVViewControllerTest, ARequestWithoutATransitionSwapsTheViewsOnTheNextTurn) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    // An unusual frame, so that the incoming view can only match it by taking it over.
    c.a->view()->setFrame(CGRectMake(10, 20, 50, 60));
    // The caller gets back the transition that will run, even though it passed none.
    auto running = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, nullptr, false);
    ASSERT_NE(running, nullptr);
    EXPECT_FALSE(running->storedAnimated());
    EXPECT_EQ(running->parentViewController(), c.parent);
    EXPECT_EQ(c.b->parentViewController(), c.parent) << "the incoming controller becomes a child at once";
    // Containment changes now but the view hierarchy does not, so until the loop turns b is a
    // child without a view on screen.
    EXPECT_EQ(c.b->view()->superview(), nullptr);

    ASSERT_TRUE(runMainLoopUntil([&] { return c.parent->currentTransition() == nullptr; }));
    EXPECT_EQ(c.b->view()->superview(), c.parent->view().get());
    EXPECT_EQ(c.a->view()->superview(), nullptr);
    expectFrameNear(c.b->view()->frame(), CGRectMake(10, 20, 50, 60), "incoming takes the outgoing frame");
    // Both will-calls come before both did-calls, and b hears of its new parent last, once its
    // view is in place.
    EXPECT_EQ(*c.log, (std::vector<std::string>{"a willDisappear", "b willAppear", "a didDisappear", "b didAppear",
                                                 "b didMoveToParent"}));
    EXPECT_EQ(c.parent->heard, (std::vector<std::string>{"should", "cleanup", "complete NO"}))
        << "no will-start, did-start or prepare without animation";
    // The test still holds the transition here, so without this release it would keep both
    // controllers alive.
    EXPECT_EQ(running->fromViewController(), nullptr) << "the ended transition lets go of its controllers";
}

TEST(QVViewControllerTest, TheCallersTransitionIsATemplateAndIsNeverRun) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    auto templateTransition = std::make_shared<QVViewControllerTransition>();
    int completions = 0;
    // The completion is carried over to each run made from the template, which is why one closure
    // is counted twice below.
    templateTransition->setCompletion([&](bool) { ++completions; });
    // The reverse flag belongs to the request: the same template is used with true here and with
    // false on the next call.
    auto first = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, templateTransition, true);
    auto second = c.parent->transitionFromViewController_toViewController_transition_reverse(c.b, c.a, templateTransition, false);
    EXPECT_NE(first, templateTransition);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->reverse());
    // Nothing of a run is written back to the template; otherwise the second request would disturb
    // the first, which is still queued.
    EXPECT_EQ(templateTransition->parentViewController(), nullptr);
    EXPECT_EQ(templateTransition->fromViewController(), nullptr);
    ASSERT_TRUE(runMainLoopUntil([&] { return completions == 2; }));
    // The two runs go from a to b and back to a.
    EXPECT_EQ(c.a->view()->superview(), c.parent->view().get());
}

TEST(QVViewControllerTest, ARefusedTransitionEndsNotFinishedAndTheQueueMovesOn) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    // Records the outcome as the delegate hears it, to compare with the completion block; both
    // must be told exactly once.
    struct Delegate : QVTransitionDelegate {
        std::vector<bool> completed;
        void transitionDidComplete_finished(QVTransition&, bool finished) override { completed.push_back(finished); }
    };
    auto delegate = std::make_shared<Delegate>();
    auto refused = std::make_shared<QVViewControllerTransition>();
    refused->setDelegate(delegate);
    std::vector<bool> completions;
    refused->setCompletion([&](bool finished) { completions.push_back(finished); });
    // The refusal has to be in place before the loop runs, because the container is asked when the
    // transition's turn comes.
    c.parent->refuse = true;
    c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, refused, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return c.parent->currentTransition() == nullptr; }));
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_EQ(delegate->completed, std::vector<bool>{false});
    // A refusal must give touches back just as a completed swap does, or the container would stay
    // dead to input.
    EXPECT_TRUE(c.parent->view()->isUserInteractionEnabled());
    EXPECT_EQ(c.a->view()->superview(), c.parent->view().get()) << "nothing was swapped";
    EXPECT_EQ(c.b->view()->superview(), nullptr);

    c.parent->refuse = false;
    // The outgoing controller is still a, since the refused request left its view on screen.
    c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, nullptr, false);
    ASSERT_TRUE(runMainLoopUntil([&] { return c.parent->currentTransition() == nullptr; }));
    EXPECT_EQ(c.b->view()->superview(), c.parent->view().get()) << "the next transition runs";
}

TEST(QVViewControllerTest, ATransitionBeforeTheViewLoadsRunsAtOnceWithoutTouchingInteraction) {
    auto log = std::make_shared<std::vector<std::string>>();
    // Built by hand, with no window, so that nothing loads the container's view.
    auto parent = QVViewController::create();
    auto a = std::make_shared<RecordingController>("a", log);
    auto b = std::make_shared<RecordingController>("b", log);
    // The outgoing controller has to be a child already, or the request would fail an assertion.
    parent->addChildViewController(a);
    bool done = false;
    auto t = std::make_shared<QVViewControllerTransition>();
    t->setCompletion([&](bool finished) {
        EXPECT_FALSE(finished);
        done = true;
    });
    parent->transitionFromViewController_toViewController_transition_reverse(a, b, t, false);
    // No loop has been run since the request, so the completion must have been called inside it.
    EXPECT_TRUE(done);
    // Running the transition must not load the view as a side effect.
    EXPECT_FALSE(parent->isViewLoaded());
    EXPECT_TRUE(parent->pendingTransitions().empty());
    EXPECT_EQ(b->parentViewController(), parent);
    // There are no appearance calls because no view was shown or hidden; only containment changed.
    EXPECT_EQ(*log, std::vector<std::string>{"b didMoveToParent"});
}

TEST(QVViewControllerTest, ThePrivateEntryWithTheSameControllerQueuesNothing) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    // The public entry raises an exception for this pair. The private one answers with a
    // transition that holds no controllers, so the caller has no null to handle.
    auto answer = c.parent->_transitionFromViewController_toViewController_transition_reverse(c.a, c.a, nullptr, false);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->fromViewController(), nullptr);
    EXPECT_TRUE(c.parent->pendingTransitions().empty());
    // Nothing was queued that could later turn touches on again, so they must not have been turned
    // off.
    EXPECT_TRUE(c.parent->view()->isUserInteractionEnabled());
}

TEST(QVViewControllerTest, ProgrammerErrorsAreAssertionFailures) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    auto stranger = std::make_shared<UIViewController>();
    // One misuse for each row. The reason is only a fragment of the message, because the
    // descriptions in it contain object addresses that change from run to run.
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* reason;
    };
    const Case cases[] = {
        {"no incoming controller",
         [&] { c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, nullptr, nullptr, false); },
         "Invalid parameter not satisfying: toViewController"},
        {"the same controller twice",
         [&] { c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.a, nullptr, false); },
         "fromViewController must not be equal to toViewController"},
        {"a transition that is not between controllers",
         [&] { c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, QVTransition::transition(), false); },
         "To transition between two ViewControllers a subclass of UIViewControllerTransition must be used"},
        {"an outgoing controller that is not a child",
         [&] { c.parent->transitionFromViewController_toViewController_transition_reverse(stranger, c.b, nullptr, false); },
         "QVViewControllerTransition Failed because: fromViewController.qv_parentViewController == (null) when it should be <QVViewController"},
        {"an outgoing view outside the parent's view",
         [&] {
             // This stays in force for the rows that follow, so a row that needs a's view inside
             // the container has to come before it.
             c.a->view()->removeFromSuperview();
             c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, nullptr, false);
         },
         "'s view must be a descendant of <QVViewController"},
        {"removing a child through the parent",
         [&] { UIViewController_QVViewControllerContaining::qv_removeChildViewController(*c.parent, c.a); },
         "must never be called"},
    };
    for (const auto& k : cases) {
        // Each row starts with an empty queue, so that nothing an earlier call left behind can
        // affect the next one.
        c.parent->setPendingTransitions({});
        c.parent->setCurrentTransition(nullptr);
        try {
            k.call();
            // Reached only when the call returns normally, which would mean that the misuse went
            // unnoticed.
            ADD_FAILURE() << k.what << ": no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException) << k.what;
            EXPECT_NE(e.reason().find(k.reason), std::string::npos) << k.what << ": " << e.reason();
        }
    }
}

TEST(QVViewControllerTest, RotationWaitsForTheRunningTransitionUnlessItAllowsRotation) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    // With no transition running, rotation is allowed.
    EXPECT_TRUE(c.parent->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft));
    for (bool allow : {false, true}) {
        auto t = std::make_shared<QVViewControllerTransition>();
        t->setShouldAllowInterfaceRotation(allow);
        auto running = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, t, false);
        // Checked before the loop turns: a request blocks rotation from the moment it is made. The
        // older and the newer platform method must give the same answer.
        EXPECT_EQ(c.parent->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientationLandscapeLeft), allow);
        EXPECT_EQ(c.parent->shouldAutorotate(), allow);
        ASSERT_TRUE(runMainLoopUntil([&] { return c.parent->currentTransition() == nullptr; }));
        EXPECT_TRUE(c.parent->shouldAutorotate());
        // The first pass leaves b on screen. Swapping makes c.a the visible controller again;
        // without it the second request would name an outgoing view outside the container and
        // raise an exception.
        std::swap(c.a, c.b);
    }
}

TEST(QVViewControllerTest, ARotationRefusedDuringTheTransitionHappensWhenTheQueueDrains) {
    ViewFixture f({100, 200});
    ContainerFixture c(f.window.get());
    auto app = UIApplication::sharedApplication();
    // Gives a known starting point, since the application object is shared between tests.
    app->setStatusBarOrientation(UIInterfaceOrientationPortrait);
    c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, nullptr, false);
    // Device and interface landscapes are mirrored: turning the device left makes the interface
    // LandscapeRight, which is the value expected after the queue drains.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
    UIViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationPortrait) << "refused while the transition runs";
    ASSERT_TRUE(runMainLoopUntil([&] { return c.parent->currentTransition() == nullptr; }));
    // The test made no second attempt, so the container itself must have retried the rotation when
    // its last transition ended.
    EXPECT_EQ(app->statusBarOrientation(), UIInterfaceOrientationLandscapeRight);
    // Puts the shared device and the window back to portrait, so that later tests do not inherit
    // the landscape state.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
    f.window->rotateToInterfaceOrientation_duration(UIInterfaceOrientationPortrait, 0);
}

TEST(QVViewControllerTest, VisibleAndRotatingFollowThePlatformsCalls) {
    ViewFixture f;
    auto controller = QVViewController::create();
    EXPECT_FALSE(controller->isVisible());
    f.window->setRootViewController(controller);
    EXPECT_TRUE(controller->isVisible());
    // The platform's callbacks are called by hand; the flag follows them, so no real rotation is
    // needed.
    controller->willRotateToInterfaceOrientation_duration(UIInterfaceOrientationLandscapeLeft, 0.3);
    EXPECT_TRUE(controller->isRotating());
    controller->didRotateFromInterfaceOrientation(UIInterfaceOrientationPortrait);
    EXPECT_FALSE(controller->isRotating());
    // Taking the controller out of the window is what ends its visibility.
    f.window->setRootViewController(nullptr);
    EXPECT_FALSE(controller->isVisible());
}

TEST(QVViewControllerTest, HooksRunForTheMostDerivedClass) {
    // Setup calls the base first and teardown calls it last, so the subclass works while the
    // base's state is in place.
    struct Screen : QVViewController {
        std::vector<std::string> calls;
        void initCommon() override {
            QVViewController::initCommon();
            calls.push_back("initCommon");
        }
        void releaseViews() override {
            calls.push_back("releaseViews");
            QVViewController::releaseViews();
        }
    };
    // The hook has to run after construction is complete: a virtual call from the base constructor
    // would reach only QVViewController's own version, and the log would lack initCommon.
    auto screen = QVViewController::create<Screen>();
    // Called directly, with no view ever loaded; it must lead to releaseViews.
    screen->viewDidUnload();
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"initCommon", "releaseViews"}));
}

TEST(QVViewControllerContainingTest, PresentingGoesThroughTheTopmostAncestor) {
    ViewFixture f;
    auto root = QVViewController::create();
    auto child = std::make_shared<UIViewController>();
    auto grandchild = std::make_shared<UIViewController>();
    f.window->setRootViewController(root);
    // Builds a chain of three, root to child to grandchild, so that the walk upwards has to pass
    // more than one parent.
    UIViewController_QVViewControllerContaining::qv_addChildViewController(*root, child);
    UIViewController_QVViewControllerContaining::qv_addChildViewController(*child, grandchild);
    EXPECT_EQ(UIViewController_QVViewControllerContaining::qv_parentViewController(*grandchild), child);
    auto modal = std::make_shared<UIViewController>();
    UIViewController_QVViewControllerContaining::qv_presentModalViewController_animated(*grandchild, modal, false);
    // The request was made on the grandchild, yet the modal belongs to the root, which is the
    // topmost ancestor.
    EXPECT_EQ(root->presentedViewController(), modal);
    // Dismissal has to climb the same way, because the grandchild itself presents nothing.
    UIViewController_QVViewControllerContaining::qv_dismissModalViewControllerAnimated(*grandchild, false);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    UIViewController_QVViewControllerContaining::qv_removeFromParentViewController(*grandchild);
    EXPECT_TRUE(UIViewController_QVViewControllerContaining::qv_childViewControllers(*child).empty());
}

TEST(QVViewControllerContainingTest, WhoCanHostChildrenAndMethodLists) {
    using UIViewController_QVViewControllerContaining::canHostChildViewControllers;
    // Plain controllers can host children; the navigation and tab bar controllers manage their own
    // children and are turned down.
    EXPECT_TRUE(canHostChildViewControllers(OBJC_CLASS(UIViewController)));
    EXPECT_TRUE(canHostChildViewControllers(OBJC_CLASS(QVViewController)));
    EXPECT_FALSE(canHostChildViewControllers(OBJC_CLASS(UINavigationController)));
    EXPECT_FALSE(canHostChildViewControllers(OBJC_CLASS(UITabBarController)));

    const QVMethodDescription list[] = {{"viewDidLoad", {}}, {"loadView", {}}, {"title", {}}};
    // These are separate objects from the entries in the list, so a match has to come from their
    // contents, not their address.
    const QVMethodDescription loadView{"loadView", {}}, title{"title", {}};
    EXPECT_TRUE(methodListContainsMethod(list, 3, &loadView));
    // title sits at index 2, and a count of 2 scans only indexes 0 and 1.
    EXPECT_FALSE(methodListContainsMethod(list, 2, &title)) << "only the first `count` are scanned";
    EXPECT_FALSE(methodListContainsMethod(list, 0, &loadView));
    EXPECT_FALSE(methodListContainsMethod(list, 3, nullptr));

    const std::string selectors[] = {"someSelectorNobodyInstalled"};
    EXPECT_THROW(assertInstancesRespondToSelectors(OBJC_CLASS(QVViewController), selectors, 1), NSException);
    // The same missing selector passes with a count of 0, so an empty list asserts nothing.
    EXPECT_NO_THROW(assertInstancesRespondToSelectors(OBJC_CLASS(QVViewController), selectors, 0));
}

// Supports a fixed set of orientations, so that each case below controls exactly what the fallback
// may choose from.
class OrientationController : public UIViewController {
public:
    explicit OrientationController(UIInterfaceOrientationMask mask) : mask_(mask) {}
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return mask_; }

private:
    UIInterfaceOrientationMask mask_;
};

TEST(QVViewControllerAdditionsTest, PreferredOrientationFallsBackInAFixedOrder) {
    // The mask has one bit for each orientation, at the position of its enum value; Portrait is 1,
    // so its bit is 1 << 1 = 2.
    auto bit = [](UIInterfaceOrientation o) { return UIInterfaceOrientationMask{1} << o; };
    // Differs from each orientation asked for below, so an answer taken from the device can be
    // told apart from one taken from the request.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortraitUpsideDown);
    // The orientation asked for wins if supported, then the device's. In the third row Portrait is
    // asked and the device is upside down, but only the landscapes are supported, so neither fits
    // and LandscapeRight is taken before LandscapeLeft. With an empty mask the answer is Portrait,
    // although it is not supported either.
    const struct {
        UIInterfaceOrientationMask supported;
        UIInterfaceOrientation asked, answer;
    } cases[] = {
        {bit(UIInterfaceOrientationLandscapeLeft), UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationLandscapeLeft},
        {bit(UIInterfaceOrientationPortraitUpsideDown) | bit(UIInterfaceOrientationPortrait), UIInterfaceOrientationLandscapeLeft,
         UIInterfaceOrientationPortraitUpsideDown},  // the device's orientation
        {bit(UIInterfaceOrientationLandscapeLeft) | bit(UIInterfaceOrientationLandscapeRight), UIInterfaceOrientationPortrait,
         UIInterfaceOrientationLandscapeRight},
        {bit(UIInterfaceOrientationLandscapeLeft), UIInterfaceOrientationPortrait, UIInterfaceOrientationLandscapeLeft},
        {0, UIInterfaceOrientationLandscapeLeft, UIInterfaceOrientationPortrait},
    };
    for (const auto& k : cases) {
        OrientationController controller(k.supported);
        EXPECT_EQ(UIViewController_QVAdditions::preferredInterfaceOrientationGivenOrientation(controller, k.asked), k.answer)
            << k.supported << " " << k.asked;
    }
    // Restores the shared device for the tests that follow.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
}

TEST(QVViewControllerAdditionsTest, RecursiveDescriptionIndentsEachLevel) {
    auto root = std::make_shared<UIViewController>();
    // A controller without children gives its own description, with no trailing newline.
    EXPECT_EQ(UIViewController_QVAdditions::recursiveDescription(*root), root->description());
    auto a = std::make_shared<UIViewController>(), b = std::make_shared<UIViewController>(), a1 = std::make_shared<UIViewController>();
    root->addChildViewController(a);
    root->addChildViewController(b);
    a->addChildViewController(a1);
    // Depth first: a1 follows its parent a and comes before a's sibling b. Each controller below
    // the root starts a new line with one tab for each level.
    EXPECT_EQ(UIViewController_QVAdditions::recursiveDescription(*root),
              root->description() + "\n\t" + a->description() + "\n\t\t" + a1->description() + "\n\t" + b->description());
}

TEST(QVViewControllerAdditionsTest, BackdropGroupNameIsWorkedOutOnce) {
    auto controller = std::make_shared<UIViewController>();
    // Held as a copy, so the last check compares a later call with the first answer.
    const std::string name = UIViewController_QVAdditions::backdropGroupName(*controller);
    EXPECT_EQ(name, UIViewController_QVAdditions::_backdropBarGroupName(*controller));
    // The name contains the controller's address, so two controllers alive at the same time get
    // different groups.
    EXPECT_NE(name.find("<UIViewController:0x"), std::string::npos) << name;
    EXPECT_NE(name.find("> Backdrop Group"), std::string::npos) << name;
    EXPECT_EQ(UIViewController_QVAdditions::backdropGroupName(*controller), name);
}

} // namespace
