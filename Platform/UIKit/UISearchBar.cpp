/*
 * Assembles a search bar from a text field and a Cancel button and relays what happens in them to
 * the bar's delegate. The text and placeholder live in the field alone, while the bar keeps its
 * own style, tint and button state. Questions about editing pass through FieldDelegate; text
 * changes and Cancel taps arrive through control actions whose closures point back at the bar, so
 * the destructor must take them off. layoutSubviews gives the button its natural size on the right
 * and the field the remaining width.
 */
#include "UIKit/UISearchBar.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(UISearchBar, UIView);

namespace {
constexpr CGFloat kSearchBarHeight = 44, kSearchFieldHeight = 28, kSearchBarMargin = 8, kSearchIconWidth = 24;

// The bar's field: a magnifier on the left, and the text moved by the bar's adjustment.
class SearchBarTextField : public UITextField {
public:
    using UITextField::UITextField;
    UIOffset adjustment{};

    // Six points in from the left and rounded vertically to a whole point. The icon ends at 6 + 14
    // = 20, which leaves 4 points before the text's earliest start at kSearchIconWidth.
    CGRect leftViewRectForBounds(CGRect b) const override {
        return CGRectMake(b.origin.x + 6, std::round(CGRectGetMidY(b) - 7), 14, 14);
    }
    // Moves the left edge clear of the magnifier while keeping the right edge where the base class
    // put it. A base rectangle from 7 to 193 becomes 24 to 193, 169 wide; a field too narrow for
    // that gets width 0, not a negative one. The adjustment comes last and shifts the whole
    // rectangle without resizing it.
    CGRect textRectForBounds(CGRect b) const override {
        CGRect r = UITextField::textRectForBounds(b);
        const CGFloat left = b.origin.x + kSearchIconWidth;
        if (r.origin.x < left) {
            r.size.width = std::max<CGFloat>(0, CGRectGetMaxX(r) - left);
            r.origin.x = left;
        }
        return CGRectOffset(r, adjustment.horizontal, adjustment.vertical);
    }
    // Editing text and placeholder share the resting text's rectangle, so nothing jumps sideways
    // when editing begins.
    CGRect editingRectForBounds(CGRect b) const override { return textRectForBounds(b); }
    CGRect placeholderRectForBounds(CGRect b) const override { return textRectForBounds(b); }
    void drawRect(CGRect rect) override {
        // The base class draws first, or its background would cover the magnifier.
        UITextField::drawRect(rect);
        // The magnifier: a ring and its handle.
        const CGRect icon = leftViewRectForBounds(bounds());
        UIColor::colorWithWhite_alpha(0.55, 1)->setStroke();
        auto ring = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(icon.origin.x + 1, icon.origin.y + 1, 9, 9));
        ring->setLineWidth(1.5);
        ring->stroke();
        auto handle = UIBezierPath::bezierPath();
        // The ring spans 1 to 10 in the icon's box, so its lower right lies near 8.7 on the
        // diagonal. Starting at 9 joins the handle to the ring's 1.5 point stroke, and ending at
        // 13 stays inside the 14 point box.
        handle->moveToPoint(CGPointMake(icon.origin.x + 9, icon.origin.y + 9));
        handle->addLineToPoint(CGPointMake(icon.origin.x + 13, icon.origin.y + 13));
        handle->setLineWidth(1.5);
        handle->stroke();
    }
};
} // namespace

// Passes the field's questions and news to the bar's delegate.
class UISearchBar::FieldDelegate : public UITextFieldDelegate {
public:
    explicit FieldDelegate(UISearchBar* bar) : bar_(bar) {}
    // With no delegate, or one that has gone away, the answer is yes; the other questions below
    // follow the same rule.
    bool textFieldShouldBeginEditing(UITextField*) override {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldBeginEditing(bar_);
    }
    void textFieldDidBeginEditing(UITextField*) override {
        if (auto d = bar_->delegate()) d->searchBarTextDidBeginEditing(bar_);
    }
    bool textFieldShouldEndEditing(UITextField*) override {
        auto d = bar_->delegate();
        return !d || d->searchBarShouldEndEditing(bar_);
    }
    void textFieldDidEndEditing(UITextField*) override {
        if (auto d = bar_->delegate()) d->searchBarTextDidEndEditing(bar_);
    }
    bool textField_shouldChangeCharactersInRange_replacementString(UITextField*, NSRange range,
                                                                   const std::string& s) override {
        auto d = bar_->delegate();
        return !d || d->searchBar_shouldChangeTextInRange_replacementText(bar_, range, s);
    }
    // The delegate is told about the key but can't refuse it: the answer to the field is true in
    // either case.
    bool textFieldShouldReturn(UITextField*) override {
        if (auto d = bar_->delegate()) d->searchBarSearchButtonClicked(bar_);
        return true;
    }

private:
    // A plain pointer back to the owner: the bar holds this object in fieldDelegate_, so a shared
    // pointer here would form a cycle.
    UISearchBar* bar_;
};

UISearchBar::UISearchBar(CGRect frame) : UIView(frame) {
    // The minimal style paints nothing, so whatever lies behind the bar has to show through.
    setOpaque(false);
    auto field = std::make_shared<SearchBarTextField>(CGRectZero);
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setFont(UIFont::systemFontOfSize(14));
    field->setClearButtonMode(UITextFieldViewModeWhileEditing);
    field->setReturnKeyType(UIReturnKeySearch);
    field->setAccessibilityTraits(UIAccessibilityTraitSearchField);
    // field_ is typed as a plain UITextField, but the object is a SearchBarTextField.
    // setSearchTextPositionAdjustment casts on that assumption.
    field_ = field;
    fieldDelegate_ = std::make_shared<FieldDelegate>(this);
    field_->setDelegate(fieldDelegate_);
    // Registered under the bar's address so that the bar can take them back: the field and the
    // button may outlive it.
    field_->addTarget_action_forControlEvents(
        this, "textDidChange",
        [this](UIControl&, UIEvent*) {
            if (auto d = delegate()) d->searchBar_textDidChange(this, field_->text());
        },
        UIControlEventEditingChanged);
    addSubview(field_);

    // Created and wired up at once but not added as a subview; setShowsCancelButton_animated puts
    // it in the bar and takes it out.
    cancelButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    cancelButton_->setTitle_forState("Cancel", UIControlStateNormal);
    cancelButton_->addTarget_action_forControlEvents(
        this, "cancelButtonClicked",
        [this](UIControl&, UIEvent*) {
            if (auto d = delegate()) d->searchBarCancelButtonClicked(this);
        },
        UIControlEventTouchUpInside);
}

UISearchBar::~UISearchBar() {
    field_->removeTarget_action_forControlEvents(this, "", UIControlEventAllEvents);
    cancelButton_->removeTarget_action_forControlEvents(this, "", UIControlEventAllEvents);
}

const std::string& UISearchBar::text() const { return field_->text(); }
void UISearchBar::setText(std::string text) { field_->setText(std::move(text)); }
const std::string& UISearchBar::placeholder() const { return field_->placeholder(); }
void UISearchBar::setPlaceholder(std::string placeholder) { field_->setPlaceholder(std::move(placeholder)); }

void UISearchBar::setShowsCancelButton_animated(bool shows, bool) {
    // Repeating the current state must not add the button a second time or force a layout.
    if (shows == showsCancel_) return;
    showsCancel_ = shows;
    if (shows) addSubview(cancelButton_);
    else cancelButton_->removeFromSuperview();
    // The button's presence changes the width left for the field.
    setNeedsLayout();
}

void UISearchBar::setBarStyle(UIBarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}
void UISearchBar::setSearchBarStyle(UISearchBarStyle style) {
    searchBarStyle_ = style;
    setNeedsDisplay();
}
void UISearchBar::setBarTintColor(UIColorRef color) {
    barTint_ = std::move(color);
    setNeedsDisplay();
}

void UISearchBar::setSearchFieldBackgroundImage_forState(UIImageRef image, UIControlState state) {
    if (state != UIControlStateNormal) return; // the field shows one background
    fieldBackground_ = image;
    field_->setBackground(image);
    // The rounded border and a custom image exclude each other; passing null brings the border
    // back.
    field_->setBorderStyle(image ? UITextBorderStyleNone : UITextBorderStyleRoundedRect);
}

UIImageRef UISearchBar::searchFieldBackgroundImageForState(UIControlState state) const {
    return state == UIControlStateNormal ? fieldBackground_ : nullptr;
}

void UISearchBar::setSearchTextPositionAdjustment(UIOffset offset) {
    textAdjustment_ = offset;
    // The cast holds because the constructor, which makes a SearchBarTextField, is where field_
    // gets its value. The bar keeps its own copy of the offset for the getter.
    static_cast<SearchBarTextField&>(*field_).adjustment = offset;
    field_->setNeedsDisplay();
}

// The height is fixed whatever is proposed, and a width of zero or less means the current one. A
// bar 320 wide that is asked to fit (0, 100) answers (320, 44).
CGSize UISearchBar::sizeThatFits(CGSize size) const {
    return {size.width > 0 ? size.width : bounds().size.width, kSearchBarHeight};
}

// Works inwards from the right edge. In a bar 320 wide the field runs from 8 to 312, 304 wide. A
// Cancel button 50 wide takes 262 to 312 and moves the limit to 254, which leaves the field 246.
void UISearchBar::layoutSubviews() {
    const CGRect b = bounds();
    CGFloat right = CGRectGetMaxX(b) - kSearchBarMargin;
    if (showsCancel_) {
        // Sized on each pass, because the button's title may have changed since the last one.
        cancelButton_->sizeToFit();
        const CGSize s = cancelButton_->frame().size;
        cancelButton_->setFrame(CGRectMake(right - s.width, std::round(CGRectGetMidY(b) - s.height / 2), s.width, s.height));
        right -= s.width + kSearchBarMargin;
    }
    // A bar lower than 28 points squeezes the field instead of letting it stick out.
    const CGFloat height = std::min(kSearchFieldHeight, b.size.height);
    field_->setFrame(CGRectMake(b.origin.x + kSearchBarMargin, std::round(CGRectGetMidY(b) - height / 2),
                                std::max<CGFloat>(0, right - b.origin.x - kSearchBarMargin), height));
}

void UISearchBar::drawRect(CGRect) {
    // An explicit tint wins over the bar style; without one, the default style is light grey and
    // every other style nearly black.
    if (searchBarStyle_ == UISearchBarStyleMinimal) return;
    UIColorRef color = barTint_ ? barTint_
                                : (barStyle_ == UIBarStyleDefault ? UIColor::colorWithWhite_alpha(0.79, 1)
                                                                  : UIColor::colorWithWhite_alpha(0.1, 1));
    color->setFill();
    UIRectFill(bounds());
}
