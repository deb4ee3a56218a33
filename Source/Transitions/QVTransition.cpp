/*
 * Runs one transition from request to completion. beginTransition leads to beginAnimation, which
 * refuses the run, animates it or ends it at once. An animated run opens a UIView animation block
 * around performTransition, where subclasses change views or add layer animations. Each start and
 * end is recorded in animations_; when that becomes empty, cleanupTransition and then
 * transitionDidEnd run. The parent view controller must be set before beginTransition.
 */
#include "Transitions/QVTransition.h"

#include <cstdlib>
#include <typeinfo>

#include "Foundation/NSException.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "QuartzCore/CALayer.h"
#include "ObjC/ObjCClass.h"
#include "Transitions/UIViewController+QVTransition.h"
#include "ViewControllers/QVTransitionParent.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

OBJC_REGISTER_CLASS(QVTransition, NSObject);

namespace {
// The default duration is held in single precision, as every computed duration is.
constexpr double kDefaultDuration = static_cast<double>(0.3f);

// Gives null both for a missing parent and for one that is not a QVTransitionParent, so callers
// need a single test.
QVTransitionParent* transitionParent(const std::shared_ptr<UIViewController>& parent) {
    return dynamic_cast<QVTransitionParent*>(parent.get());
}

// The run-loop key of a transition's deferred start.
constexpr const char* kBeginAnimationKey = "beginAnimation";
} // namespace

QVTransition::QVTransition() : duration_(kDefaultDuration) {}

QVTransition::~QVTransition() = default;

std::shared_ptr<QVTransition> QVTransition::transitionWithAnimations_completion(std::function<void()> animations,
                                                                               std::function<void(bool)> completion) {
    auto transition = std::make_shared<QVTransition>();
    transition->initWithAnimations_completion(std::move(animations), std::move(completion));
    return transition;
}

void QVTransition::initWithAnimations_completion(std::function<void()> animations, std::function<void(bool)> completion) {
    shouldAllowInterfaceRotation_ = false;
    animationsBlock_ = std::move(animations);
    completion_ = std::move(completion);
}

// ---- Copies

std::shared_ptr<QVTransition> QVTransition::makeInstance() const { return std::make_shared<QVTransition>(); }

// Copies settings, not the state of a run: the container, the pending animations and the started
// and finished flags stay behind. The user info is copied as a pointer, so both transitions then
// share one map.
void QVTransition::copyFieldsTo(QVTransition& copy) const {
    copy.identifier_ = identifier_;
    copy.parentViewController_ = parentViewController_;
    copy.delegate_ = delegate_;
    copy.duration_ = duration_;
    copy.delay_ = delay_;
    copy.useSnapshots_ = useSnapshots_;
    copy.animated_ = animated_;
    copy.setup_ = setup_;
    copy.completion_ = completion_;
    copy.animationsBlock_ = animationsBlock_;
    copy.userInfo_ = userInfo_;
    copy.shouldAllowInterfaceRotation_ = shouldAllowInterfaceRotation_;
}

std::shared_ptr<QVTransition> QVTransition::copyWithZone() const {
    auto copy = makeInstance();
    const auto& made = *copy;
    // Subclasses cast the copy to their own type in copyFieldsTo, so one that forgot to override
    // makeInstance has to be caught before that cast.
    NSAssert(typeid(made) == typeid(*this), "%@ must make instances of its own class to be copied", className());
    copyFieldsTo(*copy);
    return copy;
}

// ---- Settings

double QVTransition::duration() const {
    float multiplier = 0;
    // Read on each call. A multiplier of 2 turns 0.3 into 0.6; text that is not a number parses as
    // 0, which means unscaled, not instant.
    if (const char* text = std::getenv("TRANSITION_DURATION_MULTIPLIER")) multiplier = std::strtof(text, nullptr);
    const float stored = static_cast<float>(duration_);
    const float result = multiplier != 0 ? multiplier * stored : stored;
    return static_cast<double>(result);
}

bool QVTransition::animated() const {
    if (!storedAnimated() || duration() <= 0) return false;
    // Checks that the view is loaded before asking for its window, so the question itself does not
    // load the view.
    const auto& parent = parentViewController_;
    return parent && parent->isViewLoaded() && parent->viewIfLoaded()->window() != nullptr;
}

void QVTransition::setUserInfoObject_forKey(Value object, const std::string& key) {
    (*mutableUserInfoCreateIfNeeded(true))[key] = std::move(object);
}

Value QVTransition::userInfo() const {
    // Null means no user info was ever created; a map that exists but is empty gives an empty
    // dictionary.
    if (!userInfo_) return Value();
    Value entries = Value::dictionary({});
    for (const auto& [key, value] : *userInfo_) entries.set(key, value);
    return entries;
}

std::shared_ptr<QVTransitionUserInfo> QVTransition::mutableUserInfoCreateIfNeeded(bool create) {
    if (!userInfo_ && create) userInfo_ = std::make_shared<QVTransitionUserInfo>();
    return userInfo_;
}

// ---- Questions

bool QVTransition::shouldPerformTransition() {
    if (auto* parent = transitionParent(parentViewController_)) return parent->shouldPerformChildTransition(*this);
    return true;
}

UIView* QVTransition::parentView() const {
    return parentViewController_ ? parentViewController_->view().get() : nullptr;
}

CGRect QVTransition::transitionRect() {
    if (auto delegate = delegate_.lock()) return delegate->transitionRectInView_transition(parentView(), *this);
    return CGRectZero;
}

// Climbs the containment chain until it meets the transition's parent, so a controller nested two
// levels below the parent also gets the parent role. Running out of ancestors gives none.
QVTransitionRole QVTransition::roleForViewController(const UIViewController* controller) const {
    if (!controller) return QVTransitionRoleNone;
    if (controller == parentViewController_.get()) return QVTransitionRoleParent;
    auto parent = UIViewController_QVViewControllerContaining::qv_parentViewController(*controller);
    return parent ? roleForViewController(parent.get()) : QVTransitionRoleNone;
}

std::string QVTransition::description() const {
    return NSString::stringWithFormat("<%@: %p identifier: %@>", className(), static_cast<const void*>(this), identifier());
}

// ---- Life cycle

void QVTransition::beginTransition() {
    NSAssert(parentViewController_ != nullptr, "Invalid parameter not satisfying: %@", "self.parentViewController");
    if (parentViewController_->isViewLoaded()) {
        // Deferred through the run loop, which runs it in every mode, so a transition asked for
        // while the user drags a scroll view still starts.
        auto self = sharedTransition();
        // The captured pointer keeps the transition alive until it starts. Even a delay of 0 goes
        // through the run loop, so beginTransition returns before anything is performed.
        NSRunLoop::currentRunLoop()->performAfterDelay(this, kBeginAnimationKey, delay_, [self] { self->beginAnimation(); });
    } else {
        // The delay is not applied on this path.
        beginAnimation();
    }
}

void QVTransition::beginAnimation() {
    if (!shouldPerformTransition()) {
        // A refused transition ends at once as not finished, so its parent's queue moves on.
        animationsFinished_ = false;
        transitionDidEnd();
        return;
    }
    if (animated())
        performAnimatedTransition();
    else
        performNonAnimatedTransition();
}

void QVTransition::performAnimatedTransition() {
    auto keep = sharedTransition();
    notifyTransitionWillStart();
    // Runs before prepareTransition, so settings the block changes still count for the preparation
    // and for the duration read below.
    if (setup_) setup_(*this);
    prepareTransition();
    prepareViewControllers();
    // Only changes made from here to the commit are animated; the starting state has to be set in
    // the preparation above.
    UIView::beginAnimations_context(kAutomaticAnimationName, nullptr);
    UIView::setAnimationDuration(duration());
    UIView::setAnimationDelegate(keep);
    UIView::setAnimationWillStartSelector(defaultUIViewAnimationWillStartSelector());
    UIView::setAnimationDidStopSelector(defaultUIViewAnimationDidStopSelector());
    performTransition();
    if (animationsBlock_) animationsBlock_();
    UIView::commitAnimations();
}

void QVTransition::performNonAnimatedTransition() {
    // The parent, the delegate and the completion block are told false here, as for a refused
    // transition.
    animationsFinished_ = false;
    transitionDidEnd();
}

void QVTransition::prepareTransition() {
    UIView* parent = parentView();
    // Made even without a parent view, with a zero rectangle, so view() is not null after
    // preparation.
    auto container = std::make_shared<UIView>(parent ? parent->bounds() : CGRectZero);
    container->setClipsToBounds(true);
    if (parent) parent->addSubview(container);
    view_ = container;
}

void QVTransition::performTransition() { performNonAnimatedTransition(); }

void QVTransition::cleanupTransition() {
    // Only detaches the container; transitionDidEnd drops the reference after the delegate and the
    // completion block have run.
    if (view_) view_->removeFromSuperview();
}

void QVTransition::prepareViewControllers() {
    if (parentViewController_) UIViewController_QVTransition::prepareForTransition(*parentViewController_, *this);
}

void QVTransition::cleanupViewControllers() {
    if (parentViewController_) UIViewController_QVTransition::cleanupAfterTransition(*parentViewController_, *this);
}

void QVTransition::notifyTransitionWillStart() {
    if (auto* parent = transitionParent(parentViewController_)) parent->childTransitionWillStart(*this);
    if (auto delegate = delegate_.lock()) delegate->transitionWillStart(*this);
}

void QVTransition::notifyTransitionDidStart() {
    if (auto* parent = transitionParent(parentViewController_)) parent->childTransitionDidStart(*this);
    if (auto delegate = delegate_.lock()) delegate->transitionDidStart(*this);
}

void QVTransition::transitionDidStart() {
    started_ = true;
    notifyTransitionDidStart();
}

void QVTransition::notifyTransitionDidEnd() {
    auto keep = sharedTransition();
    // The parent's queue clears our parent, so hold it for the delegate's call.
    auto parent = parentViewController_;
    if (auto* p = transitionParent(parent)) p->childTransitionDidComplete_finished(*this, animationsFinished_);
    if (auto delegate = delegate_.lock()) delegate->transitionDidComplete_finished(*this, animationsFinished_);
}

void QVTransition::transitionDidEnd() {
    auto keep = sharedTransition();
    started_ = false;
    // Read before the callbacks, so the completion block gets this run's result even if one of
    // them changes the flag.
    const bool finished = animationsFinished_;
    cleanupViewControllers();
    notifyTransitionDidEnd();
    if (completion_) completion_(finished);
    view_.reset();
}

// ---- Animation bookkeeping

void QVTransition::animationStarted(const QVAnimationIdentity& animation) {
    animations_.insert(animation);
    // An animation can be reported twice, by addTrackedAnimation and by its delegate callback;
    // started_ lets only the first start of a run send the notice.
    if (!started_) transitionDidStart();
}

void QVTransition::animationEnded_finished(const QVAnimationIdentity& animation, bool finished) {
    auto keep = sharedTransition();
    // One interrupted animation marks the whole run: once false, later successful ends leave it
    // false.
    animationsFinished_ = animationsFinished_ && finished;
    animations_.erase(animation);
    // A stop handler that chains another animation must register it before calling this, or the
    // set empties and the run ends early.
    if (animations_.empty()) {
        cleanupTransition();
        transitionDidEnd();
    }
}

void QVTransition::UIViewAnimationDidStart_context(const std::string& animationID, void*) { animationStarted(animationID); }

void QVTransition::UIViewAnimationDidStop_finished_context(const std::string& animationID, bool, void*) {
    // The block's own finished flag is not used, so a view animation counts as finished however it
    // stopped. Stops that arrive when no run is started are ignored, which keeps a run from ending
    // twice.
    if (started_) animationEnded_finished(animationID, true);
}

void QVTransition::animationDidStart(CAAnimation* animation) { animationStarted(static_cast<const CAAnimation*>(animation)); }

void QVTransition::animationDidStop_finished(CAAnimation* animation, bool finished) {
    animationEnded_finished(static_cast<const CAAnimation*>(animation), finished);
}

// Core Animation copies an animation when it is added, so the delegate is set first and the
// attached object is fetched back by key: that is the one the callbacks name. It is registered at
// once, without waiting for its start callback, so another animation ending early cannot close the
// run. Null means nothing was attached, and nothing is tracked.
CAAnimationRef QVTransition::addTrackedAnimation(CALayer& layer, const CAAnimationRef& animation, const std::string& key) {
    animation->setDelegate(sharedTransition());
    layer.addAnimation_forKey(animation, key);
    CAAnimationRef attached = layer.animationForKey(key);
    if (attached) animationDidStart(attached.get());
    return attached;
}

UIView::AnimationWillStart QVTransition::defaultUIViewAnimationWillStartSelector() {
    // Held weakly, so the stored callback does not keep the transition alive and does nothing once
    // it is gone.
    std::weak_ptr<QVTransition> weak = sharedTransition();
    return [weak](const std::string& animationID, void* context) {
        if (auto self = weak.lock()) self->UIViewAnimationDidStart_context(animationID, context);
    };
}

UIView::AnimationDidStop QVTransition::defaultUIViewAnimationDidStopSelector() {
    std::weak_ptr<QVTransition> weak = sharedTransition();
    return [weak](const std::string& animationID, bool finished, void* context) {
        if (auto self = weak.lock()) self->UIViewAnimationDidStop_finished_context(animationID, finished, context);
    };
}
