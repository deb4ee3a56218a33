// The location bar: its title heads the screen's list, and while the bar is closed its map, search
// field and current-location button (clipped away) are not read.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "NearLocationView.h"
#include "PJAccessibilitySupport.h"

namespace {

void pjaxShowLocationParts(const NSObject& bar, bool shown) {
    for (const char* key : {"mapView", "searchBar", "currentLocation"})
        if (auto part = qvaxValueForKey(&bar, key).asObject<UIView>()) part->setAccessibilityElementsHidden(!shown);
}

}  // namespace

QVAX_SAFE_CATEGORY(NearLocationViewAccessibility, "NearLocationView") {
    const ObjCClass* holder = category.holder();
    category.hook("initWithFrame:", [holder](NSObject& bar) {
        objc::callSuperHook(holder, "initWithFrame:", bar);
        if (auto title = qvaxValueForKey(&bar, "nearLabel").asObject<UIView>())
            title->setAccessibilityTraits(title->accessibilityTraits() | UIAccessibilityTraitHeader);
        if (auto current = qvaxValueForKey(&bar, "currentLocation").asObject<UIView>())
            current->setAccessibilityLabel(PJAXPlainLocString("current.location.button"));
        pjaxShowLocationParts(bar, false);
    });
    category.method<&NearLocationView::setDisclosed>("setDisclosed:", [holder](NearLocationView& bar, bool disclosed) {
        objc::callSuper<&NearLocationView::setDisclosed>(holder, "setDisclosed:", bar, disclosed);
        pjaxShowLocationParts(bar, disclosed);
    });
}
