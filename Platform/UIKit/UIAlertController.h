#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

class UIAlertPanel;

enum UIAlertActionStyle : int64_t {
    UIAlertActionStyleDefault = 0,
    UIAlertActionStyleCancel = 1,
    UIAlertActionStyleDestructive = 2,
};

enum UIAlertControllerStyle : int64_t {
    UIAlertControllerStyleActionSheet = 0,
    UIAlertControllerStyleAlert = 1,
};

// One button of an alert controller.
class UIAlertAction : public NSObject {
public:
    using Handler = std::function<void(UIAlertAction& action)>;

    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}
    // actionWithTitle:style:handler:
    static std::shared_ptr<UIAlertAction> actionWithTitle_style_handler(std::string title, UIAlertActionStyle style,
                                                                        Handler handler) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }

    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    const Handler& handler() const { return handler_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    // The platform's private check mark beside the action.
    bool _isChecked() const { return checked_; }
    void _setChecked(bool checked);

private:
    friend class UIAlertController;
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
    bool enabled_ = true, checked_ = false;
    // The alert showing the action, told of changes.
    std::function<void()> changed_;
};
using UIAlertActionRef = std::shared_ptr<UIAlertAction>;

// An alert or an action sheet, shown by presenting it. It is presented over the presenting controller
// (which stays on screen and is told nothing), fading in. Choosing an action dismisses the alert and
// then runs the action's handler; disabled actions cannot be chosen. The actions show in the order
// added, except that an action sheet's cancel action sits apart at the bottom. Tests and hosts find
// the presented alert through presentedViewController and choose an action with tapAction, or tap its
// button in the window (its accessibility label is the action's title).
class UIAlertController : public UIViewController {
public:
    UIAlertController(std::string title, std::string message, UIAlertControllerStyle style);
    UIAlertController() : UIAlertController({}, {}, UIAlertControllerStyleActionSheet) {}
    ~UIAlertController() override;
    // alertControllerWithTitle:message:preferredStyle:
    static std::shared_ptr<UIAlertController> alertControllerWithTitle_message_preferredStyle(std::string title,
                                                                                              std::string message,
                                                                                              UIAlertControllerStyle style) {
        return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
    }

    void setTitle(std::string title) override;
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    UIAlertControllerStyle preferredStyle() const { return style_; }
    const std::vector<UIAlertActionRef>& actions() const { return actions_; }
    void addAction(const UIAlertActionRef& action);
    const UIAlertActionRef& preferredAction() const { return preferredAction_; }
    void setPreferredAction(UIAlertActionRef action) { preferredAction_ = std::move(action); }

    // Chooses the action as a tap on its button does: nothing when it is disabled or not this alert's,
    // or while the alert is still fading in or out.
    void tapAction(const UIAlertActionRef& action);
    // The same for the first action with this title; false when there is none.
    bool tapActionWithTitle(const std::string& title);
    // The button showing an action (the view loads first), or nullptr.
    UIView* viewForAction(const UIAlertAction* action);

    // A controller whose view shows between the text and the actions, as high as its preferred
    // content size asks (within the alert's own preferred height, when set); nullptr: none. Setting it
    // again takes a new height.
    const std::shared_ptr<UIViewController>& contentViewController() const { return contentViewController_; }
    void setContentViewController(std::shared_ptr<UIViewController> controller);

    void loadView() override;

private:
    void refresh();
    std::shared_ptr<UIViewController> contentViewController_;

    std::string message_;
    UIAlertControllerStyle style_;
    std::vector<UIAlertActionRef> actions_;
    UIAlertActionRef preferredAction_;
    std::shared_ptr<UIAlertPanel> panel_;
    std::vector<UIAlertActionRef> shownOrder_;
};
using UIAlertControllerRef = std::shared_ptr<UIAlertController>;
