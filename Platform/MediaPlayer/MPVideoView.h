#pragma once

#include <memory>

#include "CoreGraphics/CGImage.h"
#include "UIKit/UIView.h"

// Where the movie player shows its video: the newest frame as the layer's contents, fitted to the
// view with its aspect kept, on black.
class MPVideoView : public UIView {
public:
    MPVideoView() : MPVideoView(CGRectZero) {}
    explicit MPVideoView(CGRect frame);

    void setFrameImage(CGImageRef image);
    const CGImageRef& frameImage() const { return layer()->contents(); }
};
