#pragma once

#include <memory>

#include "UIKit/UIImage.h"

class AsynchronousImageView;

// What an AsynchronousImageView tells its delegate, on the main thread. Every operation is optional
// (the defaults do nothing).
class AsynchronousImageViewDelegate {
public:
    virtual ~AsynchronousImageViewDelegate() = default;
    // The fade-in of a shown image ended.
    virtual void animationDidCompleteForView(const std::shared_ptr<AsynchronousImageView>& /*view*/) {}
    // Called inside the fade-in, so that the delegate's own view changes animate with it.
    virtual void performAnimationForView(const std::shared_ptr<AsynchronousImageView>& /*view*/) {}
    // An image was shown for the view's current URL.
    virtual void imageLoaded(const UIImageRef& /*image*/) {}
};
