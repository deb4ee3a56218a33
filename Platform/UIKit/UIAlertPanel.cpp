/*
 * Builds and lays out the dimmed backdrop of an alert or sheet, with one rounded panel for texts,
 * content and buttons and a second one for a sheet's cancel button. setContent and setContentView
 * replace the subviews and request a layout; layoutSubviews then computes the frames from top to
 * bottom and collects the separator lines. buttons_ and buttonViews_ run in parallel, and the
 * index shared by both is what the tap handler receives, so neither may be reordered alone.
 */
#include "UIKit/UIAlertPanel.h"

#include <algorithm>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UIAlertPanel, UIView);

namespace {
constexpr CGFloat kAlertWidth = 270;
// Used by both layoutSubviews and sheetHeightForButtons, which have to agree on the height of a
// row.
constexpr CGFloat kRowHeight = 44;
constexpr CGFloat kInset = 16;
constexpr CGFloat kSheetMargin = 8;
constexpr CGFloat kButtonTitleInset = 8;
// The grey of the kit's table separators: rows of a sheet read as the rows of a list.
constexpr CGFloat kSeparatorWhite = 0.78;
} // namespace

UIAlertPanel::UIAlertPanel(Layout layout) : UIView(CGRectZero), layout_(layout) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setBackgroundColor(UIColor::colorWithWhite_alpha(0, 0.4));
    auto makePanel = [] {
        auto p = std::make_shared<UIView>();
        p->setBackgroundColor(UIColor::colorWithWhite_alpha(0.97, 1));
        p->layer()->setCornerRadius(13);
        // Cuts buttons, lines and content off at the rounded corners.
        p->setClipsToBounds(true);
        // The panel places every child itself (layoutSubviews): resizing it must not also stretch a
        // flexible child, such as a content view controller's table, by the change.
        p->setAutoresizesSubviews(false);
        return p;
    };
    panel_ = makePanel();
    addSubview(panel_);
    cancelPanel_ = makePanel();
    // Stays hidden until setContent puts a sheet's cancel button in it.
    cancelPanel_->setHidden(true);
    addSubview(cancelPanel_);
    titleLabel_ = std::make_shared<UILabel>();
    titleLabel_->setFont(UIFont::boldSystemFontOfSize(layout == Layout::Alert ? 17 : 13));
    titleLabel_->setTextAlignment(NSTextAlignmentCenter);
    // Zero means no line limit, so long texts wrap and layoutSubviews measures their full height.
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setIsAccessibilityElement(true);
    panel_->addSubview(titleLabel_);
    messageLabel_ = std::make_shared<UILabel>();
    messageLabel_->setFont(UIFont::systemFontOfSize(13));
    messageLabel_->setTextAlignment(NSTextAlignmentCenter);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setIsAccessibilityElement(true);
    panel_->addSubview(messageLabel_);
    setAccessibilityViewIsModal(true);
}

void UIAlertPanel::setContent(std::string title, std::string message, std::vector<Button> buttons) {
    titleLabel_->setText(std::move(title));
    messageLabel_->setText(std::move(message));
    buttons_ = std::move(buttons);
    // Buttons are rebuilt on each call, so pointers to earlier button views must not be kept
    // across it.
    for (auto& b : buttonViews_) b->removeFromSuperview();
    buttonViews_.clear();
    // Placed again by the next layout, over the new buttons.
    for (auto& line : separators_) line->removeFromSuperview();
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const Button& b = buttons_[i];
        auto view = UIButton::buttonWithType(UIButtonTypeSystem);
        view->setTitle_forState(b.checked ? b.title + "  \u2713" : b.title, UIControlStateNormal);
        // The label stays the plain title, so a checked button is still found by its name without
        // the check mark.
        view->setAccessibilityLabel(b.title);
        view->titleLabel()->setFont(b.role == Role::Cancel ? UIFont::boldSystemFontOfSize(layout_ == Layout::Alert ? 17 : 20)
                                                           : UIFont::systemFontOfSize(layout_ == Layout::Alert ? 17 : 20));
        if (b.role == Role::Destructive)
            view->setTitleColor_forState(UIColor::colorWithRed_green_blue_alpha(1, 0.23, 0.19, 1), UIControlStateNormal);
        view->setEnabled(b.enabled);
        view->addAction_forControlEvents(
            [this, i](UIControl&, UIEvent*) {
                if (tapHandler_) {
                    // The copy keeps the callable alive should the call itself replace
                    // tapHandler_.
                    auto handler = tapHandler_;
                    handler(i);
                }
            },
            UIControlEventTouchUpInside);
        buttonViews_.push_back(view);
        // Only a sheet sets its cancel button apart; in an alert it shares the main panel.
        const bool separate = layout_ == Layout::Sheet && b.role == Role::Cancel;
        (separate ? cancelPanel_ : panel_)->addSubview(view);
        if (separate) cancelPanel_->setHidden(false);
    }
    setNeedsLayout();
}

// Looks the button up by pointer, since layoutSubviews asks while reordering a list whose
// positions no longer match buttons_. An unknown view counts as not cancel.
bool UIAlertPanel::isCancel(const UIButton* view) const {
    for (size_t i = 0; i < buttonViews_.size() && i < buttons_.size(); ++i)
        if (buttonViews_[i].get() == view) return buttons_[i].role == Role::Cancel;
    return false;
}

// Measures each title on one line, and all of them must fit. For an alert 270 wide, half is 135
// and the room 135 - 16 = 119, so a title 120 wide stacks the buttons.
bool UIAlertPanel::fitsSideBySide(const std::vector<UIButton*>& views, CGFloat halfWidth) {
    // A title that would need truncating in half the panel stacks the buttons instead.
    const CGFloat room = halfWidth - 2 * kButtonTitleInset;
    return std::all_of(views.begin(), views.end(), [room](UIButton* b) {
        return b->titleLabel()->sizeThatFits({CGFLOAT_MAX, kRowHeight}).width <= room;
    });
}

// The count includes the cancel button, and no text or content is allowed for: 5 buttons give 5 *
// 44 + 3 * 8 = 244.
CGFloat UIAlertPanel::sheetHeightForButtons(size_t count) {
    // The rows, then the margins above the panel, between the panels and below the cancel panel.
    return kRowHeight * static_cast<CGFloat>(count) + 3 * kSheetMargin;
}

void UIAlertPanel::setContentView(std::shared_ptr<UIView> view, CGFloat height) {
    // The old view goes only when it is really replaced; passing the same view again just updates
    // the height. Null removes the content.
    if (contentView_ != view && contentView_) contentView_->removeFromSuperview();
    contentView_ = std::move(view);
    contentHeight_ = std::max<CGFloat>(0, height);
    if (contentView_) panel_->addSubview(contentView_);
    setNeedsLayout();
}

std::vector<UIView*> UIAlertPanel::separatorViews() const {
    std::vector<UIView*> shown;
    // Lines left over from a longer layout stay in separators_ but hidden, so they are skipped.
    for (const auto& s : separators_)
        if (!s->isHidden()) shown.push_back(s.get());
    return shown;
}

// Reuses the line views and only adds to them: after a layout with 5 lines, one with 3 hides the
// last 2.
void UIAlertPanel::placeSeparators(const std::vector<std::pair<UIView*, CGRect>>& lines) {
    while (separators_.size() < lines.size()) {
        auto line = std::make_shared<UIView>();
        line->setBackgroundColor(UIColor::colorWithWhite_alpha(kSeparatorWhite, 1));
        // Lines lie over the buttons' top edges, so touches have to pass through to the button.
        line->setUserInteractionEnabled(false);
        separators_.push_back(std::move(line));
    }
    for (size_t i = 0; i < separators_.size(); ++i) {
        UIView& line = *separators_[i];
        line.setHidden(i >= lines.size());
        if (i >= lines.size()) continue;
        // A line may move between the main and the cancel panel, or have been detached by
        // setContent; otherwise it stays where it is.
        if (line.superview() != lines[i].first) lines[i].first->addSubview(separators_[i]);
        line.setFrame(lines[i].second);
    }
}

void UIAlertPanel::layoutSubviews() {
    const CGSize size = bounds().size;
    // On a screen 320 wide an alert takes 270 and a sheet 320 - 16 = 304; on one 1024 wide the
    // sheet stops at 400.
    const CGFloat width = layout_ == Layout::Alert ? std::min(kAlertWidth, size.width - 2 * kSheetMargin)
                                                   : std::min<CGFloat>(size.width - 2 * kSheetMargin, 400);
    const CGFloat textWidth = std::max<CGFloat>(width - 2 * kInset, 0);
    CGFloat y = 0;
    const bool hasText = !titleLabel_->text().empty() || !messageLabel_->text().empty();
    // One device pixel in points, such as 0.5 at scale 2.
    const CGFloat hairline = 1 / UIScreen::mainScreen()->scale();
    std::vector<std::pair<UIView*, CGRect>> lines;
    // A row's line runs along its top edge, inside it, unless the row opens its panel.
    auto lineAbove = [&](UIView* panel, CGFloat top) {
        if (top > 0) lines.emplace_back(panel, CGRectMake(0, top, width, hairline));
    };
    if (hasText) y += kInset;
    for (UILabel* label : {titleLabel_.get(), messageLabel_.get()}) {
        label->setHidden(label->text().empty());
        if (label->text().empty()) continue;
        const CGFloat h = label->sizeThatFits({textWidth, 1000}).height;
        label->setFrame(CGRectMake(kInset, y, textWidth, h));
        y += h + 4;
    }
    // The last label already added a gap of 4, so this completes the bottom inset to 16. A single
    // title 20 high gives 16 + 20 + 4 + 12 = 52.
    if (hasText) y += kInset - 4;
    if (contentView_) {
        contentView_->setFrame(CGRectMake(0, y, width, contentHeight_));
        y += contentHeight_;
    }
    std::vector<UIButton*> inPanel, inCancel;
    // Sorted by the panel setContent chose, so the rule for a separate cancel button is kept in
    // one place.
    for (size_t i = 0; i < buttonViews_.size(); ++i)
        (buttonViews_[i]->superview() == cancelPanel_.get() ? inCancel : inPanel).push_back(buttonViews_[i].get());
    // Exactly two short buttons share a row, in the order added; here the cancel button is not
    // moved.
    if (layout_ == Layout::Alert && inPanel.size() == 2 && fitsSideBySide(inPanel, width / 2)) {
        inPanel[0]->setFrame(CGRectMake(0, y, width / 2, kRowHeight));
        inPanel[1]->setFrame(CGRectMake(width / 2, y, width / 2, kRowHeight));
        lineAbove(panel_.get(), y);
        // Centred on the boundary between the halves: at width 270 and scale 2 it starts at 134.75
        // and is 0.5 wide.
        lines.emplace_back(panel_.get(), CGRectMake(width / 2 - hairline / 2, y, hairline, kRowHeight));
        y += kRowHeight;
    } else {
        // Stacked alert buttons put the cancel one last, nearest the thumb, as sheets do.
        if (layout_ == Layout::Alert)
            std::stable_partition(inPanel.begin(), inPanel.end(), [this](UIButton* b) { return !isCancel(b); });
        // Only the local list was reordered. With Cancel, A, B the rows read A, B, Cancel, yet
        // tapping Cancel still reports index 0.
        for (UIButton* b : inPanel) {
            b->setFrame(CGRectMake(0, y, width, kRowHeight));
            lineAbove(panel_.get(), y);
            y += kRowHeight;
        }
    }
    const CGFloat panelHeight = y;
    if (layout_ == Layout::Alert) {
        panel_->setFrame(CGRectMake((size.width - width) / 2, (size.height - panelHeight) / 2, width, panelHeight));
        placeSeparators(lines);
        return;
    }
    const CGFloat cancelHeight = inCancel.empty() ? 0 : kRowHeight * static_cast<CGFloat>(inCancel.size());
    for (size_t i = 0; i < inCancel.size(); ++i) {
        inCancel[i]->setFrame(CGRectMake(0, kRowHeight * static_cast<CGFloat>(i), width, kRowHeight));
        lineAbove(cancelPanel_.get(), kRowHeight * static_cast<CGFloat>(i));
    }
    const CGFloat x = (size.width - width) / 2;
    // Sheets are placed from the bottom up. With a height of 568 and one cancel button, that
    // button's panel spans 516 to 560 and the main panel ends at 508; without one the main panel
    // ends at 560.
    CGFloat bottom = size.height - kSheetMargin;
    if (cancelHeight > 0) {
        cancelPanel_->setFrame(CGRectMake(x, bottom - cancelHeight, width, cancelHeight));
        bottom -= cancelHeight + kSheetMargin;
    }
    panel_->setFrame(CGRectMake(x, bottom - panelHeight, width, panelHeight));
    // Called once with the lines of both panels, because a call hides every line view beyond those
    // it is given.
    placeSeparators(lines);
}
