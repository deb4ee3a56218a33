#pragma once

#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIView.h"

class UIActionSheet;
class UIAlertPanel;
class UIBarButtonItem;

enum UIActionSheetStyle : int64_t {
    UIActionSheetStyleAutomatic = -1,
    UIActionSheetStyleDefault = 0,
    UIActionSheetStyleBlackTranslucent = 2,
    UIActionSheetStyleBlackOpaque = 1,
};

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheet_clickedButtonAtIndex(UIActionSheet*, int64_t /*buttonIndex*/) {}
    virtual void willPresentActionSheet(UIActionSheet*) {}
    virtual void didPresentActionSheet(UIActionSheet*) {}
    virtual void actionSheet_willDismissWithButtonIndex(UIActionSheet*, int64_t /*buttonIndex*/) {}
    virtual void actionSheet_didDismissWithButtonIndex(UIActionSheet*, int64_t /*buttonIndex*/) {}
};

// The older action sheet: a view that, when shown, covers the window of the view it is shown from with
// a sheet of buttons at the bottom (the cancel button apart, below). Button indexes: the destructive
// button first (when given), then the other buttons, then the cancel button, then buttons added later.
// A tap tells the delegate clickedButtonAtIndex, then willDismiss and didDismiss; dismissing in code
// only the last two. The window keeps the sheet alive while it shows.
class UIActionSheet : public UIView {
public:
    // initWithTitle:delegate:cancelButtonTitle:destructiveButtonTitle:otherButtonTitles: (empty titles
    // mean none; the delegate is held weakly).
    UIActionSheet(std::string title, const std::shared_ptr<UIActionSheetDelegate>& delegate, std::string cancelButtonTitle,
                  std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
    UIActionSheet() : UIActionSheet({}, nullptr, {}, {}, {}) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIActionSheetDelegate>& d) { delegate_ = d; }
    UIActionSheetStyle actionSheetStyle() const { return style_; }
    void setActionSheetStyle(UIActionSheetStyle style) { style_ = style; }

    int64_t addButtonWithTitle(const std::string& title);
    int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
    std::string buttonTitleAtIndex(int64_t index) const;
    int64_t cancelButtonIndex() const { return cancelIndex_; }
    void setCancelButtonIndex(int64_t index);
    int64_t destructiveButtonIndex() const { return destructiveIndex_; }
    void setDestructiveButtonIndex(int64_t index);
    int64_t firstOtherButtonIndex() const;

    bool isVisible() const { return visible_; }
    // Every form shows the sheet over the window of the view (the key window for a bar button item).
    void showInView(UIView* view);
    void showFromTabBar(UIView* tabBar) { showInView(tabBar); }
    void showFromToolbar(UIView* toolbar) { showInView(toolbar); }
    void showFromRect_inView_animated(CGRect, UIView* view, bool) { showInView(view); }
    void showFromBarButtonItem_animated(const std::shared_ptr<UIBarButtonItem>& item, bool animated);
    void dismissWithClickedButtonIndex_animated(int64_t index, bool animated);
    void tapButtonAtIndex(int64_t index);
    UIView* viewForButtonAtIndex(int64_t index) const;

    void layoutSubviews() override;

private:
    void refresh();

    std::string title_;
    std::weak_ptr<UIActionSheetDelegate> delegate_;
    std::vector<std::string> buttons_;
    int64_t cancelIndex_ = -1, destructiveIndex_ = -1;
    UIActionSheetStyle style_ = UIActionSheetStyleAutomatic;
    bool visible_ = false;
    std::shared_ptr<UIAlertPanel> panel_;
};
