#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIAlertView;
class UIAlertPanel;

class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertView_clickedButtonAtIndex(UIAlertView*, int64_t /*buttonIndex*/) {}
    virtual void willPresentAlertView(UIAlertView*) {}
    virtual void didPresentAlertView(UIAlertView*) {}
    virtual void alertView_willDismissWithButtonIndex(UIAlertView*, int64_t /*buttonIndex*/) {}
    virtual void alertView_didDismissWithButtonIndex(UIAlertView*, int64_t /*buttonIndex*/) {}
};

// The older alert: a view that show() puts over the key window (an alert panel with its buttons).
// Button indexes: the cancel button first (0) when there is one, then the other buttons in order,
// then buttons added later. A tap on a button tells the delegate clickedButtonAtIndex, then
// willDismiss and didDismiss with the same index, and removes the alert; dismissing in code tells
// only willDismiss and didDismiss. The window keeps the alert alive while it shows.
class UIAlertView : public UIView {
public:
    // initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles: (the delegate is held weakly;
    // an empty cancel title means none).
    UIAlertView(std::string title, std::string message, const std::shared_ptr<UIAlertViewDelegate>& delegate,
                std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);
    UIAlertView() : UIAlertView({}, {}, nullptr, {}, {}) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& message() const { return message_; }
    void setMessage(std::string message);
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIAlertViewDelegate>& d) { delegate_ = d; }

    // Answers the new button's index.
    int64_t addButtonWithTitle(const std::string& title);
    int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
    // Empty for an index out of range.
    std::string buttonTitleAtIndex(int64_t index) const;
    // -1 when there is none.
    int64_t cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int64_t index);
    int64_t firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    // Over the key window; without one nothing shows.
    void show();
    void dismissWithClickedButtonIndex_animated(int64_t index, bool animated);
    // A tap on the button, as the user makes it (an index out of range does nothing).
    void tapButtonAtIndex(int64_t index);
    // The button view at the index, or nullptr.
    UIView* viewForButtonAtIndex(int64_t index) const;

    void layoutSubviews() override;

private:
    void refresh();

    std::string title_, message_;
    std::weak_ptr<UIAlertViewDelegate> delegate_;
    std::vector<std::string> buttons_;
    int64_t cancelIndex_ = -1;
    bool visible_ = false;
    std::shared_ptr<UIAlertPanel> panel_;
};
