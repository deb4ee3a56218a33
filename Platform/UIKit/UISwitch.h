/*
 * Declares three controls that draw themselves: a two-state one, a row of page dots and a track
 * with a draggable thumb. Each keeps its state in private members, and the tint setters store the
 * colour and then mark the view for redrawing, so a new colour shows at the next draw pass and not
 * within the call. Touches arrive through the tracking overrides: the slider handles the start,
 * the moves and the end of a touch, while the other two override just the end.
 */
#pragma once

#include <map>

#include "UIKit/UIControl.h"
#include "UIKit/UIImage.h"

// An on/off switch of 51 x 31 points; a tap flips it and sends ValueChanged.
class UISwitch : public UIControl {
public:
    explicit UISwitch(CGRect frame = CGRectMake(0, 0, 51, 31));
    bool isOn() const { return on_; }
    // Shares the path of the animated setter, so a rule about changing the state needs to be kept
    // in one place.
    void setOn(bool on) { setOn_animated(on, false); }
    void setOn_animated(bool on, bool animated);
    const UIColorRef& onTintColor() const { return onTint_; }
    void setOnTintColor(UIColorRef c) { onTint_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(UIColorRef c) { thumbTint_ = std::move(c), setNeedsDisplay(); }
    // The offered size plays no part: {200, 100} still gives 51 x 31, the same as the
    // constructor's default frame.
    CGSize sizeThatFits(CGSize) const override { return {51, 31}; }
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    bool on_ = false;
    UIColorRef onTint_, thumbTint_;
};

// Dots for pages; the current one is brighter. A tap on either side of the current dot moves one
// page that way and sends ValueChanged.
class UIPageControl : public UIControl {
public:
    using UIControl::UIControl;
    long numberOfPages() const { return pages_; }
    void setNumberOfPages(long n);
    long currentPage() const { return current_; }
    void setCurrentPage(long page);
    bool hidesForSinglePage() const { return hidesForSinglePage_; }
    void setHidesForSinglePage(bool h);
    const UIColorRef& pageIndicatorTintColor() const { return dotTint_; }
    void setPageIndicatorTintColor(UIColorRef c) { dotTint_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& currentPageIndicatorTintColor() const { return currentTint_; }
    void setCurrentPageIndicatorTintColor(UIColorRef c) { currentTint_ = std::move(c), setNeedsDisplay(); }
    // Takes the count as an argument, so the room for some number of pages can be measured without
    // changing the control.
    CGSize sizeForNumberOfPages(long pages) const;
    // Ignores the offered size and measures for the page count held now, so an earlier answer may
    // be stale after setNumberOfPages.
    CGSize sizeThatFits(CGSize) const override { return sizeForNumberOfPages(pages_); }
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;

private:
    void updateVisibility();
    // The current index is 0 even with no pages, so a current page of 0 does not prove that a page
    // exists.
    long pages_ = 0, current_ = 0;
    bool hidesForSinglePage_ = false;
    UIColorRef dotTint_, currentTint_;
};

// A value between a minimum and a maximum chosen by dragging a thumb along a track. While tracking,
// the value follows the touch and ValueChanged is sent as it changes (continuous) or at the end.
class UISlider : public UIControl {
public:
    explicit UISlider(CGRect frame = CGRectMake(0, 0, 118, 31));
    float value() const { return value_; }
    void setValue(float v) { setValue_animated(v, false); }
    void setValue_animated(float v, bool animated);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    // Asks for no redraw, unlike the tint setters: the flag decides when events are sent, not how
    // the control looks.
    void setContinuous(bool c) { continuous_ = c; }
    const UIColorRef& minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(UIColorRef c) { minTint_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(UIColorRef c) { maxTint_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(UIColorRef c) { thumbTint_ = std::move(c), setNeedsDisplay(); }
    void setThumbImage_forState(UIImageRef image, UIControlState state);
    UIImageRef thumbImageForState(UIControlState state) const;
    // Looks up the image for the control's state at the moment of the call, so the result can
    // change without an image being set.
    UIImageRef currentThumbImage() const { return thumbImageForState(state()); }
    void setMinimumTrackImage_forState(UIImageRef image, UIControlState state);
    void setMaximumTrackImage_forState(UIImageRef image, UIControlState state);
    UIImageRef minimumTrackImageForState(UIControlState state) const;
    UIImageRef maximumTrackImageForState(UIControlState state) const;

    // Virtual, so a subclass can move the track. The thumb rectangle takes the track as an
    // argument; pass it this method's result so that the two agree.
    virtual CGRect trackRectForBounds(CGRect bounds) const;
    virtual CGRect thumbRectForBounds_trackRect_value(CGRect bounds, CGRect track, float value) const;
    // A positive offered width is taken as it is, otherwise the present width stays; the height is
    // fixed. On a slider 118 wide, {200, 80} gives 200 x 31 and {0, 0} gives 118 x 31.
    CGSize sizeThatFits(CGSize size) const override { return {size.width > 0 ? size.width : bounds().size.width, 31}; }

    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

protected:
    // The value under a point of the view.
    float valueForPoint(CGPoint p) const;
    // Images are kept per control state, so a change of state can call for different ones.
    void stateDidChange() override { setNeedsDisplay(); }

private:
    // Starts at the low end of a 0 to 1 range, so the value lies within its limits before any
    // setter runs.
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true;
    bool changedWhileTracking_ = false;
    UIColorRef minTint_, maxTint_, thumbTint_;
    // Keyed by the exact state value. States are bit masks, so highlighted and selected together
    // form a key of their own, and finding an entry for either part takes a separate lookup.
    std::map<UIControlState, UIImageRef> thumbs_, minTracks_, maxTracks_;
};
