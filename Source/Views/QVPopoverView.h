#pragma once

#include <memory>
#include <string>

#include "CoreGraphics/CGPath.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIView.h"

// The platform's popover arrow directions.
using QVPopoverArrowDirection = uint32_t;
inline constexpr QVPopoverArrowDirection QVPopoverArrowDirectionUp = 1;
inline constexpr QVPopoverArrowDirection QVPopoverArrowDirectionDown = 2;
inline constexpr QVPopoverArrowDirection QVPopoverArrowDirectionLeft = 4;
inline constexpr QVPopoverArrowDirection QVPopoverArrowDirectionRight = 8;
inline constexpr QVPopoverArrowDirection QVPopoverArrowDirectionUnknown = 0xFFFFFFFF;

// The chrome of a popover drawn by the framework: a content view inside a background cut from one
// named template image ("UIPopoverView<template>BackgroundArrow<Up|Down|Side>[Right]"), with the arrow
// at `arrowX` on the top or bottom edge, and a soft shadow following the shape. The background is two
// stretchable slices split at the arrow, so the arrow keeps its shape at any width. The content gives
// up the arrow's 18 points of height (below it for an up arrow, at the bottom otherwise).
class QVPopoverView : public UIView {
public:
    // The popover artwork's geometry, shared with the background view that draws the same artwork.
    static constexpr CGFloat kArrowHalf = 19;   // half the arrow's base
    static constexpr CGFloat kCornerRoom = 44;  // an arrow closer than this to an end uses the end artwork
    QVPopoverView() : QVPopoverView(CGRectZero) {}
    explicit QVPopoverView(CGRect frame);

    static CGFloat arrowHeight() { return 18; }

    CGFloat internalPadding() const { return internalPadding_; }
    void setInternalPadding(CGFloat p) { internalPadding_ = p, setNeedsLayout(); }
    CGFloat borderWidth() const { return borderWidth_; }
    void setBorderWidth(CGFloat w) { borderWidth_ = w, setNeedsLayout(); }
    // Kept for the owner that places the popover on screen.
    CGFloat screenPadding() const { return screenPadding_; }
    void setScreenPadding(CGFloat p) { screenPadding_ = p; }
    CGFloat topCornerHeightAdjustment() const { return topCornerHeightAdjustment_; }
    void setTopCornerHeightAdjustment(CGFloat a) { topCornerHeightAdjustment_ = a; }
    CGFloat bottomArrowHeightAdjustment() const { return bottomArrowHeightAdjustment_; }
    void setBottomArrowHeightAdjustment(CGFloat a) { bottomArrowHeightAdjustment_ = a; }
    CGFloat bottomCornerHeightAdjustment() const { return bottomCornerHeightAdjustment_; }
    void setBottomCornerHeightAdjustment(CGFloat a) { bottomCornerHeightAdjustment_ = a; }

    QVPopoverArrowDirection arrowDirection() const { return arrowDirection_; }
    void setArrowDirection(QVPopoverArrowDirection direction);
    CGFloat arrowX() const { return arrowX_; }
    void setArrowX(CGFloat x);
    bool isArrowHidden() const { return arrowHidden_; }
    void setArrowHidden(bool hidden) { setArrowHidden_animated(hidden, false); }
    // Fades whatever `animated` says (the view always changes through a fade transition).
    void setArrowHidden_animated(bool hidden, bool animated);

    const UIViewRef& contentView() const { return contentView_; }
    void setContentView(UIViewRef view);
    const std::string& templateName() const { return templateName_; }
    void setTemplateName(std::string name) { templateName_ = std::move(name), setNeedsLayout(); }

    // The image the background is cut from; empty without a template name.
    std::string backgroundImageName() const;
    // The rounded rectangle the shadow follows, inside `rect`, for an arrow direction.
    static CGPathRef shadowPathForRect_arrowDirection(CGRect rect, QVPopoverArrowDirection direction);
    CGPathRef shadowPath() const;

    // The two background slices, once laid out (tests).
    const std::shared_ptr<UIImageView>& backgroundSliceLeft() const { return sliceLeft_; }
    const std::shared_ptr<UIImageView>& backgroundSliceRight() const { return sliceRight_; }

    void layoutSubviews() override;

private:
    void updateShadow();

    CGFloat internalPadding_ = 6, borderWidth_ = 2, screenPadding_ = 12;
    CGFloat topCornerHeightAdjustment_ = 0, bottomArrowHeightAdjustment_ = 11, bottomCornerHeightAdjustment_ = 12;
    QVPopoverArrowDirection arrowDirection_ = QVPopoverArrowDirectionUnknown;
    UIViewRef contentView_;
    std::string templateName_, lastBackgroundImageName_;
    std::shared_ptr<UIImageView> sliceLeft_, sliceRight_;
    bool arrowHidden_ = false;
    CGFloat arrowX_ = 0;
};
using QVPopoverViewRef = std::shared_ptr<QVPopoverView>;
