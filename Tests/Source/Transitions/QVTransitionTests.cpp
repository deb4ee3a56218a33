/*
 * Drives view controller transitions through a parent controller and checks what they report, what
 * they leave in the view tree, and how their settings behave. A small style class supplies a view
 * fade and an optional layer animation, while a recording delegate and the fixture's controllers
 * write down each callback as a string, so a whole run is compared as an ordered list. Animated
 * runs need a fixed order: start the transition, run the main loop until the container view
 * exists, then step the media clock, which stands in for real time. The remaining tests call a
 * transition object directly, without a window.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Foundation/NSException.h"
#include "QuartzCore/CAAnimation.h"
#include "Source/ViewControllers/TransitionTestSupport.h"

namespace {

// A style that fades the incoming view in and, when asked, runs a layer animation of its own too.
class FadeAndNudge : public QVViewControllerTransition {
public:
    // Off by default, so the style runs only the view fade. Turning it on gives the transition a
    // second animation to wait for before it can complete.
    bool withLayerAnimation = false;
    void prepareTransition() override {
        QVViewControllerTransition::prepareTransition();
        // Alpha 0 is the starting point of the fade. performTransition sets it to 1, and that
        // change is what gets animated.
        toView()->setAlpha(0);
    }
    void performTransition() override {
        toView()->setAlpha(1);
        if (withLayerAnimation) {
            auto nudge = CABasicAnimation::animationWithKeyPath("position.x");
            nudge->setFromValue(CAValue(0.0));
            nudge->setToValue(CAValue(10.0));
            nudge->setDuration(duration());
            // The transition is the delegate of its own layer animation, so the animation's end
            // counts towards the transition's end. shared_from_this needs the object to be owned
            // by a shared_ptr already, so this style cannot be performed from a stack instance
            // with the layer animation on.
            nudge->setDelegate(std::static_pointer_cast<QVTransition>(shared_from_this()));
            toView()->layer()->addAnimation_forKey(nudge, "nudge");
        }
    }

protected:
    // Copying starts from the object made here, so a subclass has to return its own type. The last
    // part of the copy test shows a class without this override throwing.
    std::shared_ptr<QVTransition> makeInstance() const override { return std::make_shared<FadeAndNudge>(); }
    void copyFieldsTo(QVTransition& copy) const override {
        QVViewControllerTransition::copyFieldsTo(copy);
        // The cast holds because the copy being filled came from this class's makeInstance. A
        // field added to the style has to be copied here too, or copies fall back to its default.
        static_cast<FadeAndNudge&>(copy).withLayerAnimation = withLayerAnimation;
    }
};

struct TransitionRecordingDelegate : QVTransitionDelegate {
    std::vector<std::string> heard;
    void transitionWillStart(QVTransition&) override { heard.push_back("willStart"); }
    void transitionDidStart(QVTransition&) override { heard.push_back("didStart"); }
    void transitionDidComplete_finished(QVTransition&, bool finished) override {
        heard.push_back(finished ? "complete YES" : "complete NO");
    }
};

// Sets or clears one environment variable for a scope. The end of the scope unsets the variable
// whatever it held before, and the name is kept as a pointer, so the string must outlive the
// object.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() { unsetenv(name_); }

private:
    const char* name_;
};

TEST(QVTransitionTest, DurationFollowsTheMultiplierReadAtEveryCall) {
    QVTransition transition;
    // The float 0.3f widened to double is about 0.3000000119, not 0.3, so an exact comparison
    // needs the same widening on the expected side.
    EXPECT_EQ(transition.storedDuration(), static_cast<double>(0.3f));
    const struct {
        const char* multiplier;
        double duration;
    } cases[] = {{nullptr, 0.3}, {"10", 3.0}, {"0", 0.3}, {"slow", 0.3}, {"0.5", 0.15}};
    // One transition object serves all the cases, which works only because the variable is read at
    // each call. "10" gives 0.3 * 10 = 3.0 and "0.5" gives 0.15, while zero and text that is no
    // number leave 0.3 as it is. The tolerance of 1e-6 covers the float rounding, which is about
    // 1.2e-7 after multiplying by ten.
    for (const auto& k : cases) {
        ScopedEnvironment environment("TRANSITION_DURATION_MULTIPLIER", k.multiplier);
        EXPECT_NEAR(transition.duration(), k.duration, 1e-6) << (k.multiplier ? k.multiplier : "unset");
    }
}

TEST(QVTransitionTest, AnAnimatedTransitionReportsInOrderAndFinishesWhenEveryAnimationDid) {
    // The same run is made twice: once left to end by itself, once with one of its two animations
    // taken away midway.
    for (bool interrupt : {false, true}) {
        ViewFixture f;
        ContainerFixture c(f.window.get());
        auto delegate = std::make_shared<TransitionRecordingDelegate>();
        auto style = std::make_shared<FadeAndNudge>();
        style->withLayerAnimation = true;
        style->setDelegate(delegate);
        std::vector<bool> completions;
        style->setCompletion([&](bool finished) { completions.push_back(finished); });
        auto running = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, style, false);
        // Waits for the container view instead of expecting it as soon as the call returns. The
        // steps of the media clock below mean nothing before the animations have been added.
        ASSERT_TRUE(runMainLoopUntil([&] { return running->view() != nullptr; }));
        EXPECT_TRUE(running->animated());
        auto container = running->view();  // held here: the transition lets it go at the end
        EXPECT_EQ(container->superview(), c.parent->view().get());
        EXPECT_EQ(container->subviews().size(), 2u);
        EXPECT_EQ(container->subviews().back(), c.b->view()) << "the incoming view is on top";
        CAMediaClock::step(0.1);
        EXPECT_TRUE(running->started());
        EXPECT_EQ(running->animations().size(), 2u) << "the view animation and the layer animation";
        // After 0.1 s of a 0.3 s fade, a linear curve would show 1/3. The wide tolerance of 0.2
        // leaves room for an easing curve.
        EXPECT_NEAR(shownAlpha(c.b->view().get()), 1.0 / 3, 0.2);
        // Removing the layer animation ends it unfinished. The view fade still runs its course,
        // yet one unfinished animation is enough to turn the completion flag to false.
        if (interrupt) c.b->view()->layer()->removeAnimationForKey("nudge");
        // Brings the clock to 0.4 s, past the 0.3 s duration, so the fade is over in both runs.
        // Exactly one completion may have come by then.
        CAMediaClock::step(0.3);
        ASSERT_EQ(completions.size(), 1u) << interrupt;
        EXPECT_EQ(completions[0], !interrupt);
        const std::string complete = interrupt ? "complete NO" : "complete YES";
        EXPECT_EQ(delegate->heard, (std::vector<std::string>{"willStart", "didStart", complete}));
        // The parent hears more than the delegate: it is asked first, and its cleanup comes before
        // the completion report.
        EXPECT_EQ(c.parent->heard, (std::vector<std::string>{"should", "willStart", "prepare", "didStart", "cleanup", complete}));
        EXPECT_EQ(*c.log, (std::vector<std::string>{"a willDisappear", "b willAppear", "a didDisappear", "b didAppear",
                                                     "b didMoveToParent"}));
        EXPECT_EQ(c.b->view()->superview(), c.parent->view().get());
        EXPECT_EQ(container->superview(), nullptr);
        container.reset();  // the last reference: the outgoing view leaves with it
        EXPECT_EQ(c.a->view()->superview(), nullptr);
        EXPECT_EQ(running->view(), nullptr);
        EXPECT_TRUE(c.parent->view()->isUserInteractionEnabled());
    }
}

TEST(QVTransitionTest, WithoutAWindowAnAnimatedStyleSwapsAtOnceAndReportsNotFinished) {
    auto parent = QVViewController::create<RecordingParent>();
    auto log = std::make_shared<std::vector<std::string>>();
    auto a = std::make_shared<RecordingController>("a", log), b = std::make_shared<RecordingController>("b", log);
    parent->addChildViewController(a);
    parent->view()->addSubview(a->view());
    auto style = std::make_shared<FadeAndNudge>();
    // The stored setting says animated, while animated() on the running transition is false below
    // because there is no window. The two answers are separate, and the setting itself stays as
    // the style had it.
    EXPECT_TRUE(style->storedAnimated());
    std::vector<bool> completions;
    style->setCompletion([&](bool finished) { completions.push_back(finished); });
    auto running = parent->transitionFromViewController_toViewController_transition_reverse(a, b, style, false);
    EXPECT_FALSE(running->animated());
    // The completion is awaited on the main loop, and no clock step is needed since nothing is
    // animated. It reports false even though the views have been swapped.
    ASSERT_TRUE(runMainLoopUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_EQ(b->view()->superview(), parent->view().get());
    EXPECT_EQ(*log, std::vector<std::string>{"b didMoveToParent"}) << "no appearance calls outside a window";
}

TEST(QVTransitionTest, AViewAnimationStopBeforeAnyStartIsIgnored) {
    auto transition = std::make_shared<QVTransition>();
    bool completed = false;
    transition->setCompletion([&](bool) { completed = true; });
    // A stop without a matching start must not complete the transition. The start below sets
    // started(), and only then does a stop count.
    transition->UIViewAnimationDidStop_finished_context(QVTransition::kAutomaticAnimationName, true, nullptr);
    EXPECT_FALSE(completed);
    transition->UIViewAnimationDidStart_context(QVTransition::kAutomaticAnimationName, nullptr);
    EXPECT_TRUE(transition->started());
    // The stop passes false on purpose: the transition completes, and animationsFinished() is
    // still true.
    transition->UIViewAnimationDidStop_finished_context(QVTransition::kAutomaticAnimationName, false, nullptr);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(transition->animationsFinished()) << "the view animation's own flag is not used";

    // Reports after the end (a view animation that animated nothing starts on the next tick) are ignored.
    completed = false;
    transition->UIViewAnimationDidStart_context(QVTransition::kAutomaticAnimationName, nullptr);
    transition->UIViewAnimationDidStop_finished_context(QVTransition::kAutomaticAnimationName, true, nullptr);
    EXPECT_FALSE(completed);
    EXPECT_FALSE(transition->started());
}

TEST(QVTransitionTest, AStyleWhoseAnimationsAreRemovedBeforeTheFirstTickEndsOnce) {
    ViewFixture f;
    ContainerFixture c(f.window.get());
    auto style = std::make_shared<FadeAndNudge>();
    style->withLayerAnimation = true;
    int completions = 0;
    style->setCompletion([&](bool) { ++completions; });
    auto running = c.parent->transitionFromViewController_toViewController_transition_reverse(c.a, c.b, style, false);
    // The animations exist from here on, but the clock has not moved, so none of them has started
    // yet when they are removed.
    ASSERT_TRUE(runMainLoopUntil([&] { return running->view() != nullptr; }));
    // Everything goes before the media clock ticks once, as when a page is taken down at once.
    c.b->view()->layer()->removeAllAnimations();
    CAMediaClock::step(0.5);
    // Two animations were removed and the clock then passed the whole duration, which gives
    // several chances to end. The completion must still come once, with the incoming view in
    // place.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(c.b->view()->superview(), c.parent->view().get());
}

TEST(QVTransitionTest, RolesFollowTheControllerTree) {
    auto parent = QVViewController::create();
    auto from = std::make_shared<UIViewController>(), to = std::make_shared<UIViewController>();
    auto grandchild = std::make_shared<UIViewController>(), stranger = std::make_shared<UIViewController>();
    // The grandchild is never given to the transition. It gets the incoming role through its
    // parent, so the lookup has to climb the controller tree, and a controller outside that tree
    // has no role.
    to->addChildViewController(grandchild);
    auto t = std::make_shared<QVViewControllerTransition>();
    t->setParentViewController(parent);
    t->setFromViewController(from);
    t->setToViewController(to);
    const struct {
        const UIViewController* controller;
        QVTransitionRole role;
    } cases[] = {{nullptr, QVTransitionRoleNone},     {parent.get(), QVTransitionRoleParent}, {from.get(), QVTransitionRoleOutgoing},
                 {to.get(), QVTransitionRoleIncoming}, {grandchild.get(), QVTransitionRoleIncoming},
                 {stranger.get(), QVTransitionRoleNone}};
    for (const auto& k : cases) EXPECT_EQ(t->roleForViewController(k.controller), k.role) << k.controller;
}

TEST(QVTransitionTest, SnapshotsAreMadeOnceAndRemadeWhenTheDirectionChanges) {
    auto from = std::make_shared<UIViewController>();
    from->view()->setFrame(CGRectMake(5, 6, 40, 30));
    from->view()->setBackgroundColor(UIColor::redColor());
    auto t = std::make_shared<QVViewControllerTransition>();
    t->setFromViewController(from);
    auto first = t->fromViewSnapshot();
    ASSERT_NE(first, nullptr);
    expectFrameNear(first->frame(), CGRectMake(5, 6, 40, 30), "at the view's frame");
    EXPECT_EQ(t->fromViewSnapshot(), first);
    t->setUseSnapshots(true);
    // With snapshots on, fromView() hands out the cached snapshot in place of the controller's own
    // view.
    EXPECT_EQ(t->fromView(), first);
    t->setReverse(false);
    EXPECT_EQ(t->fromViewSnapshot(), first) << "no change of direction";
    t->setReverse(true);
    // `first` still owns the old snapshot, so its address cannot be reused and a different pointer
    // proves that a new one was made.
    EXPECT_NE(t->fromViewSnapshot(), first);

    auto empty = std::make_shared<UIViewController>();
    empty->view()->setFrame(CGRectZero);
    t->setToViewController(empty);
    // A view without area gives no snapshot, and that null is not remembered: the next call after
    // the resize tries again.
    EXPECT_EQ(t->toViewSnapshot(), nullptr);
    empty->view()->setFrame(CGRectMake(0, 0, 10, 10));
    EXPECT_NE(t->toViewSnapshot(), nullptr) << "tried again once the view has an area";
}

TEST(QVTransitionTest, CopiesKeepTheSettingsAndShareTheUserInfo) {
    auto original = std::make_shared<FadeAndNudge>();
    auto delegate = std::make_shared<TransitionRecordingDelegate>();
    original->withLayerAnimation = true;
    original->setIdentifier("switch");
    original->setDuration(1.5);
    original->setDelay(0.25);
    original->setUseSnapshots(true);
    original->setShouldAllowInterfaceRotation(true);
    original->setDelegate(delegate);
    original->setReverse(true);
    // Stored before copying, so the user info already exists when the copy is made. A fresh
    // transition has null user info, as checked further down.
    original->setUserInfoObject_forKey(Value("first"), "a");
    auto copy = std::dynamic_pointer_cast<FadeAndNudge>(original->copyWithZone());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->withLayerAnimation);
    EXPECT_EQ(copy->identifier(), "switch");
    EXPECT_EQ(copy->storedDuration(), 1.5);
    EXPECT_EQ(copy->delay(), 0.25);
    EXPECT_TRUE(copy->useSnapshots());
    EXPECT_TRUE(copy->shouldAllowInterfaceRotation());
    EXPECT_EQ(copy->delegate(), delegate);
    EXPECT_FALSE(copy->reverse()) << "the direction is not copied";
    copy->setUserInfoObject_forKey(Value("second"), "b");
    // The key was written through the copy and is read through the original, so both refer to one
    // container rather than to two equal ones.
    EXPECT_EQ(original->userInfo()["b"].stringValue(), "second");
    EXPECT_EQ(QVTransition().identifier(), "QVTransition");
    EXPECT_TRUE(QVTransition().userInfo().isNull());

    // Inherits makeInstance from the base class, so the new object would be a plain
    // QVViewControllerTransition and lose the subclass. copyWithZone throws instead of returning
    // it.
    struct Unadapted : QVViewControllerTransition {};
    EXPECT_THROW(std::make_shared<Unadapted>()->copyWithZone(), NSException) << "a copy must be of the same class";
}

TEST(QVTransitionTest, APlainControllerTransitionNeverAnimates) {
    // The plain controller transition turns animation off, the general base has it on, and a style
    // derived from the controller transition has it on again.
    EXPECT_FALSE(QVViewControllerTransition().storedAnimated());
    EXPECT_TRUE(FadeAndNudge().storedAnimated());
    EXPECT_TRUE(QVTransition().storedAnimated());
}

} // namespace
