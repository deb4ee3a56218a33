/*
 * Keeps an alert's title, message and button titles, and mirrors them into a UIAlertPanel that
 * shows them and reports taps. Changes to these end in refresh(), which rebuilds the panel's
 * buttons from the stored state. show() puts the view over the key window and sets visible_; until
 * then taps and dismissals do nothing. A tap goes from the panel to tapButtonAtIndex(), then to
 * the delegate and on to the dismissal.
 */
#include "UIKit/UIAlertView.h"

#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIAlertView, UIView);

UIAlertView::UIAlertView(std::string title, std::string message, const std::shared_ptr<UIAlertViewDelegate>& delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : UIView(CGRectZero), title_(std::move(title)), message_(std::move(message)), delegate_(delegate) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // With "Cancel" and {"OK", "Help"} the indexes are 0, 1 and 2. Without a cancel title "OK"
    // gets 0 and cancelIndex_ stays -1.
    if (!cancelButtonTitle.empty()) {
        buttons_.push_back(std::move(cancelButtonTitle));
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
    panel_ = std::make_shared<UIAlertPanel>(UIAlertPanel::Layout::Alert);
    // The alert owns the panel and the panel owns this handler, so capturing a shared pointer here
    // would keep both alive for good.
    panel_->setTapHandler([this](size_t index) { tapButtonAtIndex(static_cast<int64_t>(index)); });
    addSubview(panel_);
    refresh();
}

void UIAlertView::setTitle(std::string title) {
    title_ = std::move(title);
    refresh();
}

void UIAlertView::setMessage(std::string message) {
    message_ = std::move(message);
    refresh();
}

int64_t UIAlertView::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    refresh();
    return static_cast<int64_t>(buttons_.size()) - 1;
}

std::string UIAlertView::buttonTitleAtIndex(int64_t index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

void UIAlertView::setCancelButtonIndex(int64_t index) {
    // With two buttons, 0 and 1 are kept and 2 becomes -1, which leaves no button in the cancel
    // role.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    refresh();
}

int64_t UIAlertView::firstOtherButtonIndex() const {
    for (int64_t i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

void UIAlertView::refresh() {
    std::vector<UIAlertPanel::Button> buttons;
    for (size_t i = 0; i < buttons_.size(); ++i)
        buttons.push_back({buttons_[i],
                           static_cast<int64_t>(i) == cancelIndex_ ? UIAlertPanel::Role::Cancel : UIAlertPanel::Role::Default});
    panel_->setContent(title_, message_, std::move(buttons));
}

void UIAlertView::show() {
    UIWindow* window = UIWindow::keyWindow();
    if (!window) {
        NSLog("Not showing the alert \"%@\": there is no key window", title_);
        return;
    }
    // Keeps the alert alive if a delegate call drops the caller's last reference.
    auto keep = sharedView();
    if (auto d = delegate()) d->willPresentAlertView(this);
    setFrame(window->bounds());
    window->addSubview(keep);
    visible_ = true;
    if (auto d = delegate()) d->didPresentAlertView(this);
}

void UIAlertView::dismissWithClickedButtonIndex_animated(int64_t index, bool) {
    if (!visible_) return;
    auto keep = sharedView();
    if (auto d = delegate()) d->alertView_willDismissWithButtonIndex(this, index);
    // Cleared before didDismiss, so a dismissal made from that call returns at once.
    visible_ = false;
    removeFromSuperview();
    if (auto d = delegate()) d->alertView_didDismissWithButtonIndex(this, index);
}

void UIAlertView::tapButtonAtIndex(int64_t index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    auto keep = sharedView();
    if (auto d = delegate()) d->alertView_clickedButtonAtIndex(this, index);
    // Does nothing if the delegate already dismissed the alert from clickedButtonAtIndex.
    dismissWithClickedButtonIndex_animated(index, true);
}

UIView* UIAlertView::viewForButtonAtIndex(int64_t index) const {
    const auto& views = panel_->buttonViews();
    return index >= 0 && static_cast<size_t>(index) < views.size() ? views[static_cast<size_t>(index)].get() : nullptr;
}

void UIAlertView::layoutSubviews() { panel_->setFrame(bounds()); }
