/*
 * Paints download progress as a filled wedge in the button's own drawing, under the images that
 * the constructor installs for the normal and selected states. The wedge takes its centre and
 * radius from backgroundRectForBounds, which also places the well image, so the two stay aligned.
 * A changed progress or colour only asks for a redraw; drawRect then reads the current values.
 */
#include "Views/QVRadialProgressButton.h"

#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

// The accessibility layer reads the progress by name.
struct QVRadialProgressButtonRegistration {
    static objc::ClassBuilder<QVRadialProgressButton> registerClass() {
        auto builder = objc::registerClass<QVRadialProgressButton, UIButton>("QVRadialProgressButton");
        // The field is private, so this struct has to remain a friend of the button to take its
        // address.
        builder.ivar("_progress", &QVRadialProgressButton::progress_);
        return builder;
    }
};
[[maybe_unused]] static const auto radialProgressButtonRegistration = QVRadialProgressButtonRegistration::registerClass();

QVRadialProgressButton::QVRadialProgressButton(CGRect frame) : UIButton(frame) {
    setBackgroundImage_forState(UIImage::imageNamed("downloadProgressWell"), UIControlStateNormal);
    setImage_forState(UIImage::imageNamed("downloadProgressButton"), UIControlStateNormal);
    setImage_forState(UIImage::imageNamed("downloadProgressButtonPause"), UIControlStateSelected);
}

UIColorRef QVRadialProgressButton::progressColor() const {
    return progressColor_ ? progressColor_ : UIColor::colorWithRed_green_blue_alpha(32 / 255.0, 143 / 255.0, 254 / 255.0, 1);
}

void QVRadialProgressButton::setProgress(float progress) {
    if (progress == progress_) return;
    // Stored as given, without limiting it to 1; drawRect treats anything from 1 up as a full
    // circle.
    progress_ = progress;
    setNeedsDisplay();
}

CGSize QVRadialProgressButton::sizeThatFits(CGSize) const {
    UIImageRef image = backgroundImageForState(UIControlStateNormal);
    return image ? image->size() : CGSizeZero;
}

CGRect QVRadialProgressButton::backgroundRectForBounds(CGRect bounds) const {
    UIImageRef image = currentBackgroundImage();
    const CGSize s = image ? image->size() : CGSizeZero;
    // A 40 by 40 image in 45 by 45 bounds leaves 2.5 points on each side, giving x 2 and y 3, so
    // the image starts on whole points.
    return CGRectMake(std::floor((bounds.size.width - s.width) / 2), std::ceil((bounds.size.height - s.height) / 2),
                      s.width, s.height);
}

void QVRadialProgressButton::drawRect(CGRect) {
    // The button's own images are subviews above this drawing.
    CGRect well = backgroundRectForBounds(bounds());
    well.size.height -= 1;
    const CGPoint c{CGRectGetMidX(well), CGRectGetMidY(well)};
    // A well 40 points wide gives 19, then 18.81, which keeps the wedge just inside the edge of
    // the well.
    const CGFloat radius = std::round(well.size.width * 0.95 * 0.5) * 0.99;
    // Angles start at twelve o'clock, -π/2, and grow clockwise: progress 0.25 ends at 0, which is
    // three o'clock, and 0.5 at π/2, six o'clock.
    const CGFloat end = progress_ >= 1 ? 3 * M_PI / 2 : progress_ * 2 * M_PI - M_PI / 2;
    auto wedge = [&](CGFloat from, CGFloat to, const UIColorRef& color) {
        auto path = UIBezierPath::bezierPath();
        path->moveToPoint(c);
        path->addArcWithCenter_radius_startAngle_endAngle_clockwise(c, radius, from, to, true);
        path->closePath();
        color->setFill();
        path->fill();
    };
    const UIColorRef color = isSelected() && selectedProgressColor_ ? selectedProgressColor_ : progressColor();
    wedge(-M_PI / 2, end, color);
    // Starts where the progress wedge ended, so the two share an edge and complete the circle; at
    // full progress there is nothing left to fill.
    if (emptyProgressColor_ && progress_ < 1) wedge(end, 3 * M_PI / 2, emptyProgressColor_);
}
