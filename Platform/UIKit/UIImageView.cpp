/*
 * Shows an image either by giving its bitmap to the layer or by drawing it in drawRect. update()
 * chooses between the two after a change of image or highlight and records the choice in drawn_,
 * which drawRect and tintColorDidChange go by. Sizes follow the image shown at the moment.
 */
#include "UIKit/UIImageView.h"

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIImageView, UIView);

UIImageView::UIImageView(CGRect frame) : UIView(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image) : UIImageView(std::move(image), nullptr) {}

UIImageView::UIImageView(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage)
    : UIImageView(CGRectMake(0, 0, image ? image->size().width : 0, image ? image->size().height : 0)) {
    // The frame was sized from image in the delegated constructor, so it can be moved from only
    // now.
    image_ = std::move(image);
    highlightedImage_ = std::move(highlightedImage);
    update();
}

void UIImageView::setImage(UIImageRef image) {
    // Compares the pointers: setting the same object again does no work.
    if (image == image_) return;
    image_ = std::move(image);
    update();
}
void UIImageView::setHighlightedImage(UIImageRef image) {
    highlightedImage_ = std::move(image);
    update();
}
void UIImageView::setHighlighted(bool highlighted) {
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
}

void UIImageView::update() {
    invalidateIntrinsicContentSize();
    const UIImageRef& image = shown();
    const UIEdgeInsets caps = image ? image->capInsets() : UIEdgeInsetsZero;
    // The bare bitmap carries no caps, tint or orientation, so an image that needs one of them has
    // to be drawn.
    drawn_ = image && (caps != UIEdgeInsetsZero || image->renderingMode() == UIImageRenderingModeAlwaysTemplate ||
                       image->imageOrientation() != UIImageOrientationUp);
    if (drawn_) {
        layer()->setContents(nullptr);
        setNeedsDisplay();
    } else {
        layer()->setContents(image ? image->CGImage() : nullptr);
        if (image) layer()->setContentsScale(image->scale());
        // drawn_ is already false, so this pass takes the plain UIView path in drawRect.
        if (layer()->backingStore() || layer()->needsDisplay()) setNeedsDisplay();
    }
}

void UIImageView::drawRect(CGRect rect) {
    if (!drawn_ || !shown()) {
        UIView::drawRect(rect);
        return;
    }
    shown()->drawInRect_tintColor(bounds(), tintColor());
}

void UIImageView::tintColorDidChange() {
    if (drawn_) setNeedsDisplay();
}

CGSize UIImageView::sizeThatFits(CGSize) const { return shown() ? shown()->size() : CGSizeZero; }
CGSize UIImageView::intrinsicContentSize() const {
    return shown() ? shown()->size() : CGSize{UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric};
}

std::string UIImageView::accessibilityLabel() const {
    // An implementation found under this name answers alone; the image's label is asked for only
    // when the view's own is empty.
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    std::string own = UIView::accessibilityLabel();
    if (own.empty() && shown()) own = shown()->accessibilityLabel();
    return own;
}
