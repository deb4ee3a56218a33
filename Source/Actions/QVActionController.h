#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Actions/QVAction.h"
#include "Foundation/NSObject.h"

class UIAlertController;
class UIView;
class UIViewController;

// What a client of an action controller answers. Every member has a default, so a client overrides
// only what it needs.
class QVActionControllerDelegate {
public:
    virtual ~QVActionControllerDelegate() = default;
    // The controller the sheet is presented from when the client does not present it itself.
    virtual std::shared_ptr<UIViewController> tabBarController() { return nullptr; }
    // Presents the sheet on the action controller's behalf and answers whether it did. By default
    // tabBarController() presents it; without one the action controller presents from the window.
    virtual bool presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller,
                                                           bool animated, std::function<void()> completion);
    // Told after the user picked an action and its block ran.
    virtual void didPerformActionInSheet(const QVActionRef& action) { (void)action; }
};

// Shows the actions that apply to one object as an action sheet. The client gives the full list of
// actions once; each time the sheet is about to show, every action's condition is asked again for the
// current action object, and only the actions that answer YES are offered, in the list's order, above
// a cancel entry. The sheet's title is the "more" action's title (a client sets it to the name of the
// object, e.g. the movie's title). Picking an entry dismisses the sheet, runs the action with this
// controller and tells the delegate. Main thread only.
class QVActionController : public NSObject {
public:
    QVActionController();
    ~QVActionController() override;

    // The object the sheet is about (a movie, a theater...), read by the actions' blocks.
    const std::shared_ptr<NSObject>& actionObject() const { return actionObject_; }
    void setActionObject(std::shared_ptr<NSObject> object) { actionObject_ = std::move(object); }
    // The object as a given class, or nullptr when it is something else.
    template <class T>
    std::shared_ptr<T> actionObjectAs() const {
        return std::dynamic_pointer_cast<T>(actionObject_);
    }

    const std::vector<QVActionRef>& allActions() const { return allActions_; }
    // Replaces the list; what is offered is worked out again at the next reload.
    void setAllActions(std::vector<QVActionRef> actions) { allActions_ = std::move(actions); }
    // The entry that stands for the whole sheet: its title titles the sheet.
    const QVActionRef& moreAction() const { return moreAction_; }

    // Held weakly.
    std::shared_ptr<QVActionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVActionControllerDelegate>& delegate) { delegate_ = delegate; }

    // Asks every action's condition for the current action object and keeps those that answer YES.
    void reloadActions();
    // The actions offered at the last reload, in the order of allActions().
    const std::vector<QVActionRef>& availableActions() const { return available_; }

    // Reloads, then shows the offered actions as a sheet anchored at `view`. Answers NO, showing
    // nothing, when no action is offered, when a sheet of this controller is still up, or when there
    // is nowhere to present from (no delegate presenting it and a view outside any window).
    bool presentAvailableActionsFromView(UIView* view);
    // The sheet on screen, or nullptr.
    std::shared_ptr<UIAlertController> presentedSheet() const;
    // Runs an action as picking it in the sheet does: the action with this controller, then the
    // delegate's didPerformActionInSheet.
    void performAction_sender(const QVActionRef& action, const std::shared_ptr<NSObject>& sender);

private:
    std::shared_ptr<NSObject> actionObject_;
    std::vector<QVActionRef> allActions_;
    std::vector<QVActionRef> available_;
    QVActionRef moreAction_;
    std::weak_ptr<QVActionControllerDelegate> delegate_;
    std::weak_ptr<UIAlertController> sheet_;
};
using QVActionControllerRef = std::shared_ptr<QVActionController>;
