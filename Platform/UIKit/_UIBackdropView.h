#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UIView.h"

// The platform's private blurred backdrop: a view that shows a blur of whatever lies behind it under
// a tint, with a content view on top for the views it carries. A private style number picks the
// look; unknown numbers look like the light style.
//
// | style      | look                                   |
// |------------|----------------------------------------|
// | 0, 2010    | light: pale grey tint over a blur       |
// | 1, 2030    | dark: near-black tint over a blur       |
// | 2020       | extra light: nearly white               |
class _UIBackdropView : public UIView {
public:
    struct Look {
        CGFloat blurRadius;  // points
        UIColorRef tint;     // drawn over the blur
    };
    static Look lookForPrivateStyle(int64_t style);

    _UIBackdropView() : _UIBackdropView(CGRectZero, 0) {}
    // initWithFrame:privateStyle:
    _UIBackdropView(CGRect frame, int64_t privateStyle);

    int64_t style() const { return style_; }
    // Takes on the look of another style at once.
    void transitionToPrivateStyle(int64_t style);
    // Fills the backdrop and resizes with it; put what the backdrop carries here.
    const UIViewRef& contentView() const { return contentView_; }
    // The view that draws the tint (between the blur and the content).
    const UIViewRef& tintView() const { return tintView_; }

private:
    void applyLook();

    int64_t style_ = 0;
    UIViewRef tintView_, contentView_;
};
