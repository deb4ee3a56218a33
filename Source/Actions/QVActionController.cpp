/*
 * Filters a list of actions down to those that apply now and offers them as an action sheet.
 * Presenting reloads the available actions, builds one entry for each, and asks the delegate to
 * present before falling back to the window's topmost controller. A picked entry comes back
 * through performAction_sender, which runs the action and then tells the delegate. Sheet and
 * delegate are held weakly, so both are locked at each use.
 */
#include "Actions/QVActionController.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(QVActionController, NSObject);

bool QVActionControllerDelegate::presentViewController_animated_completion(
    const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion) {
    auto presenter = tabBarController();
    // False sends the action controller to its own fallback, the window's top controller.
    if (!presenter) return false;
    presenter->presentViewController_animated_completion(controller, animated, std::move(completion));
    return true;
}

QVActionController::QVActionController() : moreAction_(QVAction::actionWithTitle_icon("")) {}

QVActionController::~QVActionController() = default;

std::shared_ptr<UIAlertController> QVActionController::presentedSheet() const {
    auto sheet = sheet_.lock();
    // A sheet that is alive but no longer presented counts as gone, so something still holding it
    // cannot block the next presentation.
    return sheet && sheet->presentingViewController() ? sheet : nullptr;
}

void QVActionController::reloadActions() {
    available_.clear();
    // From a copy: a condition may change the list.
    const auto all = allActions_;
    for (const auto& action : all)
        if (action && action->isAvailableForController(*this)) available_.push_back(action);
}

void QVActionController::performAction_sender(const QVActionRef& action, const std::shared_ptr<NSObject>& sender) {
    if (!action) return;
    // The delegate may let go of this controller in its answer.
    auto keep = std::static_pointer_cast<QVActionController>(shared_from_this());
    action->performWithController_sender(*this, sender);
    // Locked only after the block ran, so if the block changes the delegate, the new one is told.
    if (auto delegate = delegate_.lock()) delegate->didPerformActionInSheet(action);
}

namespace {

// The controller at the top of what the window's root presents.
std::shared_ptr<UIViewController> topPresenter(UIView* view) {
    UIWindow* window = view ? view->window() : nullptr;
    auto top = window ? window->rootViewController() : nullptr;
    // Stops below a controller that is being dismissed, since a sheet presented from it would go
    // away with it.
    while (top && top->presentedViewController() && !top->presentedViewController()->isBeingDismissed())
        top = top->presentedViewController();
    return top;
}

}  // namespace

bool QVActionController::presentAvailableActionsFromView(UIView* view) {
    if (presentedSheet()) return false;
    // Comes after the check for a sheet still up, so a refused call leaves available_ as it was
    // for that sheet.
    reloadActions();
    if (available_.empty()) return false;

    auto sheet = UIAlertController::alertControllerWithTitle_message_preferredStyle(moreAction_->title(), "",
                                                                                    UIAlertControllerStyleActionSheet);
    std::weak_ptr<QVActionController> weakSelf = std::static_pointer_cast<QVActionController>(shared_from_this());
    for (const auto& action : available_) {
        // The sheet's entries hold the controller weakly: the sheet must not keep its owner alive.
        sheet->addAction(UIAlertAction::actionWithTitle_style_handler(
            action->title(), UIAlertActionStyleDefault, [weakSelf, action](UIAlertAction& entry) {
                if (auto me = weakSelf.lock())
                    me->performAction_sender(action, std::static_pointer_cast<NSObject>(entry.shared_from_this()));
            }));
    }
    const std::string cancel = NSBundle::mainBundle()->localizedStringForKey_value_table("Cancel", "Cancel", "");
    sheet->addAction(UIAlertAction::actionWithTitle_style_handler(cancel, UIAlertActionStyleCancel, nullptr));

    auto delegate = delegate_.lock();
    if (!delegate || !delegate->presentViewController_animated_completion(sheet, true, nullptr)) {
        auto presenter = topPresenter(view);
        if (!presenter) return false;
        presenter->presentViewController_animated_completion(sheet, true, nullptr);
    }
    // Recorded only once a presenter took the sheet; a failed attempt leaves sheet_ untouched.
    sheet_ = sheet;
    return true;
}
