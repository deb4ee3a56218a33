#pragma once

#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// A view that draws its image into itself (filling the drawn rectangle).
class QVImageView : public UIView {
public:
    using UIView::UIView;
    const UIImageRef& image() const { return image_; }
    void setImage(UIImageRef image) { image_ = std::move(image), setNeedsDisplay(); }
    void drawRect(CGRect rect) override;

private:
    UIImageRef image_;
};
