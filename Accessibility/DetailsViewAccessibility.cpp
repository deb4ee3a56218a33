// The movie details view: its gallery strips read their pictures in the strip's own order.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "UIKit/UIView.h"

// Runs the view's own initializer first, then walks its direct subviews and tags the collection
// view of each one that is a GallerySwooshView. Strips nested deeper or added later are not
// reached, and nothing is tagged if the gallery class is not registered.
QVAX_SAFE_CATEGORY(DetailsViewAccessibility, "DetailsView") {
    const ObjCClass* holder = category.holder();
    category.hook("initWithFrame:withMovie:", [holder](NSObject& details) {
        objc::callSuperHook(holder, "initWithFrame:withMovie:", details);
        const ObjCClass* gallery = NSClassFromString("GallerySwooshView");
        auto* view = dynamic_cast<UIView*>(&details);
        if (!view || !gallery) return;
        for (const auto& subview : view->subviews())
            if (subview->isKindOfClass(gallery))
                if (auto collection = qvaxValueForKey(subview.get(), "collectionView").asObject()) qvaxSetIdentification(collection.get(), "GallerySwoosh");
    });
}
