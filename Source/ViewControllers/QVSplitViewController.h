#pragma once

#include <memory>

#include "UIKit/UIImageView.h"
#include "ViewControllers/QVViewController.h"

// Two child controllers in one screen. Side by side (landscape, or portrait with
// showLeftViewInPortrait): the left pane is `distance` wide (216 by default) at the left edge, a
// divider `dividerWidth` wide follows, the right pane takes the rest. Stacked (portrait otherwise):
// the left pane is parked just off the left edge, keeping its width (leftViewControllerWidth, 320,
// when it never had one), and the right pane fills the view below a band `portraitDistance` high
// (0 with ignoresDistanceInPortrait), the divider a horizontal line under the band. Distances are
// clamped to the view's width in landscape and its height in portrait; a negative distance or
// divider width counts as 0. With usesBackdropView (read when the view loads) a blurring backdrop
// fills the view behind both panes.
//
// Layout passes run at viewDidLoad, viewWillAppear and the three rotation calls, or with
// usesDidLayoutSubviews at viewDidLayoutSubviews only; and whenever distance or portraitDistance
// changes. The other settings take effect at the next pass. Main thread only.
class QVSplitViewController : public QVViewController {
public:
    using QVViewController::QVViewController;
    ~QVSplitViewController() override;

    void initCommon() override;
    void releaseViews() override;

    CGFloat distance() const { return distance_; }
    void setDistance(CGFloat distance);
    CGFloat portraitDistance() const { return portraitDistance_; }
    void setPortraitDistance(CGFloat distance);
    CGFloat dividerWidth() const { return dividerWidth_; }
    void setDividerWidth(CGFloat width) { dividerWidth_ = width; }
    const UIColorRef& dividerColor() const { return dividerColor_; }
    void setDividerColor(UIColorRef color) { dividerColor_ = std::move(color); }
    const UIImageRef& dividerImage() const { return dividerImage_; }
    void setDividerImage(UIImageRef image) { dividerImage_ = std::move(image); }
    CGFloat leftViewControllerWidth() const { return leftViewControllerWidth_; }
    void setLeftViewControllerWidth(CGFloat width) { leftViewControllerWidth_ = width; }
    bool showLeftViewInPortrait() const { return showLeftViewInPortrait_; }
    void setShowLeftViewInPortrait(bool shows) { showLeftViewInPortrait_ = shows; }
    bool usesBackdropView() const { return usesBackdropView_; }
    void setUsesBackdropView(bool uses) { usesBackdropView_ = uses; }
    bool ignoresDistanceInPortrait() const { return ignoresDistanceInPortrait_; }
    void setIgnoresDistanceInPortrait(bool ignores) { ignoresDistanceInPortrait_ = ignores; }
    bool usesDidLayoutSubviews() const { return usesDidLayoutSubviews_; }
    void setUsesDidLayoutSubviews(bool uses) { usesDidLayoutSubviews_ = uses; }
    bool showDividerDuringRotation() const { return showDividerDuringRotation_; }
    void setShowDividerDuringRotation(bool shows) { showDividerDuringRotation_ = shows; }

    const UIViewControllerRef& leftViewController() const { return leftViewController_; }
    // The same controller again changes nothing; nullptr empties the pane. No layout pass follows.
    virtual void setLeftViewController(const UIViewControllerRef& controller);
    const UIViewControllerRef& rightViewController() const { return rightViewController_; }
    virtual void setRightViewController(const UIViewControllerRef& controller);

    // The panes, the divider (made at the first layout pass) and the backdrop, while the view is loaded.
    const UIViewRef& leftView() const { return leftView_; }
    const UIViewRef& rightView() const { return rightView_; }
    const std::shared_ptr<UIImageView>& divider() const { return divider_; }
    const UIViewRef& backdropView() const { return backdropView_; }

    // The layout pass.
    void _layout();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    void setEditing_animated(bool editing, bool animated) override;

private:
    void replaceChild(UIViewControllerRef& slot, const UIViewControllerRef& controller, const UIViewRef& pane);
    void layoutUnlessDeferred();

    CGFloat distance_ = 0;
    CGFloat dividerWidth_ = 0;
    UIColorRef dividerColor_;
    UIImageRef dividerImage_;
    UIViewRef leftView_, rightView_;
    std::shared_ptr<UIImageView> divider_;
    UIViewControllerRef rightViewController_, leftViewController_;
    CGFloat leftViewControllerWidth_ = 0;
    bool showLeftViewInPortrait_ = false;
    UIViewRef backdropView_;
    bool usesBackdropView_ = false;
    bool ignoresDistanceInPortrait_ = false;
    bool usesDidLayoutSubviews_ = false;
    bool showDividerDuringRotation_ = false;
    CGFloat portraitDistance_ = 0;
};
using QVSplitViewControllerRef = std::shared_ptr<QVSplitViewController>;
