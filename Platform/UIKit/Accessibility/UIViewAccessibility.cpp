// UIView's side of the screen reader beyond the stored attributes (UIView.cpp): containers,
// actions and the reader's private hooks, each asking the method table first.
#include <algorithm>
#include <cmath>

#include "ObjC/Methods.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"

#define UIAX_VIEW_LOOKUP(member, ...)                                                                         \
    if (auto imp = objc::lookup<&UIView::member>(this, #member)) return (*imp)(*this __VA_OPT__(, ) __VA_ARGS__)

namespace {

UIScrollView* enclosingScrollViewOf(const UIView* view) {
    for (UIView* v = view->superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<UIScrollView*>(v)) return scroll;
    return nullptr;
}

// A page of a scroll view in one direction: its offset moved by the visible size, kept inside the
// content. False when the offset would not change.
bool scrollViewPage(UIScrollView& scroll, UIAccessibilityScrollDirection direction) {
    if (!scroll.isScrollEnabled()) return false;
    const CGSize page = scroll.bounds().size;
    CGPoint offset = scroll.contentOffset();
    switch (direction) {
    case UIAccessibilityScrollDirectionRight: offset.x -= page.width; break;
    case UIAccessibilityScrollDirectionLeft: offset.x += page.width; break;
    case UIAccessibilityScrollDirectionUp: offset.y += page.height; break;
    case UIAccessibilityScrollDirectionDown: offset.y -= page.height; break;
    case UIAccessibilityScrollDirectionNext:
    case UIAccessibilityScrollDirectionPrevious: {
        const bool vertical = scroll.contentSize().height > page.height;
        const CGFloat sign = direction == UIAccessibilityScrollDirectionNext ? 1 : -1;
        (vertical ? offset.y : offset.x) += sign * (vertical ? page.height : page.width);
        break;
    }
    }
    const CGPoint lo = scroll.minimumContentOffset(), hi = scroll.maximumContentOffset();
    offset.x = std::clamp(offset.x, lo.x, std::max(lo.x, hi.x));
    offset.y = std::clamp(offset.y, lo.y, std::max(lo.y, hi.y));
    if (offset == scroll.contentOffset()) return false;
    scroll.setContentOffset(offset);
    UIAccessibilityPostNotification(UIAccessibilityPageScrolledNotification);
    return true;
}

}  // namespace

CGPoint UIView::accessibilityActivationPoint() const {
    UIAX_VIEW_LOOKUP(accessibilityActivationPoint);
    if (hasActivationPoint_) return accessibilityActivationPoint_;
    const CGRect frame = accessibilityFrame();
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

std::vector<std::shared_ptr<NSObject>> UIView::accessibilityContainerElements() const {
    UIAX_VIEW_LOOKUP(accessibilityContainerElements);
    return accessibilityElements();
}

int64_t UIView::accessibilityElementCount() const {
    UIAX_VIEW_LOOKUP(accessibilityElementCount);
    return static_cast<int64_t>(accessibilityContainerElements().size());
}

std::shared_ptr<NSObject> UIView::accessibilityElementAtIndex(int64_t index) const {
    UIAX_VIEW_LOOKUP(accessibilityElementAtIndex, index);
    const auto elements = accessibilityContainerElements();
    if (index < 0 || index >= static_cast<int64_t>(elements.size())) return nullptr;
    return elements[static_cast<size_t>(index)];
}

int64_t UIView::indexOfAccessibilityElement(const NSObject* element) const {
    UIAX_VIEW_LOOKUP(indexOfAccessibilityElement, element);
    const auto elements = accessibilityContainerElements();
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.get() == element; });
    return it == elements.end() ? -1 : static_cast<int64_t>(it - elements.begin());
}

NSObject* UIView::accessibilityContainer() const {
    UIAX_VIEW_LOOKUP(accessibilityContainer);
    return superview();
}

bool UIView::accessibilityActivate() {
    UIAX_VIEW_LOOKUP(accessibilityActivate);
    return false;
}

bool UIView::accessibilityPerformEscape() {
    UIAX_VIEW_LOOKUP(accessibilityPerformEscape);
    // The root view of a navigation stack goes back one screen; that of a presented screen closes it.
    auto* controller = dynamic_cast<UIViewController*>(viewControllerResponder());
    if (!controller) return false;
    if (auto* navigation = dynamic_cast<UINavigationController*>(controller);
        navigation && navigation->viewControllers().size() > 1) {
        navigation->popViewControllerAnimated(false);
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        return true;
    }
    if (controller->presentingViewController() && !controller->presentedViewController()) {
        controller->dismissViewControllerAnimated_completion(false);
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
        return true;
    }
    return false;
}

bool UIView::accessibilityScroll(UIAccessibilityScrollDirection direction) {
    UIAX_VIEW_LOOKUP(accessibilityScroll, direction);
    if (auto* scroll = dynamic_cast<UIScrollView*>(this)) return scrollViewPage(*scroll, direction);
    return false;
}

bool UIView::accessibilityScrollToVisible() {
    UIAX_VIEW_LOOKUP(accessibilityScrollToVisible);
    return _accessibilityScrollToVisible();
}

void UIView::accessibilityElementDidBecomeFocused() { UIAX_VIEW_LOOKUP(accessibilityElementDidBecomeFocused); }

bool UIView::_accessibilityServesAsContainingParentForOrdering() const {
    UIAX_VIEW_LOOKUP(_accessibilityServesAsContainingParentForOrdering);
    // Lists are read as a whole (a collection loading its cells as it goes), each cell as a group.
    if (dynamic_cast<const UICollectionViewCell*>(this) || dynamic_cast<const UICollectionView*>(this) ||
        dynamic_cast<const UITableView*>(this))
        return true;
    // So is a scroll view that scrolls: its content is read together, placed by what shows of it,
    // rather than mixed into the lines of the bars it runs under.
    if (auto* scroll = dynamic_cast<const UIScrollView*>(this);
        scroll && scroll->isScrollEnabled() && scroll->maximumContentOffset() != scroll->minimumContentOffset())
        return true;
    // So is each pane of a split view: a column is read to its end before the one beside it, else a
    // tall list in one pane would draw the other pane's lines into its own.
    auto* controller = dynamic_cast<const UIViewController*>(viewControllerResponder());
    return controller && dynamic_cast<const UISplitViewController*>(controller->parentViewController().get());
}

std::vector<std::shared_ptr<NSObject>> UIView::_accessibilitySortedElementsWithin() const {
    UIAX_VIEW_LOOKUP(_accessibilitySortedElementsWithin);
    if (auto* collection = dynamic_cast<const UICollectionView*>(this)) {
        // A collection loads the cells of its visible area before it is read; no page ahead.
        const_cast<UICollectionView*>(collection)->_ensureViewsAreLoadedInRect(collection->bounds());
    }
    return UIAccessibilitySortElementsWithin(*this);
}

CGFloat UIView::_accessibilityAllowedGeometryOverlap() const {
    UIAX_VIEW_LOOKUP(_accessibilityAllowedGeometryOverlap);
    return 0;
}

bool UIView::_accessibilityScrollToVisible() {
    UIAX_VIEW_LOOKUP(_accessibilityScrollToVisible);
    // Into what each scroll view it lies in shows, from the nearest outwards (a poster of a strip
    // inside a list: the strip, then the list), and within a scroll view's content insets: a list
    // reaching under the bars shows its rows between them, and a row half under the tab bar is not
    // in view for a tap.
    bool moved = false;
    for (UIScrollView* scroll = enclosingScrollViewOf(this); scroll; scroll = enclosingScrollViewOf(scroll)) {
        const CGRect rect = convertRect_toView(bounds(), scroll);
        const UIEdgeInsets insets = scroll->contentInset();
        const CGPoint before = scroll->contentOffset();
        const CGFloat width = scroll->bounds().size.width - insets.left - insets.right;
        const CGFloat height = scroll->bounds().size.height - insets.top - insets.bottom;
        CGPoint offset = before;
        // The far edge into view, then the near one, which wins for a rectangle larger than the view.
        if (CGRectGetMaxX(rect) > offset.x + insets.left + width) offset.x = CGRectGetMaxX(rect) - insets.left - width;
        if (CGRectGetMinX(rect) < offset.x + insets.left) offset.x = CGRectGetMinX(rect) - insets.left;
        if (CGRectGetMaxY(rect) > offset.y + insets.top + height) offset.y = CGRectGetMaxY(rect) - insets.top - height;
        if (CGRectGetMinY(rect) < offset.y + insets.top) offset.y = CGRectGetMinY(rect) - insets.top;
        offset = CGPointMake(std::clamp(offset.x, scroll->minimumContentOffset().x, scroll->maximumContentOffset().x),
                             std::clamp(offset.y, scroll->minimumContentOffset().y, scroll->maximumContentOffset().y));
        if (offset == before) continue;
        scroll->setContentOffset_animated(offset, false);
        moved = true;
    }
    return moved;
}

bool UIView::_accessibilityEscape() {
    UIAX_VIEW_LOOKUP(_accessibilityEscape);
    return accessibilityPerformEscape();
}

NSObject* UIView::_accessibilityHitTest_withEvent(CGPoint point, UIEvent* event) {
    UIAX_VIEW_LOOKUP(_accessibilityHitTest_withEvent, point, event);
    return nullptr;
}

void UIView::_ensureViewsAreLoadedInRect(CGRect rect) {
    UIAX_VIEW_LOOKUP(_ensureViewsAreLoadedInRect, rect);
    if (dynamic_cast<UICollectionView*>(this)) layoutIfNeeded();
}

bool UIView::_accessibilityAvoidsMockViewContainers() const {
    UIAX_VIEW_LOOKUP(_accessibilityAvoidsMockViewContainers);
    return false;
}

bool UIView::_accessibilityLabelShouldBeDistinct(const NSObject* other) const {
    UIAX_VIEW_LOOKUP(_accessibilityLabelShouldBeDistinct, other);
    return false;
}

std::optional<std::string> UIView::_accessibilityRetrieveTableViewCellText() const {
    UIAX_VIEW_LOOKUP(_accessibilityRetrieveTableViewCellText);
    return std::nullopt;
}

bool UIView::_accessibilityIgnoreInternalLabels() const {
    UIAX_VIEW_LOOKUP(_accessibilityIgnoreInternalLabels);
    return false;
}

bool UIView::accessibilityCollectionViewBehavesLikeUIViewAccessibility() const {
    UIAX_VIEW_LOOKUP(accessibilityCollectionViewBehavesLikeUIViewAccessibility);
    return false;
}

std::vector<std::shared_ptr<NSObject>> UIView::_accessibilitySupplementaryFooterViews() const {
    UIAX_VIEW_LOOKUP(_accessibilitySupplementaryFooterViews);
    return {};
}

#undef UIAX_VIEW_LOOKUP
