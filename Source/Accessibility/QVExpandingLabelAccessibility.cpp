// QVExpandingLabel: a container of two elements, its text (a QVAXMoreLabelElement speaking the
// label's text) and its "more" button, so the reader reaches both.
#include "Accessibility/QVAXMoreLabelElement.h"
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

namespace {

// Both the maker below and the dealloc hook find the element under this key, so the two must keep
// using the same one.
constexpr std::string_view kQVAXMoreTextElementKey = "MoreTextElement";

// The label's text element, made on first use and kept on the label.
std::shared_ptr<QVAXMoreLabelElement> qvaxMoreTextElement(const UIView& label) {
    // An empty slot, or a value of another type, fails the cast and leads to a new element.
    // Handing back the stored one matters because indexOfAccessibilityElement compares pointers: a
    // fresh element on each call would never match the one the reader holds.
    const Value stored = qvaxStorageValueForKey(&label, kQVAXMoreTextElementKey);
    if (auto element = std::dynamic_pointer_cast<QVAXMoreLabelElement>(stored.asObject())) return element;
    // The getters receive a const label while the element wants a mutable owner, hence the const
    // cast. shared_from_this needs the label to be held by a shared_ptr already.
    auto owner = std::const_pointer_cast<UIView>(std::static_pointer_cast<const UIView>(label.shared_from_this()));
    auto element = std::make_shared<QVAXMoreLabelElement>(owner, owner);
    qvaxStorageSetRetainedValue_forKey(&label, Value(std::static_pointer_cast<NSObject>(element)), kQVAXMoreTextElementKey);
    return element;
}

// The text element, then the more button when there is one.
std::vector<std::shared_ptr<NSObject>> qvaxExpandingLabelChildren(const UIView& label) {
    std::vector<std::shared_ptr<NSObject>> children{qvaxMoreTextElement(label)};
    // Without a button the list holds the text element alone, so the count is 1 and index 1 yields
    // null.
    if (auto button = qvaxValueForKey(&label, "moreButton").asObject()) children.push_back(std::move(button));
    return children;
}

}  // namespace

QVAX_SAFE_CATEGORY(QVExpandingLabelAccessibility, "QVExpandingLabel") {
    const ObjCClass* holder = category.holder();
    category.methodWithSignature<std::vector<std::shared_ptr<NSObject>>(const UIView&)>(
        "_accessiblityChildren", [](const UIView& label) { return qvaxExpandingLabelChildren(label); });
    // UIKit does not look inside a view that is itself an element, so the label must answer false
    // for its children to be reached.
    category.method<&UIView::isAccessibilityElement>("isAccessibilityElement", [](const UIView&) { return false; });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [](const UIView& label) {
        return qvaxValueForKey(&label, "text").stringValue();
    });
    category.method<&UIView::accessibilityElementCount>("accessibilityElementCount", [](const UIView& label) {
        return static_cast<int64_t>(qvaxExpandingLabelChildren(label).size());
    });
    category.method<&UIView::accessibilityElementAtIndex>("accessibilityElementAtIndex", [](const UIView& label, int64_t index) {
        const auto children = qvaxExpandingLabelChildren(label);
        // With two children, indexes 0 and 1 answer, while -1 and 2 give null instead of reading
        // outside the vector.
        return index >= 0 && static_cast<size_t>(index) < children.size() ? children[static_cast<size_t>(index)]
                                                                          : std::shared_ptr<NSObject>();
    });
    category.method<&UIView::indexOfAccessibilityElement>("indexOfAccessibilityElement",
                                                          [](const UIView& label, const NSObject* element) {
        const auto children = qvaxExpandingLabelChildren(label);
        for (size_t i = 0; i < children.size(); ++i)
            if (children[i].get() == element) return static_cast<int64_t>(i);
        return int64_t{-1};
    });
    // The button lies over the end of the text: it is asked first.
    category.method<&UIView::_accessibilityHitTest_withEvent>("_accessibilityHitTest_withEvent",
                                                              [](UIView& label, CGPoint point, UIEvent*) -> NSObject* {
        // The point arrives in the label's own coordinates but accessibility frames are in screen
        // coordinates, so it is converted as a rectangle of zero size whose origin is then tested.
        const CGRect screen = QVAXFrameFromBounds(CGRect{point, CGSizeZero}, &label);
        const auto children = qvaxExpandingLabelChildren(label);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const UIAccessibilityProtocol* ax = UIAccessibilityOf(it->get());
            if (ax && CGRectContainsPoint(ax->accessibilityFrame(), screen.origin)) return it->get();
        }
        return nullptr;
    });
    category.hook("dealloc", [holder](NSObject& label) {
        // Read straight from storage, because qvaxMoreTextElement would create an element for a
        // label that never had one and call shared_from_this on a dying object. The delegate is
        // cleared before the original dealloc, since the reader may hold the element longer than
        // the label lives.
        if (auto element = std::dynamic_pointer_cast<QVAXMoreLabelElement>(qvaxStorageValueForKey(&label, kQVAXMoreTextElementKey).asObject()))
            element->setDelegate(nullptr);
        objc::callSuperHook(holder, "dealloc", label);
    });
}
