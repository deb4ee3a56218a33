// AEAnnotationPopoverViewController: a modal note window; the reader hears the screen change when
// it goes.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Annotations/AEAnnotationPopoverViewController.h"

QVAX_SAFE_CATEGORY(AEAnnotationPopoverViewControllerAccessibility, "AEAnnotationPopoverViewController") {
    const ObjCClass* holder = category.holder();
    using P = AEAnnotationPopoverViewController;
    category.method<&P::viewDidLoad>("viewDidLoad", [holder](P& popover) {
        // The original runs first, so that its setup is done before the view is marked.
        objc::callSuper<&P::viewDidLoad>(holder, "viewDidLoad", popover);
        // Asks only for a view that already exists, so accessibility never causes one to load.
        if (const UIViewRef& view = popover.viewIfLoaded()) {
            view->setAccessibilityViewIsModal(true);
            qvaxSetIdentification(view.get(), "AENoteWindow");
        }
    });
    category.method<&P::didHide>("didHide", [holder](P& popover) {
        objc::callSuper<&P::didHide>(holder, "didHide", popover);
        // Posted after the original has handled the hiding, so the reader looks at the screen
        // without the note.
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification);
    });
}
