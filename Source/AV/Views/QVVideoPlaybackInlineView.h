#pragma once

#include <memory>

#include "UIKit/UIView.h"

class QVKnockoutButton;
class _UIBackdropView;

// Two round frosted buttons over the bottom right corner of a small video: picture in picture and
// full screen. Each piece is made on first use and may be replaced. The owner attaches the actions.
class QVVideoPlaybackInlineView : public UIView {
public:
    static constexpr CGFloat kButtonBackdropSize = 40;

    QVVideoPlaybackInlineView() : QVVideoPlaybackInlineView(CGRectZero) {}
    explicit QVVideoPlaybackInlineView(CGRect frame);

    std::shared_ptr<_UIBackdropView> pipBackdrop();
    void setPipBackdrop(std::shared_ptr<_UIBackdropView> backdrop) { pipBackdrop_ = std::move(backdrop); }
    std::shared_ptr<QVKnockoutButton> pipButton();
    void setPipButton(std::shared_ptr<QVKnockoutButton> button) { pipButton_ = std::move(button); }
    std::shared_ptr<_UIBackdropView> fullScreenBackdrop();
    void setFullScreenBackdrop(std::shared_ptr<_UIBackdropView> backdrop) { fullScreenBackdrop_ = std::move(backdrop); }
    std::shared_ptr<QVKnockoutButton> fullScreenButton();
    void setFullScreenButton(std::shared_ptr<QVKnockoutButton> button) { fullScreenButton_ = std::move(button); }

    void layoutSubviews() override;
    // Only the two buttons take touches; the rest of the picture takes its own.
    bool pointInside_withEvent(CGPoint point, UIEvent* event) const override;

private:
    std::shared_ptr<_UIBackdropView> makeBackdrop(const std::shared_ptr<QVKnockoutButton>& button);
    static std::shared_ptr<QVKnockoutButton> makeButton(const char* imageName, const char* label);

    std::shared_ptr<_UIBackdropView> pipBackdrop_;
    std::shared_ptr<QVKnockoutButton> pipButton_;
    std::shared_ptr<_UIBackdropView> fullScreenBackdrop_;
    std::shared_ptr<QVKnockoutButton> fullScreenButton_;
};
