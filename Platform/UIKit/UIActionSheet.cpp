/*
 * Keeps the titles of an action sheet's buttons in one list, with the cancel and destructive
 * buttons marked by their index in it, and has a panel show them. Changes to the title, the list
 * or the marks go through refresh, which hands the panel the whole content again. Showing puts the
 * sheet over a window and sets visible_; taps and dismissals do nothing until then. A tap comes
 * from the panel as an index, goes to the delegate and ends in the same dismissal that code can
 * call directly.
 */
#include "UIKit/UIActionSheet.h"

#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(UIActionSheet, UIView);

UIActionSheet::UIActionSheet(std::string title, const std::shared_ptr<UIActionSheetDelegate>& delegate,
                             std::string cancelButtonTitle, std::string destructiveButtonTitle,
                             std::vector<std::string> otherButtonTitles)
    : UIView(CGRectZero), title_(std::move(title)), delegate_(delegate) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    if (!destructiveButtonTitle.empty()) {
        buttons_.push_back(std::move(destructiveButtonTitle));
        destructiveIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
    if (!cancelButtonTitle.empty()) {
        buttons_.push_back(std::move(cancelButtonTitle));
        // Taken after the push, so it is the last index: with a destructive title and two others,
        // the cancel button is 3.
        cancelIndex_ = static_cast<int64_t>(buttons_.size()) - 1;
    }
    panel_ = std::make_shared<UIAlertPanel>(UIAlertPanel::Layout::Sheet);
    // The handler holds a plain pointer: the sheet owns the panel, so a shared one would make a
    // cycle that keeps both alive.
    panel_->setTapHandler([this](size_t index) { tapButtonAtIndex(static_cast<int64_t>(index)); });
    addSubview(panel_);
    // Needs panel_, so it comes after the panel is made.
    refresh();
}

void UIActionSheet::setTitle(std::string title) {
    title_ = std::move(title);
    refresh();
}

int64_t UIActionSheet::addButtonWithTitle(const std::string& title) {
    buttons_.push_back(title);
    refresh();
    return static_cast<int64_t>(buttons_.size()) - 1;
}

std::string UIActionSheet::buttonTitleAtIndex(int64_t index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

void UIActionSheet::setCancelButtonIndex(int64_t index) {
    // An index outside the list becomes -1, which leaves no button marked.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    refresh();
}

void UIActionSheet::setDestructiveButtonIndex(int64_t index) {
    destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    refresh();
}

// With destructive 0 and cancel 3 of four buttons this gives 1; -1 when the marked buttons are the
// only ones.
int64_t UIActionSheet::firstOtherButtonIndex() const {
    for (int64_t i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

void UIActionSheet::refresh() {
    std::vector<UIAlertPanel::Button> buttons;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const auto index = static_cast<int64_t>(i);
        // Cancel is tested first, so a button marked as both shows as cancel.
        buttons.push_back({buttons_[i], index == cancelIndex_        ? UIAlertPanel::Role::Cancel
                                        : index == destructiveIndex_ ? UIAlertPanel::Role::Destructive
                                                                     : UIAlertPanel::Role::Default});
    }
    panel_->setContent(title_, {}, std::move(buttons));
}

void UIActionSheet::showInView(UIView* view) {
    UIWindow* window = view ? view->window() : nullptr;
    if (!window) window = UIWindow::keyWindow();
    if (!window) {
        NSLog("Not showing the action sheet \"%@\": there is no window", title_);
        return;
    }
    auto keep = sharedView();
    if (auto d = delegate()) d->willPresentActionSheet(this);
    setFrame(window->bounds());
    window->addSubview(keep);
    // Set before didPresent, so a delegate may dismiss the sheet from that call.
    visible_ = true;
    if (auto d = delegate()) d->didPresentActionSheet(this);
}

void UIActionSheet::showFromBarButtonItem_animated(const std::shared_ptr<UIBarButtonItem>& item, bool) {
    // Without an item or a custom view, the null view leads showInView to the key window.
    showInView(item && item->customView() ? item->customView().get() : nullptr);
}

void UIActionSheet::dismissWithClickedButtonIndex_animated(int64_t index, bool) {
    if (!visible_) return;
    // Holds the sheet through the last delegate call, since removal from the window may drop the
    // only other reference.
    auto keep = sharedView();
    if (auto d = delegate()) d->actionSheet_willDismissWithButtonIndex(this, index);
    visible_ = false;
    removeFromSuperview();
    if (auto d = delegate()) d->actionSheet_didDismissWithButtonIndex(this, index);
}

void UIActionSheet::tapButtonAtIndex(int64_t index) {
    if (!visible_ || index < 0 || index >= numberOfButtons()) return;
    auto keep = sharedView();
    if (auto d = delegate()) d->actionSheet_clickedButtonAtIndex(this, index);
    // Does nothing if the delegate already dismissed the sheet in its click call, so the dismissal
    // messages are not sent twice.
    dismissWithClickedButtonIndex_animated(index, true);
}

UIView* UIActionSheet::viewForButtonAtIndex(int64_t index) const {
    const auto& views = panel_->buttonViews();
    return index >= 0 && static_cast<size_t>(index) < views.size() ? views[static_cast<size_t>(index)].get() : nullptr;
}

void UIActionSheet::layoutSubviews() { panel_->setFrame(bounds()); }
