#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "QuartzCore/CAAnimation.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

class QVTransition;

// Told of a transition's progress; every call has an empty default. Held weakly.
class QVTransitionDelegate {
public:
    virtual ~QVTransitionDelegate() = default;
    virtual void transitionWillStart(QVTransition& /*transition*/) {}
    virtual void transitionDidStart(QVTransition& /*transition*/) {}
    virtual void transitionDidComplete_finished(QVTransition& /*transition*/, bool /*finished*/) {}
    // The rectangle of the parent view the transition concerns (the zero rectangle by default).
    virtual CGRect transitionRectInView_transition(UIView* /*view*/, QVTransition& /*transition*/) { return CGRectZero; }
};

// What a controller plays in a transition (roleForViewController).
enum QVTransitionRole : int {
    QVTransitionRoleNone = 0,
    QVTransitionRoleIncoming = 1,
    QVTransitionRoleOutgoing = 2,
    QVTransitionRoleParent = 3,
};

// A running animation a transition waits for: a view animation by its name, or a layer animation by
// the instance attached to its layer.
using QVAnimationIdentity = std::variant<std::string, const CAAnimation*>;

// Values a transition's creator attaches; copies of a transition share one table.
using QVTransitionUserInfo = std::map<std::string, Value>;

// A change inside a parent view controller's view, animated or not. The base owns the life cycle:
//
//   beginTransition   waits `delay` on the run loop (also while a scroll view is dragged), then asks
//                     the parent whether it may run (a refusal ends it at once, not finished)
//   animated path     will-start reports, the setup block, prepareTransition, the parent tree's
//                     prepareForTransition, then one view animation ("QVTransitionAutomaticTransitions")
//                     around performTransition and the animations block
//   bookkeeping       every animation that starts is counted (view animations and layer animations
//                     whose delegate is the transition); the first start reports did-start; when the
//                     last one stops, cleanupTransition and transitionDidEnd run
//   ending            the parent's cleanupAfterTransition tree, the parent's and the delegate's
//                     did-complete, then the completion block, each with `finished`: true only when
//                     every animation ran to its end (always false without animation)
//
// Styles (subclasses) override prepareTransition / performTransition / cleanupTransition, and
// makeInstance / copyFieldsTo for their own fields. A transition runs once; the parent's queue runs
// copies, so one object can serve as a template. Main thread only.
class QVTransition : public NSObject, public CAAnimationDelegate {
public:
    QVTransition();
    ~QVTransition() override;

    // A new transition of the class T.
    template <class T = QVTransition>
    static std::shared_ptr<T> transition() {
        return std::make_shared<T>();
    }
    static std::shared_ptr<QVTransition> transitionWithAnimations_completion(std::function<void()> animations,
                                                                            std::function<void(bool)> completion);
    void initWithAnimations_completion(std::function<void()> animations, std::function<void(bool)> completion);

    // A new transition of the receiver's class with its settings: identifier, parent, delegate,
    // stored duration and delay, useSnapshots, the stored animated flag, the three blocks, the same
    // user-info table (shared) and shouldAllowInterfaceRotation. Not reverse, nor the running state.
    std::shared_ptr<QVTransition> copyWithZone() const;

    // --- Settings ---
    // The class name until one is set.
    std::string identifier() const { return identifier_.empty() ? className() : identifier_; }
    void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
    const std::shared_ptr<UIViewController>& parentViewController() const { return parentViewController_; }
    void setParentViewController(std::shared_ptr<UIViewController> parent) { parentViewController_ = std::move(parent); }
    std::shared_ptr<QVTransitionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVTransitionDelegate>& delegate) { delegate_ = delegate; }
    // The stored duration times TRANSITION_DURATION_MULTIPLIER (read at every call; 0, absent or not
    // a number leaves the duration as it is), computed in single precision.
    double duration() const;
    void setDuration(double duration) { duration_ = duration; }
    double storedDuration() const { return duration_; }
    double delay() const { return delay_; }
    void setDelay(double delay) { delay_ = delay; }
    // True only when set (the default), the duration is above 0 and the parent's view is in a window.
    bool animated() const;
    void setAnimated(bool animated) { animated_ = animated; }
    bool storedAnimated() const { return animated_.value_or(defaultAnimated()); }
    bool useSnapshots() const { return useSnapshots_; }
    void setUseSnapshots(bool use) { useSnapshots_ = use; }
    bool reverse() const { return reverse_; }
    virtual void setReverse(bool reverse) { reverse_ = reverse; }
    bool shouldAllowInterfaceRotation() const { return shouldAllowInterfaceRotation_; }
    void setShouldAllowInterfaceRotation(bool allow) { shouldAllowInterfaceRotation_ = allow; }

    using SetupBlock = std::function<void(QVTransition&)>;
    using CompletionBlock = std::function<void(bool finished)>;
    using AnimationsBlock = std::function<void()>;
    const SetupBlock& setup() const { return setup_; }
    void setSetup(SetupBlock block) { setup_ = std::move(block); }
    const CompletionBlock& completion() const { return completion_; }
    void setCompletion(CompletionBlock block) { completion_ = std::move(block); }
    const AnimationsBlock& animationsBlock() const { return animationsBlock_; }
    void setAnimationsBlock(AnimationsBlock block) { animationsBlock_ = std::move(block); }

    // --- User info ---
    void setUserInfoObject_forKey(Value object, const std::string& key);
    // A snapshot of the table; null when there is none.
    Value userInfo() const;
    std::shared_ptr<QVTransitionUserInfo> mutableUserInfoCreateIfNeeded(bool create);
    const std::shared_ptr<QVTransitionUserInfo>& mutableUserInfo() const { return userInfo_; }
    void setMutableUserInfo(std::shared_ptr<QVTransitionUserInfo> info) { userInfo_ = std::move(info); }

    // --- Running state ---
    bool started() const { return started_; }
    void setStarted(bool started) { started_ = started; }
    bool animationsFinished() const { return animationsFinished_; }
    void setAnimationsFinished(bool finished) { animationsFinished_ = finished; }
    // The container view while the transition runs.
    const UIViewRef& view() const { return view_; }
    void setView(UIViewRef view) { view_ = std::move(view); }
    const std::set<QVAnimationIdentity>& animations() const { return animations_; }
    void setAnimations(std::set<QVAnimationIdentity> animations) { animations_ = std::move(animations); }

    // --- Life cycle ---
    // Starts the transition (the parent's queue sends it): after `delay` on the run loop when the
    // parent's view is loaded, otherwise at once.
    virtual void beginTransition();
    void beginAnimation();
    virtual void performAnimatedTransition();
    virtual void performNonAnimatedTransition();
    // The style's steps. The base makes and removes the container view and animates nothing.
    virtual void prepareTransition();
    virtual void performTransition();
    virtual void cleanupTransition();
    void prepareViewControllers();
    void cleanupViewControllers();
    void notifyTransitionWillStart();
    void notifyTransitionDidStart();
    void notifyTransitionDidEnd();
    void transitionDidStart();
    virtual void transitionDidEnd();

    // --- Animation bookkeeping ---
    void animationStarted(const QVAnimationIdentity& animation);
    void animationEnded_finished(const QVAnimationIdentity& animation, bool finished);
    // The view animation's callbacks. A stop that arrives before any start is ignored, and the view
    // animation's own finished flag is not used.
    void UIViewAnimationDidStart_context(const std::string& animationID, void* context);
    void UIViewAnimationDidStop_finished_context(const std::string& animationID, bool finished, void* context);
    // Layer animations whose delegate is the transition.
    void animationDidStart(CAAnimation* animation) override;
    void animationDidStop_finished(CAAnimation* animation, bool finished) override;
    // The will-start and did-stop callbacks the animated path installs on its view animation.
    virtual UIView::AnimationWillStart defaultUIViewAnimationWillStartSelector();
    virtual UIView::AnimationDidStop defaultUIViewAnimationDidStopSelector();
    // The name of the view animation of the animated path.
    static constexpr const char* kAutomaticAnimationName = "QVTransitionAutomaticTransitions";

    // --- Questions ---
    // The parent's shouldPerformChildTransition, true when it has no answer of its own.
    bool shouldPerformTransition();
    UIView* parentView() const;
    CGRect transitionRect();
    // Parent 3; a controller inside one with a role answers that role; otherwise 0.
    virtual QVTransitionRole roleForViewController(const UIViewController* controller) const;

    // Class questions of a style: whether running it backwards makes sense (no by default), and
    // whether it can serve a presentation (yes by default).
    virtual bool allowsReverseTransition() const { return false; }
    virtual bool supportsPresentationTransition() const { return true; }

    std::string description() const override;

protected:
    // The animated flag until one is set.
    virtual bool defaultAnimated() const { return true; }
    // Adds a layer animation with this transition as its delegate and counts it as started at once
    // (so the transition cannot end before the layer starts it); answers the instance the layer runs.
    CAAnimationRef addTrackedAnimation(CALayer& layer, const CAAnimationRef& animation, const std::string& key);
    // A new, default instance of the receiver's own class: every class that can be copied overrides
    // it (copyWithZone checks that the copy is of the same class).
    virtual std::shared_ptr<QVTransition> makeInstance() const;
    // Copies this class's settings into `copy` (a fresh instance of the same class); overrides call
    // their superclass first.
    virtual void copyFieldsTo(QVTransition& copy) const;
    std::shared_ptr<QVTransition> sharedTransition() { return std::static_pointer_cast<QVTransition>(shared_from_this()); }

private:
    std::string identifier_;
    std::shared_ptr<UIViewController> parentViewController_;
    std::weak_ptr<QVTransitionDelegate> delegate_;
    double duration_;
    double delay_ = 0;
    std::optional<bool> animated_;
    bool useSnapshots_ = false;
    bool shouldAllowInterfaceRotation_ = false;
    bool reverse_ = false;
    bool started_ = false;
    bool animationsFinished_ = true;
    UIViewRef view_;
    std::shared_ptr<QVTransitionUserInfo> userInfo_;
    std::set<QVAnimationIdentity> animations_;
    SetupBlock setup_;
    CompletionBlock completion_;
    AnimationsBlock animationsBlock_;
};
using QVTransitionRef = std::shared_ptr<QVTransition>;
