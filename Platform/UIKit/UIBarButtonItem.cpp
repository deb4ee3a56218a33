/*
 * Implements the bar button: its constructors, the titles of system items, per-state backgrounds
 * and the sending of its action. Each constructor fills in its own arguments first and then
 * applies the shared appearance proxy, so a recorded appearance value wins over one set during
 * construction, while setters called later win over the appearance. Setters that affect the look
 * end in changed(), which tells the bars watching the item.
 */
#include "UIKit/UIBarButtonItem.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIBarButtonItem, UIBarItem);

namespace {
// Feeds both the shown title and the accessibility label. Spaces have no text, and a value outside
// the enumeration falls past the switch to the same empty string.
const char* systemTitle(UIBarButtonSystemItem item) {
    switch (item) {
    case UIBarButtonSystemItemDone: return "Done";
    case UIBarButtonSystemItemCancel: return "Cancel";
    case UIBarButtonSystemItemEdit: return "Edit";
    case UIBarButtonSystemItemSave: return "Save";
    case UIBarButtonSystemItemAdd: return "Add";
    case UIBarButtonSystemItemFlexibleSpace:
    case UIBarButtonSystemItemFixedSpace: return "";
    case UIBarButtonSystemItemCompose: return "Compose";
    case UIBarButtonSystemItemReply: return "Reply";
    case UIBarButtonSystemItemAction: return "Share";
    case UIBarButtonSystemItemOrganize: return "Organize";
    case UIBarButtonSystemItemBookmarks: return "Bookmarks";
    case UIBarButtonSystemItemSearch: return "Search";
    case UIBarButtonSystemItemRefresh: return "Refresh";
    case UIBarButtonSystemItemStop: return "Stop";
    case UIBarButtonSystemItemCamera: return "Camera";
    case UIBarButtonSystemItemTrash: return "Delete";
    case UIBarButtonSystemItemPlay: return "Play";
    case UIBarButtonSystemItemPause: return "Pause";
    case UIBarButtonSystemItemRewind: return "Rewind";
    case UIBarButtonSystemItemFastForward: return "Fast Forward";
    case UIBarButtonSystemItemUndo: return "Undo";
    case UIBarButtonSystemItemRedo: return "Redo";
    case UIBarButtonSystemItemPageCurl: return "Page Curl";
    }
    return "";
}
} // namespace

UIBarButtonItemAppearance& UIBarButtonItem::appearance() {
    // One proxy for the whole program, made on first use and never deleted, so items made late can
    // still read it.
    static auto* proxy = new UIBarButtonItemAppearance();
    return *proxy;
}

UIBarButtonItem::UIBarButtonItem() { appearance().applyTo(*this); }

UIBarButtonItem::UIBarButtonItem(std::string title, UIBarButtonItemStyle style, const void* target, Action action)
    : style_(style), target_(target), action_(std::move(action)) {
    setTitle(std::move(title));
    appearance().applyTo(*this);
}

UIBarButtonItem::UIBarButtonItem(UIImageRef image, UIBarButtonItemStyle style, const void* target, Action action)
    : style_(style), target_(target), action_(std::move(action)) {
    setImage(std::move(image));
    appearance().applyTo(*this);
}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem systemItem, const void* target, Action action)
    : isSystemItem_(true), systemItem_(systemItem), target_(target), action_(std::move(action)) {
    // The other system items keep the plain style from the field's initializer.
    if (systemItem == UIBarButtonSystemItemDone) style_ = UIBarButtonItemStyleDone;
    setAccessibilityLabel(systemTitle(systemItem));
    appearance().applyTo(*this);
}

UIBarButtonItem::UIBarButtonItem(UIViewRef customView) : customView_(std::move(customView)) { appearance().applyTo(*this); }

void UIBarButtonItem::setStyle(UIBarButtonItemStyle style) {
    style_ = style;
    changed();
}

// A title set on the item wins over the system one: a Cancel item titled "Close" shows "Close",
// and shows "Cancel" again once that title is emptied.
std::string UIBarButtonItem::displayTitle() const {
    if (!title().empty() || !isSystemItem_) return title();
    return systemTitle(systemItem_);
}

void UIBarButtonItem::setCustomView(UIViewRef view) {
    // Setting the view already held does not notify, which spares the watching bars a rebuild.
    if (view == customView_) return;
    customView_ = std::move(view);
    changed();
}

void UIBarButtonItem::setWidth(CGFloat width) {
    if (width == width_) return;
    width_ = width;
    changed();
}

void UIBarButtonItem::setTintColor(UIColorRef color) {
    tintColor_ = std::move(color);
    changed();
}

void UIBarButtonItem::setBackgroundImage_forState_barMetrics(UIImageRef image, UIControlState state, UIBarMetrics metrics) {
    // One image per pair of state and metrics; a later call for the same pair replaces the earlier
    // image.
    backgrounds_[{state, metrics}] = std::move(image);
    changed();
}

// Looks up the exact pair, with no fallback to the normal state or the default metrics, unlike the
// title attributes in UIBarItem. A stored null image and a missing entry both answer null.
UIImageRef UIBarButtonItem::backgroundImageForState_barMetrics(UIControlState state, UIBarMetrics metrics) const {
    auto it = backgrounds_.find({state, metrics});
    return it == backgrounds_.end() ? nullptr : it->second;
}

// Does not call changed(), so the watching bars are not told; sendAction reads the action at the
// time of the tap.
void UIBarButtonItem::setTarget_action(const void* target, Action action) {
    target_ = target;
    action_ = std::move(action);
}

void UIBarButtonItem::sendAction() {
    if (!isEnabled() || !action_) return;
    // The action may drop the last outside reference to this item, so it is kept alive until the
    // call returns. This needs an item owned by a shared_ptr.
    auto keep = shared_from_this();
    // Runs a copy, because the action may call setTarget_action, which would replace the function
    // while it is still running.
    Action action = action_;
    action(*this);
}
