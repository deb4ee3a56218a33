/*
 * Turns a value into a picture on an image view and derives the frame lines and the mirror image
 * from it. setValue drives the path: it takes or decodes the image, puts it on the view, then
 * updates the strokes and the reflection, which read the image back from the view. Both use the
 * view's size at that moment, so the view needs its square frame before the value is set.
 */
#include "Views/QVImageControl.h"

#include "CoreGraphics/CGGradient.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CALayerRenderer.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(QVImageControl, NSObject);

namespace {
constexpr CGFloat kReflectionHeight = 100;
}

const std::shared_ptr<UIImageView>& QVImageControl::view() {
    if (!view_) {
        // view_ is assigned before reflection() is called, and reflection() reads view_ without
        // creating it, so the two can be called in either order without recursion.
        view_ = std::make_shared<UIImageView>();
        view_->setBackgroundColor(UIColor::clearColor());
        view_->setContentMode(UIViewContentModeScaleAspectFit);
        view_->setOpaque(true);
        auto& mirror = reflection();
        mirror->setAlpha(0.14);
        view_->addSubview(mirror);
    }
    return view_;
}

const std::shared_ptr<UIImageView>& QVImageControl::reflection() {
    if (!reflection_) {
        reflection_ = std::make_shared<UIImageView>(view_ ? view_->image() : nullptr);
        reflection_->setOpaque(false);
    }
    return reflection_;
}

void QVImageControl::setValue(const Value& value) {
    // The second test compares objects by identity, so setting the same image instance again does
    // no work.
    if (value == value_ || (value.isObject() && value_.isObject() && value.asObject() == value_.asObject())) return;
    UIImageRef image;
    if (const auto* data = value.asData())
        image = UIImage::imageWithData(std::vector<uint8_t>(data->begin(), data->end()));
    else if (auto object = value.asObject<UIImage>())
        image = object;
    else
        return;
    value_ = value;
    // Data that cannot be decoded is still kept as the value, while the view goes on showing its
    // former picture.
    if (!image) return;
    view()->setImage(image);
    // The strokes come first because the reflection is rendered from the view's layer and so picks
    // up the frame lines too.
    updateStroke();
    updateReflection();
}

void QVImageControl::setShowsReflection(bool shows) {
    showsReflection_ = shows;
    if (shows) view()->addSubview(reflection());
    reflection()->setHidden(!shows);
}

bool QVImageControl::isLandscape() const {
    UIImageRef image = this->image();
    return image && image->size().width > image->size().height;
}

// In a 200 by 200 view, a 400 by 300 image gets height 200 * 300 / 400 = 150 and the rectangle (0,
// 25, 200, 150); a 300 by 400 image gets (25, 0, 150, 200). Images without width or height return
// the zero rectangle before any division.
CGRect QVImageControl::pictureRect() const {
    UIImageRef image = this->image();
    if (!view_ || !image || image->size().width <= 0 || image->size().height <= 0) return CGRectZero;
    const CGSize frame = view_->frame().size, size = image->size();
    if (isLandscape()) {
        const CGFloat h = frame.height * size.height / size.width;
        return CGRectMake(0, (frame.height - h) / 2, frame.width, h);
    }
    const CGFloat w = frame.width * size.width / size.height;
    return CGRectMake((frame.width - w) / 2, 0, w, frame.height);
}

void QVImageControl::updateStroke() {
    if (!image()) return;
    // The line views are only taken off the view; they stay in strokes_ and are reused when
    // strokes are shown again.
    if (!showStroke_) {
        for (auto& stroke : strokes_)
            if (stroke) stroke->removeFromSuperview();
        return;
    }
    const CGRect p = pictureRect();
    // The side lines stop one point short so that the translucent bottom line does not overlap
    // them. For the picture (0, 25, 200, 150) they run from y 25 to 174, where the bottom line
    // begins.
    const CGRect frames[4] = {CGRectMake(p.origin.x, p.origin.y, 1, p.size.height - 1),
                              CGRectMake(CGRectGetMaxX(p) - 1, p.origin.y, 1, p.size.height - 1),
                              CGRectMake(p.origin.x, p.origin.y, p.size.width, 1),
                              CGRectMake(p.origin.x, CGRectGetMaxY(p) - 1, p.size.width, 1)};
    for (int i = 0; i < 4; ++i) {
        if (!strokes_[i]) {
            strokes_[i] = std::make_shared<UIView>();
            strokes_[i]->setBackgroundColor(UIColor::colorWithWhite_alpha(1, 0.15));
        }
        view_->addSubview(strokes_[i]);
        strokes_[i]->setFrame(frames[i]);
    }
}

UIImageRef QVImageControl::reflectedImageRepresentationWithHeight(CGFloat height) {
    UIImageRef image = this->image();
    if (!view_ || !image || height <= 0) return nullptr;
    const CGRect bounds = view_->bounds();
    const auto width = static_cast<size_t>(bounds.size.width);
    const auto rows = static_cast<size_t>(height);
    auto context = CGBitmapContextCreate(nullptr, width, rows, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
    if (!context) return nullptr;
    const CGSize size = image->size();
    // Finds the top of the strip to mirror, skipping the empty band under a landscape picture. For
    // a 400 by 300 image in a 200 by 200 view and a height of 100, start is 100 - 25 = 75, so the
    // strip covers y 75 to 175, the picture's lower edge.
    CGFloat start = bounds.size.height - height;
    if (isLandscape()) start -= (bounds.size.height - bounds.size.width * size.height / size.width) / 2;
    // The bitmap's user space runs upwards, so the picture's lowest strip lands upside down.
    CGContextTranslateCTM(context, 0, -start);
    // The reflection is a child of the view: leave it out of its own picture.
    const bool wasHidden = reflection_ && reflection_->isHidden();
    if (reflection_) reflection_->setHidden(true);
    CALayerRenderer::renderInContext(*view_->layer(), context);
    if (reflection_) reflection_->setHidden(wasHidden);
    CGImageRef picture = context->makeImage();

    // Black (clear) at the far end to white (opaque) where the reflection meets the picture.
    auto maskContext = CGBitmapContextCreate(nullptr, 1, rows, 8, 0, CGColorSpaceCreateDeviceGray(), kCGImageAlphaNone);
    if (!maskContext) return nullptr;
    // Pairs of grey and alpha: opaque black, then opaque white.
    const CGFloat components[] = {0, 1, 1, 1};
    const CGFloat locations[] = {0, 1};
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceGray(), components, locations, 2);
    CGContextDrawLinearGradient(maskContext, gradient, CGPointMake(0, 0), CGPointMake(0, height),
                                kCGGradientDrawsAfterEndLocation);
    CGImageRef masked = CGImageCreateWithMask(picture, maskContext->makeImage());
    return masked ? UIImage::imageWithCGImage(masked) : nullptr;
}

void QVImageControl::updateReflection() {
    UIImageRef image = this->image();
    if (!image || !view_) return;
    auto& mirror = reflection();
    mirror->setImage(reflectedImageRepresentationWithHeight(kReflectionHeight));
    const CGRect bounds = view_->bounds();
    const CGSize size = image->size();
    // The lower edge of the picture: for a 400 by 300 image in a 200 by 200 view, 200 * (0.75 + 1)
    // / 2 = 175, which equals the top margin of 25 plus the height of 150.
    const CGFloat y = isLandscape() ? bounds.size.height * (size.height / size.width + 1) / 2 : bounds.size.height;
    mirror->setFrame(CGRectMake(0, y, bounds.size.width, kReflectionHeight));
    mirror->setNeedsDisplay();
}
