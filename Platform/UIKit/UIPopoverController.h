#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIPopoverPresentationController.h"

class UIBarButtonItem;
class UIPopoverController;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // Asked when the user taps outside the popover.
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController*) { return true; }
    // Told after the user dismissed it (not after dismissPopoverAnimated).
    virtual void popoverControllerDidDismissPopover(UIPopoverController*) {}
};

// A content controller shown in a panel beside an anchor (a rectangle in a view, or a bar button
// item), over the anchor's window. The content's style becomes UIModalPresentationPopover and its
// popoverPresentationController() places and shows the panel (placement rules there): setting that
// controller's sourceRect moves the open popover. The panel's size is popoverContentSize (the
// content's preferredContentSize, else 320 x 480), within the window. The popover shows and goes at
// once; the content appears and disappears with its view, and nothing presents it (the presenting
// controllers stay free to present). The content's dismissViewControllerAnimated_completion (when it
// presents nothing) closes the popover as dismissPopoverAnimated does. A tap outside the panel (but
// not on a pass-through view) asks the delegate and dismisses. While visible the popover keeps itself alive. Presenting again moves the
// panel.
class UIPopoverController : public NSObject {
public:
    explicit UIPopoverController(UIViewControllerRef contentViewController);
    ~UIPopoverController() override;

    const UIViewControllerRef& contentViewController() const { return content_; }
    // An open popover shows the new content at the same anchor.
    void setContentViewController_animated(UIViewControllerRef controller, bool animated);
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UIPopoverControllerDelegate>& d) { delegate_ = d; }
    CGSize popoverContentSize() const;
    void setPopoverContentSize_animated(CGSize size, bool animated);
    void setPopoverContentSize(CGSize size) { setPopoverContentSize_animated(size, false); }
    const std::vector<std::shared_ptr<UIView>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::shared_ptr<UIView>> views);
    bool isPopoverVisible() const;
    // The arrow direction of the panel shown, UIPopoverArrowDirectionUnknown when hidden.
    UIPopoverArrowDirection popoverArrowDirection() const;
    // The class of the popover's chrome (see UIPopoverBackgroundView.h), passed to the content's popover
    // presentation controller.
    const ObjCClass* popoverBackgroundViewClass() const { return backgroundViewClass_; }
    void setPopoverBackgroundViewClass(const ObjCClass* cls);
    // The platform's private background style, passed to the content's popover presentation
    // controller, whose plain panel it colours (clear, cream; UIPopoverPresentationController.h).
    int64_t _popoverBackgroundStyle() const { return backgroundStyle_; }
    void _setPopoverBackgroundStyle(int64_t style);

    void presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRect rect, UIView* view,
                                                                         UIPopoverArrowDirection directions, bool animated);
    // Anchored to the item's view in a navigation bar or toolbar of the key window (the key window's
    // top edge when the item shows nowhere).
    void presentPopoverFromBarButtonItem_permittedArrowDirections_animated(const std::shared_ptr<UIBarButtonItem>& item,
                                                                           UIPopoverArrowDirection directions, bool animated);
    void dismissPopoverAnimated(bool animated);

    // The panel holding the content's view (nullptr when hidden).
    UIView* panelView() const;
    // A tap outside the panel, as the user makes it.
    void outsideTapped();

private:
    // The content's popover presentation controller (nullptr without content).
    UIPopoverPresentationControllerRef presentation() const;
    void show(UIWindow& window);

    UIViewControllerRef content_;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    CGSize contentSize_{};
    std::vector<std::shared_ptr<UIView>> passthrough_;
    int64_t backgroundStyle_ = 0;
    const ObjCClass* backgroundViewClass_ = nullptr;
};
using UIPopoverControllerRef = std::shared_ptr<UIPopoverController>;
