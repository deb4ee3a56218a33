#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "UIKit/UIAppearance.h"
#include "UIKit/UIBarItem.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIView.h"

enum UIBarButtonItemStyle : int64_t {
    UIBarButtonItemStylePlain = 0,
    UIBarButtonItemStyleBordered = 1,
    UIBarButtonItemStyleDone = 2,
};

enum UIBarButtonSystemItem : int64_t {
    UIBarButtonSystemItemDone = 0,
    UIBarButtonSystemItemCancel = 1,
    UIBarButtonSystemItemEdit = 2,
    UIBarButtonSystemItemSave = 3,
    UIBarButtonSystemItemAdd = 4,
    UIBarButtonSystemItemFlexibleSpace = 5,
    UIBarButtonSystemItemFixedSpace = 6,
    UIBarButtonSystemItemCompose = 7,
    UIBarButtonSystemItemReply = 8,
    UIBarButtonSystemItemAction = 9,
    UIBarButtonSystemItemOrganize = 10,
    UIBarButtonSystemItemBookmarks = 11,
    UIBarButtonSystemItemSearch = 12,
    UIBarButtonSystemItemRefresh = 13,
    UIBarButtonSystemItemStop = 14,
    UIBarButtonSystemItemCamera = 15,
    UIBarButtonSystemItemTrash = 16,
    UIBarButtonSystemItemPlay = 17,
    UIBarButtonSystemItemPause = 18,
    UIBarButtonSystemItemRewind = 19,
    UIBarButtonSystemItemFastForward = 20,
    UIBarButtonSystemItemUndo = 21,
    UIBarButtonSystemItemRedo = 22,
    UIBarButtonSystemItemPageCurl = 23,
};

// A button in a navigation bar or toolbar: a title, an image, a system item or a custom view, with a
// target-action pair (the target identifies the registration; the block is what runs). System items
// show their English title ("Done", "Cancel", "Search", ...; glyph items show their name), which is
// also their accessibility label. Flexible spaces share a bar's free width; fixed spaces take
// `width`. Made with std::make_shared through one of the constructors (the platform's initializers).
class UIBarButtonItemAppearance;

class UIBarButtonItem : public UIBarItem {
public:
    using Action = std::function<void(UIBarButtonItem& sender)>;

    UIBarButtonItem();
    // initWithTitle:style:target:action:
    UIBarButtonItem(std::string title, UIBarButtonItemStyle style, const void* target, Action action);
    // initWithImage:style:target:action:
    UIBarButtonItem(UIImageRef image, UIBarButtonItemStyle style, const void* target, Action action);
    // initWithBarButtonSystemItem:target:action:
    UIBarButtonItem(UIBarButtonSystemItem systemItem, const void* target, Action action);
    // initWithCustomView:
    explicit UIBarButtonItem(UIViewRef customView);

    UIBarButtonItemStyle style() const { return style_; }
    void setStyle(UIBarButtonItemStyle style);
    bool isSystemItem() const { return isSystemItem_; }
    UIBarButtonSystemItem systemItem() const { return systemItem_; }
    bool isFlexibleSpace() const { return isSystemItem_ && systemItem_ == UIBarButtonSystemItemFlexibleSpace; }
    bool isFixedSpace() const { return isSystemItem_ && systemItem_ == UIBarButtonSystemItemFixedSpace; }
    bool isSpace() const { return isFlexibleSpace() || isFixedSpace(); }
    // The title shown: the item's title, else the system item's.
    std::string displayTitle() const;

    const UIViewRef& customView() const { return customView_; }
    void setCustomView(UIViewRef view);
    // 0: the content's width.
    CGFloat width() const { return width_; }
    void setWidth(CGFloat width);
    const UIColorRef& tintColor() const { return tintColor_; }
    void setTintColor(UIColorRef color);
    void setBackgroundImage_forState_barMetrics(UIImageRef image, UIControlState state, UIBarMetrics metrics);
    UIImageRef backgroundImageForState_barMetrics(UIControlState state, UIBarMetrics metrics) const;

    const void* target() const { return target_; }
    const Action& action() const { return action_; }
    void setTarget_action(const void* target, Action action);
    // Runs the action as a tap on the item does (nothing while disabled).
    void sendAction();

    static UIBarButtonItemAppearance& appearance();

private:
    UIBarButtonItemStyle style_ = UIBarButtonItemStylePlain;
    bool isSystemItem_ = false;
    UIBarButtonSystemItem systemItem_ = UIBarButtonSystemItemDone;
    UIViewRef customView_;
    CGFloat width_ = 0;
    UIColorRef tintColor_;
    std::map<std::pair<UIControlState, UIBarMetrics>, UIImageRef> backgrounds_;
    const void* target_ = nullptr;
    Action action_;
};
using UIBarButtonItemRef = std::shared_ptr<UIBarButtonItem>;

class UIBarButtonItemAppearance : public UIAppearanceRecorder<UIBarButtonItem> {
public:
    void setTintColor(UIColorRef c) { record("tintColor", [c](UIBarButtonItem& i) { i.setTintColor(c); }); }
    void setTitleTextAttributes_forState(NSAttributes a, UIControlState state) {
        record("titleTextAttributes:" + std::to_string(state),
               [a, state](UIBarButtonItem& i) { i.setTitleTextAttributes_forState(a, state); });
    }
    void setBackgroundImage_forState_barMetrics(UIImageRef image, UIControlState state, UIBarMetrics metrics) {
        record("backgroundImage:" + std::to_string(state) + ":" + std::to_string(metrics),
               [image, state, metrics](UIBarButtonItem& i) { i.setBackgroundImage_forState_barMetrics(image, state, metrics); });
    }
};
