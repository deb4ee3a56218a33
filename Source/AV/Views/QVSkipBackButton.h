#pragma once

#include <memory>

#include "UIKit/UIButton.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

// A button that shows how many seconds it skips back (30 unless set) inside a ring, and spins the
// ring once each time a tap ends on it: counter to its usual direction when reversed. Made disabled;
// label and ring show at 0.45 alpha until it is enabled.
class QVSkipBackButton : public UIButton {
public:
    QVSkipBackButton() : QVSkipBackButton(CGRectZero) {}
    explicit QVSkipBackButton(CGRect frame);

    double timeInterval() const { return timeInterval_; }
    void setTimeInterval(double seconds);
    const std::shared_ptr<UIImageView>& spinningOuter() const { return spinningOuter_; }
    const std::shared_ptr<UILabel>& innerLabel() const { return innerLabel_; }
    bool reverseDirection() const { return reverseDirection_; }
    void setReverseDirection(bool reverse);

    void setEnabled(bool enabled) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void layoutSubviews() override;
    // A finger's target around the ring, for bars laid out by constraints.
    CGSize intrinsicContentSize() const override { return {44, 44}; }

    // The 29 x 35 point box of the number and the ring, centred in the bounds (one point low).
    CGRect buttonContentFrame() const;
    // Turns the ring once: half a turn fading in to 0.5, then the other half to full alpha.
    void spinBack();

private:
    // The ring's resting transform: mirrored when reversed, so every spin turns the other way.
    CGAffineTransform restingTransform() const;
    // The ends of the spin's two halves; `spin` is the spin they belong to (a newer one supersedes it).
    void spinningHalfway(uint64_t spin, bool finished);
    void spinning(uint64_t spin, bool finished);
    CGFloat contentAlpha() const { return isEnabled() ? 1 : 0.45; }

    double timeInterval_ = 0;
    std::shared_ptr<UILabel> innerLabel_;
    std::shared_ptr<UIImageView> spinningOuter_;
    bool reverseDirection_ = false;
    uint64_t spins_ = 0;  // a newer spin makes the older one's later steps stale

    friend struct QVSkipBackButtonRegistration;
};
