#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIViewController.h"

class UIBarButtonItem;
class UIPopoverController;

using UIPopoverArrowDirection = unsigned;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUp = 1 << 0;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionDown = 1 << 1;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionLeft = 1 << 2;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionRight = 1 << 3;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionAny = 15;
inline constexpr UIPopoverArrowDirection UIPopoverArrowDirectionUnknown = ~0u;

class UIPopoverControllerDelegate {
public:
    virtual ~UIPopoverControllerDelegate() = default;
    // Asked when the user taps outside the popover.
    virtual bool popoverControllerShouldDismissPopover(UIPopoverController*) { return true; }
    // Told after the user dismissed it (not after dismissPopoverAnimated).
    virtual void popoverControllerDidDismissPopover(UIPopoverController*) {}
};

// A content controller shown in a panel beside an anchor (a rectangle in a view, or a bar button
// item), over the anchor's window. The arrow direction is the first of up, down, left, right (among
// those permitted) whose side of the anchor has room, else the side with the most room; the panel
// keeps 10 points from the window's edges and 13 from the anchor. Its size is popoverContentSize (the
// content's preferredContentSize, else 320 x 480), within the window. A tap outside the panel (but
// not on a pass-through view) asks the delegate and dismisses; the content appears and disappears
// with its view. While visible the popover keeps itself alive. Presenting again moves the panel.
class UIPopoverController : public NSObject {
public:
    explicit UIPopoverController(UIViewControllerRef contentViewController);
    ~UIPopoverController() override;

    const UIViewControllerRef& contentViewController() const { return content_; }
    void setContentViewController_animated(UIViewControllerRef controller, bool animated);
    std::shared_ptr<UIPopoverControllerDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly.
    void setDelegate(const std::shared_ptr<UIPopoverControllerDelegate>& d) { delegate_ = d; }
    CGSize popoverContentSize() const;
    void setPopoverContentSize_animated(CGSize size, bool animated);
    void setPopoverContentSize(CGSize size) { setPopoverContentSize_animated(size, false); }
    const std::vector<std::shared_ptr<UIView>>& passthroughViews() const { return passthrough_; }
    void setPassthroughViews(std::vector<std::shared_ptr<UIView>> views) { passthrough_ = std::move(views); }
    bool isPopoverVisible() const { return container_ != nullptr; }
    // The arrow direction of the panel shown, UIPopoverArrowDirectionUnknown when hidden.
    UIPopoverArrowDirection popoverArrowDirection() const { return arrow_; }
    // The platform's private background style (stored).
    int64_t _popoverBackgroundStyle() const { return backgroundStyle_; }
    void _setPopoverBackgroundStyle(int64_t style) { backgroundStyle_ = style; }

    void presentPopoverFromRect_inView_permittedArrowDirections_animated(CGRect rect, UIView* view,
                                                                         UIPopoverArrowDirection directions, bool animated);
    // Anchored to the item's view in a navigation bar or toolbar of the key window (the key window's
    // top edge when the item shows nowhere).
    void presentPopoverFromBarButtonItem_permittedArrowDirections_animated(const std::shared_ptr<UIBarButtonItem>& item,
                                                                           UIPopoverArrowDirection directions, bool animated);
    void dismissPopoverAnimated(bool animated);

    // The panel holding the content's view (nullptr when hidden).
    UIView* panelView() const { return panel_.get(); }
    // A tap outside the panel, as the user makes it.
    void outsideTapped();

private:
    void place(CGRect anchorInWindow, UIPopoverArrowDirection directions);

    UIViewControllerRef content_;
    std::weak_ptr<UIPopoverControllerDelegate> delegate_;
    CGSize contentSize_{};
    std::vector<std::shared_ptr<UIView>> passthrough_;
    UIPopoverArrowDirection arrow_ = UIPopoverArrowDirectionUnknown;
    int64_t backgroundStyle_ = 0;
    std::shared_ptr<UIView> container_, panel_;
};
using UIPopoverControllerRef = std::shared_ptr<UIPopoverController>;
