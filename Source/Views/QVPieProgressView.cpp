#include "Views/QVPieProgressView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaTimingFunction.h"

OBJC_REGISTER_CLASS(QVPieProgressView, UIView);

QVPieProgressView::QVPieProgressView(CGRect frame) : UIView(frame, std::make_shared<CAShapeLayer>()) {
    shapeLayer()->setFillColor(nullptr);
    fill_ = std::make_shared<CAShapeLayer>();
    border_ = std::make_shared<CAShapeLayer>();
    fill_->setTransform(CATransform3DMakeRotation(-M_PI / 2, 0, 0, 1));
    fill_->setLineWidth(1);
    border_->setFillColor(UIColor::clearColor()->CGColor());
    border_->setLineWidth(1);
    tintColorDidChange();
    placeLayers();
    layer()->addSublayer(fill_);
    layer()->addSublayer(border_);
}

void QVPieProgressView::placeLayers() {
    const CGRect b = bounds();
    for (const auto& l : {fill_, border_}) {
        l->setBounds(CGRectMake(0, 0, b.size.width, b.size.height));
        l->setPosition({CGRectGetMidX(b), CGRectGetMidY(b)});
    }
    updateFillPath();
    border_->setPath(CGPathCreateWithEllipseInRect(border_->bounds(), nullptr));
}

void QVPieProgressView::setBounds(CGRect b) {
    UIView::setBounds(b);
    placeLayers();
}

void QVPieProgressView::setFrame(CGRect f) {
    UIView::setFrame(f);
    placeLayers();
}

void QVPieProgressView::tintColorDidChange() {
    const CGColorRef tint = tintColor()->CGColor();
    fill_->setFillColor(tint);
    border_->setStrokeColor(tint);
}

CGPathRef QVPieProgressView::fillPathForProgress(float progress) const {
    const CGRect b = fill_->bounds();
    const CGPoint c{CGRectGetMidX(b), CGRectGetMidY(b)};
    auto path = CGPathCreateMutable();
    bool fillsWhole = false;
    CGPathMoveToPoint(path, nullptr, c.x, c.y);
    CGPathAddLineToPoint(path, nullptr, b.origin.x, c.y);
    CGPathAddLineToPoint(path, nullptr, c.x, c.y);
    // An arc whose ends meet is drawn whole or not at all by its sweep's sign: the remainder of a
    // full pie is nothing and of an empty pie the whole circle, whatever the direction.
    if (!fills_ && progress <= 0) progress = 1, fillsWhole = true;
    else if (!fills_ && progress >= 1) return path;
    CGFloat end = progress * 2 * M_PI;
    if (direction_ == 1) end = -end;
    // In the layer's turned space angle 0 is twelve o'clock; a flipped y makes "clockwise" on screen
    // the platform's counter-clockwise flag.
    const bool clockwise = fillsWhole || (direction_ != 1) != !fills_;
    CGPathAddArc(path, nullptr, c.x, c.y, b.size.width / 2, 0, end, !clockwise);
    CGPathCloseSubpath(path);
    return path;
}

void QVPieProgressView::updateFillPath() { fill_->setPath(fillPathForProgress(progress_)); }

void QVPieProgressView::setProgress_animated(float progress, bool animated) {
    const float old = progress_;
    progress_ = progress;
    const CGPathRef target = fillPathForProgress(progress);
    const double duration = animated ? std::abs(double(progress) - double(old)) : 0;
    fill_->removeAnimationForKey("path");
    if (duration > 0) {
        // A wedge does not interpolate point by point: one exact wedge per frame, eased in and out.
        auto curve = CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
        const int frames = std::max(2, static_cast<int>(std::ceil(duration * 60)));
        std::vector<CAValue> values;
        for (int i = 0; i <= frames; ++i) {
            const double t = curve->evaluate(double(i) / frames);
            values.emplace_back(fillPathForProgress(static_cast<float>(old + (progress - old) * t)));
        }
        auto animation = CAKeyframeAnimation::animationWithKeyPath("path");
        animation->setValues(std::move(values));
        animation->setDuration(duration);
        animation->setCalculationMode(kCAAnimationDiscrete);
        fill_->addAnimation_forKey(animation, "path");
    }
    fill_->setPath(target);
}
