#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"

// Shared by the navigation bar and the toolbar: the view that shows a bar button item, and the item
// views' placement. Not a platform interface.
namespace UIBarItemViews {

// The item's custom view, or a system button showing its title (bold for the done style) or image,
// tinted with the item's tint colour, sending the item's action on touch-up inside. Spaces have none.
UIViewRef makeView(const std::shared_ptr<UIBarButtonItem>& item, UIBarMetrics metrics);

// The width an item takes: its width when set, else its view's fitting width.
CGFloat widthOf(const UIBarButtonItem& item, UIView* view, CGFloat height);

} // namespace UIBarItemViews
