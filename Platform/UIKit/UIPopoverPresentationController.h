#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIPopoverBackgroundView.h"
#include "UIKit/UIPresentationController.h"

class UIBarButtonItem;
class UIPopoverController;
class UIPopoverPresentationController;

class UIPopoverPresentationControllerDelegate : public UIAdaptivePresentationControllerDelegate {
public:
    // Before the popover shows (not when it adapts to another style).
    virtual void prepareForPopoverPresentation(UIPopoverPresentationController*) {}
    // Asked when the user taps outside the popover.
    virtual bool popoverPresentationControllerShouldDismissPopover(UIPopoverPresentationController*) { return true; }
    // Told once the popover the user tapped away has gone (not after a dismissal in code).
    virtual void popoverPresentationControllerDidDismissPopover(UIPopoverPresentationController*) {}
};

// Private background styles of popovers (_setPopoverBackgroundStyle).
inline constexpr int64_t UIPopoverBackgroundStyleClear = 1;
inline constexpr int64_t UIPopoverBackgroundStyleCream = 2;
inline constexpr int64_t UIPopoverBackgroundStyleDark = 7;

// The presentation of a controller whose style is UIModalPresentationPopover: its view in a panel
// beside an anchor, over the window. The anchor is the view showing barButtonItem in a navigation
// bar or toolbar of the window (the window's top edge when it shows nowhere), else sourceRect in
// sourceView (in the window's coordinates without a source view in the window). The arrow points
// the first way of up, down, left, right (among permittedArrowDirections) whose side of the anchor has
// room, else the way with the most room; the panel keeps 10 points from the window's edges and 13
// from the anchor, and is the content's preferredContentSize (else 320 x 480) within the window.
// Without a background view class the panel draws its arrow in that gap, in the panel's colour.
// Changing the anchor while the popover shows moves it.
//
// A tap outside the panel (not on a pass-through view) asks the delegate, then dismisses the
// presented controller (animated) and tells the delegate once it has gone. Presented animated, the
// panel fades in (and out) in UIViewController::kPresentationDuration; the presenting controller stays
// and is told nothing. In a compact width the popover adapts (full screen unless the delegate answers
// otherwise; UIModalPresentationNone keeps the popover).
//
// UIPopoverController shows its content through the content's popover presentation controller,
// without a presenting controller: at once, with the content appearing as its view joins the window.
class UIPopoverPresentationController : public UIPresentationController {
public:
    UIPopoverPresentationController(const UIViewControllerRef& presented, const UIViewControllerRef& presenting);
    ~UIPopoverPresentationController() override;

    // Held weakly.
    std::shared_ptr<UIView> sourceView() const { return sourceView_.lock(); }
    void setSourceView(UIView* view);
    CGRect sourceRect() const { return sourceRect_; }
    void setSourceRect(CGRect rect);
    const std::shared_ptr<UIBarButtonItem>& barButtonItem() const { return barButtonItem_; }
    void setBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    UIPopoverArrowDirection permittedArrowDirections() const { return permitted_; }
    void setPermittedArrowDirections(UIPopoverArrowDirection directions);
    // The arrow of the panel shown, UIPopoverArrowDirectionUnknown while none shows.
    UIPopoverArrowDirection arrowDirection() const { return arrow_; }
    const std::vector<std::shared_ptr<UIView>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::shared_ptr<UIView>> views) { passthrough_ = std::move(views); }
    // The panel's colour (white when not set).
    const std::shared_ptr<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::shared_ptr<UIColor> color);
    std::shared_ptr<UIPopoverPresentationControllerDelegate> delegate() const { return popoverDelegate_.lock(); }
    // Held weakly; also the adaptive delegate.
    void setDelegate(const std::shared_ptr<UIPopoverPresentationControllerDelegate>& d);
    // The class of the chrome made each time the popover shows (nullptr: the plain panel); a class
    // that makes no UIPopoverBackgroundView counts as none. See UIPopoverBackgroundView.h.
    const ObjCClass* popoverBackgroundViewClass() const { return backgroundViewClass_; }
    void setPopoverBackgroundViewClass(const ObjCClass* cls) { backgroundViewClass_ = cls; }
    // The chrome shown (nullptr when none shows).
    UIPopoverBackgroundView* backgroundView() const { return backgroundView_.get(); }
    // The platform's private background style. It colours the plain panel (and its arrow) when no
    // background colour is set: UIPopoverBackgroundStyleClear a light tint over a blur of what lies
    // behind, UIPopoverBackgroundStyleDark a near-black tint over that blur, UIPopoverBackgroundStyleCream
    // a warm paper colour, any other value white. A chrome
    // view's panel draws no colour whatever the style.
    int64_t _popoverBackgroundStyle() const { return backgroundStyle_; }
    void _setPopoverBackgroundStyle(int64_t style);

    // The panel holding the presented view (nullptr while none shows).
    UIView* panelView() const { return panel_.get(); }
    // A tap outside the panel, as the user makes it.
    void outsideTapped();
    // The UIPopoverController showing the presented controller now (nullptr when none does).
    std::shared_ptr<UIPopoverController> showingPopoverController() const;

    UIView* presentedView() const override;
    CGRect frameOfPresentedViewInContainerView() const override;

    // The panel's frame and arrow for a panel of this size beside an anchor, in a window of that size.
    struct Placement {
        CGRect frame;
        UIPopoverArrowDirection arrow;
    };
    static Placement placementFor(CGRect anchor, CGSize windowSize, CGSize contentSize, UIPopoverArrowDirection permitted);

protected:
    void buildContainer(UIWindow& window) override;
    void tearDownContainer() override;
    void placePresentedView() override;
    void layoutContainerContents() override;
    void containerTapped() override { outsideTapped(); }
    bool passesThroughAt(CGPoint pointInWindow) const override;

private:
    friend class UIPopoverController;
    // The popover controller's own way: shows in the window at once, kept alive by the container.
    void showForPopoverController(UIWindow& window, const std::shared_ptr<UIPopoverController>& owner);
    void hideForPopoverController();
    bool isShownForPopoverController() const { return owner_ != nullptr; }
    CGSize panelSize() const;
    // The anchor in window coordinates.
    CGRect anchorInWindow() const;
    void placePanel();
    // The plain panel's colour and blur, from the background colour or the private style.
    void applyPanelLook();

    std::weak_ptr<UIView> sourceView_;
    CGRect sourceRect_{};
    std::shared_ptr<UIBarButtonItem> barButtonItem_;
    UIPopoverArrowDirection permitted_ = UIPopoverArrowDirectionAny;
    UIPopoverArrowDirection arrow_ = UIPopoverArrowDirectionUnknown;
    std::vector<std::shared_ptr<UIView>> passthrough_;
    std::shared_ptr<UIColor> backgroundColor_;
    std::weak_ptr<UIPopoverPresentationControllerDelegate> popoverDelegate_;
    int64_t backgroundStyle_ = 0;
    std::shared_ptr<UIView> panel_;
    const ObjCClass* backgroundViewClass_ = nullptr;
    std::shared_ptr<UIPopoverBackgroundView> backgroundView_;
    CGRect panelFrame_{};
    // Set while a UIPopoverController shows it (its size, when set, wins over the content's).
    UIPopoverController* owner_ = nullptr;
    CGSize ownerContentSize_{};
};
using UIPopoverPresentationControllerRef = std::shared_ptr<UIPopoverPresentationController>;
