/*
 * Keeps a row of segments, each with a title or an image, and handles their sizes, touches,
 * accessibility and drawing. segmentWidths is the shared source of geometry: rectForSegmentAtIndex
 * and segmentIndexAtPoint both build on it, so drawing, hit testing and the accessibility frames
 * agree. Edits go through changed() when they can alter the natural size and otherwise just ask
 * for a redraw. The selection is an index that insertions and removals must correct, and actions
 * are sent from the end of a touch, not from the setter.
 */
#include "UIKit/UISegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITouch.h"

OBJC_REGISTER_CLASS(UISegmentedControl, UIControl);

namespace {
// kContentPadding is the total for both sides, so centred content gets 10 points on each.
constexpr CGFloat kHeight = 29, kContentPadding = 20, kCornerRadius = 4;

// One segment as the screen reader sees it. Everything is asked of the control when read, so the
// element follows titles, the selection and the layout without being told.
class UISegmentedControlSegmentElement : public UIAccessibilityElement {
public:
    // The index is fixed for the element's life; the control keeps element i at position i of
    // segmentElements_.
    UISegmentedControlSegmentElement(const std::shared_ptr<UISegmentedControl>& control, long index)
        : UIAccessibilityElement(control), control_(control), index_(index) {}

    // An image segment has no title, so it is read by its image's own label. Once the control is
    // gone the label is empty, the traits are those of a plain button and the frame is zero.
    std::string accessibilityLabel() const override {
        auto control = control_.lock();
        if (!control) return {};
        if (UIImageRef image = control->imageForSegmentAtIndex(index_)) return image->accessibilityLabel();
        return control->titleForSegmentAtIndex(index_);
    }
    UIAccessibilityTraits accessibilityTraits() const override {
        auto control = control_.lock();
        if (!control) return UIAccessibilityTraitButton;
        UIAccessibilityTraits traits = UIAccessibilityTraitButton;
        if (control->selectedSegmentIndex() == index_) traits |= UIAccessibilityTraitSelected;
        // Either switch is enough: a disabled control disables its segments for the reader without
        // changing their own flags.
        if (!control->isEnabled() || !control->isEnabledForSegmentAtIndex(index_)) traits |= UIAccessibilityTraitNotEnabled;
        return traits;
    }
    CGRect accessibilityFrame() const override {
        auto control = control_.lock();
        return control ? control->convertRect_toView(control->rectForSegmentAtIndex(index_), nullptr) : CGRectZero;
    }

private:
    // Weak because the control stores these elements; a shared pointer here would keep both alive
    // for good.
    std::weak_ptr<UISegmentedControl> control_;
    long index_;
};
}  // namespace

UISegmentedControl::UISegmentedControl(const std::vector<Value>& items) : UIControl(CGRectZero) {
    setOpaque(false);
    // The control steps aside as an element so that its segments can be reached one by one.
    setIsAccessibilityElement(false);
    // Values that are neither strings nor images are skipped and leave no gap: from a string, a
    // number and an image, the image becomes segment 1.
    for (const Value& item : items) {
        if (item.isString())
            segments_.push_back({item.stringValue(), nullptr});
        else if (auto image = item.asObject<UIImage>())
            segments_.push_back({"", image});
    }
    // The frame starts at zero, so the size has to come from the segments just added.
    sizeToFit();
}

UISegmentedControl::UISegmentedControl(CGRect frame) : UIControl(frame) {
    setOpaque(false);
    setIsAccessibilityElement(false);
}

// For edits that may change the natural size. Selection, enabled state and content offset skip it
// and only redraw.
void UISegmentedControl::changed() {
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

// The index is limited to the valid insertion range, so a large one appends and a negative one
// goes first. The selection stays with its segment: with 1 selected, inserting at 1 moves it to 2,
// and inserting at 2 leaves it alone. This relies on UISegmentedControlNoSegment being negative.
void UISegmentedControl::insert(Segment segment, long index) {
    index = std::clamp(index, 0L, numberOfSegments());
    segments_.insert(segments_.begin() + index, std::move(segment));
    if (selected_ >= index) ++selected_;
    changed();
}

void UISegmentedControl::insertSegmentWithTitle_atIndex_animated(const std::string& title, long index, bool) {
    insert({title, nullptr}, index);
}
void UISegmentedControl::insertSegmentWithImage_atIndex_animated(UIImageRef image, long index, bool) {
    insert({"", std::move(image)}, index);
}

// Removing the selected segment leaves nothing selected, and removing an earlier one shifts the
// selection: with 2 selected, removing 0 makes it 1. No action is sent in either case.
void UISegmentedControl::removeSegmentAtIndex_animated(long index, bool) {
    if (!valid(index)) return;
    segments_.erase(segments_.begin() + index);
    if (selected_ == index) selected_ = UISegmentedControlNoSegment;
    else if (selected_ > index) --selected_;
    changed();
}

void UISegmentedControl::removeAllSegments() {
    segments_.clear();
    selected_ = UISegmentedControlNoSegment;
    changed();
}

void UISegmentedControl::setTitle_forSegmentAtIndex(const std::string& title, long index) {
    if (!valid(index)) return;
    segments_[index].title = title;
    // The image must go, because measuring, drawing and the accessibility label all prefer an
    // image and would hide the new title.
    segments_[index].image = nullptr;
    changed();
}
std::string UISegmentedControl::titleForSegmentAtIndex(long index) const {
    return valid(index) ? segments_[index].title : std::string();
}
void UISegmentedControl::setImage_forSegmentAtIndex(UIImageRef image, long index) {
    if (!valid(index)) return;
    segments_[index].image = std::move(image);
    // A segment has a title or an image, not both; setting a null image therefore leaves it empty.
    segments_[index].title.clear();
    changed();
}
UIImageRef UISegmentedControl::imageForSegmentAtIndex(long index) const {
    return valid(index) ? segments_[index].image : nullptr;
}
// Zero means automatic, and negative widths are turned into it. segmentWidths and sizeThatFits
// test for width > 0 on that basis.
void UISegmentedControl::setWidth_forSegmentAtIndex(CGFloat width, long index) {
    if (!valid(index)) return;
    segments_[index].width = std::max<CGFloat>(0, width);
    changed();
}
CGFloat UISegmentedControl::widthForSegmentAtIndex(long index) const { return valid(index) ? segments_[index].width : 0; }
void UISegmentedControl::setContentOffset_forSegmentAtIndex(CGSize offset, long index) {
    if (!valid(index)) return;
    segments_[index].offset = offset;
    // The offset moves content inside its segment and takes no part in measuring, so a redraw is
    // enough.
    setNeedsDisplay();
}
CGSize UISegmentedControl::contentOffsetForSegmentAtIndex(long index) const {
    return valid(index) ? segments_[index].offset : CGSizeZero;
}
void UISegmentedControl::setEnabled_forSegmentAtIndex(bool enabled, long index) {
    if (!valid(index)) return;
    segments_[index].enabled = enabled;
    setNeedsDisplay();
}
// An index out of range counts as disabled, which lets endTrackingWithTouch_withEvent use this one
// test for touches that hit no segment.
bool UISegmentedControl::isEnabledForSegmentAtIndex(long index) const { return valid(index) && segments_[index].enabled; }

// Any index out of range clears the selection. No action is sent from here, so changes made by the
// program stay silent.
void UISegmentedControl::setSelectedSegmentIndex(long index) {
    selected_ = valid(index) ? index : UISegmentedControlNoSegment;
    setNeedsDisplay();
}

void UISegmentedControl::setApportionsSegmentWidthsByContent(bool b) {
    byContent_ = b;
    changed();
}

// ---- Appearance

void UISegmentedControl::setTitleTextAttributes_forState(const NSAttributes& attributes, UIControlState state) {
    titleAttributes_[state] = attributes;
    // The normal state's attributes are used for measuring, so a new font can change the natural
    // size.
    changed();
}

// Looks up exactly this state, without falling back to normal; drawRect does the layering.
NSAttributes UISegmentedControl::titleTextAttributesForState(UIControlState state) const {
    auto it = titleAttributes_.find(state);
    return it != titleAttributes_.end() ? it->second : NSAttributes();
}

// As soon as this map has an entry, drawRect leaves out the border, the tint fill and the plain
// divider lines.
void UISegmentedControl::setBackgroundImage_forState_barMetrics(UIImageRef image, UIControlState state,
                                                                UIBarMetrics metrics) {
    backgrounds_[{state, metrics}] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UISegmentedControl::backgroundImageForState_barMetrics(UIControlState state, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({state, metrics});
    return it != backgrounds_.end() ? it->second : nullptr;
}
// Stored by the states on both sides of the line, so a divider beside the selected segment can
// differ on its left and right. Drawing looks for the exact pair.
void UISegmentedControl::setDividerImage_forLeftSegmentState_rightSegmentState_barMetrics(UIImageRef image,
                                                                                          UIControlState left,
                                                                                          UIControlState right,
                                                                                          UIBarMetrics metrics) {
    dividers_[{left, right, metrics}] = std::move(image);
    setNeedsDisplay();
}
UIImageRef UISegmentedControl::dividerImageForLeftSegmentState_rightSegmentState_barMetrics(UIControlState left,
                                                                                            UIControlState right,
                                                                                            UIBarMetrics metrics) const {
    auto it = dividers_.find({left, right, metrics});
    return it != dividers_.end() ? it->second : nullptr;
}
// An adjustment stored for UISegmentedControlSegmentAny serves as the fallback for the other types
// in drawRect.
void UISegmentedControl::setContentPositionAdjustment_forSegmentType_barMetrics(UIOffset adjustment,
                                                                                UISegmentedControlSegment type,
                                                                                UIBarMetrics metrics) {
    adjustments_[{type, metrics}] = adjustment;
    setNeedsDisplay();
}
UIOffset UISegmentedControl::contentPositionAdjustmentForSegmentType_barMetrics(UISegmentedControlSegment type,
                                                                                UIBarMetrics metrics) const {
    auto it = adjustments_.find({type, metrics});
    return it != adjustments_.end() ? it->second : UIOffsetZero;
}

// ---- Geometry

namespace {
// Fills in only what is missing, on a copy, so the caller's stored attributes stay as they were
// set.
NSAttributes withDefaults(NSAttributes a, const UIColorRef& color) {
    if (!a.get(NSFontAttributeName)) a.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(13)));
    if (!a.get(NSForegroundColorAttributeName)) a.set(NSForegroundColorAttributeName, Value(color));
    return a;
}
} // namespace

// Measures with the normal attributes whatever the segment's state, so that selecting a segment
// doesn't shift its neighbours.
CGSize UISegmentedControl::contentSize(const Segment& s) const {
    if (s.image) return s.image->size();
    return NSStringDrawing::sizeWithAttributes(s.title, withDefaults(titleTextAttributesForState(UIControlStateNormal),
                                                                     UIColor::blackColor()));
}

// Fixed widths are served first and the other segments share the rest. In 300 points with one
// segment fixed at 60, two automatic ones get 120 each. By content, with texts 40 and 80 wide, the
// padded widths are 60 and 100, so they get 240 * 60 / 160 = 90 and 150.
std::vector<CGFloat> UISegmentedControl::segmentWidths() const {
    std::vector<CGFloat> widths(segments_.size(), 0);
    CGFloat fixed = 0;
    size_t flexible = 0;
    for (size_t i = 0; i < segments_.size(); ++i) {
        if (segments_[i].width > 0) {
            widths[i] = segments_[i].width;
            fixed += widths[i];
        } else {
            ++flexible;
        }
    }
    // When the fixed widths already exceed the bounds, the automatic segments get 0 and not a
    // negative width.
    const CGFloat left = std::max<CGFloat>(0, bounds().size.width - fixed);
    if (byContent_ && flexible > 0) {
        CGFloat natural = 0;
        for (size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].width <= 0) natural += contentSize(segments_[i]).width + kContentPadding;
        for (size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].width <= 0)
                widths[i] = natural > 0 ? left * (contentSize(segments_[i]).width + kContentPadding) / natural : 0;
    } else {
        // flexible can't be zero where it divides: the segments that reach the division are the
        // ones that were counted.
        for (size_t i = 0; i < segments_.size(); ++i)
            if (segments_[i].width <= 0) widths[i] = left / static_cast<CGFloat>(flexible);
    }
    return widths;
}

// The left edge is the sum of the widths before it, recomputed on each call, so it follows a
// resize or an edit at once.
CGRect UISegmentedControl::rectForSegmentAtIndex(long index) const {
    if (!valid(index)) return CGRectZero;
    const std::vector<CGFloat> widths = segmentWidths();
    CGFloat x = 0;
    for (long i = 0; i < index; ++i) x += widths[i];
    return CGRectMake(x, 0, widths[index], bounds().size.height);
}

// Each segment owns its left edge but not its right, so a shared edge belongs to one segment only.
// With two widths of 100, x = 100 is segment 1 and x = 200 is none. Both the top and bottom edges
// count as inside.
long UISegmentedControl::segmentIndexAtPoint(CGPoint p) const {
    if (p.y < 0 || p.y > bounds().size.height) return UISegmentedControlNoSegment;
    const std::vector<CGFloat> widths = segmentWidths();
    CGFloat x = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        if (p.x >= x && p.x < x + widths[i]) return static_cast<long>(i);
        x += widths[i];
    }
    return UISegmentedControlNoSegment;
}

// Each automatic segment is given the width of the widest, because an even split would otherwise
// cut that one short. Texts of 30.2 and 50.5 need 51 and 71, so with another segment fixed at 60
// the width is 60 + 2 * 71 = 202. A control without segments is 0 wide but keeps its height.
CGSize UISegmentedControl::sizeThatFits(CGSize) const {
    CGFloat widest = 0, fixed = 0;
    size_t flexible = 0;
    for (const Segment& s : segments_) {
        if (s.width > 0) {
            fixed += s.width;
        } else {
            widest = std::max(widest, std::ceil(contentSize(s).width) + kContentPadding);
            ++flexible;
        }
    }
    return {fixed + widest * static_cast<CGFloat>(flexible), kHeight};
}

// ---- Accessibility

std::vector<std::shared_ptr<NSObject>> UISegmentedControl::accessibilityElements() const {
    // An override found by the runtime lookup comes first, then elements held by the base class;
    // the generated ones are the last resort.
    if (auto imp = objc::lookup<&UIView::accessibilityElements>(this, "accessibilityElements")) return (*imp)(*this);
    if (auto own = UIView::accessibilityElements(); !own.empty()) return own;
    // A segment's element stands for its position: the same element whatever was inserted before it.
    const size_t count = segments_.size();
    // Elements stand for positions, so the list shrinks from its end, whichever segment was
    // removed.
    if (segmentElements_.size() > count) segmentElements_.resize(count);
    auto self = std::static_pointer_cast<UISegmentedControl>(const_cast<UISegmentedControl*>(this)->sharedView());
    // The next index equals the current size, which keeps each element's index equal to its place
    // in the list. Existing elements are reused between calls.
    while (segmentElements_.size() < count)
        segmentElements_.push_back(
            std::make_shared<UISegmentedControlSegmentElement>(self, static_cast<long>(segmentElements_.size())));
    return segmentElements_;
}

// ---- Touches

void UISegmentedControl::endTrackingWithTouch_withEvent(UITouch* touch, UIEvent*) {
    // Only the place where the touch ends counts, so a finger may slide to another segment before
    // lifting. Lifting outside gives no segment, which the next test rejects along with disabled
    // ones.
    const long index = segmentIndexAtPoint(touch->locationInView(this));
    if (!isEnabledForSegmentAtIndex(index)) return;
    if (momentary_) {
        // Selected only while the actions run.
        setSelectedSegmentIndex(index);
        sendActionsForControlEvents(UIControlEventValueChanged);
        setSelectedSegmentIndex(UISegmentedControlNoSegment);
        return;
    }
    // Touching the selected segment again is not a change and sends nothing. Momentary controls
    // have returned by now, so each of their taps does send.
    if (index == selected_) return;
    // Set before the actions are sent, so that handlers read the new index.
    setSelectedSegmentIndex(index);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

// ---- Drawing

UIControlState UISegmentedControl::segmentState(long index) const {
    // Disabled wins over selected, so a selected segment that is disabled gets no selected fill.
    if (!isEnabled() || !isEnabledForSegmentAtIndex(index)) return UIControlStateDisabled;
    return index == selected_ ? UIControlStateSelected : UIControlStateNormal;
}

void UISegmentedControl::drawRect(CGRect) {
    const CGRect b = bounds();
    const UIColorRef tint = tintColor();
    const bool images = !backgrounds_.empty();
    const long n = numberOfSegments();
    if (!images) {
        tint->setStroke();
        // Inset by half the line width so that the 1 point stroke stays inside the bounds.
        auto border = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(b, 0.5, 0.5), kCornerRadius);
        border->setLineWidth(1);
        border->stroke();
    }
    for (long i = 0; i < n; ++i) {
        const Segment& s = segments_[i];
        const CGRect r = rectForSegmentAtIndex(i);
        const UIControlState state = segmentState(i);
        if (images) {
            UIImageRef bg = backgroundImageForState_barMetrics(state, UIBarMetricsDefault);
            // A state without its own image takes the normal one, so setting a single background
            // is enough for the whole control.
            if (!bg) bg = backgroundImageForState_barMetrics(UIControlStateNormal, UIBarMetricsDefault);
            if (bg) bg->drawInRect(r);
        } else if (state == UIControlStateSelected) {
            tint->setFill();
            UIBezierPath::bezierPathWithRect(r)->fill();
        }
        // Content: the state's attributes over the normal ones; the selected segment is drawn white on
        // the tint unless images give the look.
        NSAttributes a = titleTextAttributesForState(UIControlStateNormal);
        for (const auto& [key, value] : titleTextAttributesForState(state)) a.set(key, value);
        const UIColorRef plain = state == UIControlStateSelected && !images ? UIColor::whiteColor() : tint;
        // A colour set for the normal state has been carried into a and could disappear against
        // the tint fill. It gives way to white unless the selected state names a colour of its
        // own.
        if (state == UIControlStateSelected && !images && !titleTextAttributesForState(state).get(NSForegroundColorAttributeName))
            a.set(NSForegroundColorAttributeName, Value(plain));
        a = withDefaults(a, plain);
        // The single segment must be tested first, because index 0 would otherwise make it the
        // left one.
        const UISegmentedControlSegment type = n == 1 ? UISegmentedControlSegmentAlone
                                               : i == 0 ? UISegmentedControlSegmentLeft
                                               : i == n - 1 ? UISegmentedControlSegmentRight
                                                          : UISegmentedControlSegmentCenter;
        UIOffset adjust = contentPositionAdjustmentForSegmentType_barMetrics(type, UIBarMetricsDefault);
        // A zero adjustment counts as unset and lets the one for any segment apply.
        if (adjust == UIOffsetZero)
            adjust = contentPositionAdjustmentForSegmentType_barMetrics(UISegmentedControlSegmentAny, UIBarMetricsDefault);
        // Measured with the attributes actually drawn, unlike contentSize, so a selected title in
        // a larger or bolder font is still centred.
        const CGSize size = s.image ? s.image->size() : NSStringDrawing::sizeWithAttributes(s.title, a);
        // Rounded to whole points: content 41 wide in a segment from 100 to 200 would start at
        // 129.5 and starts at 130.
        const CGPoint at = CGPointMake(std::round(CGRectGetMidX(r) - size.width / 2 + s.offset.width + adjust.horizontal),
                                       std::round(CGRectGetMidY(r) - size.height / 2 + s.offset.height + adjust.vertical));
        const CGFloat alpha = state == UIControlStateDisabled ? 0.4 : 1;
        if (s.image) {
            // Automatic images are treated as templates and take the same colour as a title would;
            // images with an explicit mode are passed on unchanged.
            auto image = s.image->renderingMode() == UIImageRenderingModeAutomatic
                             ? s.image->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate)
                             : s.image;
            image->drawInRect_tintColor(CGRectMake(at.x, at.y, size.width, size.height),
                                        plain->colorWithAlphaComponent(alpha));
        } else {
            NSStringDrawing::drawAtPoint_withAttributes(s.title, at, a);
        }
        // The divider on the segment's right.
        if (i + 1 < n) {
            const CGFloat x = CGRectGetMaxX(r);
            if (UIImageRef divider =
                    dividerImageForLeftSegmentState_rightSegmentState_barMetrics(state, segmentState(i + 1), UIBarMetricsDefault)) {
                // The image is centred on the shared edge at its own width and stretched to the
                // control's height. When backgrounds are set and no divider matches the pair,
                // nothing is drawn here.
                const CGSize d = divider->size();
                divider->drawInRect(CGRectMake(std::round(x - d.width / 2), b.origin.y, d.width, b.size.height));
            } else if (!images) {
                tint->setFill();
                UIRectFill(CGRectMake(std::round(x - 0.5), b.origin.y, 1, b.size.height));
            }
        }
    }
}
