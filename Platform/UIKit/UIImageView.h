#pragma once

#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// Shows an image as its layer's contents, placed by the content mode (scale to fill, aspect fit and
// fill, centre, edges and corners). Resizable images (with cap insets) are drawn instead, so their
// caps keep their size. The highlighted image shows while highlighted. Images are drawn upright.
class UIImageView : public UIView {
public:
    UIImageView() : UIImageView(CGRectZero) {}
    explicit UIImageView(CGRect frame);
    // Sized to the image.
    explicit UIImageView(std::shared_ptr<UIImage> image);
    UIImageView(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlightedImage);

    const UIImageRef& image() const { return image_; }
    void setImage(UIImageRef image);
    const UIImageRef& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(UIImageRef image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override;
    // Its own label, else the shown image's.
    std::string accessibilityLabel() const override;

private:
    void update();
    const UIImageRef& shown() const { return highlighted_ && highlightedImage_ ? highlightedImage_ : image_; }

    UIImageRef image_, highlightedImage_;
    bool highlighted_ = false;
    bool drawn_ = false; // resizable or template images draw rather than use contents
};
