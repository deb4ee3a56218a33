/*
 * Relays the bar protocol's items and title view to whatever navigation item is on top when the
 * call is made, and keeps no copy of them here. Pushing another item therefore changes what later
 * reads and writes reach. With no top item, the getters return an empty list or null and the
 * setters drop their argument.
 */
#include "Views/QVNavigationBar.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVNavigationBar, UINavigationBar);

QVNavigationBar::QVNavigationBar(CGRect frame) : UINavigationBar(frame) {
    // Gives the setters an item to write to from the start; without it they would do nothing.
    // There is nothing to slide from yet, so the push is not animated.
    pushNavigationItem_animated(std::make_shared<UINavigationItem>(""), false);
}

std::vector<UIBarButtonItemRef> QVNavigationBar::leftItems() const {
    return topItem() ? topItem()->leftBarButtonItems() : std::vector<UIBarButtonItemRef>{};
}
void QVNavigationBar::setLeftItems(std::vector<UIBarButtonItemRef> items) {
    if (auto item = topItem()) item->setLeftBarButtonItems(std::move(items));
}
std::vector<UIBarButtonItemRef> QVNavigationBar::rightItems() const {
    return topItem() ? topItem()->rightBarButtonItems() : std::vector<UIBarButtonItemRef>{};
}
void QVNavigationBar::setRightItems(std::vector<UIBarButtonItemRef> items) {
    if (auto item = topItem()) item->setRightBarButtonItems(std::move(items));
}
// Replaces both sides, left first, so a side that should stay needs its current list passed in
// again.
void QVNavigationBar::setLeftItems_rightItems(std::vector<UIBarButtonItemRef> leftItems,
                                              std::vector<UIBarButtonItemRef> rightItems) {
    setLeftItems(std::move(leftItems));
    setRightItems(std::move(rightItems));
}
UIViewRef QVNavigationBar::titleView() const { return topItem() ? topItem()->titleView() : nullptr; }
void QVNavigationBar::setTitleView(UIViewRef view) {
    if (auto item = topItem()) item->setTitleView(std::move(view));
}

void QVNavigationBar::setBackgroundImage_forToolbarPosition_barMetrics(UIImageRef image, UIToolbarPosition position,
                                                                       UIBarMetrics metrics) {
    setBackgroundImage_forBarPosition_barMetrics(std::move(image), position, metrics);
}

UIImageRef QVNavigationBar::backgroundImageForToolbarPosition_barMetrics(UIToolbarPosition position,
                                                                         UIBarMetrics metrics) const {
    return backgroundImageForBarPosition_barMetrics(position, metrics);
}
