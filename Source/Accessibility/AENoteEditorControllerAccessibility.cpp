// AENoteEditorController: a modal note window that the escape gesture closes, with the dimmed view
// behind it a dismiss region while it shows.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AENoteEditorController.h"

namespace {

// Runs up to three times for one showing (presentation, didShow, viewDidAppear); each step sets a
// fixed value, so repeats do no harm. The repeats matter because the dismiss region is the
// superview: a call made before the view has one tags only the view, and a later call completes
// the work. viewIfLoaded keeps this from loading a view just to label it.
void axSetup(AENoteEditorController& editor) {
    const UIViewRef& view = editor.viewIfLoaded();
    if (!view) return;
    view->setAccessibilityViewIsModal(true);
    qvaxSetIdentification(view.get(), "AENoteWindow");
    view->setAccessibilityTraits(QVAccessibilityTraitTouchContainer);
    if (UIView* superview = view->superview()) qvaxSetIdentification(superview, "AENoteWindowDismissRegion");
}

// Reaches the region through the view's current superview, so it has to run while the view is
// still attached. The view's own tag, trait and modal flag stay set.
void axTeardown(AENoteEditorController& editor) {
    if (const UIViewRef& view = editor.viewIfLoaded())
        if (UIView* superview = view->superview()) qvaxSetIdentification(superview, "");
}

// Undoes the link made in viewDidLoad, which hands the text view a plain pointer to the editor;
// left in place, it could outlive the editor.
void axClearReferencesToSelfInButtons(AENoteEditorController& editor) {
    if (const auto& text = editor.textView()) qvaxSetParentAnnotationPopoverViewController(text.get(), nullptr);
}

}  // namespace

QVAX_SAFE_CATEGORY(AENoteEditorControllerAccessibility, "AENoteEditorController") {
    const ObjCClass* holder = category.holder();
    using E = AENoteEditorController;
    category.method<&E::viewDidLoad>("viewDidLoad", [holder](E& editor) {
        objc::callSuper<&E::viewDidLoad>(holder, "viewDidLoad", editor);
        if (const auto& text = editor.textView()) {
            // A missing translation gives an empty label, not the raw key.
            text->setAccessibilityLabel(QVAXLocString("annotation").value_or(""));
            qvaxSetParentAnnotationPopoverViewController(text.get(), &editor);
        }
    });
    category.method<&E::presentFromRect_view>("presentFromRect:view:", [holder](E& editor, CGRect rect, const std::shared_ptr<UIView>& view) {
        objc::callSuper<&E::presentFromRect_view>(holder, "presentFromRect:view:", editor, rect, view);
        // Set up before the notification below, so that a reader reacting to it finds the window
        // already modal.
        axSetup(editor);
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification, Value(kQVAXScreenChangePopup));
    });
    category.method<&E::didShow>("didShow", [holder](E& editor) {
        objc::callSuper<&E::didShow>(holder, "didShow", editor);
        axSetup(editor);
        UIAccessibilityPostNotification(UIAccessibilityScreenChangedNotification, Value(kQVAXScreenChangePopup));
    });
    category.method<&E::viewDidAppear>("viewDidAppear:", [holder](E& editor, bool animated) {
        objc::callSuper<&E::viewDidAppear>(holder, "viewDidAppear:", editor, animated);
        axSetup(editor);
    });
    category.method<&E::willHide>("willHide", [holder](E& editor) {
        // Before the super call, which may detach the view and with it the way to the tagged
        // superview.
        axTeardown(editor);
        objc::callSuper<&E::willHide>(holder, "willHide", editor);
    });
    category.method<&E::viewWillDisappear>("viewWillDisappear:", [holder](E& editor, bool animated) {
        axTeardown(editor);
        objc::callSuper<&E::viewWillDisappear>(holder, "viewWillDisappear:", editor, animated);
    });
    category.method<&E::releaseOutlets>("releaseOutlets", [holder](E& editor) {
        // Before the super call: once the outlets are released, textView() may no longer lead to
        // the view holding the pointer.
        axClearReferencesToSelfInButtons(editor);
        objc::callSuper<&E::releaseOutlets>(holder, "releaseOutlets", editor);
    });
    // Covers an editor destroyed without releaseOutlets; clearing twice is harmless.
    category.hook("dealloc", [holder](NSObject& object) {
        if (auto* editor = dynamic_cast<E*>(&object)) axClearReferencesToSelfInButtons(*editor);
        objc::callSuperHook(holder, "dealloc", object);
    });
}
