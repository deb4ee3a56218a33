// View animations: block animations and the older begin/commit form. Changes made inside an animation
// block are applied to the layer's model at once and animated from the presentation value they
// replaced, on the media clock.
#include <cmath>
#include <vector>

#include "QuartzCore/CATransaction.h"
#include "UIKit/UIView.h"

namespace {
// The state shared by the animations of one block. Each animation's start and stop handlers hold
// the group, so it outlives the block and calls the completion once after the last stop.
struct Group {
    int pending = 0;
    bool finished = true;
    bool committed = false;
    bool started = false;
    UIView::Completion completion;
    std::function<void()> willStart;
    std::shared_ptr<NSObject> delegate; // kept alive until the animations stop

    // Runs willStart at most once, for whichever animation of the group starts first.
    void start() {
        if (started) return;
        started = true;
        if (willStart) willStart();
    }
    void finishIfDone(const std::shared_ptr<Group>& self) {
        // Both conditions are needed: animations may stop while the block is still open, and
        // pending is 0 before the first one is added.
        if (!committed || pending > 0) return;
        // Nothing was animated: finish on the next tick, as the platform does on its next turn.
        if (!started && !willStart && !completion) return;
        // Capturing self keeps the group alive until the scheduled tick, when the block that owned
        // it may be gone.
        auto run = [self] {
            self->start();
            // Moved out before the call, so a second pass through here finds no completion to run.
            auto c = std::move(self->completion);
            self->completion = nullptr;
            if (c) c(self->finished);
            self->delegate.reset();
        };
        if (!started)
            CAMediaClock::scheduleAfter(0, run);
        else
            run();
    }
};

// The settings of one open block. changeAnimatable reads them at each change, so a setter affects
// only the changes made after it.
struct Block {
    double duration = 0.2;
    double delay = 0;
    UIViewAnimationOptions options = 0;
    float repeatCount = 0;
    bool autoreverses = false;
    std::string animationID;
    void* context = nullptr;
    UIView::AnimationWillStart willStart;
    UIView::AnimationDidStop didStop;
    std::shared_ptr<Group> group = std::make_shared<Group>();
};

// Blocks nest as a stack whose last entry is the innermost. The enabled switch and the
// withoutAnimation depth are separate, and either one suppresses animation.
struct AnimationState {
    std::vector<Block> blocks;
    bool enabled = true;
    int withoutAnimation = 0;
};
AnimationState& animationState() {
    // Allocated once and never destroyed, so it can still be used while other statics are being
    // torn down.
    static auto& s = *new AnimationState();
    return s;
}

// The block whose settings apply to a change made now, or nullptr when the change should just be
// applied.
Block* currentBlock() {
    AnimationState& s = animationState();
    if (s.blocks.empty() || !s.enabled || s.withoutAnimation > 0) return nullptr;
    return &s.blocks.back();
}

CAMediaTimingFunctionRef curveFunction(UIViewAnimationOptions options) {
    // The curve is in bits 16 and 17; the mask drops the transition bits from 20 up. Ease-out is 2
    // << 16, which gives 2 here, and 0 falls to the default.
    switch ((options >> 16) & 3) {
    case 1: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
    case 2: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    case 3: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    default: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
    }
}

void runBlock(Block block, const UIView::Animations& animations) {
    // Taken before the block is moved onto the stack, because the group is still needed after the
    // pop.
    auto group = block.group;
    animationState().blocks.push_back(std::move(block));
    if (animations) animations();
    animationState().blocks.pop_back();
    // Set only after the animations have run, so the completion cannot come while changes are
    // still being added.
    group->committed = true;
    group->finishIfDone(group);
}

Block makeBlock(double duration, double delay, UIViewAnimationOptions options, UIView::Completion completion) {
    Block b;
    b.duration = duration;
    b.delay = delay;
    b.options = options;
    // An infinite count, so the animation does not run out by itself.
    if (options & UIViewAnimationOptionRepeat) b.repeatCount = HUGE_VALF;
    b.autoreverses = options & UIViewAnimationOptionAutoreverse;
    b.group->completion = std::move(completion);
    return b;
}
} // namespace

void UIView::changeAnimatable(std::initializer_list<const char*> keyPaths, const std::function<void()>& change) {
    Block* block = currentBlock();
    // A zero duration applies the change at once and ignores the delay. The group then has nothing
    // pending, and its completion follows on the next tick.
    if (!block || block->duration <= 0) {
        change();
        return;
    }
    std::vector<CAValue> before;
    // Must be read before the change. If opacity is passing 0.4 on its way to 1 and is now set to
    // 0, the new animation runs from 0.4 to 0 without a jump.
    const CALayerProperties presented = layer_->presentationProperties();
    for (const char* key : keyPaths) before.push_back(presented.valueForKeyPath(key));
    change();
    size_t i = 0;
    for (const char* key : keyPaths) {
        const CAValue from = before[i++];
        const CAValue to = layer_->modelProperties().valueForKeyPath(key);
        // This compares the shown value with the new model value, not old model with new: setting
        // the same target again in mid-flight still animates the remaining distance.
        if (from == to) continue;
        auto animation = CABasicAnimation::animationWithKeyPath(key);
        animation->setFromValue(from);
        animation->setToValue(to);
        animation->setDuration(block->duration);
        animation->setTimingFunction(curveFunction(block->options));
        animation->setRepeatCount(block->repeatCount);
        animation->setAutoreverses(block->autoreverses);
        if (block->delay > 0) {
            // The begin time is in the layer's own time, so the clock's now is converted before
            // the delay is added.
            animation->setBeginTime(layer_->convertTime_fromLayer(CAMediaClock::now(), nullptr) + block->delay);
            // The model already holds the final value, so without this fill the layer would show
            // it during the delay and then jump back to the start.
            animation->setFillMode(kCAFillModeBackwards);
        }
        auto group = block->group;
        // Counted before the animation is added, so the stop handler always has its own count to
        // take off.
        ++group->pending;
        animation->setDidStart([group](CAAnimation*) { group->start(); });
        animation->setDidStop([group](CAAnimation*, bool finished) {
            // An animation may stop without having started; this keeps willStart ahead of the
            // completion.
            group->start();
            // One interrupted animation makes the whole group report false, whatever the others
            // report.
            if (!finished) group->finished = false;
            --group->pending;
            group->finishIfDone(group);
        });
        // Keyed by its key path, so a later animation of the same property replaces this one.
        layer_->addAnimation_forKey(animation, key);
    }
}

void UIView::animateWithDuration_animations(double duration, Animations animations) {
    animateWithDuration_delay_options_animations_completion(duration, 0, 0, std::move(animations), nullptr);
}

void UIView::animateWithDuration_animations_completion(double duration, Animations animations, Completion completion) {
    animateWithDuration_delay_options_animations_completion(duration, 0, 0, std::move(animations), std::move(completion));
}

void UIView::animateWithDuration_delay_options_animations_completion(double duration, double delay,
                                                                     UIViewAnimationOptions options,
                                                                     Animations animations, Completion completion) {
    runBlock(makeBlock(duration, delay, options, std::move(completion)), animations);
}

void UIView::animateWithDuration_delay_usingSpringWithDamping_initialSpringVelocity_options_animations_completion(
    double duration, double delay, CGFloat, CGFloat, UIViewAnimationOptions options, Animations animations,
    Completion completion) {
    // The old curve bits are cleared first: ease-in (1) merged with ease-out (2) would give 3,
    // which is linear. Damping and velocity are not used.
    options = (options & ~(3u << 16)) | UIViewAnimationOptionCurveEaseOut;
    runBlock(makeBlock(duration, delay, options, std::move(completion)), animations);
}

void UIView::performWithoutAnimation(const Animations& actions) {
    // A depth rather than a flag, so the end of a nested call does not turn animations back on for
    // the outer one.
    ++animationState().withoutAnimation;
    if (actions) actions();
    --animationState().withoutAnimation;
}

void UIView::setAnimationsEnabled(bool enabled) { animationState().enabled = enabled; }
bool UIView::areAnimationsEnabled() { return animationState().enabled && animationState().withoutAnimation == 0; }

namespace {
// Reads only the curve from the options; flips and curls are shown as a fade too.
void addFade(UIView& view, double duration, UIViewAnimationOptions options, UIView::Completion completion) {
    auto fade = CATransition::animation();
    fade->setType(kCATransitionFade);
    fade->setDuration(duration);
    fade->setTimingFunction(curveFunction(options));
    if (completion) fade->setDidStop([completion](CAAnimation*, bool finished) { completion(finished); });
    view.layer()->addAnimation_forKey(fade, "transition");
}
} // namespace

void UIView::transitionWithView_duration_options_animations_completion(const std::shared_ptr<UIView>& view,
                                                                       double duration, UIViewAnimationOptions options,
                                                                       Animations animations, Completion completion) {
    if (!view) return;
    // The fade is added while the view still has its old look. The changes then run without
    // animations of their own, which would otherwise play during the fade.
    if (duration > 0 && areAnimationsEnabled()) addFade(*view, duration, options, completion);
    performWithoutAnimation(animations);
    // With no fade there is no stop handler to report the end, so the completion is scheduled
    // here.
    if ((duration <= 0 || !areAnimationsEnabled()) && completion)
        CAMediaClock::scheduleAfter(0, [completion] { completion(true); });
}

void UIView::transitionFromView_toView_duration_options_completion(const std::shared_ptr<UIView>& from,
                                                                   const std::shared_ptr<UIView>& to, double duration,
                                                                   UIViewAnimationOptions options, Completion completion) {
    if (!from || !to) return;
    UIView* container = from->superview();
    // Holding both views by shared pointer keeps `from` alive after its superview lets go of it.
    auto change = [from, to, options, container] {
        if (options & UIViewAnimationOptionShowHideTransitionViews) {
            from->setHidden(true);
            to->setHidden(false);
        } else if (container) {
            // Inserted before `from` is removed, because `from` marks the place in the subview
            // order.
            container->insertSubview_aboveSubview(to, from.get());
            from->removeFromSuperview();
        }
    };
    if (container)
        transitionWithView_duration_options_animations_completion(container->sharedView(), duration, options, change,
                                                                  std::move(completion));
    else {
        // Without a superview there is nothing to fade or replace, but the show and hide option
        // still takes effect.
        change();
        if (completion) CAMediaClock::scheduleAfter(0, [completion] { completion(true); });
    }
}

// The block stays on the stack until commitAnimations, so changes made in between are animated
// with its settings.
void UIView::beginAnimations_context(const std::string& animationID, void* context) {
    Block b;
    b.animationID = animationID;
    b.context = context;
    animationState().blocks.push_back(std::move(b));
}

void UIView::commitAnimations() {
    AnimationState& s = animationState();
    // A commit without a matching begin does nothing.
    if (s.blocks.empty()) return;
    Block b = std::move(s.blocks.back());
    s.blocks.pop_back();
    auto group = b.group;
    // The blocks are wrapped with copies of the ID and context, since the group may call them long
    // after this Block is gone.
    if (b.willStart) {
        auto willStart = b.willStart;
        const std::string id = b.animationID;
        void* context = b.context;
        group->willStart = [willStart, id, context] { willStart(id, context); };
    }
    if (b.didStop) {
        auto didStop = b.didStop;
        const std::string id = b.animationID;
        void* context = b.context;
        group->completion = [didStop, id, context](bool finished) { didStop(id, finished, context); };
    }
    group->committed = true;
    group->finishIfDone(group);
}

namespace {
// Unlike currentBlock, this ignores whether animations are enabled, so settings are recorded
// either way. With no open block the setters do nothing.
Block* openBlock() { return animationState().blocks.empty() ? nullptr : &animationState().blocks.back(); }
} // namespace

void UIView::setAnimationDuration(double duration) {
    if (Block* b = openBlock()) b->duration = duration;
}
void UIView::setAnimationDelay(double delay) {
    if (Block* b = openBlock()) b->delay = delay;
}
void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    // The enum's values match the option bits: UIViewAnimationCurveLinear is 3, and 3 << 16 is
    // UIViewAnimationOptionCurveLinear.
    if (Block* b = openBlock()) b->options = (b->options & ~(3u << 16)) | (static_cast<unsigned>(curve) << 16);
}
void UIView::setAnimationRepeatCount(float count) {
    if (Block* b = openBlock()) b->repeatCount = count;
}
void UIView::setAnimationRepeatAutoreverses(bool autoreverses) {
    if (Block* b = openBlock()) b->autoreverses = autoreverses;
}
// The argument has no effect: changeAnimatable starts from the presentation value in either case.
void UIView::setAnimationBeginsFromCurrentState(bool) {}
void UIView::setAnimationDelegate(std::shared_ptr<NSObject> delegate) {
    // Stored in the group rather than the Block, because the group lasts until the animations
    // stop.
    if (Block* b = openBlock()) b->group->delegate = std::move(delegate);
}
void UIView::setAnimationWillStartSelector(AnimationWillStart block) {
    if (Block* b = openBlock()) b->willStart = std::move(block);
}
void UIView::setAnimationDidStopSelector(AnimationDidStop block) {
    if (Block* b = openBlock()) b->didStop = std::move(block);
}
