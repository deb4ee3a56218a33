/*
 * Shows a number inside a ring image and turns the ring when a touch ends within the button. The
 * number is a label and the ring an image view, so the ring can be mirrored or rotated while the
 * digits stay upright. A spin is a chain of two animations: the first one's completion starts the
 * second, whose completion tidies the final angle. A counter raised at the start of a spin travels
 * along the chain, and a step whose number is no longer current does nothing. Enabling and
 * disabling sets the alpha of both subviews.
 */
#include "AV/Views/QVSkipBackButton.h"

#include <cmath>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouch.h"

// The accessibility layer reads the interval by name.
struct QVSkipBackButtonRegistration {
    // A member of a friend struct, because the pointer to the private `timeInterval_` can be
    // formed only with access to it.
    static objc::ClassBuilder<QVSkipBackButton> registerClass() {
        auto builder = objc::registerClass<QVSkipBackButton, UIButton>("QVSkipBackButton");
        builder.ivar("_timeInterval", &QVSkipBackButton::timeInterval_);
        return builder;
    }
};
// Nothing reads this object; initializing it is what performs the registration, before the class
// is looked up by name.
[[maybe_unused]] static const auto skipBackButtonRegistration = QVSkipBackButtonRegistration::registerClass();

namespace {

constexpr double kSkipBackDefaultInterval = 30;
constexpr double kSkipBackHalfSpinSeconds = 0.15;
constexpr CGFloat kSkipBackContentWidth = 29, kSkipBackContentHeight = 35;
// The second half turns a hair further than π so that it keeps the direction of the first; the
// extra is taken back at the end.
constexpr CGFloat kSkipBackPi = 3.1415927f, kSkipBackOvershoot = 0.01f;

// The bundle's ring, else one drawn here: a white circle open at the top with an arrowhead at its
// end, pointing back (counter-clockwise), in the 29 x 35 point box.
UIImageRef skipBackRingImage() {
    if (auto named = UIImage::imageNamed("30-outer.png")) return named;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(kSkipBackContentWidth, kSkipBackContentHeight), false, 0);
    const CGPoint centre = CGPointMake(kSkipBackContentWidth / 2, kSkipBackContentHeight / 2);
    const CGFloat radius = 12;
    // Angles run clockwise from the right, so -π/2 is the top. The arc starts 0.45 radians right
    // of it and ends 0.35 left of it, leaving a gap of 0.8 radians, about 46 degrees.
    auto ring = UIBezierPath::bezierPathWithArcCenter_radius_startAngle_endAngle_clockwise(centre, radius, -M_PI / 2 + 0.45,
                                                                                             -M_PI / 2 - 0.35 + 2 * M_PI, true);
    ring->setLineWidth(2);
    UIColor::whiteColor()->setStroke();
    ring->stroke();
    // The arrowhead at the ring's open end, pointing along it.
    const CGFloat end = -M_PI / 2 + 0.45;
    // With the centre at (14.5, 17.5), this comes to about (19.7, 6.7). The head's foremost corner
    // is 5 points left of it, reaching into the gap.
    const CGPoint tip = CGPointMake(centre.x + radius * std::cos(end), centre.y + radius * std::sin(end));
    auto head = UIBezierPath::bezierPath();
    head->moveToPoint(CGPointMake(tip.x - 5, tip.y - 1));
    head->addLineToPoint(CGPointMake(tip.x + 2, tip.y - 5));
    head->addLineToPoint(CGPointMake(tip.x + 1, tip.y + 3));
    head->closePath();
    UIColor::whiteColor()->setFill();
    head->fill();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

}  // namespace

QVSkipBackButton::QVSkipBackButton(CGRect frame) : UIButton(frame) {
    // Creates the label as well, so the ring added below lies above it.
    setTimeInterval(kSkipBackDefaultInterval);
    spinningOuter_ = std::make_shared<UIImageView>(skipBackRingImage());
    spinningOuter_->setContentMode(UIViewContentModeCenter);
    spinningOuter_->setAlpha(0);
    addSubview(spinningOuter_);
    setShowsTouchWhenHighlighted(true);
    // Comes last, when both subviews exist: the change from enabled to disabled brings the label
    // from 1 and the ring from 0 to the shared 0.45.
    setEnabled(false);
}

void QVSkipBackButton::setTimeInterval(double seconds) {
    // The label check matters on the first call: the stored interval starts at 0, and a first
    // value of 0 would otherwise return without a label being made.
    if (seconds == timeInterval_ && innerLabel_) return;
    timeInterval_ = seconds;
    if (!innerLabel_) {
        innerLabel_ = std::make_shared<UILabel>(buttonContentFrame());
        innerLabel_->setFont(UIFont::boldSystemFontOfSize(11));
        innerLabel_->setTextColor(UIColor::whiteColor());
        innerLabel_->setShadowColor(UIColor::colorWithWhite_alpha(0, 0.5));
        innerLabel_->setShadowOffset(CGSizeMake(0, -1));
        innerLabel_->setBackgroundColor(nullptr);
        innerLabel_->setOpaque(false);
        innerLabel_->setTextAlignment(NSTextAlignmentCenter);
        innerLabel_->setAlpha(contentAlpha());
        addSubview(innerLabel_);
    }
    // Whole seconds only: 15.9 reads "15".
    innerLabel_->setText(QVAccessibilityLocalizedNumber(std::isfinite(seconds) ? std::trunc(seconds) : 0));
}

void QVSkipBackButton::setEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    // The base must change state first, since `contentAlpha` reads `isEnabled()`.
    UIButton::setEnabled(enabled);
    if (innerLabel_) innerLabel_->setAlpha(contentAlpha());
    if (spinningOuter_) spinningOuter_->setAlpha(contentAlpha());
}

CGAffineTransform QVSkipBackButton::restingTransform() const {
    return reverseDirection_ ? CGAffineTransformMakeScale(-1, 1) : CGAffineTransformIdentity;
}

void QVSkipBackButton::setReverseDirection(bool reverse) {
    if (reverse == reverseDirection_) return;
    reverseDirection_ = reverse;
    spinningOuter_->setTransform(restingTransform());
}

void QVSkipBackButton::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) {
    // A touch lifted outside the bounds, or a null one, starts no spin; the base is told in either
    // case.
    if (touch && CGRectContainsPoint(bounds(), touch->locationInView(this))) spinBack();
    UIButton::endTrackingWithTouch_withEvent(touch, event);
}

CGRect QVSkipBackButton::buttonContentFrame() const {
    const CGRect b = bounds();
    // Floored to whole points to keep the digits sharp. In 44 x 44, x is floor(7.5) = 7 and y is
    // floor(4.5) + 1 = 5.
    return CGRectMake(std::floor((b.size.width - kSkipBackContentWidth) / 2), std::floor((b.size.height - kSkipBackContentHeight) / 2) + 1,
                      kSkipBackContentWidth, kSkipBackContentHeight);
}

void QVSkipBackButton::layoutSubviews() {
    UIButton::layoutSubviews();
    const CGRect content = buttonContentFrame();
    if (innerLabel_) innerLabel_->setFrame(content);
    // The ring turns about its centre: placed by centre and size so its transform is kept.
    if (spinningOuter_) {
        // Setting the frame of a view with a transform that isn't the identity gives undefined
        // results, which a mirrored or turning ring would meet.
        spinningOuter_->setBounds(CGRectMake(0, 0, content.size.width, content.size.height));
        spinningOuter_->setCenter(CGPointMake(CGRectGetMidX(content), CGRectGetMidY(content)));
    }
}

void QVSkipBackButton::spinBack() {
    // Taking a new number makes the pending steps of an earlier spin stale.
    const uint64_t spin = ++spins_;
    auto ring = spinningOuter_;
    const CGAffineTransform rest = restingTransform();
    ring->setAlpha(0);
    // Starts from the resting transform, not the current one, so an interrupted spin leaves no
    // leftover angle. The first half also waits 0.15 s, making the whole spin 0.45 s.
    ring->setTransform(rest);
    // The completion may run after the button is gone, so it holds the button weakly; the
    // animation block keeps the ring itself alive.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    UIView::animateWithDuration_delay_options_animations_completion(
        kSkipBackHalfSpinSeconds, kSkipBackHalfSpinSeconds, UIViewAnimationOptionCurveLinear,
        [ring, rest] {
            ring->setAlpha(0.5);
            ring->setTransform(CGAffineTransformRotate(rest, kSkipBackPi));
        },
        [weakSelf, spin](bool finished) {
            if (auto self = std::static_pointer_cast<QVSkipBackButton>(weakSelf.lock())) self->spinningHalfway(spin, finished);
        });
}

void QVSkipBackButton::spinningHalfway(uint64_t spin, bool finished) {
    // An interrupted or superseded first half ends the chain here, so two spins never drive the
    // ring's second half together.
    if (!finished || spins_ != spin) return;
    auto ring = spinningOuter_;
    // By now the ring holds the resting transform turned by half, and the second half is added to
    // that.
    const CGAffineTransform halfway = ring->transform();
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    UIView::animateWithDuration_delay_options_animations_completion(
        kSkipBackHalfSpinSeconds, 0, UIViewAnimationOptionCurveLinear,
        [ring, halfway] {
            ring->setAlpha(1);
            ring->setTransform(CGAffineTransformRotate(halfway, kSkipBackPi + kSkipBackOvershoot));
        },
        [weakSelf, spin](bool done) {
            if (auto self = std::static_pointer_cast<QVSkipBackButton>(weakSelf.lock())) self->spinning(spin, done);
        });
}

// The finished flag is ignored on purpose of the angle: the ring's transform already includes the
// extra 0.01 even if the animation was cut short, so a current spin takes it back either way. The
// total is then a full turn, back at rest but for rounding.
void QVSkipBackButton::spinning(uint64_t spin, bool) {
    if (spins_ != spin) return;
    spinningOuter_->setTransform(CGAffineTransformRotate(spinningOuter_->transform(), -kSkipBackOvershoot));
}
