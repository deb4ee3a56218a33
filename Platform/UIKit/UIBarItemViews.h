#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"

// Shared by the bars: the view that shows a bar button item, and the one row layout of item views
// that the navigation bar, the toolbar and the tab bar use. Not a platform interface.
namespace UIBarItemViews {

// An object value of a text-attributes dictionary (a font, a colour), or nullptr.
template <class T>
std::shared_ptr<T> attribute(const NSAttributes& attributes, const char* key) {
    const Value* v = attributes.get(key);
    return v ? v->asObject<T>() : nullptr;
}

// The item's custom view, or a system button showing its title (bold for the done style) or image,
// tinted with the item's tint colour, sending the item's action on touch-up inside. Spaces have none.
UIViewRef makeView(const std::shared_ptr<UIBarButtonItem>& item, UIBarMetrics metrics);

// The width an item takes: its width when set, else its view's fitting width.
CGFloat widthOf(const UIBarButtonItem& item, UIView* view, CGFloat height);

// One place in a row: the view showing an item (none for a space) and the width it takes.
struct Slot {
    UIView* view = nullptr;
    // Ignored for a flexible slot.
    CGFloat width = 0;
    // Shares, with the other flexible slots, what the row leaves free.
    bool flexible = false;
    // A space is a gap of its own: no spacing is added beside it.
    bool space = false;
};

struct Row {
    // The left edge of the first slot, or its right edge when the row runs from the right.
    CGFloat start = 0;
    // The room the slots have; the flexible slots share what the others and the spacing leave of it.
    CGFloat length = 0;
    // Between two slots that are not spaces.
    CGFloat spacing = 0;
    // The first slot is the rightmost and the others follow leftwards.
    bool fromTheRight = false;
    // The views take the bar's height. Otherwise each keeps its height, centred in the bar; a view
    // taller than the bar, or without a height, stands 30 points high (the bar's height at most).
    bool fillHeight = false;
};

// Places the slots' views in a bar `height` high. Answers where a further slot would begin: past the
// last slot and, when it is not a space, the spacing after it (the row's start when it is empty).
CGFloat layOutRow(const std::vector<Slot>& slots, const Row& row, CGFloat height);

} // namespace UIBarItemViews
