#pragma once

#include <memory>

#include "Foundation/NSObject.h"
#include "UIKit/UIImageView.h"

// The holder of an image view that shows a picture (set as an image or as encoded image data) with an
// optional faded mirror reflection under it and optional one-point frame lines around the picture.
// The picture's rectangle follows the control's rule that the view is square: a landscape image is
// the view's width wide and centred vertically, any other is its height high and centred across.
// Not a view itself: add `view()` to a hierarchy.
class QVImageControl : public NSObject {
public:
    QVImageControl() = default;

    // An aspect-fit, clear image view holding the reflection (alpha 0.14); made on first use.
    const std::shared_ptr<UIImageView>& view();
    UIImageRef image() const { return view_ ? view_->image() : nullptr; }
    const Value& value() const { return value_; }
    // An image or image data (decoded); anything else is ignored, as is the current value again.
    void setValue(const Value& value);
    bool showStroke() const { return showStroke_; }
    // Takes effect at the next setValue.
    void setShowStroke(bool show) { showStroke_ = show; }
    bool showsReflection() const { return showsReflection_; }
    void setShowsReflection(bool shows);

    // The picture's rectangle in the view.
    CGRect pictureRect() const;
    // The reflection view (made on first use) and the frame lines, once made (tests).
    const std::shared_ptr<UIImageView>& reflection();
    UIViewRef leftStroke() const { return strokes_[0]; }
    UIViewRef rightStroke() const { return strokes_[1]; }
    UIViewRef topStroke() const { return strokes_[2]; }
    UIViewRef bottomStroke() const { return strokes_[3]; }
    // The picture's lowest `height` points upside down, fading out downwards; nullptr without a bitmap.
    UIImageRef reflectedImageRepresentationWithHeight(CGFloat height);

private:
    void updateStroke();
    void updateReflection();
    bool isLandscape() const;

    std::shared_ptr<UIImageView> view_, reflection_;
    UIViewRef strokes_[4];
    Value value_;
    bool showStroke_ = false;
    bool showsReflection_ = false;
};
using QVImageControlRef = std::shared_ptr<QVImageControl>;
