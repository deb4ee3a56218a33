#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/Accessibility/UIAccessibility.h"

class NSObject;
class UIView;
class UIWindow;

// Reading a screen the way a screen reader moves through it, and its gestures on one element.
// Everything here runs on the main thread. The inspector of the headless host and the desktop
// bridge are both built on it (docs/accessibility.md).

// One element as the reader speaks it. `frame` is in screen (window) coordinates; `depth` counts
// the grouping parents and element containers between the element and the reading root.
struct UIAccessibilityReadElement {
    std::shared_ptr<NSObject> object;
    std::string label, value, hint, identifier;
    UIAccessibilityTraits traits = UIAccessibilityTraitNone;
    CGRect frame{};
    int depth = 0;
};

// The elements of `window` (the key window when nullptr) in reading order, limited to the topmost
// modal view when one shows (a presented screen is modal); empty when there is no window.
std::vector<UIAccessibilityReadElement> UIAccessibilityReadScreen(UIWindow* window = nullptr);
// The description of one element as the reader sees it now.
UIAccessibilityReadElement UIAccessibilityDescribeElement(const std::shared_ptr<NSObject>& element,
                                                          const UIView* root = nullptr);

// Where reading starts: the last visible view of the window that is modal for the reader (one that
// says so, or the view of a presented screen), else the window itself.
UIView* UIAccessibilityReadingRoot(UIWindow& window);

// The elements inside `view` in reading order: the compiled body of
// UIView::_accessibilitySortedElementsWithin. Hidden, fully transparent and elements-hidden views
// are left out with everything in them, and so is an element wholly outside what a clipping
// ancestor shows (for a scroll view: what it can scroll into view). An element is read as it is; a
// container gives its
// elements in its own order; a grouping parent (_accessibilityServesAsContainingParentForOrdering)
// keeps its sorted elements together; other views are looked into. A view that ignores its internal
// labels (_accessibilityIgnoreInternalLabels) leaves the labels inside it out. What is gathered is read in
// lines, top to bottom, each line from left to right: a unit joins the line of the first one when its
// top is above that one's middle and the two overlap vertically by more than the view's
// _accessibilityAllowedGeometryOverlap. A grouping parent is placed by the union of its elements.
// A collection view (unless it behaves like a plain view) gives its cells and supplementary views in
// the order of their elements: each section's header, then its items.
std::vector<std::shared_ptr<NSObject>> UIAccessibilitySortElementsWithin(const UIView& view);

// The element at a point in window coordinates (the key window when nullptr): the answer of the
// first view, from the deepest one under the point outwards, whose _accessibilityHitTest_withEvent
// answers one, else the smallest read element containing the point; nullptr when none does.
std::shared_ptr<NSObject> UIAccessibilityHitTest(CGPoint point, UIWindow* window = nullptr);

// A double tap on the element: focuses it, then accessibilityActivate, else a tap at its activation
// point, through `tap` when given (a host's own touches), else synthetic touches on the media clock.
// False when nothing could be done (no window to tap in).
using UIAccessibilityTapFunction = std::function<void(UIWindow& window, CGPoint point)>;
bool UIAccessibilityActivateElement(const std::shared_ptr<NSObject>& element, const UIAccessibilityTapFunction& tap = {});
// The escape gesture from the element: it and then each of its containers is asked to escape until
// one does. False when none did.
bool UIAccessibilityEscapeFrom(const std::shared_ptr<NSObject>& element);
// A three-finger swipe from the element: it and then each of its containers is asked to scroll
// until one does. False when none did.
bool UIAccessibilityScrollFrom(const std::shared_ptr<NSObject>& element, UIAccessibilityScrollDirection direction);
// The escape and the swipe where no element is focused: tried from each element of the screen in
// reading order until one works.
bool UIAccessibilityEscapeScreen(UIWindow* window = nullptr);
bool UIAccessibilityScrollScreen(UIAccessibilityScrollDirection direction, UIWindow* window = nullptr);

// A rectangle in the view's coordinates, in screen coordinates (the window's: the screen shows one
// window at a time).
CGRect UIAccessibilityConvertFrameToScreenCoordinates(CGRect rect, const UIView* view);
