/*
 * Answers the reader's questions about an element that is not a view. Each protocol method first
 * looks for a replacement in the method table and returns its result; otherwise it falls back to a
 * stored field, a value derived from other methods, or a plain "not handled". Derived answers call
 * the public methods instead of reading fields, so replacing one method also changes those built
 * on it.
 */
#include "UIKit/Accessibility/UIAccessibilityElement.h"

#include <algorithm>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(UIAccessibilityElement, NSObject);

// Each member asks the method table first (a category may replace it), then answers what was set.
#define UIAX_ELEMENT_LOOKUP(member, ...)                                                                      \
    if (auto imp = objc::lookup<&UIAccessibilityElement::member>(this, #member)) return (*imp)(*this __VA_OPT__(, ) __VA_ARGS__)

bool UIAccessibilityElement::isAccessibilityElement() const {
    UIAX_ELEMENT_LOOKUP(isAccessibilityElement);
    return isAccessibilityElement_;
}
std::string UIAccessibilityElement::accessibilityLabel() const {
    UIAX_ELEMENT_LOOKUP(accessibilityLabel);
    return label_;
}
std::string UIAccessibilityElement::accessibilityHint() const {
    UIAX_ELEMENT_LOOKUP(accessibilityHint);
    return hint_;
}
std::string UIAccessibilityElement::accessibilityValue() const {
    UIAX_ELEMENT_LOOKUP(accessibilityValue);
    return value_;
}
UIAccessibilityTraits UIAccessibilityElement::accessibilityTraits() const {
    UIAX_ELEMENT_LOOKUP(accessibilityTraits);
    return traits_;
}
CGRect UIAccessibilityElement::accessibilityFrame() const {
    UIAX_ELEMENT_LOOKUP(accessibilityFrame);
    return frame_;
}
std::string UIAccessibilityElement::accessibilityIdentifier() const {
    UIAX_ELEMENT_LOOKUP(accessibilityIdentifier);
    return identifier_;
}
CGPoint UIAccessibilityElement::accessibilityActivationPoint() const {
    UIAX_ELEMENT_LOOKUP(accessibilityActivationPoint);
    // A separate flag is needed because (0, 0) is a valid point to set.
    if (hasActivationPoint_) return activationPoint_;
    // The default is the frame's middle: origin (10, 20) and size 100 by 40 give (60, 40).
    const CGRect frame = accessibilityFrame();
    return CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}
bool UIAccessibilityElement::accessibilityElementsHidden() const {
    UIAX_ELEMENT_LOOKUP(accessibilityElementsHidden);
    return false;
}
bool UIAccessibilityElement::accessibilityViewIsModal() const {
    UIAX_ELEMENT_LOOKUP(accessibilityViewIsModal);
    return false;
}

std::vector<std::shared_ptr<NSObject>> UIAccessibilityElement::accessibilityElements() const {
    UIAX_ELEMENT_LOOKUP(accessibilityElements);
    return elements_;
}
int64_t UIAccessibilityElement::accessibilityElementCount() const {
    UIAX_ELEMENT_LOOKUP(accessibilityElementCount);
    // Counts the list the method returns, so a replaced accessibilityElements is counted too.
    return static_cast<int64_t>(accessibilityElements().size());
}
std::shared_ptr<NSObject> UIAccessibilityElement::accessibilityElementAtIndex(int64_t index) const {
    UIAX_ELEMENT_LOOKUP(accessibilityElementAtIndex, index);
    // The list comes back by value; one copy serves both the bounds check and the fetch. With
    // three elements, -1 and 3 give null.
    const auto elements = accessibilityElements();
    if (index < 0 || index >= static_cast<int64_t>(elements.size())) return nullptr;
    return elements[static_cast<size_t>(index)];
}
int64_t UIAccessibilityElement::indexOfAccessibilityElement(const NSObject* element) const {
    UIAX_ELEMENT_LOOKUP(indexOfAccessibilityElement, element);
    const auto elements = accessibilityElements();
    // Matches by address, not equality; a duplicate yields its first index, an absent element -1.
    auto it = std::find_if(elements.begin(), elements.end(), [&](const auto& e) { return e.get() == element; });
    return it == elements.end() ? -1 : static_cast<int64_t>(it - elements.begin());
}
NSObject* UIAccessibilityElement::accessibilityContainer() const {
    UIAX_ELEMENT_LOOKUP(accessibilityContainer);
    // The temporary strong reference ends here, so the returned pointer does not keep the
    // container alive. It is null once the container is gone.
    return container_.lock().get();
}

bool UIAccessibilityElement::accessibilityActivate() {
    UIAX_ELEMENT_LOOKUP(accessibilityActivate);
    // False makes UIAccessibilityActivateElement go on to a tap at the activation point.
    return false;
}
bool UIAccessibilityElement::accessibilityPerformEscape() {
    UIAX_ELEMENT_LOOKUP(accessibilityPerformEscape);
    // False lets UIAccessibilityEscapeFrom move on to the container; scrolling below works
    // likewise.
    return false;
}
bool UIAccessibilityElement::accessibilityScroll(UIAccessibilityScrollDirection direction) {
    UIAX_ELEMENT_LOOKUP(accessibilityScroll, direction);
    return false;
}
bool UIAccessibilityElement::accessibilityScrollToVisible() {
    UIAX_ELEMENT_LOOKUP(accessibilityScrollToVisible);
    // An element scrolls into view with the view that holds it.
    auto* container = UIAccessibilityOf(accessibilityContainer());
    // A container that is itself an element passes the request further up; without a container the
    // answer is false.
    return container && container->accessibilityScrollToVisible();
}
void UIAccessibilityElement::accessibilityElementDidBecomeFocused() {
    UIAX_ELEMENT_LOOKUP(accessibilityElementDidBecomeFocused);
}

#undef UIAX_ELEMENT_LOOKUP

std::string UIAccessibilityElement::description() const {
    // Uses the stored label, so a replaced accessibilityLabel does not show here.
    return "<" + className() + ": " + label_ + ">";
}
