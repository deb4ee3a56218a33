#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// The look shared by alert controllers, alert views and action sheets (not a platform interface): a
// view that fills its superview, dims what lies behind (black at 0.4 alpha) and holds a white rounded
// panel with the title (bold), the message and one row per button. An alert's panel is 270 points
// wide in the middle (two buttons side by side when both titles fit half the width, else stacked
// with the cancel button last); a sheet's panel sits at the bottom
// with the cancel button in a panel of its own below the others. Buttons are system buttons in the
// tint colour (destructive ones red, cancel ones bold) whose accessibility label is their title; a
// checked button shows a check mark. A hairline separates each row from what lies above it in its
// panel (the text, the content view or another row), and two buttons side by side from each other.
class UIAlertPanel : public UIView {
public:
    enum class Layout { Alert, Sheet };
    enum class Role { Default, Cancel, Destructive };
    struct Button {
        std::string title;
        Role role = Role::Default;
        bool enabled = true;
        bool checked = false;
    };

    explicit UIAlertPanel(Layout layout);

    // The height a sheet without title and message takes for that many buttons, the cancel one
    // included: what a popover showing it needs.
    static CGFloat sheetHeightForButtons(size_t count);

    void setContent(std::string title, std::string message, std::vector<Button> buttons);
    // A view of the caller's own between the text and the buttons, the panel's width and `height`
    // points high (a list of choices); nullptr: none.
    void setContentView(std::shared_ptr<UIView> view, CGFloat height);
    UIView* contentView() const { return contentView_.get(); }
    // Called with the index of the button tapped.
    void setTapHandler(std::function<void(size_t)> handler) { tapHandler_ = std::move(handler); }
    // The button views, in button order.
    const std::vector<std::shared_ptr<UIButton>>& buttonViews() const { return buttonViews_; }
    UIView* panel() const { return panel_.get(); }
    UILabel* titleLabel() const { return titleLabel_.get(); }
    UILabel* messageLabel() const { return messageLabel_.get(); }
    // The hairlines placed by the last layout (a panel's child each; spares kept hidden are left out).
    std::vector<UIView*> separatorViews() const;

    void layoutSubviews() override;

private:
    bool isCancel(const UIButton* view) const;
    static bool fitsSideBySide(const std::vector<UIButton*>& views, CGFloat halfWidth);
    // Shows one hairline per rectangle, each in the panel given with it; spare ones are hidden.
    void placeSeparators(const std::vector<std::pair<UIView*, CGRect>>& lines);

    Layout layout_;
    std::vector<Button> buttons_;
    std::shared_ptr<UIView> panel_, cancelPanel_;
    std::shared_ptr<UILabel> titleLabel_, messageLabel_;
    std::vector<std::shared_ptr<UIButton>> buttonViews_;
    std::vector<std::shared_ptr<UIView>> separators_;
    std::shared_ptr<UIView> contentView_;
    CGFloat contentHeight_ = 0;
    std::function<void(size_t)> tapHandler_;
};
