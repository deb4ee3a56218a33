#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Foundation/NSObject.h"

class QVActionController;
class UIImage;

// One entry of an action sheet: a title, an optional icon, a condition deciding whether the entry is
// offered for the controller's current action object, and the work run when the user picks it. Both
// blocks receive the controller that shows the sheet, so they read the object the sheet is about from
// its actionObject rather than capturing it. Main thread only.
class QVAction : public NSObject {
public:
    // Answers whether the action is offered. Without one the action is always offered.
    using ConditionBlock = std::function<bool(QVActionController& controller)>;
    // Runs the action; `sender` is what the user touched (may be null).
    using ActionBlock = std::function<void(QVActionController& controller, const std::shared_ptr<NSObject>& sender)>;

    QVAction(std::string title, std::shared_ptr<UIImage> icon);
    // initWithTitle:icon:
    static std::shared_ptr<QVAction> actionWithTitle_icon(std::string title, std::shared_ptr<UIImage> icon = nullptr) {
        return std::make_shared<QVAction>(std::move(title), std::move(icon));
    }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::shared_ptr<UIImage>& icon() const { return icon_; }
    void setIcon(std::shared_ptr<UIImage> icon) { icon_ = std::move(icon); }
    const ConditionBlock& conditionBlock() const { return condition_; }
    void setConditionBlock(ConditionBlock block) { condition_ = std::move(block); }
    const ActionBlock& actionBlock() const { return action_; }
    void setActionBlock(ActionBlock block) { action_ = std::move(block); }

    // The condition's answer for the controller (YES without a condition).
    bool isAvailableForController(QVActionController& controller) const;
    // Runs the action block, if any.
    void performWithController_sender(QVActionController& controller, const std::shared_ptr<NSObject>& sender) const;

    std::string description() const override;

private:
    std::string title_;
    std::shared_ptr<UIImage> icon_;
    ConditionBlock condition_;
    ActionBlock action_;
};
using QVActionRef = std::shared_ptr<QVAction>;
