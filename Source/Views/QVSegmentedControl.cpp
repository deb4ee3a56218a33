/*
 * Runs a row of buttons as one control, with one button per image or title, and turns taps into a
 * set of selected indices. buttons_ holds the segments in order and selected_ refers to them by
 * position. A tap reaches tappedSegment, which works out the next selection, applies it through
 * setSelectedSegmentIndices and then notifies the listeners. Looks are rebuilt as a whole by
 * updateAppearance, which layout, selection and styling changes all call. Each button is also
 * observed for highlighting from makeButton until its removal or the control's destruction.
 */
#include "Views/QVSegmentedControl.h"

#include <algorithm>
#include <cmath>

#include "ObjC/AssociatedObjects.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(QVSegmentedControl, UIControl);

// Only the addresses of these constants are used, as keys for values attached to a button; the
// zero they all hold is never read here.
const char kQVSegmentedControlButtonLastState = 0;
const char kQVSegmentedControlButtonNormalFont = 0;
const char kQVSegmentedControlButtonHighlightedFont = 0;
const char kQVSegmentedControlButtonDisabledFont = 0;
const char kQVSegmentedControlButtonSelectedFont = 0;

namespace {
constexpr const char* kTappedSegmentAction = "tappedSegment:";

// States are bit flags, so a combination such as selected and highlighted matches no case and
// shares the normal font's key. Storing a font for such a combination therefore replaces the
// normal font.
const void* fontKeyForState(UIControlState state) {
    switch (state) {
    case UIControlStateHighlighted: return &kQVSegmentedControlButtonHighlightedFont;
    case UIControlStateDisabled: return &kQVSegmentedControlButtonDisabledFont;
    case UIControlStateSelected: return &kQVSegmentedControlButtonSelectedFont;
    default: return &kQVSegmentedControlButtonNormalFont;
    }
}

UIColorRef rgb(int r, int g, int b) { return UIColor::colorWithRed_green_blue_alpha(r / 255.0, g / 255.0, b / 255.0, 1); }
} // namespace

QVSegmentedControl::QVSegmentedControl(std::vector<Value> items, UIControlEvents events)
    : UIControl(CGRectMake(0, 0, 0, defaultHeightForStyle(0))) {
    items_ = std::move(items);
    controlEvents_ = events;
    // The font and the events must be set before the loop, because makeButton reads both.
    startingFont_ = UIFont::boldSystemFontOfSize(12);
    // An item that is neither an image nor a string gets no button, though it stays in items_.
    for (const Value& item : items_) {
        if (auto image = item.asObject<UIImage>()) {
            auto button = makeButton();
            button->setImage_forState(image, UIControlStateNormal);
            buttons_.push_back(button);
        } else if (item.isString()) {
            auto button = makeButton();
            button->setTitle_forState(item.stringValue(), UIControlStateNormal);
            buttons_.push_back(button);
        }
    }
    selected_ = NSIndexSet();
    sizeToFit();
}

QVSegmentedControl::~QVSegmentedControl() {
    // Each button holds this control as an observer by raw pointer, and a button may be kept alive
    // elsewhere, so a later highlight change would otherwise reach a destroyed object.
    for (const auto& button : buttons_) button->removeObserver_forKeyPath_context(this, "highlighted", this);
}

CGFloat QVSegmentedControl::defaultHeightForStyle(int32_t style) { return style == 2 ? 30.0 : 44.0; }

const ObjCClass* QVSegmentedControl::buttonClass() const { return OBJC_CLASS(UIButton); }

std::shared_ptr<UIButton> QVSegmentedControl::makeButton() {
    auto button = std::dynamic_pointer_cast<UIButton>(buttonClass()->make());
    // Covers a button class whose instances are not UIButtons, so the code below can rely on a
    // non-null button.
    if (!button) button = std::make_shared<UIButton>();
    button->setAdjustsImageWhenHighlighted(false);
    button->titleLabel()->setFont(startingFont_);
    button->titleLabel()->setShadowOffset(CGSizeMake(0, 1));
    button->titleLabel()->setHighlightedTextColor(UIColor::whiteColor());
    button->setTitleColor_forState(rgb(83, 91, 98), UIControlStateNormal);
    button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateSelected);
    button->setTitleColor_forState(rgb(152, 156, 159), UIControlStateDisabled);
    button->setTitleShadowColor_forState(UIColor::clearColor(), UIControlStateNormal);
    QVSegmentedControl* self = this;
    UIButton* raw = button.get();
    // The control owns its buttons, so a button's action never outlives the control.
    button->addTarget_action_forControlEvents(this, kTappedSegmentAction,
                                              [self, raw](UIControl&, UIEvent*) { self->tappedSegment(raw); }, controlEvents_);
    // Passing the control as context lets observeValueForKeyPath_ofObject_change_context tell its
    // own notifications from others, and each removal has to name the same key path and context.
    // The initial option triggers one call right here, before the button is in buttons_, so the
    // observer must not look it up there.
    button->addObserver_forKeyPath_options_context(this, "highlighted", NSKeyValueObservingOptionNew | NSKeyValueObservingOptionInitial,
                                                   this);
    return button;
}

// ---- Segments

void QVSegmentedControl::insertSegmentWithTitle_atIndex_animated(const std::string& title, unsigned index, bool) {
    // An index past the end appends: 9 in a control with three segments becomes 3.
    index = std::min<unsigned>(index, numberOfSegments());
    auto button = makeButton();
    button->setTitle_forState(title, UIControlStateNormal);
    buttons_.insert(buttons_.begin() + index, button);
    items_.insert(items_.begin() + std::min<size_t>(index, items_.size()), Value(title));
    setNeedsLayout();
}

void QVSegmentedControl::insertSegmentWithImage_atIndex_animated(const UIImageRef& image, unsigned index, bool) {
    index = std::min<unsigned>(index, numberOfSegments());
    auto button = makeButton();
    button->setImage_forState(image, UIControlStateNormal);
    buttons_.insert(buttons_.begin() + index, button);
    items_.insert(items_.begin() + std::min<size_t>(index, items_.size()), Value(image));
    setNeedsLayout();
}

void QVSegmentedControl::removeSegmentAtIndex_animated(unsigned index, bool) {
    if (index >= numberOfSegments()) return;
    // The observer has to go before the erase, which may drop the last reference to the button.
    buttons_[index]->removeObserver_forKeyPath_context(this, "highlighted", this);
    buttons_[index]->removeFromSuperview();
    buttons_.erase(buttons_.begin() + index);
    if (index < items_.size()) items_.erase(items_.begin() + index);
    setNeedsLayout();
}

void QVSegmentedControl::removeAllSegments() {
    for (const auto& button : buttons_) {
        button->removeObserver_forKeyPath_context(this, "highlighted", this);
        button->removeFromSuperview();
    }
    buttons_.clear();
    items_.clear();
    // With buttons_ already empty, this only resets the selection and lets updateAppearance clear
    // out the remaining subviews, such as dividers.
    setSelectedSegmentIndices({});
    // Needed as well, since the setter returns early when nothing was selected; the dividers then
    // disappear in the next layout pass.
    setNeedsLayout();
}

void QVSegmentedControl::setTitle_forSegmentAtIndex(const std::string& title, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setTitle_forState(title, UIControlStateNormal);
}

std::string QVSegmentedControl::titleForSegmentAtIndex(unsigned index) {
    UIButton* b = buttonAt(index);
    return b ? b->titleLabel()->text() : std::string();
}

void QVSegmentedControl::setImage_forSegmentAtIndex(const UIImageRef& image, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setImage_forState(image, UIControlStateNormal);
}

UIImageRef QVSegmentedControl::imageForSegmentAtIndex(unsigned index) const {
    UIButton* b = buttonAt(index);
    return b ? b->imageForState(UIControlStateNormal) : nullptr;
}

void QVSegmentedControl::setImage_forState_forSegmentAtIndex(const UIImageRef& image, UIControlState state, unsigned index) {
    UIButton* b = buttonAt(index);
    if (!b) return;
    b->setImage_forState(image, state);
    // items_ records only the normal image, and only for a segment that was created from an image.
    if (state == UIControlStateNormal && index < items_.size() && items_[index].asObject<UIImage>()) items_[index] = Value(image);
}

void QVSegmentedControl::setTitleColor_forState_forSegmentAtIndex(const UIColorRef& color, UIControlState state, unsigned index) {
    UIButton* b = buttonAt(index);
    if (!b) return;
    b->setTitleColor_forState(color, state);
    // The label has a highlighted colour of its own, which takes effect because the highlight
    // observer sets the label's highlighted flag.
    if (state == UIControlStateHighlighted) b->titleLabel()->setHighlightedTextColor(color);
}

void QVSegmentedControl::setTitleShadowColor_forState_forSegmentAtIndex(const UIColorRef& color, UIControlState state, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setTitleShadowColor_forState(color, state);
}

std::shared_ptr<UILabel> QVSegmentedControl::titleLabelForSegmentAtIndex(unsigned index) {
    UIButton* b = buttonAt(index);
    return b ? b->titleLabel() : nullptr;
}

void QVSegmentedControl::setAccessibilityLabel_forSegmentAtIndex(const std::string& label, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setAccessibilityLabel(label);
}

void QVSegmentedControl::setTag_forSegmentAtIndex(int tag, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setTag(tag);
}

int QVSegmentedControl::tagForSegmentAtIndex(unsigned index) const {
    UIButton* b = buttonAt(index);
    // A missing segment gives 0, the same as a segment whose tag was never set.
    return b ? b->tag() : 0;
}

void QVSegmentedControl::setEnabled_forSegmentAtIndex(bool enabled, unsigned index) {
    if (UIButton* b = buttonAt(index)) b->setEnabled(enabled);
}

bool QVSegmentedControl::isEnabledForSegmentAtIndex(unsigned index) const {
    UIButton* b = buttonAt(index);
    return b && b->isEnabled();
}

int64_t QVSegmentedControl::segmentIndexForSegmentWithTag(int tag) const {
    // With duplicate tags the lowest index wins.
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->tag() == tag) return static_cast<int64_t>(i);
    return kNotFound;
}

void QVSegmentedControl::setTitleFont_forSegmentAtIndex(const UIFontRef& font, unsigned index) {
    setTitleFont_forState_forSegmentAtIndex(font, UIControlStateNormal, index);
}

void QVSegmentedControl::setTitleFont_forState_forSegmentAtIndex(const UIFontRef& font, UIControlState state, unsigned index) {
    UIButton* b = buttonAt(index);
    if (!b) return;
    objc_setAssociatedObject(b, fontKeyForState(state), Value(font), OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    // Forced, because the button's state has not changed and the unforced call would return
    // without looking at the new font.
    updateFontForButton_forced(*b, true);
}

void QVSegmentedControl::setWidth_forSegmentAtIndex(CGFloat width, unsigned index) {
    UIButton* b = buttonAt(index);
    if (!b) return;
    CGRect frame = b->frame();
    frame.size.width = width;
    b->setFrame(frame);
    // The segments after this one must move to make room. The width lasts until the next
    // layoutSubviews, which shares the bounds out equally again.
    align();
}

CGFloat QVSegmentedControl::widthForSegmentAtIndex(unsigned index) const {
    UIButton* b = buttonAt(index);
    return b ? b->frame().size.width : 0;
}

void QVSegmentedControl::setContentOffset_forSegmentAtIndex(CGSize offset, unsigned index) {
    // The offset becomes a left and a top inset: width 3 and height 2 give left 3 and top 2.
    // contentOffsetForSegmentAtIndex reads them back the same way round.
    if (UIButton* b = buttonAt(index)) b->setContentEdgeInsets({offset.height, offset.width, 0, 0});
}

CGSize QVSegmentedControl::contentOffsetForSegmentAtIndex(unsigned index) const {
    UIButton* b = buttonAt(index);
    if (!b) return CGSizeZero;
    return {b->contentEdgeInsets().left, b->contentEdgeInsets().top};
}

// ---- Selection

void QVSegmentedControl::setSelectedSegmentIndices(const NSIndexSet& indices) {
    if (indices == selected_) return;
    selected_ = indices;
    // The selected flags must be set before updateAppearance runs, because it picks each title
    // font from the button's state. No event is sent from here; listeners hear only about taps.
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setSelected(selected_.containsIndex(static_cast<int64_t>(i)));
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isSelected()) bringSubviewToFront(buttons_[i].get());
    updateAppearance();
}

int64_t QVSegmentedControl::selectedSegmentIndex() const {
    // With multiple selection no single index can stand for the answer, so this is -1 even when
    // just one segment is selected; an empty single selection gives kNotFound instead.
    if (allowsMultipleSelection_) return -1;
    return selected_.count() == 0 ? kNotFound : selected_.firstIndex();
}

void QVSegmentedControl::setSelectedSegmentIndex(int64_t index) {
    // Any negative index clears the selection.
    if (index < 0) setSelectedSegmentIndices({});
    else setSelectedSegmentIndices(NSIndexSet::indexSetWithIndex(index));
}

void QVSegmentedControl::setAllowsMultipleSelection(bool allows) {
    if (allows == allowsMultipleSelection_) return;
    allowsMultipleSelection_ = allows;
    updateAppearance();
}

void QVSegmentedControl::setAllowsEmptySelection(bool allows) {
    if (allows == allowsEmptySelection_) return;
    allowsEmptySelection_ = allows;
    updateAppearance();
}

void QVSegmentedControl::tappedSegment(UIButton* button) {
    // An implementation registered under this selector takes over the whole tap, including the
    // selection and the events.
    if (auto imp = objc::lookup<&QVSegmentedControl::tappedSegment>(this, "tappedSegment:")) return (*imp)(*this, button);
    auto it = std::find_if(buttons_.begin(), buttons_.end(), [button](const auto& b) { return b.get() == button; });
    // A button that is no longer one of the segments is ignored.
    if (it == buttons_.end()) return;
    // A listener may drop its last reference to the control while the events are sent; this one
    // keeps it alive until the method returns.
    auto keep = sharedView();
    const auto i = static_cast<unsigned>(it - buttons_.begin());
    lastPressedSegmentIndex_ = i;
    NSIndexSet next;
    const bool wasSelected = selected_.containsIndex(i);
    if (momentary_) {
        // Nothing stays selected; lastPressedSegmentIndex tells which segment was tapped.
    } else if (allowsMultipleSelection_) {
        next = selected_;
        // With segments 0 and 2 selected, tapping 2 leaves 0. Tapping 0 next would leave nothing,
        // so unless an empty selection is allowed it is put back and stays selected.
        if (wasSelected) {
            next.removeIndex(i);
            if (next.count() == 0 && !allowsEmptySelection_) next.addIndex(i);
        } else {
            next.addIndex(i);
        }
    } else if (allowsEmptySelection_ && wasSelected) {
        // Tapping the selected segment clears the selection.
    } else {
        next.addIndex(i);
    }
    // Applied before the events so that listeners read the new selection. The events follow even
    // when it is unchanged, as when the selected segment is tapped again in single selection.
    setSelectedSegmentIndices(next);
    // The control reports value-changed and touch-up-inside itself after every tap, whatever event
    // the segment buttons report taps on.
    sendActionsForControlEvents(UIControlEventValueChanged);
    sendActionsForControlEvents(UIControlEventTouchUpInside);
    // The setter skips its own refresh when the selection stays the same, so this call covers that
    // case.
    updateAppearance();
}

// ---- Appearance

void QVSegmentedControl::setBackgroundImage_forState(UIImageRef image, UIControlState state) {
    // An image with a missing cap is made stretchable around its middle, while a cap it already
    // has is kept. A width of 31 gives a left cap of 15 and a width of 30 gives 14, either way
    // leaving one point to stretch.
    if (image && (image->leftCapWidth() == 0 || image->topCapHeight() == 0)) {
        const CGSize size = image->size();
        const int left = image->leftCapWidth() ? image->leftCapWidth() : static_cast<int>((size.width - 1) / 2);
        const int top = image->topCapHeight() ? image->topCapHeight() : static_cast<int>((size.height - 1) / 2);
        image = image->stretchableImageWithLeftCapWidth_topCapHeight(std::max(0, left), std::max(0, top));
    }
    if (state == UIControlStateSelected) {
        if (image == backgroundImageSelected_) return;
        backgroundImageSelected_ = image;
        for (const auto& b : buttons_) b->setAdjustsImageWhenHighlighted(true);
    } else if (state == UIControlStateNormal) {
        if (image == backgroundImage_) return;
        backgroundImage_ = image;
    } else {
        // Backgrounds exist only for the normal and selected states; any other state is ignored.
        return;
    }
    updateAppearance();
}

void QVSegmentedControl::setDividerImage(UIImageRef image) {
    if (image == dividerImage_) return;
    dividerImage_ = std::move(image);
    updateAppearance();
}

void QVSegmentedControl::setAdjustsImageWhenHighlighted(bool adjusts) {
    for (const auto& b : buttons_) {
        b->setAdjustsImageWhenHighlighted(adjusts);
        if (adjusts)
            b->setBackgroundImage_forState(b->backgroundImageForState(allowsEmptySelection_ ? UIControlStateNormal : UIControlStateSelected),
                                           UIControlStateSelected);
    }
}

void QVSegmentedControl::setSegmentedControlStyle(int32_t style) {
    if (style == style_) return;
    style_ = style;
    // The style decides the height, 30 points for style 2 and 44 otherwise, so the control has to
    // be resized.
    sizeToFit();
}

CGSize QVSegmentedControl::sizeThatFits(CGSize) const {
    CGFloat width = 0;
    // Uses the buttons' current widths, so the result depends on an earlier layout or on widths
    // set per segment.
    for (const auto& b : buttons_) width += b->frame().size.width;
    return {width, defaultHeightForStyle(style_)};
}

void QVSegmentedControl::layoutSubviews() {
    UIControl::layoutSubviews();
    if (!buttons_.empty()) {
        const CGFloat w = std::round(bounds().size.width / static_cast<CGFloat>(buttons_.size()));
        const CGFloat h = bounds().size.height;
        // Equal widths with a one-point gap: three segments in 300 points are 100 wide and start
        // at 0, 101 and 202.
        for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setFrame(CGRectMake(static_cast<CGFloat>(i) * (w + 1), 0, w, h));
    }
    updateAppearance();
}

void QVSegmentedControl::align() {
    // The first segment stays put and each later one is placed from its already moved neighbour,
    // so the order matters. Widths 50, 60 and 70 starting at 0 give positions 0, 51 and 112.
    for (size_t i = 1; i < buttons_.size(); ++i) {
        CGRect frame = buttons_[i]->frame();
        frame.origin.x = CGRectGetMaxX(buttons_[i - 1]->frame()) + 1;
        buttons_[i]->setFrame(frame);
    }
}

// Stretches the image over the whole control once, so that the slices cut from it for the segments
// join into one continuous background. Returns null without an image or while the bounds are
// empty, and the caller then leaves the buttons' backgrounds as they are.
UIImageRef QVSegmentedControl::renderedBackground(const UIImageRef& image) const {
    const CGSize size = bounds().size;
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    UIGraphicsBeginImageContextWithOptions(size, false, image->scale());
    image->drawInRect(CGRectMake(0, 0, size.width, size.height));
    UIImageRef rendered = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return rendered;
}

void QVSegmentedControl::updateAppearance() {
    auto keep = sharedView();
    // Loops over a copy because each removal changes the subview list. This takes out every
    // subview, including any added from outside; the buttons survive because buttons_ holds them,
    // while dividers are made anew below.
    for (const auto& view : std::vector<UIViewRef>(subviews())) view->removeFromSuperview();
    const UIImageRef normal = renderedBackground(backgroundImage_);
    const UIImageRef selected = renderedBackground(backgroundImageSelected_);
    if (buttons_.empty()) return;
    const CGFloat w = std::round(bounds().size.width / static_cast<CGFloat>(buttons_.size()));
    const CGFloat h = bounds().size.height;
    CGFloat x = 0;
    for (const auto& b : buttons_) {
        // x advances by the segment and then by the divider, so each slice skips the background
        // under a divider. With segments 100 wide and a divider 2 wide, slices start at 0, 102 and
        // 204 and dividers stand at 100 and 202.
        const CGRect slice = CGRectMake(x, 0, w, h);
        if (normal) b->setBackgroundImage_forState(UIImage_QVAdditions::imageWithCropRect(normal, slice), UIControlStateNormal);
        if (selected) b->setBackgroundImage_forState(UIImage_QVAdditions::imageWithCropRect(selected, slice), UIControlStateSelected);
        if (textSelectedColor_) b->setTitleColor_forState(textSelectedColor_, UIControlStateSelected);
        if (textNormalColor_) b->setTitleColor_forState(textNormalColor_, UIControlStateNormal);
        addSubview(b);
        x += w;
        if (dividerImage_) {
            auto divider = std::make_shared<UIImageView>(dividerImage_);
            divider->setFrame(CGRectMake(x, 0, dividerImage_->size().width, h));
            addSubview(divider);
            x += dividerImage_->size().width;
        }
        updateFontForButton_forced(*b, false);
    }
    // No divider after the last segment.
    if (dividerImage_ && !subviews().empty()) subviews().back()->removeFromSuperview();
}

void QVSegmentedControl::updateFontForButton_forced(UIButton& button, bool forced) {
    const UIControlState state = button.state();
    const Value last = objc_getAssociatedObject(&button, &kQVSegmentedControlButtonLastState);
    // The state last handled is stored on the button itself, so repeated refreshes cost little; a
    // new button has none stored and always gets its font set.
    if (!forced && last.isInteger() && last.integerValue() == static_cast<int64_t>(state)) return;
    objc_setAssociatedObject(&button, &kQVSegmentedControlButtonLastState, Value(static_cast<int64_t>(state)),
                             OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    UIFontRef font;
    switch (state) {
    case UIControlStateSelected:
    case UIControlStateDisabled:
    case UIControlStateHighlighted: font = objc_getAssociatedObject(&button, fontKeyForState(state)).asObject<UIFont>(); break;
    default: break;
    }
    // The font is looked up from the most specific to the most general: the one for this state,
    // then the button's normal font, then the control's starting font. Combined states go straight
    // to the second step.
    if (!font) font = objc_getAssociatedObject(&button, &kQVSegmentedControlButtonNormalFont).asObject<UIFont>();
    if (!font) font = startingFont_;
    button.titleLabel()->setFont(font);
}

void QVSegmentedControl::observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object,
                                                                       const Value& change, void* context) {
    // Notifications registered with another context belong to the superclass.
    if (context != this) {
        UIControl::observeValueForKeyPath_ofObject_change_context(keyPath, object, change, context);
        return;
    }
    auto* button = dynamic_cast<UIButton*>(object);
    if (!button) return;
    const bool highlighted = button->isHighlighted();
    button->titleLabel()->setHighlighted(highlighted);
    // The title's shadow sits one point below the text and is pulled in behind it while the
    // segment is pressed.
    button->titleLabel()->setShadowOffset(highlighted ? CGSizeMake(0, 0) : CGSizeMake(0, 1));
}
