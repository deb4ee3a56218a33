#include "UIKit/Accessibility/UIAccessibilityReader.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "UIKit/Accessibility/UIAccessibilityElement.h"
#include "UIKit/UICollectionView.h"
#include "UIKit/UICollectionViewCell.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// Below this the reader treats a view as invisible.
constexpr CGFloat kReaderMinimumAlpha = 0.01;

bool visibleToReader(const UIView& view) {
    return !view.isHidden() && view.alpha() > kReaderMinimumAlpha && !view.accessibilityElementsHidden();
}

// Elements with nothing to show or say are left out: no area, or static text without text.
bool worthReading(const UIAccessibilityProtocol& ax) {
    const CGRect frame = ax.accessibilityFrame();
    if (frame.size.width <= 0 || frame.size.height <= 0) return false;
    const UIAccessibilityTraits traits = ax.accessibilityTraits();
    if ((traits & ~UIAccessibilityTraitStaticText) == 0 && ax.accessibilityLabel().empty() &&
        ax.accessibilityValue().empty())
        return false;
    return true;
}

// A run of elements read together, placed by `frame` among its neighbours. `source` is the
// subview of the view being read that holds them.
struct ReadingUnit {
    std::vector<std::shared_ptr<NSObject>> elements;
    CGRect frame{};
    const UIView* source = nullptr;
};

// What a clipping view lets show of its content, in its own coordinates: its bounds, and for a
// scroll view everything it can scroll into view (the reader scrolls to an element it moves to).
CGRect reachableArea(const UIView& view) {
    CGRect area = view.bounds();
    if (auto* scroll = dynamic_cast<const UIScrollView*>(&view); scroll && scroll->isScrollEnabled()) {
        const CGPoint lo = scroll->minimumContentOffset(), hi = scroll->maximumContentOffset();
        area = CGRectMake(lo.x, lo.y, std::max(hi.x, lo.x) - lo.x + area.size.width, std::max(hi.y, lo.y) - lo.y + area.size.height);
    }
    return area;
}

UIView* viewOf(NSObject* object);

// An element lying wholly outside what one of its clipping ancestors shows (a second line of
// posters cut off by its strip, a slide outside its frame) cannot be seen or scrolled to: it is not
// read. Off-screen rows of a scrolling list stay readable, as the list scrolls them into view.
bool clippedAway(NSObject* object, const UIAccessibilityProtocol& ax) {
    const CGRect frame = ax.accessibilityFrame();
    auto* view = dynamic_cast<UIView*>(object);
    for (UIView* v = view ? view->superview() : viewOf(object); v; v = v->superview()) {
        if (!v->clipsToBounds()) continue;
        const CGRect shown = CGRectIntersection(frame, v->convertRect_toView(reachableArea(*v), nullptr));
        if (CGRectIsNull(shown) || shown.size.width <= 0 || shown.size.height <= 0) return true;
    }
    return false;
}

void appendContainerElements(const UIAccessibilityProtocol& container, std::vector<std::shared_ptr<NSObject>>& out,
                             int guard);

// An element, or what a container or view inside a container stands for, in its own order.
void appendElement(const std::shared_ptr<NSObject>& object, std::vector<std::shared_ptr<NSObject>>& out, int guard) {
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(object.get());
    if (!ax || guard > 64) return;
    if (auto* view = dynamic_cast<const UIView*>(object.get()); view && !visibleToReader(*view)) return;
    if (ax->accessibilityElementsHidden()) return;
    if (ax->isAccessibilityElement()) {
        if (worthReading(*ax) && !clippedAway(object.get(), *ax)) out.push_back(object);
        if (auto* view = dynamic_cast<const UIView*>(object.get()))
            for (const auto& footer : view->_accessibilitySupplementaryFooterViews()) appendElement(footer, out, guard + 1);
        return;
    }
    if (ax->accessibilityElementCount() > 0) {
        appendContainerElements(*ax, out, guard + 1);
        return;
    }
    if (auto* view = dynamic_cast<const UIView*>(object.get())) {
        auto inner = view->_accessibilitySortedElementsWithin();
        out.insert(out.end(), inner.begin(), inner.end());
    }
}

void appendContainerElements(const UIAccessibilityProtocol& container, std::vector<std::shared_ptr<NSObject>>& out,
                             int guard) {
    const int64_t count = container.accessibilityElementCount();
    for (int64_t i = 0; i < count; ++i)
        if (auto element = container.accessibilityElementAtIndex(i)) appendElement(element, out, guard);
}

CGRect unionOfFrames(const std::vector<std::shared_ptr<NSObject>>& elements) {
    CGRect frame = CGRectNull;
    for (const auto& e : elements)
        if (auto* ax = UIAccessibilityOf(e.get())) frame = CGRectUnion(frame, ax->accessibilityFrame());
    return CGRectIsNull(frame) ? CGRectZero : frame;
}

// Whether `subview` is where `view` keeps its own labels: a cell's content view.
bool holdsOwnLabels(const UIView& view, const UIView& subview) {
    if (auto* cell = dynamic_cast<const UITableViewCell*>(&view)) return cell->contentView().get() == &subview;
    if (auto* item = dynamic_cast<const UICollectionViewCell*>(&view)) return item->contentView().get() == &subview;
    return false;
}

// The units of the views under `view` that are read as part of it. A view that ignores its internal
// labels (a cell read as one element of its own) leaves its own labels out (those beside its content
// view's other views, as a cell's text labels are); labels inside a view it carries are still read.
void gatherReadingUnits(const UIView& view, std::vector<ReadingUnit>& units, bool ignoreLabels, const UIView* source = nullptr) {
    for (const auto& subview : view.subviews()) {
        if (!visibleToReader(*subview)) continue;
        if (ignoreLabels && dynamic_cast<const UILabel*>(subview.get())) continue;
        const UIView* from = source ? source : subview.get();
        if (subview->isAccessibilityElement() || subview->accessibilityElementCount() > 0) {
            ReadingUnit unit;
            unit.source = from;
            appendElement(subview, unit.elements, 0);
            if (unit.elements.empty()) continue;
            unit.frame = subview->isAccessibilityElement() ? subview->accessibilityFrame() : unionOfFrames(unit.elements);
            units.push_back(std::move(unit));
        } else if (subview->_accessibilityServesAsContainingParentForOrdering()) {
            // Placed by where its elements show: a list that reaches under the bars, or whose content
            // runs on below the screen, is still read between them. A scroll view shows its content
            // inside its insets (the bars it runs under): a row scrolled up under the navigation bar
            // must not put the list before the bar.
            ReadingUnit unit{subview->_accessibilitySortedElementsWithin(), {}, from};
            unit.frame = unionOfFrames(unit.elements);
            CGRect area = subview->accessibilityFrame();
            if (auto* scroll = dynamic_cast<const UIScrollView*>(subview.get())) {
                const CGRect inside = UIEdgeInsetsInsetRect(area, scroll->contentInset());
                if (inside.size.width > 0 && inside.size.height > 0) area = inside;
            }
            const CGRect shown = CGRectIntersection(unit.frame, area);
            if (!CGRectIsNull(shown) && !CGRectIsEmpty(shown)) unit.frame = shown;
            if (!unit.elements.empty()) units.push_back(std::move(unit));
        } else {
            gatherReadingUnits(*subview, units, ignoreLabels && holdsOwnLabels(view, *subview), from);
        }
    }
}

// Lines top to bottom, each from left to right. A unit joins the current line when its top is above
// the middle of the line's first unit and the two overlap vertically by more than `overlap` points
// (so a tall unit does not swallow everything beside it).
void sortReadingUnits(std::vector<ReadingUnit>& units, CGFloat overlap) {
    std::stable_sort(units.begin(), units.end(), [](const ReadingUnit& a, const ReadingUnit& b) {
        if (a.frame.origin.y != b.frame.origin.y) return a.frame.origin.y < b.frame.origin.y;
        return a.frame.origin.x < b.frame.origin.x;
    });
    size_t start = 0;
    while (start < units.size()) {
        const CGRect first = units[start].frame;
        size_t end = start + 1;
        while (end < units.size()) {
            const CGRect f = units[end].frame;
            const CGFloat shared = std::min(CGRectGetMaxY(first), CGRectGetMaxY(f)) - std::max(first.origin.y, f.origin.y);
            if (shared <= std::max<CGFloat>(overlap, 0) || f.origin.y >= CGRectGetMidY(first)) break;
            ++end;
        }
        std::stable_sort(units.begin() + static_cast<ptrdiff_t>(start), units.begin() + static_cast<ptrdiff_t>(end),
                         [](const ReadingUnit& a, const ReadingUnit& b) { return a.frame.origin.x < b.frame.origin.x; });
        start = end;
    }
}

// A collection view is read in the order of its elements, as its data source lists them: each
// section's header, then its items (a column of dates heads its own posters, whatever the layout
// makes of them). The units of its cells and supplementary views take the places the geometric
// order gave to such units, in element order; anything else keeps its place.
void orderByElements(std::vector<ReadingUnit>& units, const UICollectionView& collection) {
    std::unordered_map<const UIView*, size_t> rank;
    for (const UICollectionReusableView* v : collection.viewsInElementOrder()) rank.emplace(v, rank.size());
    std::vector<size_t> slots;
    for (size_t i = 0; i < units.size(); ++i)
        if (rank.count(units[i].source)) slots.push_back(i);
    if (slots.size() < 2) return;
    std::vector<ReadingUnit> ranked;
    ranked.reserve(slots.size());
    for (size_t i : slots) ranked.push_back(std::move(units[i]));
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](const ReadingUnit& a, const ReadingUnit& b) { return rank.at(a.source) < rank.at(b.source); });
    for (size_t k = 0; k < slots.size(); ++k) units[slots[k]] = std::move(ranked[k]);
}

UIView* viewOf(NSObject* object) {
    for (int guard = 0; object && guard < 64; ++guard) {
        if (auto* view = dynamic_cast<UIView*>(object)) return view;
        const UIAccessibilityProtocol* ax = UIAccessibilityOf(object);
        object = ax ? ax->accessibilityContainer() : nullptr;
    }
    return nullptr;
}

bool groupsElements(const NSObject* object) {
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(object);
    if (!ax) return false;
    if (ax->accessibilityElementCount() > 0) return true;
    auto* view = dynamic_cast<const UIView*>(object);
    return view && view->_accessibilityServesAsContainingParentForOrdering();
}

int depthOf(const NSObject* object, const UIView* root) {
    int depth = 0;
    const UIAccessibilityProtocol* ax = UIAccessibilityOf(object);
    const NSObject* container = ax ? ax->accessibilityContainer() : nullptr;
    for (int guard = 0; container && container != root && guard < 256; ++guard) {
        if (groupsElements(container)) ++depth;
        const UIAccessibilityProtocol* c = UIAccessibilityOf(container);
        container = c ? c->accessibilityContainer() : nullptr;
    }
    return depth;
}

UIWindow* windowOrKey(UIWindow* window) { return window ? window : UIWindow::keyWindow(); }

// Modal for the reader: a view that says so, and the view of a presented screen (a sheet, a popover,
// a picker over the screen): what it covers or dims is not read while it shows.
bool modalForReader(const UIView& view) {
    if (view.accessibilityViewIsModal()) return true;
    // The presented controller's own view, not the views of the children inside it (a picker's list
    // inside its navigation controller: the bar with its title and Cancel is read too).
    auto* controller = dynamic_cast<UIViewController*>(view.viewControllerResponder());
    return controller && !controller->parentViewController() && controller->presentingViewController() != nullptr;
}

void findModalViews(UIView& view, UIView*& last) {
    if (!visibleToReader(view)) return;
    if (modalForReader(view)) last = &view;
    for (const auto& subview : view.subviews()) findModalViews(*subview, last);
}

UIView* deepestViewAt(UIView& view, CGPoint point) {
    if (!visibleToReader(view) || !view.pointInside_withEvent(point, nullptr)) return nullptr;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (UIView* hit = deepestViewAt(**it, view.convertPoint_toView(point, it->get()))) return hit;
    return &view;
}

template <class Action>
bool walkContainers(const std::shared_ptr<NSObject>& element, Action action) {
    std::set<const NSObject*> seen;
    for (NSObject* object = element.get(); object && seen.insert(object).second;) {
        UIAccessibilityProtocol* ax = UIAccessibilityOf(object);
        if (!ax) return false;
        if (action(*object, *ax)) return true;
        object = ax->accessibilityContainer();
    }
    return false;
}

}  // namespace

std::vector<std::shared_ptr<NSObject>> UIAccessibilitySortElementsWithin(const UIView& view) {
    std::vector<ReadingUnit> units;
    gatherReadingUnits(view, units, view._accessibilityIgnoreInternalLabels());
    sortReadingUnits(units, view._accessibilityAllowedGeometryOverlap());
    if (auto* collection = dynamic_cast<const UICollectionView*>(&view);
        collection && !collection->accessibilityCollectionViewBehavesLikeUIViewAccessibility())
        orderByElements(units, *collection);
    std::vector<std::shared_ptr<NSObject>> out;
    std::set<const NSObject*> seen;
    for (auto& unit : units)
        for (auto& element : unit.elements)
            if (seen.insert(element.get()).second) out.push_back(std::move(element));
    return out;
}

UIView* UIAccessibilityReadingRoot(UIWindow& window) {
    UIView* modal = nullptr;
    findModalViews(window, modal);
    return modal ? modal : &window;
}

UIAccessibilityReadElement UIAccessibilityDescribeElement(const std::shared_ptr<NSObject>& element, const UIView* root) {
    UIAccessibilityReadElement read;
    read.object = element;
    if (const UIAccessibilityProtocol* ax = UIAccessibilityOf(element.get())) {
        read.label = ax->accessibilityLabel();
        read.value = ax->accessibilityValue();
        read.hint = ax->accessibilityHint();
        read.identifier = ax->accessibilityIdentifier();
        read.traits = ax->accessibilityTraits();
        read.frame = ax->accessibilityFrame();
        read.depth = depthOf(element.get(), root);
    }
    return read;
}

std::vector<UIAccessibilityReadElement> UIAccessibilityReadScreen(UIWindow* window) {
    window = windowOrKey(window);
    if (!window) return {};
    window->layoutIfNeeded();
    UIView* root = UIAccessibilityReadingRoot(*window);
    std::vector<std::shared_ptr<NSObject>> elements;
    if (root != window && (root->isAccessibilityElement() || root->accessibilityElementCount() > 0))
        appendElement(root->sharedView(), elements, 0);
    else
        elements = root->_accessibilitySortedElementsWithin();
    std::vector<UIAccessibilityReadElement> out;
    out.reserve(elements.size());
    for (const auto& element : elements) out.push_back(UIAccessibilityDescribeElement(element, root));
    return out;
}

std::shared_ptr<NSObject> UIAccessibilityHitTest(CGPoint point, UIWindow* window) {
    window = windowOrKey(window);
    if (!window) return nullptr;
    UIView* root = UIAccessibilityReadingRoot(*window);
    for (UIView* view = deepestViewAt(*window, point); view; view = view == root ? nullptr : view->superview()) {
        if (NSObject* hit = view->_accessibilityHitTest_withEvent(window->convertPoint_toView(point, view), nullptr))
            return hit->shared_from_this();
    }
    std::shared_ptr<NSObject> best;
    CGFloat bestArea = 0;
    for (const auto& read : UIAccessibilityReadScreen(window)) {
        if (!CGRectContainsPoint(read.frame, point)) continue;
        const CGFloat area = read.frame.size.width * read.frame.size.height;
        if (!best || area <= bestArea) best = read.object, bestArea = area;
    }
    return best;
}

bool UIAccessibilityActivateElement(const std::shared_ptr<NSObject>& element, const UIAccessibilityTapFunction& tap) {
    UIAccessibilityProtocol* ax = UIAccessibilityOf(element.get());
    if (!ax) return false;
    ax->accessibilityElementDidBecomeFocused();
    // Into view first, as a reader moving to it would: the tap lands at its middle, and an item
    // half under a bar would give the bar the tap.
    ax->accessibilityScrollToVisible();
    if (ax->accessibilityActivate()) return true;
    UIView* view = viewOf(element.get());
    UIWindow* window = view ? (dynamic_cast<UIWindow*>(view) ? static_cast<UIWindow*>(view) : view->window()) : nullptr;
    if (!window) return false;
    if (tap) {
        tap(*window, ax->accessibilityActivationPoint());
        return true;
    }
    UITouchSynthesizer touches(std::static_pointer_cast<UIWindow>(window->sharedView()));
    touches.tap(ax->accessibilityActivationPoint());
    return true;
}

bool UIAccessibilityEscapeFrom(const std::shared_ptr<NSObject>& element) {
    return walkContainers(element, [](NSObject& object, UIAccessibilityProtocol& ax) {
        if (auto* view = dynamic_cast<UIView*>(&object)) return view->_accessibilityEscape();
        return ax.accessibilityPerformEscape();
    });
}

bool UIAccessibilityScrollFrom(const std::shared_ptr<NSObject>& element, UIAccessibilityScrollDirection direction) {
    return walkContainers(element,
                          [direction](NSObject&, UIAccessibilityProtocol& ax) { return ax.accessibilityScroll(direction); });
}

bool UIAccessibilityEscapeScreen(UIWindow* window) {
    for (const auto& read : UIAccessibilityReadScreen(window))
        if (UIAccessibilityEscapeFrom(read.object)) return true;
    return false;
}

bool UIAccessibilityScrollScreen(UIAccessibilityScrollDirection direction, UIWindow* window) {
    for (const auto& read : UIAccessibilityReadScreen(window))
        if (UIAccessibilityScrollFrom(read.object, direction)) return true;
    return false;
}

CGRect UIAccessibilityConvertFrameToScreenCoordinates(CGRect rect, const UIView* view) {
    return view ? view->convertRect_toView(rect, nullptr) : CGRectZero;
}
