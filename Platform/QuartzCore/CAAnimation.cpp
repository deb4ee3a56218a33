/*
 * Works out what an animation contributes at a given moment. phaseAt turns the parent's time into
 * a phase and an eased progress; the apply overrides check that phase against the fill mode, blend
 * their values and write the result into the properties they are handed. Applying changes nothing
 * in the animation, so times may be asked for in any order. The running state is kept apart, in
 * the started and stopped marks and the stop observers, which notifyStart and notifyStop use once
 * per animation.
 */
#include "QuartzCore/CAAnimation.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayer.h"

OBJC_REGISTER_CLASS(CAAnimation, NSObject);
OBJC_REGISTER_CLASS(CAPropertyAnimation, CAAnimation);
OBJC_REGISTER_CLASS(CABasicAnimation, CAPropertyAnimation);
OBJC_REGISTER_CLASS(CAKeyframeAnimation, CAPropertyAnimation);
OBJC_REGISTER_CLASS(CAAnimationGroup, CAAnimation);
OBJC_REGISTER_CLASS(CATransition, CAAnimation);

namespace {
// A duration of 0 means the default quarter second, as on the platform.
CFTimeInterval effectiveDuration(CFTimeInterval d) { return d > 0 ? d : 0.25; }
bool fillsForwards(const std::string& mode) { return mode == kCAFillModeForwards || mode == kCAFillModeBoth; }
bool fillsBackwards(const std::string& mode) { return mode == kCAFillModeBackwards || mode == kCAFillModeBoth; }
} // namespace

// Copies start a fresh life: not started, no observers.
CAAnimation::CAAnimation(const CAAnimation& other)
    : NSObject(), beginTime_(other.beginTime_), duration_(other.duration_), timeOffset_(other.timeOffset_),
      speed_(other.speed_), repeatCount_(other.repeatCount_), autoreverses_(other.autoreverses_),
      removedOnCompletion_(other.removedOnCompletion_), fillMode_(other.fillMode_),
      timingFunction_(other.timingFunction_), delegate_(other.delegate_), didStart_(other.didStart_),
      didStop_(other.didStop_) {}

CFTimeInterval CAAnimation::activeDuration() const {
    // A repeat count of 0 means one run. With duration 2, autoreversing, 3 repeats and speed 2 the
    // span is 2 x 2 x 3 / 2 = 6 seconds; at speed 0 it never ends.
    const double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
    const double total = effectiveDuration(duration_) * (autoreverses_ ? 2 : 1) * repeats;
    return speed_ != 0 ? total / std::fabs(speed_) : INFINITY;
}

CAAnimation::Phase CAAnimation::phaseAt(CFTimeInterval parentTime) const {
    const double d = effectiveDuration(duration_);
    const double local = (parentTime - beginTime_) * speed_ + timeOffset_;
    const double repeats = repeatCount_ > 0 ? repeatCount_ : 1;
    const double cycle = d * (autoreverses_ ? 2 : 1);
    const double total = cycle * repeats;
    auto shaped = [this](double f) { return timingFunction_ ? timingFunction_->evaluate(f) : f; };
    if (local < 0) return {Phase::Before, shaped(0)};
    // The tolerance lets a time that rounding left just short of the end count as finished.
    if (local >= total - 1e-9) { // sums of clock steps round
        double f = 1;
        if (autoreverses_) f = 0;
        const double whole = std::floor(repeats);
        if (repeats != whole) {
            // A fractional repeat ends part-way through a cycle.
            double pos = (repeats - whole) * cycle;
            // With duration 2 and 1.25 repeats the last cycle stops at 0.5 seconds, so the held
            // progress is 0.25, not 1.
            f = pos / d;
            if (f > 1) f = 2 - f;
        }
        return {Phase::After, shaped(f)};
    }
    const double pos = std::fmod(local, cycle);
    double f = pos / d;
    // The second half of an autoreversing cycle runs backwards: with duration 2, a position of 3
    // gives 1.5, folded to 0.5.
    if (f > 1) f = 2 - f;
    return {Phase::Active, shaped(f)};
}

void CAAnimation::apply(CALayerProperties&, CFTimeInterval) const {}

void CAAnimation::notifyStart() {
    if (started_) return;
    started_ = true;
    if (delegate_) delegate_->animationDidStart(this);
    if (didStart_) didStart_(this);
}

void CAAnimation::notifyStop(bool finished) {
    if (stopped_) return;
    // Marked before the callbacks run, so a callback that leads back here does not report the stop
    // twice.
    stopped_ = true;
    // Keep ourselves alive while the callbacks run (they may drop the last owner).
    auto keep = std::static_pointer_cast<CAAnimation>(shared_from_this());
    if (delegate_) delegate_->animationDidStop_finished(this, finished);
    if (didStop_) didStop_(this, finished);
    // The list is moved out first, so an observer that registers another one does not disturb this
    // loop.
    auto observers = std::move(stopObservers_);
    for (auto& o : observers) o(finished);
}

std::string CAAnimation::description() const { return "<" + className() + ">"; }

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CABasicAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

namespace {
// Whether a phase shows values at all, given the fill mode.
bool shows(const CAAnimation& a, const CAAnimation::Phase& p) {
    if (p.kind == CAAnimation::Phase::Before) return fillsBackwards(a.fillMode());
    if (p.kind == CAAnimation::Phase::After) return fillsForwards(a.fillMode());
    return true;
}
} // namespace

void CABasicAnimation::apply(CALayerProperties& properties, CFTimeInterval parentTime) const {
    const Phase p = phaseAt(parentTime);
    if (!shows(*this, p)) return;
    // Read before anything is written: it stands in for a missing end of the range and is the base
    // of an additive animation.
    const CAValue current = properties.valueForKeyPath(keyPath_);
    CAValue from = std::holds_alternative<std::monostate>(from_) ? current : from_;
    CAValue to;
    if (!std::holds_alternative<std::monostate>(to_))
        to = to_;
    else if (!std::holds_alternative<std::monostate>(by_))
        to = CAValueAdd(from, by_);
    else
        to = current;
    CAValue value = CAValueInterpolate(from, to, p.progress);
    if (additive_) value = CAValueAdd(current, value);
    properties.setValueForKeyPath(keyPath_, value);
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(const std::string& keyPath) {
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

CAValue CAKeyframeAnimation::valueAt(double progress) const {
    if (values_.empty()) return {};
    if (values_.size() == 1) return values_.front();
    const size_t n = values_.size();
    std::vector<double> times = keyTimes_;
    // Without one key time per value the values are spread evenly: three values get 0, 0.5 and 1.
    if (times.size() != n) {
        times.resize(n);
        for (size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / static_cast<double>(n - 1);
    }
    if (progress <= times.front()) return values_.front();
    if (progress >= times.back()) return values_.back();
    size_t i = 0;
    while (i + 1 < n && progress >= times[i + 1]) ++i;
    if (i + 1 >= n) return values_.back();
    if (calculationMode_ == kCAAnimationDiscrete) return values_[i];
    const double span = times[i + 1] - times[i];
    // Progress within the segment: at 0.25 between key times 0 and 0.5 it is 0.5. Two equal key
    // times would divide by zero, so they jump to the later value.
    double f = span > 0 ? (progress - times[i]) / span : 1;
    if (i < timingFunctions_.size() && timingFunctions_[i]) f = timingFunctions_[i]->evaluate(f);
    return CAValueInterpolate(values_[i], values_[i + 1], f);
}

void CAKeyframeAnimation::apply(CALayerProperties& properties, CFTimeInterval parentTime) const {
    const Phase p = phaseAt(parentTime);
    if (!shows(*this, p) || values_.empty()) return;
    CAValue value = valueAt(p.progress);
    if (additive_) value = CAValueAdd(properties.valueForKeyPath(keyPath_), value);
    properties.setValueForKeyPath(keyPath_, value);
}

std::shared_ptr<CAAnimation> CAAnimationGroup::copy() const {
    auto g = std::make_shared<CAAnimationGroup>(*this);
    // The copy constructor shares the children, so each is replaced by its own copy; otherwise
    // changing a child of the original would change what runs.
    for (auto& a : g->animations_)
        if (a) a = a->copy();
    return g;
}

void CAAnimationGroup::apply(CALayerProperties& properties, CFTimeInterval parentTime) const {
    const Phase p = phaseAt(parentTime);
    if (!shows(*this, p)) return;
    const double d = duration() > 0 ? duration() : 0.25;
    double local = (parentTime - beginTime()) * speed() + timeOffset();
    local = std::clamp(local, 0.0, d);
    // Children take the group's local time as their parent time. They apply in list order, so a
    // later one sees the values an earlier one wrote.
    for (const auto& a : animations_)
        if (a) a->apply(properties, local);
}
