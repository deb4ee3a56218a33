#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIViewController.h"

class UISplitViewController;

class UISplitViewControllerDelegate {
public:
    virtual ~UISplitViewControllerDelegate() = default;
    // Whether the primary pane hides in the orientation; the split view here always shows both
    // panes and only asks (the answer is recorded in primaryHidden()).
    virtual bool splitViewController_shouldHideViewController_inOrientation(UISplitViewController*, UIViewController*,
                                                                             UIInterfaceOrientation) {
        return false;
    }
};

// Two panes side by side: the first controller on the left (its width the preferred fraction of the
// view's width, 0.4 unless set, kept between minimumPrimaryColumnWidth (320) and
// maximumPrimaryColumnWidth (414)), a divider of gutterWidth points (1 unless set; the platform's
// private setter) in the divider colour, and the second controller filling the rest. Both are children.
// The panes run under a tab bar or toolbar at the bottom; the divider stops at the bar's top edge.
class UISplitViewController : public UIViewController {
public:
    UISplitViewController() = default;
    UISplitViewController(std::string nibName, std::shared_ptr<NSBundle> bundle)
        : UIViewController(std::move(nibName), std::move(bundle)) {}

    const std::vector<UIViewControllerRef>& viewControllers() const { return controllers_; }
    // The first two controllers are shown (primary, secondary).
    void setViewControllers(std::vector<UIViewControllerRef> controllers);
    std::shared_ptr<UISplitViewControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UISplitViewControllerDelegate>& d) { delegate_ = d; }

    CGFloat minimumPrimaryColumnWidth() const { return minimumWidth_; }
    void setMinimumPrimaryColumnWidth(CGFloat w);
    CGFloat maximumPrimaryColumnWidth() const { return maximumWidth_; }
    void setMaximumPrimaryColumnWidth(CGFloat w);
    CGFloat preferredPrimaryColumnWidthFraction() const { return fraction_; }
    void setPreferredPrimaryColumnWidthFraction(CGFloat f);
    CGFloat primaryColumnWidth() const;
    CGFloat gutterWidth() const { return gutter_; }
    void setGutterWidth(CGFloat w);
    // What the delegate last answered for the primary pane.
    bool primaryHidden() const { return primaryHidden_; }
    // The line between the panes, while the view is loaded.
    const UIViewRef& divider() const { return divider_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void layoutPanes();
    void installViews();

    std::vector<UIViewControllerRef> controllers_;
    std::weak_ptr<UISplitViewControllerDelegate> delegate_;
    CGFloat minimumWidth_ = 320, maximumWidth_ = 414, fraction_ = 0.4, gutter_ = 1;
    bool primaryHidden_ = false;
    UIViewRef divider_;
};
using UISplitViewControllerRef = std::shared_ptr<UISplitViewController>;
