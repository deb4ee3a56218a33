#pragma once

#include <memory>
#include <string>

#include "Themes/QVTheme.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIPopoverBackgroundView.h"

// The chrome of a platform popover drawn from popover artwork: the image named
// "UIPopoverView<template>BackgroundArrow<Up|Down|Side>[Right]" (the theme's popoverTemplateName),
// cut into a slice without the arrow and a stretchable slice with it, split at the arrow. The
// popover makes one for each showing (setPopoverBackgroundViewClass); its theme comes from
// setTheme. Without artwork of that name the slices stay empty.
class QVPopoverBackgroundView : public UIPopoverBackgroundView {
public:
    QVPopoverBackgroundView() : QVPopoverBackgroundView(CGRectZero) {}
    explicit QVPopoverBackgroundView(CGRect frame);

    CGFloat arrowHeight() const override { return 18; }
    CGFloat arrowBase() const override { return 37; }
    UIEdgeInsets contentViewInsets() const override { return {6, 6, 6, 6}; }

    const QVThemeRef& theme() const { return theme_; }
    // Takes the template name from the theme.
    void setTheme(const QVThemeRef& theme);
    const std::string& templateName() const { return templateName_; }
    void setTemplateName(std::string name) {
        templateName_ = std::move(name);
        setNeedsLayout();
    }

    // The artwork's name for the current arrow (see the class comment).
    std::string backgroundImageName() const;
    const std::string& lastBackgroundImageName() const { return lastBackgroundImageName_; }
    const std::shared_ptr<UIImageView>& backgroundSliceNoArrow() const { return sliceNoArrow_; }
    const std::shared_ptr<UIImageView>& backgroundSliceArrow() const { return sliceArrow_; }
    // How many times artwork was loaded and cut (once per change of name or of the way it is cut).
    int artworkLoads() const { return artworkLoads_; }

    void layoutSubviews() override;

    // A rounded rectangle inside the chrome without the arrow, for a drop shadow.
    static CGPathRef qvx_shadowPathForRect_arrowDirection(CGRect rect, UIPopoverArrowDirection direction);
    CGPathRef qvx_shadowPath() const;
    void qvx_updateShadow();

private:
    void cutArtwork(const std::string& name);
    // How the artwork is cut for the current arrow: one name serves both sides and both ends.
    std::string cutVariant() const;

    QVThemeRef theme_;
    std::string templateName_;
    std::string lastBackgroundImageName_;
    std::string lastCut_;  // the name and how it was cut (mirrored, arrow at the right end)
    int artworkLoads_ = 0;
    std::shared_ptr<UIImageView> sliceNoArrow_, sliceArrow_;
};
