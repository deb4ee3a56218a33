/*
 * Keeps the texts, actions and content controller of an alert or action sheet and mirrors them
 * into a UIAlertPanel. Changes to these end in refresh, which does nothing until loadView has made
 * the panel and from then on hands it the full content again. A tap returns from the panel as an
 * index into shownOrder_, the order last handed over. tapAction then checks the choice and, for a
 * presented alert, runs the handler only after the dismissal.
 */
#include "UIKit/UIAlertController.h"

#include <algorithm>
#include <cstdlib>

#include "ObjC/ClassAvailability.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIAlertPanel.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UIAlertAction, NSObject).property("title", &UIAlertAction::title);
OBJC_REGISTER_CLASS(UIAlertController, UIViewController);

namespace {

// The alert controller came with system version 8: code that looks the class up by name (to choose
// the older action sheet below that) finds none when the program runs as an earlier version.
[[maybe_unused]] const bool alertControllerAvailability = [] {
    objc::setClassAvailability("UIAlertController", [] {
        // Read inside the callback, so the version is asked for when the callback runs and not
        // during static initialisation.
        const std::string version = UIDeviceSettings::systemVersion();
        // atoi takes the leading number, so "10.3" gives 10 and passes, where comparing text would
        // place it before "8". Text that starts with no number gives 0 and counts as too old.
        return std::atoi(version.c_str()) >= 8;
    });
    return true;
}();

}  // namespace

void UIAlertAction::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Empty until the action is added to an alert, so an action can be configured freely
    // beforehand.
    if (changed_) changed_();
}

void UIAlertAction::_setChecked(bool checked) {
    checked_ = checked;
    if (changed_) changed_();
}

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    // The base setter is enough here, as there is no panel yet to refresh.
    UIViewController::setTitle(std::move(title));
    setModalPresentationStyle(UIModalPresentationOverFullScreen);
    setModalTransitionStyle(UIModalTransitionStyleCrossDissolve);
}

UIAlertController::~UIAlertController() {
    // Callers may hold actions longer than the alert lives. Their callbacks capture a raw pointer
    // to it, so they are cleared before it dangles.
    for (auto& a : actions_) a->changed_ = nullptr;
}

void UIAlertController::setTitle(std::string title) {
    UIViewController::setTitle(std::move(title));
    refresh();
}

void UIAlertController::setMessage(std::string message) {
    message_ = std::move(message);
    refresh();
}

void UIAlertController::addAction(const UIAlertActionRef& action) {
    // Null and already added actions are ignored, so an action has at most one button here.
    if (!action || std::find(actions_.begin(), actions_.end(), action) != actions_.end()) return;
    actions_.push_back(action);
    // A raw pointer avoids an ownership cycle, since the alert already owns the action.
    action->changed_ = [this] { refresh(); };
    refresh();
}

void UIAlertController::loadView() {
    panel_ = std::make_shared<UIAlertPanel>(style_ == UIAlertControllerStyleAlert ? UIAlertPanel::Layout::Alert
                                                                                   : UIAlertPanel::Layout::Sheet);
    panel_->setFrame(UIScreen::mainScreen()->bounds());
    // The controller owns the panel and the panel keeps this handler, so a strong pointer here
    // would keep both alive forever.
    std::weak_ptr<UIAlertController> weakSelf = std::static_pointer_cast<UIAlertController>(sharedController());
    panel_->setTapHandler([weakSelf](size_t index) {
        auto me = weakSelf.lock();
        if (me && index < me->shownOrder_.size()) me->tapAction(me->shownOrder_[index]);
    });
    setView(panel_);
    // Shows whatever was set before the view loaded, when refresh had no panel to fill.
    refresh();
}

void UIAlertController::setContentViewController(std::shared_ptr<UIViewController> controller) {
    // Setting the same controller again leaves the parent link alone and only refreshes. A
    // replaced controller's view is taken out by the panel, in setContentView.
    if (contentViewController_ && contentViewController_ != controller) contentViewController_->removeFromParentViewController();
    if (controller && controller != contentViewController_) addChildViewController(controller);
    contentViewController_ = std::move(controller);
    refresh();
}

void UIAlertController::refresh() {
    if (!panel_) return;
    // The content is as high as it asks, within the alert's own preferred height when it has one.
    CGFloat contentHeight = contentViewController_ ? contentViewController_->preferredContentSize().height : 0;
    // A preferred height of 0 means no limit. With a limit of 200, content asking for 300 gets 200
    // and content asking for 120 keeps 120.
    if (preferredContentSize().height > 0) contentHeight = std::min(contentHeight, preferredContentSize().height);
    panel_->setContentView(contentViewController_ ? contentViewController_->view() : nullptr, contentHeight);
    // A sheet's cancel action goes last, in a panel of its own.
    shownOrder_ = actions_;
    // The partition is stable: Cancel, A, B becomes A, B, Cancel. An alert keeps the order added,
    // and the panel moves only its frames.
    if (style_ == UIAlertControllerStyleActionSheet)
        std::stable_partition(shownOrder_.begin(), shownOrder_.end(),
                              [](const auto& a) { return a->style() != UIAlertActionStyleCancel; });
    std::vector<UIAlertPanel::Button> buttons;
    // Buttons are built in shownOrder_ order, so button i belongs to shownOrder_[i]. The tap
    // handler and viewForAction depend on that match.
    for (auto& a : shownOrder_)
        buttons.push_back({a->title(),
                           a->style() == UIAlertActionStyleCancel        ? UIAlertPanel::Role::Cancel
                           : a->style() == UIAlertActionStyleDestructive ? UIAlertPanel::Role::Destructive
                                                                         : UIAlertPanel::Role::Default,
                           a->isEnabled(), a->_isChecked()});
    panel_->setContent(title(), message_, std::move(buttons));
}

UIView* UIAlertController::viewForAction(const UIAlertAction* action) {
    // shownOrder_ and the button views are filled only once the panel exists.
    loadViewIfNeeded();
    for (size_t i = 0; i < shownOrder_.size(); ++i)
        if (shownOrder_[i].get() == action) return panel_->buttonViews()[i].get();
    return nullptr;
}

void UIAlertController::tapAction(const UIAlertActionRef& action) {
    // Not while the alert fades in or out: the choice would be lost with the refused dismissal.
    if (!action || !action->isEnabled() || isBeingPresented() || isBeingDismissed()) return;
    if (std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    // Keeps the alert alive until this call returns, even if a handler drops the last other
    // reference.
    auto self = sharedController();
    // Captures the action by value, because the argument can refer to an element of shownOrder_,
    // which a refresh reassigns.
    auto run = [action] {
        if (action->handler()) {
            auto handler = action->handler();
            handler(*action);
        }
    };
    // An alert that was not presented has nothing to dismiss, so its handler runs at once.
    if (!presentingViewController()) {
        run();
        return;
    }
    dismissViewControllerAnimated_completion(true, run);
}

bool UIAlertController::tapActionWithTitle(const std::string& title) {
    for (auto& a : actions_)
        if (a->title() == title) {
            tapAction(a);
            // True means the title was found; a disabled action also gives true although its
            // handler does not run. Returning here also ends the loop before it could touch a list
            // that the handler has changed.
            return true;
        }
    return false;
}
