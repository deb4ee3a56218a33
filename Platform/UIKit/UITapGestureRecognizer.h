#pragma once

#include <cstdint>
#include <vector>

#include "UIKit/UIGestureRecognizer.h"

// The buttons of a TV remote.
enum UIPressType : int64_t {
    UIPressTypeUpArrow = 0,
    UIPressTypeDownArrow = 1,
    UIPressTypeLeftArrow = 2,
    UIPressTypeRightArrow = 3,
    UIPressTypeSelect = 4,
    UIPressTypeMenu = 5,
    UIPressTypePlayPause = 6,
};

// Recognizes (Ended) after the required number of taps, each lifted within 10 points of where it went
// down, with at most 0.35 s (media clock) between a lift and the next touch.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UITapGestureRecognizer() override;
    unsigned numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(unsigned n) { tapsRequired_ = n > 0 ? n : 1; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n > 0 ? n : 1; }
    // The remote buttons whose press counts as a tap (by default all of them; empty: none).
    const std::vector<int64_t>& allowedPressTypes() const { return allowedPressTypes_; }
    void setAllowedPressTypes(std::vector<int64_t> types) { allowedPressTypes_ = std::move(types); }
    // A remote button pressed and released over the view: an enabled recognizer that allows the type
    // recognizes one tap and answers true; any other press is left alone (false).
    bool pressEnded(int64_t type);

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    void cancelTimeout();
    unsigned tapsRequired_ = 1, touchesRequired_ = 1;
    std::vector<int64_t> allowedPressTypes_{UIPressTypeUpArrow, UIPressTypeDownArrow, UIPressTypeLeftArrow, UIPressTypeRightArrow,
                                            UIPressTypeSelect,  UIPressTypeMenu,      UIPressTypePlayPause};
    unsigned taps_ = 0;
    CGPoint start_{};
    uint64_t timeout_ = 0;
};

// Begins once the touches have stayed down (within allowableMovement) for minimumPressDuration on the
// media clock; then changes as they move and ends when they lift.
class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    ~UILongPressGestureRecognizer() override;
    CFTimeInterval minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(CFTimeInterval d) { minimumPressDuration_ = d; }
    CGFloat allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(CGFloat m) { allowableMovement_ = m; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n > 0 ? n : 1; }

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    CFTimeInterval minimumPressDuration_ = 0.5;
    CGFloat allowableMovement_ = 10;
    unsigned touchesRequired_ = 1;
    CGPoint start_{};
    uint64_t timer_ = 0;
};

using UISwipeGestureRecognizerDirection = unsigned;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionRight = 1 << 0;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionLeft = 1 << 1;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionUp = 1 << 2;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionDown = 1 << 3;

// Recognizes a quick stroke of at least 50 points in one of its directions (within 0.5 s, mostly along
// one axis); fails on a stroke along another direction.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    UISwipeGestureRecognizerDirection direction() const { return direction_; }
    void setDirection(UISwipeGestureRecognizerDirection d) { direction_ = d; }
    unsigned numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned n) { touchesRequired_ = n > 0 ? n : 1; }

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;

private:
    void evaluate(bool ended);
    UISwipeGestureRecognizerDirection direction_ = UISwipeGestureRecognizerDirectionRight;
    unsigned touchesRequired_ = 1;
    CGPoint start_{};
    CFTimeInterval startTime_ = 0;
};

// Begins when the touches have moved 10 points, changes as they move, ends when they lift.
// Translation is measured from where the touches went down.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    unsigned minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(unsigned n) { minTouches_ = n; }
    unsigned maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(unsigned n) { maxTouches_ = n; }

    CGPoint translationInView(const UIView* view) const;
    void setTranslation_inView(CGPoint translation, const UIView* view);
    // Points per second in the view's coordinates, from the latest movement.
    CGPoint velocityInView(const UIView* view) const;

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void reset() override;

private:
    CGPoint windowVectorInView(CGPoint vector, const UIView* view) const;
    unsigned minTouches_ = 1, maxTouches_ = 1000;
    CGPoint origin_{};  // window coordinates where translation is zero
    CGPoint current_{}; // window coordinates
    CGPoint velocity_{};
    CFTimeInterval lastTime_ = 0;
};
