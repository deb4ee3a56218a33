#pragma once

#include <memory>
#include <string>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// An image that stretches horizontally by keeping a left and a right cap (`capWidth` pixels each)
// and tiling its middle. Where the platform has resizable images (every release this system runs
// on), resizing and drawing are the platform's; the slices serve the older releases.
class QVImage : public UIImage {
public:
    // capWidth in points; the slices are cut at capWidth x scale pixels, at most half the bitmap's
    // width each (wider caps are clamped to half).
    QVImage(CGImageRef image, CGFloat capWidth, CGFloat scale, UIImageOrientation orientation);

    // The bundle's image, remade as a QVImage of the same bitmap, scale and orientation.
    static std::shared_ptr<QVImage> imageNamed(const std::string& name);

    CGFloat capWidth() const { return capWidth_; }
    const UIImageRef& left() const { return left_; }
    const UIImageRef& middle() const { return middle_; }
    const UIImageRef& right() const { return right_; }

    // resizableImageWithCapInsets with top t, left l, bottom t, right l.
    UIImageRef stretchableImageWithLeftCapWidth_topCapHeight(int leftCapWidth, int topCapHeight) const;
    // The platform's resizable image, or (older releases) a QVImage with the left inset as cap width.
    UIImageRef resizableImageWithCapInsets(UIEdgeInsets insets) const;
    void drawInRect(CGRect rect) const;
    void drawInRect_blendMode_alpha(CGRect rect, CGBlendMode mode, CGFloat alpha) const;

private:
    CGFloat capWidth_ = 0;
    UIImageRef left_, middle_, right_;
};
using QVImageRef = std::shared_ptr<QVImage>;
