#pragma once

#include <memory>
#include <vector>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"

// The one interface through which the framework's screens fill a top or bottom bar: a left and a
// right group of items, an optional title view in the middle, whether the bar stands at the bottom,
// a shadow image, and background images by toolbar position (any, bottom, top) and bar metrics
// (default, compact). QVToolbar lays these out itself; QVNavigationBar maps them onto its item.
class QVTopBar {
public:
    virtual ~QVTopBar() = default;

    virtual void setLeftItems_rightItems(std::vector<UIBarButtonItemRef> leftItems,
                                         std::vector<UIBarButtonItemRef> rightItems) = 0;
    virtual std::vector<UIBarButtonItemRef> leftItems() const = 0;
    virtual void setLeftItems(std::vector<UIBarButtonItemRef> items) = 0;
    virtual std::vector<UIBarButtonItemRef> rightItems() const = 0;
    virtual void setRightItems(std::vector<UIBarButtonItemRef> items) = 0;
    virtual UIViewRef titleView() const = 0;
    virtual void setTitleView(UIViewRef view) = 0;
    virtual bool isBottom() const = 0;
    virtual void setBottom(bool bottom) = 0;
    virtual UIImageRef shadowImage() const = 0;
    virtual void setShadowImage(UIImageRef image) = 0;
    virtual void setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                                  UIBarMetrics metrics) = 0;
    virtual UIImageRef backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position,
                                                                    UIBarMetrics metrics) const = 0;
};

// Views that change their look in a compact bar (a phone in landscape) adopt this; a QVToolbar tells
// its title view and every subview at the start of each layout pass. Other views ignore it.
class QVToolbarMiniBarStateObserver {
public:
    virtual ~QVToolbarMiniBarStateObserver() = default;
    virtual void QVToolbarUpdateForMiniBarState(bool mini) = 0;
};

// Tells a view the compact state when it adopts the observer; nothing otherwise.
void QVToolbarUpdateForMiniBarState(UIView* view, bool mini);
