// The full-screen gallery: with a screen reader running, bars hidden by an earlier visit come back,
// so the reader can leave the screen.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "PJAccessibilitySupport.h"
#include "PJGalleryViewController.h"

namespace {

constexpr double kPJAXGalleryBarsDelay = 0.5;

}  // namespace

QVAX_SAFE_CATEGORY(PJGalleryViewControllerAccessibility, "PJGalleryViewController") {
    const ObjCClass* holder = category.holder();
    category.method<&PJGalleryViewController::viewWillAppear>("viewWillAppear:", [holder](PJGalleryViewController& gallery, bool animated) {
        objc::callSuper<&PJGalleryViewController::viewWillAppear>(holder, "viewWillAppear:", gallery, animated);
        if (!UIAccessibilityIsVoiceOverRunning()) return;
        std::weak_ptr<NSObject> weak = gallery.weak_from_this();
        PJAXPerformAfterDelay(kPJAXGalleryBarsDelay, [weak] {
            QVAXPerformSafeBlock([&] {
                auto object = weak.lock();
                auto* controller = dynamic_cast<PJGalleryViewController*>(object.get());
                if (controller && qvaxBoolForKey(controller, "barsHidden")) controller->toggleBars();
            });
        });
    });
}
