// A strip's title heads what follows it.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

// Once the strip's own initializer has run, the header trait is added to whatever sits under
// titleLabel. It is OR-ed in to keep the label's existing traits; a strip without one is left
// alone.
QVAX_SAFE_CATEGORY(BaseSwooshViewAccessibility, "BaseSwooshView") {
    const ObjCClass* holder = category.holder();
    category.hook("initWithFrame:andTitle:", [holder](NSObject& strip) {
        objc::callSuperHook(holder, "initWithFrame:andTitle:", strip);
        if (auto title = qvaxValueForKey(&strip, "titleLabel").asObject<UIView>())
            title->setAccessibilityTraits(title->accessibilityTraits() | UIAccessibilityTraitHeader);
    });
}
