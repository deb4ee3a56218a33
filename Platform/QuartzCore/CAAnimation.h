#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSCoder.h"
#include "Foundation/NSObject.h"
#include "QuartzCore/CAMediaClock.h"
#include "QuartzCore/CAMediaTimingFunction.h"
#include "QuartzCore/CAValue.h"

class CAAnimation;
class CALayer;
struct CALayerProperties;

// Told when an animation added to a layer starts and stops (finished: it ran to its end rather than
// being removed or replaced).
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStart(CAAnimation*) {}
    virtual void animationDidStop_finished(CAAnimation*, bool) {}
};

inline constexpr const char* kCAFillModeRemoved = "removed";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeBackwards = "backwards";
inline constexpr const char* kCAFillModeBoth = "both";

inline constexpr const char* kCAAnimationLinear = "linear";
inline constexpr const char* kCAAnimationDiscrete = "discrete";

inline constexpr const char* kCATransitionFade = "fade";

// The timing and callbacks common to every animation. Layers copy an animation when it is added, so
// changing it afterwards does not change what runs.
class CAAnimation : public NSObject, public NSCoding {
public:
    // Where a time is before, in, or after the animation's active span.
    struct Phase {
        enum Kind { Before, Active, After } kind = Before;
        double progress = 0; // the timing function applied, 0...1 (autoreverse folded in)
    };

    static std::shared_ptr<CAAnimation> animation() { return std::make_shared<CAAnimation>(); }
    virtual std::shared_ptr<CAAnimation> copy() const { return std::make_shared<CAAnimation>(*this); }
    CAAnimation() = default;
    CAAnimation(const CAAnimation& other);

    // Timing: beginTime 0 means "when added" (the layer's current time then).
    CFTimeInterval beginTime() const { return beginTime_; }
    void setBeginTime(CFTimeInterval t) { beginTime_ = t; }
    CFTimeInterval duration() const { return duration_; }
    void setDuration(CFTimeInterval d) { duration_ = d; }
    float speed() const { return speed_; }
    void setSpeed(float s) { speed_ = s; }
    CFTimeInterval timeOffset() const { return timeOffset_; }
    void setTimeOffset(CFTimeInterval t) { timeOffset_ = t; }
    float repeatCount() const { return repeatCount_; }
    void setRepeatCount(float n) { repeatCount_ = n; }
    bool autoreverses() const { return autoreverses_; }
    void setAutoreverses(bool a) { autoreverses_ = a; }
    const std::string& fillMode() const { return fillMode_; }
    void setFillMode(std::string mode) { fillMode_ = std::move(mode); }
    bool isRemovedOnCompletion() const { return removedOnCompletion_; }
    void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }
    const CAMediaTimingFunctionRef& timingFunction() const { return timingFunction_; }
    void setTimingFunction(CAMediaTimingFunctionRef f) { timingFunction_ = std::move(f); }

    // The delegate is held strongly, as the platform does.
    const std::shared_ptr<CAAnimationDelegate>& delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<CAAnimationDelegate> d) { delegate_ = std::move(d); }
    // Block forms of the delegate's calls, run after it.
    void setDidStart(std::function<void(CAAnimation*)> f) { didStart_ = std::move(f); }
    void setDidStop(std::function<void(CAAnimation*, bool finished)> f) { didStop_ = std::move(f); }

    // The active span in the parent's time: duration x repeats x (2 when autoreversing) / speed.
    CFTimeInterval activeDuration() const;
    // Where `parentTime` (the layer's or group's time) falls.
    Phase phaseAt(CFTimeInterval parentTime) const;
    // Applies the animated values at `parentTime` to the properties (nothing for a base animation).
    virtual void apply(CALayerProperties& properties, CFTimeInterval parentTime) const;

    // Used by layers.
    void notifyStart();
    void notifyStop(bool finished);
    bool started() const { return started_; }
    bool stopped() const { return stopped_; }
    // A hook for whoever needs to know when this added animation ends (transactions, view animations).
    void addStopObserver(std::function<void(bool finished)> observer) { stopObservers_.push_back(std::move(observer)); }

    std::string description() const override;

    // --- Archiving (QuartzCore/CACoding.h): timing, key path and values; not the delegate. ---
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAAnimation"; }
    std::vector<std::string> classHierarchyForCoder() const override { return {classNameForCoder(), "NSObject"}; }
    virtual void initWithCoder(NSCoder& coder);

private:
    CFTimeInterval beginTime_ = 0, duration_ = 0, timeOffset_ = 0;
    float speed_ = 1, repeatCount_ = 0;
    bool autoreverses_ = false, removedOnCompletion_ = true;
    std::string fillMode_ = kCAFillModeRemoved;
    CAMediaTimingFunctionRef timingFunction_;
    std::shared_ptr<CAAnimationDelegate> delegate_;
    std::function<void(CAAnimation*)> didStart_;
    std::function<void(CAAnimation*, bool)> didStop_;
    std::vector<std::function<void(bool)>> stopObservers_;
    bool started_ = false, stopped_ = false;
};
using CAAnimationRef = std::shared_ptr<CAAnimation>;

// An animation of one key path of the layer ("opacity", "position.x", "transform.rotation.z", ...).
class CAPropertyAnimation : public CAAnimation {
public:
    const std::string& keyPath() const { return keyPath_; }
    void setKeyPath(std::string k) { keyPath_ = std::move(k); }
    bool isAdditive() const { return additive_; }
    void setAdditive(bool a) { additive_ = a; }
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAPropertyAnimation>(*this); }
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAPropertyAnimation"; }
    void initWithCoder(NSCoder& coder) override;

protected:
    std::string keyPath_;
    bool additive_ = false;
};

// From one value to another. A missing from is the layer's current (presentation) value when added;
// a missing to is the model value; by adds to from.
class CABasicAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(const std::string& keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }

    const CAValue& fromValue() const { return from_; }
    void setFromValue(CAValue v) { from_ = std::move(v); }
    const CAValue& toValue() const { return to_; }
    void setToValue(CAValue v) { to_ = std::move(v); }
    const CAValue& byValue() const { return by_; }
    void setByValue(CAValue v) { by_ = std::move(v); }

    void apply(CALayerProperties& properties, CFTimeInterval parentTime) const override;
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CABasicAnimation"; }
    void initWithCoder(NSCoder& coder) override;

private:
    CAValue from_, to_, by_;
};

// Through a list of values at key times (fractions of the duration; evenly spread when absent), with
// one timing function per segment when given.
class CAKeyframeAnimation : public CAPropertyAnimation {
public:
    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(const std::string& keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAKeyframeAnimation>(*this); }

    const std::vector<CAValue>& values() const { return values_; }
    void setValues(std::vector<CAValue> v) { values_ = std::move(v); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> t) { keyTimes_ = std::move(t); }
    const std::vector<CAMediaTimingFunctionRef>& timingFunctions() const { return timingFunctions_; }
    void setTimingFunctions(std::vector<CAMediaTimingFunctionRef> f) { timingFunctions_ = std::move(f); }
    const std::string& calculationMode() const { return calculationMode_; }
    void setCalculationMode(std::string m) { calculationMode_ = std::move(m); }

    CAValue valueAt(double progress) const;
    void apply(CALayerProperties& properties, CFTimeInterval parentTime) const override;
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAKeyframeAnimation"; }
    void initWithCoder(NSCoder& coder) override;

private:
    std::vector<CAValue> values_;
    std::vector<double> keyTimes_;
    std::vector<CAMediaTimingFunctionRef> timingFunctions_;
    std::string calculationMode_ = kCAAnimationLinear;
};

// Runs its animations on the group's own time line; they are cut off at the group's duration.
class CAAnimationGroup : public CAAnimation {
public:
    static std::shared_ptr<CAAnimationGroup> animation() { return std::make_shared<CAAnimationGroup>(); }
    std::shared_ptr<CAAnimation> copy() const override;
    const std::vector<CAAnimationRef>& animations() const { return animations_; }
    void setAnimations(std::vector<CAAnimationRef> a) { animations_ = std::move(a); }
    void apply(CALayerProperties& properties, CFTimeInterval parentTime) const override;
    void encodeWithCoder(NSCoder& coder) const override;
    std::string classNameForCoder() const override { return "CAAnimationGroup"; }
    void initWithCoder(NSCoder& coder) override;

private:
    std::vector<CAAnimationRef> animations_;
};

// A cross-fade from how the layer looked when the transition was added to how it looks now. Only
// the fade type is drawn; other types fade too.
class CATransition : public CAAnimation {
public:
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CATransition>(*this); }
    const std::string& type() const { return type_; }
    void setType(std::string t) { type_ = std::move(t); }
    const std::string& subtype() const { return subtype_; }
    void setSubtype(std::string t) { subtype_ = std::move(t); }

    // The snapshot of the layer (and its sublayers) taken when added, in points of its bounds.
    const CGImageRef& snapshot() const { return snapshot_; }
    CGFloat snapshotScale() const { return snapshotScale_; }
    void setSnapshot(CGImageRef image, CGFloat scale) {
        snapshot_ = std::move(image);
        snapshotScale_ = scale;
    }

private:
    std::string type_ = kCATransitionFade, subtype_;
    CGImageRef snapshot_;
    CGFloat snapshotScale_ = 1;
};
