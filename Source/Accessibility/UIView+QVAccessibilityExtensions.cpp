/*
 * Hangs accessibility links on views and layers as associated objects, one pair of functions for a
 * view's popover and one for a layer's spoken element.
 */
#include "Accessibility/UIView+QVAccessibilityExtensions.h"

#include "Annotations/AEAnnotationPopoverViewController.h"
#include "ObjC/AssociatedObjects.h"
#include "QuartzCore/CALayer.h"

namespace {
// Only the addresses of these two serve as keys, so each must stay a separate variable; their
// values are not read.
const char kParentPopoverKey = 0;
const char kMarginNoteElementKey = 0;
}  // namespace

AEAnnotationPopoverViewController* qvaxParentAnnotationPopoverViewController(const UIView* view) {
    if (!view) return nullptr;
    return objc_getAssociatedObject(view, &kParentPopoverKey).asObject<AEAnnotationPopoverViewController>().get();
}

void qvaxSetParentAnnotationPopoverViewController(const UIView* view, AEAnnotationPopoverViewController* controller) {
    if (!view) return;
    Value value;
    if (controller) value = Value(std::static_pointer_cast<AEAnnotationPopoverViewController>(controller->shared_from_this()));
    // The assign policy keeps the view from owning its popover. A null controller stores an empty
    // value, which clears the link.
    objc_setAssociatedObject(view, &kParentPopoverKey, value, OBJC_ASSOCIATION_ASSIGN);
}

std::shared_ptr<UIAccessibilityElement> qvaxAccessibilityElementForMarginNoteLayer(const CALayer* layer) {
    if (!layer) return nullptr;
    return objc_getAssociatedObject(layer, &kMarginNoteElementKey).asObject<UIAccessibilityElement>();
}

void qvaxSetAccessibilityElementForMarginNoteLayer(const CALayer* layer, const std::shared_ptr<UIAccessibilityElement>& element) {
    // Stored with the default policy, unlike the popover link; a null element clears the entry.
    if (layer) objc_setAssociatedObject(layer, &kMarginNoteElementKey, element ? Value(element) : Value());
}
