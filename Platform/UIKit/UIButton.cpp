/*
 * Keeps a button's label, image view and background view in step with its control state. Values
 * are stored per state in maps; a change of title, colour, image, state or tint runs one refresh,
 * which resolves the values for the current state and pushes them into the subviews. Layout and
 * measuring then share the same title and image sizes. The subviews are created when first needed,
 * so code here must allow for them being null.
 */
#include "UIKit/UIButton.h"

#include <algorithm>
#include <cmath>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIButton, UIControl);

UIButton::UIButton(CGRect frame) : UIControl(frame) {
    setOpaque(false);
    setIsAccessibilityElement(true);
    setAccessibilityTraits(UIAccessibilityTraitButton);
}

std::shared_ptr<UIButton> UIButton::buttonWithType(UIButtonType type) {
    auto b = std::make_shared<UIButton>();
    b->configureAsType(type);
    return b;
}

void UIButton::configureAsType(UIButtonType type) {
    type_ = type;
    // Asking for titleLabel() creates the label, so these types have one from the start. type_ is
    // set first because refresh picks the title colour by it.
    if (type != UIButtonTypeCustom) titleLabel()->setFont(UIFont::systemFontOfSize(15));
    refresh();
}

void UIButton::setTitle_forState(const std::string& title, UIControlState state) {
    titles_[state] = title;
    refresh();
}
void UIButton::setAttributedTitle_forState(std::shared_ptr<NSAttributedString> title, UIControlState state) {
    attributedTitles_[state] = std::move(title);
    refresh();
}
void UIButton::setTitleColor_forState(UIColorRef color, UIControlState state) {
    titleColors_[state] = std::move(color);
    refresh();
}
void UIButton::setTitleShadowColor_forState(UIColorRef color, UIControlState state) {
    titleShadowColors_[state] = std::move(color);
    refresh();
}
void UIButton::setImage_forState(UIImageRef image, UIControlState state) {
    images_[state] = std::move(image);
    refresh();
}
void UIButton::setBackgroundImage_forState(UIImageRef image, UIControlState state) {
    backgrounds_[state] = std::move(image);
    refresh();
}

// An empty string set for a state counts as set and blanks the title there. The other values go
// through lookup, which passes over null entries and tries the normal state.
std::string UIButton::titleForState(UIControlState state) const {
    auto it = titles_.find(state);
    if (it != titles_.end()) return it->second;
    it = titles_.find(UIControlStateNormal);
    return it != titles_.end() ? it->second : std::string();
}
std::shared_ptr<NSAttributedString> UIButton::attributedTitleForState(UIControlState state) const {
    return lookup(attributedTitles_, state);
}
UIColorRef UIButton::titleColorForState(UIControlState state) const {
    // A colour set for the normal state also stops the fallbacks below, so such a button does not
    // grey out when disabled or fade when pressed unless those states have colours too.
    if (UIColorRef c = lookup(titleColors_, state)) return c;
    if (type_ == UIButtonTypeCustom) return UIColor::whiteColor();
    if (state & UIControlStateDisabled) return UIColor::colorWithWhite_alpha(0.5, 0.5);
    UIColorRef tint = tintColor();
    return state & UIControlStateHighlighted ? tint->colorWithAlphaComponent(0.2) : tint;
}
UIImageRef UIButton::imageForState(UIControlState state) const { return lookup(images_, state); }
UIImageRef UIButton::backgroundImageForState(UIControlState state) const { return lookup(backgrounds_, state); }

const std::shared_ptr<UILabel>& UIButton::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<UILabel>();
        titleLabel_->setFont(UIFont::systemFontOfSize(15));
        titleLabel_->setLineBreakMode(NSLineBreakByTruncatingMiddle);
        titleLabel_->setTextAlignment(NSTextAlignmentCenter);
        addSubview(titleLabel_);
    }
    return titleLabel_;
}

const std::shared_ptr<UIImageView>& UIButton::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        imageView_->setContentMode(UIViewContentModeCenter);
        addSubview(imageView_);
    }
    return imageView_;
}

void UIButton::refresh() {
    invalidateIntrinsicContentSize();
    const UIControlState s = state();
    const std::string title = titleForState(s);
    auto attributed = attributedTitleForState(s);
    // An existing label is updated even without a title, so that an old title is cleared and
    // hidden; a button that never had a label does not gain an empty one.
    if (!title.empty() || attributed || titleLabel_) {
        auto& label = titleLabel();
        if (attributed)
            label->setAttributedText(attributed);
        else
            label->setText(title);
        label->setTextColor(titleColorForState(s));
        if (auto shadow = lookup(titleShadowColors_, s)) label->setShadowColor(shadow);
        label->setHidden(title.empty() && !attributed);
    }
    UIImageRef image = imageForState(s);
    if (image || imageView_) {
        auto& view = imageView();
        view->setImage(image);
        view->setHidden(!image);
        // Custom buttons darken their image while pressed unless told not to.
        const bool dim = adjustsImageWhenHighlighted_ && (s & UIControlStateHighlighted) && !images_.count(s);
        // With an image for the normal state alone, a press shows it at 0.6 by default and a
        // disabled button at 0.5. An image set for exactly the current state is shown at full
        // strength.
        view->setAlpha(dim ? 0.6 : (s & UIControlStateDisabled) && !images_.count(s) ? 0.5 : 1.0);
    }
    UIImageRef background = backgroundImageForState(s);
    if (background || backgroundView_) {
        if (!backgroundView_) {
            backgroundView_ = std::make_shared<UIImageView>();
            // Index 0 keeps the background behind the title and image, whichever was created
            // first.
            insertSubview_atIndex(backgroundView_, 0);
        }
        backgroundView_->setImage(background);
        backgroundView_->setHidden(!background);
    }
    setAccessibilityValue(isSelected() ? "1" : "");
    setNeedsLayout();
}

void UIButton::stateDidChange() { refresh(); }
void UIButton::tintColorDidChange() { refresh(); }

CGSize UIButton::titleSize() const {
    // refresh hides the label when there is no title, so an empty title takes no room.
    if (!titleLabel_ || titleLabel_->isHidden()) return {0, 0};
    return titleLabel_->sizeThatFits({CGFLOAT_MAX, CGFLOAT_MAX});
}
CGSize UIButton::imageSize() const {
    UIImageRef image = currentImage();
    return image ? image->size() : CGSizeZero;
}

// Places the image first and the title right after it, as one block. Example: content 100 by 40 at
// the origin, centred both ways, image 20 by 20, title 60 by 18. The block is 80 wide, so x is 10;
// the image lands at (10, 10) and the title at (30, 11). A title 90 wide would be cut to 80.
void UIButton::placeContent(CGRect content, CGRect* titleRect, CGRect* imageRect) const {
    CGSize t = titleSize(), i = imageSize();
    // The title gets what the image leaves.
    t.width = std::max<CGFloat>(0, std::min(t.width, content.size.width - i.width));
    t.height = std::min(t.height, content.size.height);
    const CGFloat total = t.width + i.width;
    CGFloat x = content.origin.x;
    switch (contentHorizontalAlignment()) {
    case UIControlContentHorizontalAlignmentLeft: break;
    case UIControlContentHorizontalAlignmentRight: x = CGRectGetMaxX(content) - total; break;
    case UIControlContentHorizontalAlignmentFill:
        // Without an image the title takes the full width; with one, neither is stretched and the
        // block starts at the left.
        if (i.width == 0) t.width = content.size.width;
        break;
    default: x = content.origin.x + std::round((content.size.width - total) / 2); break;
    }
    auto yFor = [&](CGFloat h) {
        switch (contentVerticalAlignment()) {
        case UIControlContentVerticalAlignmentTop: return content.origin.y;
        case UIControlContentVerticalAlignmentBottom: return CGRectGetMaxY(content) - h;
        case UIControlContentVerticalAlignmentFill: return content.origin.y;
        default: return content.origin.y + std::round((content.size.height - h) / 2);
        }
    };
    if (contentVerticalAlignment() == UIControlContentVerticalAlignmentFill) {
        t.height = content.size.height;
        if (i.height > 0) i.height = content.size.height;
    }
    if (imageRect) *imageRect = {{x, yFor(i.height)}, i};
    if (titleRect) *titleRect = {{x + i.width, yFor(t.height)}, t};
}

CGRect UIButton::titleRectForContentRect(CGRect content) const {
    CGRect t;
    placeContent(content, &t, nullptr);
    // Insets come after placement, so they do not move the image. Left 10 with right -10 shifts
    // the title 10 points right at the same width.
    return UIEdgeInsetsInsetRect(t, titleInsets_);
}

CGRect UIButton::imageRectForContentRect(CGRect content) const {
    CGRect i;
    placeContent(content, nullptr, &i);
    return UIEdgeInsetsInsetRect(i, imageInsets_);
}

void UIButton::layoutSubviews() {
    const CGRect content = contentRectForBounds(bounds());
    if (backgroundView_) backgroundView_->setFrame(backgroundRectForBounds(bounds()));
    if (imageView_) imageView_->setFrame(imageRectForContentRect(content));
    if (titleLabel_) titleLabel_->setFrame(titleRectForContentRect(content));
}

// Ignores the proposed size. Example for a system button without a background: title 60 by 18,
// image 20 by 20 and content insets of 8 left and right give 96 by 20, raised to 30 high. Title
// and image insets are not counted.
CGSize UIButton::sizeThatFits(CGSize) const {
    const CGSize t = titleSize(), i = imageSize();
    CGSize size{t.width + i.width, std::max(t.height, i.height)};
    if (UIImageRef bg = currentBackgroundImage()) {
        size.width = std::max(size.width, bg->size().width);
        size.height = std::max(size.height, bg->size().height);
    }
    size.width += contentInsets_.left + contentInsets_.right;
    size.height += contentInsets_.top + contentInsets_.bottom;
    if (type_ != UIButtonTypeCustom) size.height = std::max<CGFloat>(size.height, 30);
    return size;
}

std::string UIButton::accessibilityLabel() const {
    // An implementation found by the lookup answers first, even with an empty string. The
    // qualified UIView call after it keeps this override from calling itself.
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    const std::string own = UIView::accessibilityLabel();
    return own.empty() ? currentTitle() : own;
}
