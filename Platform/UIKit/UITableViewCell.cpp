/*
 * Builds a table row from a content view, lazily made labels and image view, a separator,
 * selection backgrounds and the controls that appear on its edges. Setters record state and then
 * call an update method, which adds or removes subviews; layoutSubviews later takes room from the
 * right edge inwards and gives the content view what is left. Taps and drags on the editing
 * controls are passed to the table through table_, and the row itself never deletes or moves
 * anything. Selection is tracked twice, as a look in updateSelectionLook and as accessibility
 * traits on the row and its text label. A simpler header and footer view follows the same content
 * view and lazy label pattern.
 */
#include "UIKit/UITableViewCell.h"

#include <algorithm>
#include <cmath>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCellLayoutManager.h"

OBJC_REGISTER_CLASS(UITableViewCell, UIView);
OBJC_REGISTER_CLASS(UITableViewHeaderFooterView, UIView);

namespace {
constexpr CGFloat kCellMargin = 15;          // left and right margin of the standard labels
// Also the width of the reorder control, and only a floor for accessories: layoutSubviews gives a
// 24 point accessory 24 + 15 = 39 points, because its width plus kCellMargin is larger than 38.
constexpr CGFloat kAccessoryWidth = 38;  // room taken by a drawn accessory
// Serves twice: indented content starts at this offset, and the round control is centred at half
// of it, so the control sits in the middle of the space the content leaves.
constexpr CGFloat kEditingIndent = UITableViewCell::kEditingControlSlotWidth;
constexpr double kEditingAnimationDuration = 0.3;   // room taken by the editing control
constexpr CGFloat kDeleteWidth = 82;     // the delete confirmation button

// A checkmark marks the chosen row of a list of choices (a picker's current genre): the reader says
// "selected" for it, as for a row the table holds selected.
bool readsAsSelected(const UITableViewCell& cell) {
    return cell.isSelected() || cell.accessoryType() == UITableViewCellAccessoryCheckmark;
}

// A screen reader reads a row by its labels: the row's text says "selected" with the row.
void markTextLabelSelected(UILabel* label, const UITableViewCell& cell) {
    if (!label) return;
    const bool selected = readsAsSelected(cell);
    // The qualified call reads UIView's version and skips any override in UILabel, so traits that
    // an override adds on reading are not written back as explicitly set ones. The other bits pass
    // through unchanged; just the selected bit is set or cleared.
    const UIAccessibilityTraits traits = label->UIView::accessibilityTraits();
    label->setAccessibilityTraits(selected ? traits | UIAccessibilityTraitSelected : traits & ~UIAccessibilityTraitSelected);
}

// The first text a label under `view` shows, depth first in subview order: what a custom row is
// about (a theater's name) when the row itself has no text to speak.
std::string firstShownLabelText(const UIView& view) {
    for (const auto& subview : view.subviews()) {
        // Hiding a view hides its whole subtree, so nothing below it may be spoken either. The
        // hidden state of `view` itself is not checked.
        if (subview->isHidden()) continue;
        // A label without text does not end the search: its own subviews are looked at next, then
        // its later siblings.
        if (auto* label = dynamic_cast<const UILabel*>(subview.get()); label && !label->text().empty()) return label->text();
        if (std::string text = firstShownLabelText(*subview); !text.empty()) return text;
    }
    return {};
}

// A drawn accessory: a chevron, a checkmark or an information circle in the tint colour.
class AccessoryView : public UIView {
public:
    explicit AccessoryView(UITableViewCellAccessoryType type) : UIView(CGRectMake(0, 0, 24, 24)), type_(type) {
        setOpaque(false);
        // Only the two types with an information circle take touches themselves; a chevron or a
        // checkmark lets them through to the row.
        setUserInteractionEnabled(type == UITableViewCellAccessoryDetailButton ||
                                  type == UITableViewCellAccessoryDetailDisclosureButton);
    }
    UITableViewCellAccessoryType type() const { return type_; }
    void drawRect(CGRect) override {
        auto c = UIGraphicsGetCurrentContext();
        if (!c) return;
        CGContextSetLineWidth(c, 2);
        // The colour is chosen once for the whole accessory, so the chevron is grey when alone but
        // tinted when it stands with the information circle.
        const bool tinted = type_ != UITableViewCellAccessoryDisclosureIndicator;
        CGContextSetStrokeColorWithColor(c, tinted ? tintColor()->CGColor() : UIColor::colorWithWhite_alpha(0.78, 1)->CGColor());
        const CGRect b = bounds();
        const CGFloat midY = CGRectGetMidY(b);
        if (type_ == UITableViewCellAccessoryDisclosureIndicator || type_ == UITableViewCellAccessoryDetailDisclosureButton) {
            // In the usual 24 by 24 bounds x is 16 and midY is 12, so the chevron runs from (11,
            // 6) through its tip at (16, 12) to (11, 18).
            const CGFloat x = CGRectGetMaxX(b) - 8;
            CGContextMoveToPoint(c, x - 5, midY - 6);
            CGContextAddLineToPoint(c, x, midY);
            CGContextAddLineToPoint(c, x - 5, midY + 6);
            CGContextStrokePath(c);
        }
        if (type_ == UITableViewCellAccessoryCheckmark) {
            CGContextMoveToPoint(c, 5, midY);
            CGContextAddLineToPoint(c, 10, midY + 5);
            CGContextAddLineToPoint(c, 19, midY - 6);
            CGContextStrokePath(c);
        }
        if (type_ == UITableViewCellAccessoryDetailButton || type_ == UITableViewCellAccessoryDetailDisclosureButton) {
            CGContextSetLineWidth(c, 1);
            // With midY at 12 the circle fills (2, 2) to (22, 22); the stem of the "i" covers y 9
            // to 17 and its dot y 5 to 7, both centred on x 12.
            CGContextStrokeEllipseInRect(c, CGRectMake(2, midY - 10, 20, 20));
            CGContextFillRect(c, CGRectMake(11, midY - 3, 2, 8));
            CGContextFillRect(c, CGRectMake(11, midY - 7, 2, 2));
        }
    }

private:
    UITableViewCellAccessoryType type_;
};

// Three grey bars on the right of a row that can move; a finger on them drags the row at once
// (before the table's scrolling can claim the touch).
class ReorderControl : public UIView {
public:
    ReorderControl() : UIView(CGRectMake(0, 0, 38, 44)) {
        setOpaque(false);
        setAccessibilityLabel("Reorder");
    }
    void drawRect(CGRect) override {
        auto c = UIGraphicsGetCurrentContext();
        if (!c) return;
        CGContextSetFillColorWithColor(c, UIColor::colorWithWhite_alpha(0.7, 1)->CGColor());
        const CGRect b = bounds();
        for (int i = -1; i <= 1; ++i) {
            // Bars are 18 wide and 5 points apart. In a control of 38 by 44 they start at x 10 and
            // at y 16, 21 and 26; rounding keeps them on whole points for other row heights.
            CGContextFillRect(c, CGRectMake(std::round(b.size.width / 2 - 9), std::round(CGRectGetMidY(b) + 5 * i - 1), 18, 2));
        }
    }
};

// Recognizes a drag from touch down, with no distance to cover first. Each touch event moves the
// state on, and the target set up in updateReorderControl turns those states into calls on the
// table.
class ReorderDrag : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;
    void touchesBegan_withEvent(const UITouchSet&, UIEvent*) override {
        // Two fingers that land together do not start a drag. A second finger that lands later
        // changes nothing, since the state has already left Possible.
        if (state() == UIGestureRecognizerStatePossible && numberOfTouches() == 1) setState(UIGestureRecognizerStateBegan);
    }
    void touchesMoved_withEvent(const UITouchSet&, UIEvent*) override {
        if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
            setState(UIGestureRecognizerStateChanged);
    }
    void touchesEnded_withEvent(const UITouchSet&, UIEvent*) override {
        // A touch that ends without ever having begun a drag must still leave the Possible state,
        // and does so by failing.
        if (state() == UIGestureRecognizerStateBegan || state() == UIGestureRecognizerStateChanged)
            setState(UIGestureRecognizerStateEnded);
        else if (state() == UIGestureRecognizerStatePossible)
            setState(UIGestureRecognizerStateFailed);
    }
};

// Shared by rows and headers. The clear, non-opaque background lets the row's colour or its
// selected background show through behind the text.
std::shared_ptr<UILabel> makeLabel(CGFloat size, UIColorRef color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFontOfSize(size));
    l->setTextColor(std::move(color));
    l->setBackgroundColor(UIColor::clearColor());
    l->setOpaque(false);
    return l;
}
} // namespace

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
    // Later code uses contentView_ without a null check, for adding labels and as the marker that
    // selected backgrounds go below, so it has to exist from construction on.
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setBackgroundColor(UIColor::clearColor());
    contentView_->setOpaque(false);
    addSubview(contentView_);
    separator_ = std::make_shared<UIView>();
    separator_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.78, 1));
    separator_->setUserInteractionEnabled(false);
    // Stays hidden until applySeparator decides; a row used without a table therefore shows no
    // line.
    separator_->setHidden(true);
    addSubview(separator_);
}

UITableViewCell::~UITableViewCell() {
    // The drag recognizer may outlive us in a gesture still under way.
    if (reorderControl_) {
        for (const auto& g : reorderControl_->gestureRecognizers()) g->removeTarget_action(this);
    }
}

// Clears only transient state: the delete button, selection, highlight, alpha and hidden flag.
// Texts, image, accessories, separator inset and editing state survive, so whoever fills a reused
// row must set or clear each of those it depends on.
void UITableViewCell::prepareForReuse() {
    showDeleteConfirmation(false);
    setSelected_animated(false, false);
    setHighlighted_animated(false, false);
    setAlpha(1);
    setHidden(false);
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = makeLabel(style_ == UITableViewCellStyleValue2 ? 12 : 17,
                               style_ == UITableViewCellStyleValue2 ? tintColor() : UIColor::blackColor());
        if (style_ == UITableViewCellStyleValue2) textLabel_->setTextAlignment(NSTextAlignmentRight);
        contentView_->addSubview(textLabel_);
        // The row may have been selected or given a checkmark before its label existed, so a new
        // label has to catch up with the trait here.
        markTextLabelSelected(textLabel_.get(), *this);
        setNeedsLayout();
    }
    return textLabel_;
}

// Returns null for the default style, which has no second label, so callers must check. For the
// other styles the first call creates the label, and layoutSubviews makes room for it only from
// then on.
std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    if (style_ == UITableViewCellStyleDefault) return nullptr;
    if (!detailTextLabel_) {
        switch (style_) {
        case UITableViewCellStyleValue1:
            detailTextLabel_ = makeLabel(17, UIColor::colorWithWhite_alpha(0.56, 1));
            detailTextLabel_->setTextAlignment(NSTextAlignmentRight);
            break;
        case UITableViewCellStyleValue2: detailTextLabel_ = makeLabel(15, UIColor::blackColor()); break;
        default: detailTextLabel_ = makeLabel(12, UIColor::blackColor()); break;
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

// Returns null for the Value2 style. The view goes in at index 0 so that it lies behind labels
// created earlier.
std::shared_ptr<UIImageView> UITableViewCell::imageView() {
    if (style_ == UITableViewCellStyleValue2) return nullptr;
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView_->insertSubview_atIndex(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::setBackgroundView(UIViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts it behind the content and any selected background. Passing null just removes
    // the old view; passing the current one again works, because the `view` parameter keeps it
    // alive while it is taken out.
    if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(UIViewRef view) {
    // The old view must be removed before the member is overwritten, as updateSelectionLook only
    // knows the new one and could not take the old one out.
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    updateSelectionLook();
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle s) {
    selectionStyle_ = s;
    updateSelectionLook();
}

void UITableViewCell::setSelected_animated(bool selected, bool) {
    selected_ = selected;
    updateSelectionLook();
    // The trait follows selection even when the selection style is none: the row then looks
    // unchanged but is still read as selected.
    markTextLabelSelected(textLabel_.get(), *this);
}

void UITableViewCell::setHighlighted_animated(bool highlighted, bool) {
    highlighted_ = highlighted;
    updateSelectionLook();
}

// The selected background shows behind the content while selected or highlighted (unless the
// selection style is none); the labels and image view show their highlighted look with it.
void UITableViewCell::updateSelectionLook() {
    const bool on = (selected_ || highlighted_) && selectionStyle_ != UITableViewCellSelectionStyleNone;
    // A custom view wins; the grey default is made on first need and kept. If a custom view
    // arrives while the grey one shows, `shown` becomes the custom view, the loop below removes
    // the grey one, and the custom one is inserted in its place.
    UIViewRef shown = selectedBackgroundView_;
    if (!shown && on) {
        if (!defaultSelectedBackground_) {
            defaultSelectedBackground_ = std::make_shared<UIView>();
            defaultSelectedBackground_->setBackgroundColor(UIColor::colorWithWhite_alpha(0.85, 1));
        }
        shown = defaultSelectedBackground_;
    }
    for (const auto& v : {selectedBackgroundView_, defaultSelectedBackground_}) {
        if (v && (v != shown || !on) && v->superview() == this) v->removeFromSuperview();
    }
    if (on && shown && shown->superview() != this) {
        // Above the background view, below the content.
        insertSubview_belowSubview(shown, contentView_.get());
        // Sized here so that it fits the row at once; later size changes are followed by
        // layoutSubviews, which resizes it while it is a subview of the row.
        shown->setFrame(bounds());
    }
    if (textLabel_) textLabel_->setHighlighted(on);
    if (detailTextLabel_) detailTextLabel_->setHighlighted(on);
    if (imageView_) imageView_->setHighlighted(on);
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
    // Setting or clearing a checkmark changes whether the row reads as selected, so the label's
    // stored trait has to be refreshed as well.
    markTextLabelSelected(textLabel_.get(), *this);
}

void UITableViewCell::setAccessoryView(UIViewRef view) {
    accessoryView_ = std::move(view);
    updateAccessory();
}

void UITableViewCell::setEditingAccessoryType(UITableViewCellAccessoryType type) {
    editingAccessoryType_ = type;
    updateAccessory();
}

void UITableViewCell::setEditingAccessoryView(UIViewRef view) {
    editingAccessoryView_ = std::move(view);
    updateAccessory();
}

// Own accessory views win over drawn types; while editing, the editing accessory shows instead.
void UITableViewCell::updateAccessory() {
    // There is no fallback between the two sets: a row with a chevron but no editing accessory
    // shows nothing on the right of its content while editing, and the chevron returns afterwards.
    UIViewRef wanted = editing_ ? editingAccessoryView_ : accessoryView_;
    const UITableViewCellAccessoryType type = editing_ ? editingAccessoryType_ : accessoryType_;
    if (!wanted && type != UITableViewCellAccessoryNone) {
        // An AccessoryView keeps the type it was built with, so a new type needs a new view. With
        // the same type in both modes, the one view is reused and stays in place.
        if (!drawnAccessory_ || drawnType_ != type) {
            drawnAccessory_ = std::make_shared<AccessoryView>(type);
            drawnType_ = type;
        }
        wanted = drawnAccessory_;
    }
    if (shownAccessory_ != wanted) {
        // The parent check leaves a view alone that its owner has meanwhile put somewhere else.
        if (shownAccessory_ && shownAccessory_->superview() == this) shownAccessory_->removeFromSuperview();
        shownAccessory_ = wanted;
        if (shownAccessory_) addSubview(shownAccessory_);
    }
    setNeedsLayout();
}

// The order matters: controls are created or removed for the new state first, and only then are
// the starting positions set, because the round control must exist to be placed. When editing ends
// it is already gone, so just the content slides. Without a layout manager `animated` has no
// effect here.
void UITableViewCell::setEditing_animated(bool editing, bool animated) {
    if (editing == editing_) return;
    editing_ = editing;
    if (!editing) showDeleteConfirmation(false);
    updateEditingControl();
    updateReorderControl();
    updateAccessory();
    // A layout manager's change slides from its starting rectangles to its ending ones.
    if (animated && layoutManager_) {
        if (editingControl_) {
            const CGRect start = layoutManager_->editControlStartingRectForCell_forNewEditingState(*this, editing);
            editingControl_->setCenter({CGRectGetMidX(start), CGRectGetMidY(start)});
        }
        contentView_->setFrame(layoutManager_->contentStartingRectForCell_forNewEditingState(*this, editing));
        // layoutSubviews is called directly, so the moves to the ending rectangles happen inside
        // the animation block instead of in a later layout pass.
        UIView::animateWithDuration_animations(kEditingAnimationDuration, [this] { layoutSubviews(); });
    }
}

void UITableViewCell::setLayoutManager(std::shared_ptr<UITableViewCellLayoutManager> manager) {
    layoutManager_ = std::move(manager);
    setNeedsLayout();
}

// Only the left edge depends on `editing`. The right edge uses what the last layout reserved: at
// 320 wide with 39 reserved, the content ends at 281 in both states. The width is held at zero if
// the two edges cross.
CGRect UITableViewCell::standardContentRectForEditing(bool editing) const {
    const CGRect b = bounds();
    const bool indent = editing && editingStyle_ != UITableViewCellEditingStyleNone && shouldIndentWhileEditing_;
    const CGFloat left = indent ? kEditingIndent : 0;
    const CGFloat right = b.size.width - rightReserved_;
    return CGRectMake(left, 0, std::max<CGFloat>(0, right - left), b.size.height);
}

// While editing, a delete-style row shows a round control on the left; tapping it offers the delete
// button on the right, which asks the table to commit the deletion.
void UITableViewCell::updateEditingControl() {
    // The disc's colour and sign are taken from editingStyle_ when the control is built and are
    // not redone while it exists, so the style has to be set before editing starts. The tap
    // handler, in contrast, reads the style at the time of the tap.
    const bool wanted = editing_ && editingStyle_ != UITableViewCellEditingStyleNone;
    if (wanted && !editingControl_) {
        auto control = UIButton::buttonWithType(UIButtonTypeCustom);
        control->setFrame(CGRectMake(0, 0, 22, 22));
        control->layer()->setCornerRadius(11);
        control->setBackgroundColor(editingStyle_ == UITableViewCellEditingStyleInsert ? UIColor::greenColor()
                                                                                      : UIColor::redColor());
        control->setAccessibilityLabel(editingStyle_ == UITableViewCellEditingStyleInsert ? "Insert" : "Delete");
        // The sign on the disc: a white bar, crossed for insertion.
        auto sign = [&](CGRect frame) {
            auto bar = std::make_shared<UIView>(frame);
            bar->setBackgroundColor(UIColor::whiteColor());
            bar->setUserInteractionEnabled(false);
            control->addSubview(bar);
        };
        // Both bars are centred on (11, 11), the middle of the 22 point disc: 5 + 12 / 2 along the
        // length and 10 + 2 / 2 across it. They ignore touches so that the button gets them.
        sign(CGRectMake(5, 10, 12, 2));
        if (editingStyle_ == UITableViewCellEditingStyleInsert) sign(CGRectMake(10, 5, 2, 12));
        control->addTarget_action_forControlEvents(
            this, "editingControlTapped:",
            [this](UIControl&, UIEvent*) {
                if (editingStyle_ == UITableViewCellEditingStyleInsert) {
                    if (table_) table_->commitEditing(this, UITableViewCellEditingStyleInsert);
                } else {
                    // A second tap on the disc takes the delete button away again.
                    showDeleteConfirmation(!showingDeleteConfirmation());
                }
            },
            UIControlEventTouchUpInside);
        editingControl_ = control;
        addSubview(editingControl_);
    } else if (!wanted && editingControl_) {
        editingControl_->removeFromSuperview();
        editingControl_.reset();
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableViewCell::updateReorderControl() {
    const bool wanted = editing_ && movable_;
    if (wanted && !reorderControl_) {
        auto control = std::make_shared<ReorderControl>();
        // The callback holds a plain pointer to this cell, so the target must be removed before
        // the cell goes away or lets go of the control. Positions are given in the table's
        // coordinates, not the row's.
        auto drag = std::make_shared<ReorderDrag>(this, [this](UIGestureRecognizer& g) {
            if (!table_) return;
            switch (g.state()) {
            case UIGestureRecognizerStateBegan: table_->reorderBegan(this, g.locationInView(table_)); break;
            case UIGestureRecognizerStateChanged: table_->reorderMoved(g.locationInView(table_)); break;
            case UIGestureRecognizerStateEnded: table_->reorderEnded(false); break;
            // Any other state, such as a cancelled drag, ends the reorder with true, where a
            // lifted finger passes false.
            default: table_->reorderEnded(true); break;
            }
        });
        control->addGestureRecognizer(drag);
        reorderControl_ = control;
        addSubview(reorderControl_);
    } else if (!wanted && reorderControl_) {
        for (const auto& g : reorderControl_->gestureRecognizers()) g->removeTarget_action(this);
        reorderControl_->removeFromSuperview();
        reorderControl_.reset();
    }
    setNeedsLayout();
}

void UITableViewCell::showDeleteConfirmation(bool show) {
    // Asking for the state already in force does nothing, which lets prepareForReuse and
    // setEditing_animated pass false without checking first.
    if (show == showingDeleteConfirmation()) return;
    if (!show) {
        deleteButton_->removeFromSuperview();
        deleteButton_.reset();
        setNeedsLayout();
        return;
    }
    auto button = UIButton::buttonWithType(UIButtonTypeCustom);
    button->setBackgroundColor(UIColor::redColor());
    std::string title = "Delete";
    // The table chooses the wording; "Delete" is used only by a row without a table. The same text
    // serves as the spoken label.
    if (table_) title = table_->deleteConfirmationTitle(this);
    button->setTitle_forState(title, UIControlStateNormal);
    button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateNormal);
    button->setAccessibilityLabel(title);
    button->addTarget_action_forControlEvents(
        this, "deleteConfirmed:",
        [this](UIControl&, UIEvent*) {
            // The button stays up after the tap; the row leaves what happens next to the table.
            if (table_) table_->commitEditing(this, UITableViewCellEditingStyleDelete);
        },
        UIControlEventTouchUpInside);
    deleteButton_ = button;
    addSubview(deleteButton_);
    // Placed now, so that the next touch finds it.
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableViewCell::setSeparatorInset(UIEdgeInsets inset) {
    separatorInset_ = inset;
    // From here on the row's own inset wins over the one the table passes to applySeparator, even
    // if it is all zeros. Reuse does not reset this.
    separatorInsetSet_ = true;
    setNeedsLayout();
}

// Places a line one device pixel thick along the bottom edge. For a 320 by 44 row at scale 2 with
// a left inset of 15, the frame is (15, 43.5, 305, 0.5). A scale below 1 counts as 1, which also
// avoids dividing by zero. A null colour keeps the current one, and unchanged values are not set
// again.
void UITableViewCell::applySeparator(UITableViewCellSeparatorStyle style, const UIColorRef& color,
                                     UIEdgeInsets tableInset, CGFloat scale, bool hidden) {
    if (!separatorInsetSet_) separatorInset_ = tableInset;
    separator_->setHidden(hidden || style == UITableViewCellSeparatorStyleNone);
    if (color && separator_->backgroundColor() != color) separator_->setBackgroundColor(color);
    const CGSize size = bounds().size;
    const CGFloat h = 1 / std::max<CGFloat>(scale, 1);
    const CGRect frame = CGRectMake(separatorInset_.left, size.height - h,
                                    std::max<CGFloat>(0, size.width - separatorInset_.left - separatorInset_.right), h);
    if (separator_->frame() != frame) separator_->setFrame(frame);
}

void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    for (const auto& v : {selectedBackgroundView_, defaultSelectedBackground_}) {
        if (v && v->superview() == this) v->setFrame(b);
    }
    // `right` moves left as each item takes its room. At 320 wide the reorder control leaves 282;
    // a 24 point accessory then takes 39, sits at x 251 and leaves 243, so 77 points are reserved.
    CGFloat left = 0, right = b.size.width;
    if (editingControl_) {
        // Every row's control looks alike: a screen reader says which row it deletes ("Delete, Rialto").
        std::string subject = accessibilityLabel();
        // A custom row may have neither a label of its own nor standard texts, so the first
        // visible text in its content names it. If that is empty too, the action is spoken alone.
        if (subject.empty() && contentView_) subject = firstShownLabelText(*contentView_);
        const std::string action = editingStyle_ == UITableViewCellEditingStyleInsert ? "Insert" : "Delete";
        editingControl_->setAccessibilityLabel(subject.empty() ? action : action + ", " + subject);
        const bool indent = shouldIndentWhileEditing_;
        editingControl_->setCenter({kEditingIndent / 2, b.size.height / 2});
        // The disc stands in its slot either way; shouldIndentWhileEditing_ only decides whether
        // the content moves aside for it.
        if (indent) left = kEditingIndent;
    }
    if (reorderControl_) {
        reorderControl_->setFrame(CGRectMake(b.size.width - kAccessoryWidth, 0, kAccessoryWidth, b.size.height));
        right -= kAccessoryWidth;
    }
    // The delete button takes the accessory's turn: while it is out, the accessory gets no room
    // and keeps its last frame.
    if (deleteButton_) {
        deleteButton_->setFrame(CGRectMake(right - kDeleteWidth, 0, kDeleteWidth, b.size.height));
        right -= kDeleteWidth;
    } else if (shownAccessory_) {
        CGSize s = shownAccessory_->bounds().size;
        // An accessory view without a width gets the size of the drawn ones, its height included.
        if (s.width <= 0) s = {24, 24};
        const CGFloat room = std::max(kAccessoryWidth, s.width + kCellMargin);
        shownAccessory_->setFrame(CGRectMake(right - room + std::round((room - s.width) / 2),
                                             std::round((b.size.height - s.height) / 2), s.width, s.height));
        right -= room;
    }
    // Stored before the layout manager is asked, so that standardContentRectForEditing gives this
    // pass's right edge if the manager uses it.
    rightReserved_ = b.size.width - right;
    if (layoutManager_) {
        contentView_->setFrame(layoutManager_->contentEndingRectForCell_forNewEditingState(*this, editing_));
        if (editingControl_) {
            const CGRect slot = layoutManager_->editControlEndingRectForCell_forNewEditingState(*this, editing_);
            editingControl_->setCenter({CGRectGetMidX(slot), CGRectGetMidY(slot)});
        }
    } else {
        contentView_->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, right - left), b.size.height));
    }
    // Accessories and controls are added after the separator and would otherwise cover it.
    if (separator_) bringSubviewToFront(separator_.get());

    // The standard subviews, by style.
    const CGSize c = contentView_->bounds().size;
    CGFloat x = kCellMargin;
    if (imageView_ && imageView_->image()) {
        CGSize s = imageView_->image()->size();
        // A tall image shrinks to the content height and keeps its proportions: 60 by 88 in a 44
        // point row becomes 30 by 44, and the text then starts at 15 + 30 + 15 = 60. Smaller
        // images are not enlarged.
        if (s.height > c.height) s = {s.width * c.height / s.height, c.height};
        imageView_->setFrame(CGRectMake(kCellMargin, std::round((c.height - s.height) / 2), s.width, s.height));
        x = CGRectGetMaxX(imageView_->frame()) + kCellMargin;
    } else if (imageView_) {
        // An image view without an image takes no room, so the text keeps its usual start at the
        // margin.
        imageView_->setFrame(CGRectZero);
    }
    const CGFloat width = std::max<CGFloat>(0, c.width - x - kCellMargin);
    switch (style_) {
    case UITableViewCellStyleDefault:
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, width, c.height));
        break;
    case UITableViewCellStyleSubtitle: {
        const bool hasDetail = detailTextLabel_ && !detailTextLabel_->text().empty();
        // At 44 high, top is 2: the text covers 2 to 23 and the detail 24 to 40. With no detail
        // text the main label has the full height and centres as in the default style.
        const CGFloat top = hasDetail ? std::round(c.height / 2 - 20) : 0;
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, top, width, hasDetail ? 21 : c.height));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x, top + 22, width, hasDetail ? 16 : 0));
        break;
    }
    case UITableViewCellStyleValue1: {
        // The detail is measured first and the text gets the rest. With 290 available and a detail
        // of 80, the detail spans 225 to 305 and the text 15 to 217, 8 points short of it. A
        // detail as wide as the row leaves the text no width.
        const CGFloat detailW = detailTextLabel_ ? std::min(width, detailTextLabel_->sizeThatFits({width, c.height}).width) : 0;
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, std::max<CGFloat>(0, width - detailW - 8), c.height));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + width - detailW, 0, detailW, c.height));
        break;
    }
    case UITableViewCellStyleValue2: {
        // With 290 available the right-aligned text spans 15 to 106 and the detail 112 to 305. In
        // a row narrower than 91 the text takes all the width and the detail none.
        const CGFloat column = std::min<CGFloat>(91, width);
        if (textLabel_) textLabel_->setFrame(CGRectMake(x, 0, column, c.height));
        if (detailTextLabel_) detailTextLabel_->setFrame(CGRectMake(x + column + 6, 0, std::max<CGFloat>(0, width - column - 6), c.height));
        break;
    }
    }
}

// An implementation found by the lookup decides alone. Otherwise a label set on the row comes
// first, then its joined texts, then an empty string, which layoutSubviews takes as the sign to
// search the content.
std::string UITableViewCell::accessibilityLabel() const {
    if (auto imp = objc::lookup<&UIView::accessibilityLabel>(this, "accessibilityLabel")) return (*imp)(*this);
    const std::string own = UIView::accessibilityLabel();
    if (!own.empty()) return own;
    return _accessibilityRetrieveTableViewCellText().value_or("");
}

std::optional<std::string> UITableViewCell::_accessibilityRetrieveTableViewCellText() const {
    if (auto imp = objc::lookup<&UIView::_accessibilityRetrieveTableViewCellText>(this, "_accessibilityRetrieveTableViewCellText"))
        return (*imp)(*this);
    std::string label;
    // Uses the members instead of textLabel() and detailTextLabel(), which would create labels
    // just by being asked. Texts "Rialto" and "8 pm" give "Rialto, 8 pm"; an empty one adds no
    // comma, and no text at all gives nullopt.
    for (const auto& l : {textLabel_, detailTextLabel_}) {
        if (!l || l->text().empty()) continue;
        if (!label.empty()) label += ", ";
        label += l->text();
    }
    if (label.empty()) return std::nullopt;
    return label;
}

bool UITableViewCell::_accessibilityServesAsContainingParentForOrdering() const {
    if (auto imp = objc::lookup<&UIView::_accessibilityServesAsContainingParentForOrdering>(
            this, "_accessibilityServesAsContainingParentForOrdering"))
        return (*imp)(*this);
    return true;
}

UIAccessibilityTraits UITableViewCell::accessibilityTraits() const {
    if (auto imp = objc::lookup<&UIView::accessibilityTraits>(this, "accessibilityTraits")) return (*imp)(*this);
    UIAccessibilityTraits t = UIView::accessibilityTraits();
    // Worked out on each read, so the row's own trait cannot go stale, unlike the text label's
    // stored copy, which markTextLabelSelected has to refresh.
    if (readsAsSelected(*this)) t |= UIAccessibilityTraitSelected;
    return t;
}

// ---- Header and footer views

UITableViewHeaderFooterView::UITableViewHeaderFooterView(std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 28)), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::colorWithWhite_alpha(0.97, 1));
    // textLabel() and layoutSubviews use the content view unchecked, so it is made here.
    contentView_ = std::make_shared<UIView>(bounds());
    contentView_->setBackgroundColor(UIColor::clearColor());
    contentView_->setOpaque(false);
    addSubview(contentView_);
}

// Created on first use, so a header with only custom content never carries an empty label.
const std::shared_ptr<UILabel>& UITableViewHeaderFooterView::textLabel() {
    if (!textLabel_) {
        textLabel_ = makeLabel(13, UIColor::colorWithWhite_alpha(0.43, 1));
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

void UITableViewHeaderFooterView::setBackgroundView(UIViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UITableViewHeaderFooterView::layoutSubviews() {
    const CGRect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    // Nothing takes room at the sides here, so the content view fills the bounds. The label keeps
    // a margin on both sides, 15 to 305 at a width of 320, and its width stops at zero in views
    // narrower than 30.
    contentView_->setFrame(b);
    if (textLabel_)
        textLabel_->setFrame(CGRectMake(kCellMargin, 0, std::max<CGFloat>(0, b.size.width - 2 * kCellMargin), b.size.height));
}
