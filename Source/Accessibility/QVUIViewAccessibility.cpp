// UIView: the escape gesture inside a note window closes every annotation popover; the dimmed view
// behind a note editor is a labelled region that closes the note when activated, and the reader
// reaches it from inside the note window as the window's last element.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEAnnotationPopoverViewController.h"
#include "Foundation/NSNotificationCenter.h"
#include "ObjC/AssociatedObjects.h"

namespace {

const char kDismissRegionElementKey = 0;

bool isDismissRegion(const UIView& view) { return qvaxIdentification(&view) == "AENoteWindowDismissRegion"; }

// The dismiss region as the reader meets it. The note window is modal, so the region behind it (the
// window's superview) lies outside everything the reader reads while the note shows; without this
// element a swipe could never reach "Close note", only a touch on the page. It speaks and acts as
// the region does, and covers the region's frame, so a touch outside the note still finds it.
class QVAXDismissRegionElement : public UIAccessibilityElement {
public:
    QVAXDismissRegionElement(const std::shared_ptr<NSObject>& container, const UIViewRef& region)
        : UIAccessibilityElement(container), region_(region) {}
    const UIView* region() const { return region_.lock().get(); }
    std::string accessibilityLabel() const override { return ask(&UIView::accessibilityLabel); }
    std::string accessibilityHint() const override { return ask(&UIView::accessibilityHint); }
    UIAccessibilityTraits accessibilityTraits() const override {
        const UIViewRef region = region_.lock();
        return region ? region->accessibilityTraits() : UIAccessibilityTraitNone;
    }
    CGRect accessibilityFrame() const override {
        const UIViewRef region = region_.lock();
        return region ? region->accessibilityFrame() : CGRectZero;
    }
    bool accessibilityActivate() override {
        const UIViewRef region = region_.lock();
        return region && region->accessibilityActivate();
    }
    bool accessibilityPerformEscape() override {
        const UIViewRef region = region_.lock();
        return region && region->accessibilityPerformEscape();
    }

private:
    std::string ask(std::string (UIView::*question)() const) const {
        const UIViewRef region = region_.lock();
        return region ? ((*region).*question)() : std::string();
    }
    std::weak_ptr<UIView> region_;
};

// The element standing for the region behind a note window, one per window for as long as the
// region stays the same view (the reader keeps its focus on an element it has seen before).
std::shared_ptr<NSObject> dismissRegionElementFor(const UIView& window, UIView& region) {
    const Value held = objc_getAssociatedObject(&window, &kDismissRegionElementKey);
    if (auto element = held.asObject<QVAXDismissRegionElement>(); element && element->region() == &region) return element;
    auto element = std::make_shared<QVAXDismissRegionElement>(const_cast<UIView&>(window).sharedView(), region.sharedView());
    objc_setAssociatedObject(&window, &kDismissRegionElementKey, Value(element));
    return element;
}

}  // namespace

QVAX_SAFE_CATEGORY(QVUIViewAccessibility, "UIView") {
    const ObjCClass* holder = category.holder();
    category.method<&UIView::accessibilityPerformEscape>("accessibilityPerformEscape", [holder](UIView& view) {
        const std::string id = qvaxIdentification(&view);
        if (id == "AENoteWindow" || id == "AENoteWindowDismissRegion") {
            NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
            return true;
        }
        if (objc::callSuper<&UIView::accessibilityPerformEscape>(holder, "accessibilityPerformEscape", view)) return true;
        // A view inside a popover closes the popover when nothing nearer did.
        if (AEAnnotationPopoverViewController* popover = qvaxParentAnnotationPopoverViewController(&view)) {
            popover->hide();
            UIAccessibilityPostNotification(UIAccessibilityLayoutChangedNotification);
            return true;
        }
        return false;
    });
    category.method<&UIView::_accessibilityEscape>("_accessibilityEscape", [](UIView& view) { return view.accessibilityPerformEscape(); });
    category.method<&UIView::accessibilityActivate>("accessibilityActivate", [holder](UIView& view) {
        if (isDismissRegion(view)) return view.accessibilityPerformEscape();
        return objc::callSuper<&UIView::accessibilityActivate>(holder, "accessibilityActivate", view);
    });
    category.method<&UIView::accessibilityTraits>("accessibilityTraits", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAccessibilityTraitTouchContainer;
        return objc::callSuper<&UIView::accessibilityTraits>(holder, "accessibilityTraits", view);
    });
    category.method<&UIView::accessibilityLabel>("accessibilityLabel", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAXLocString("note.textarea.dismiss.region").value_or("");
        return objc::callSuper<&UIView::accessibilityLabel>(holder, "accessibilityLabel", view);
    });
    category.method<&UIView::accessibilityHint>("accessibilityHint", [holder](const UIView& view) {
        if (isDismissRegion(view)) return QVAXLocString("note.textarea.dismiss.region.hint").value_or("");
        return objc::callSuper<&UIView::accessibilityHint>(holder, "accessibilityHint", view);
    });
    category.method<&UIView::_accessibilitySortedElementsWithin>("_accessibilitySortedElementsWithin", [holder](const UIView& view) {
        auto sorted = objc::callSuper<&UIView::_accessibilitySortedElementsWithin>(holder, "_accessibilitySortedElementsWithin", view);
        // After the note itself: a reader lands on the note, and the way out comes last, as a
        // popup's dismiss element does.
        if (UIView* region = view.superview(); region && isDismissRegion(*region) && qvaxIdentification(&view) == "AENoteWindow")
            sorted.push_back(dismissRegionElementFor(view, *region));
        return sorted;
    });
}
