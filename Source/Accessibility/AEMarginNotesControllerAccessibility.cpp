// AEMarginNotesController: each note's icon is a button that speaks its note.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEMarginNotesController.h"

namespace {

// A margin note's icon as the reader sees it: where its layer is on screen.
class QVAXMarginNoteElement : public UIAccessibilityElement {
public:
    QVAXMarginNoteElement(const std::shared_ptr<NSObject>& container, const CALayerRef& layer)
        : UIAccessibilityElement(container), layer_(layer) {}
    // Worked out afresh at each query, so the frame follows the icon when its layer moves. The
    // layer's bounds are converted to the coordinates of the topmost layer above it.
    CGRect accessibilityFrame() const override {
        const CALayerRef layer = layer_.lock();
        // The note's layer may be gone while the reader still holds the element; it then has an
        // empty frame.
        if (!layer) return CGRectZero;
        const CALayer* root = layer.get();
        while (root->superlayer()) root = root->superlayer();
        return layer->convertRect_toLayer(layer->bounds(), root);
    }

private:
    // Weak, so the element does not keep a removed icon's layer alive.
    std::weak_ptr<CALayer> layer_;
};

}  // namespace

QVAX_SAFE_CATEGORY(AEMarginNotesControllerAccessibility, "AEMarginNotesController") {
    const ObjCClass* holder = category.holder();
    using M = AEMarginNotesController;
    category.method<&M::addMarginNote>("addMarginNote:", [holder](M& controller, const AEMarginNoteRef& note) {
        // The original must run first, because it is the step that adds the note whose layer is
        // looked up below.
        objc::callSuper<&M::addMarginNote>(holder, "addMarginNote:", controller, note);
        if (!controller.marginNoteLayers() || !note) return;
        const CALayerRef layer = controller.layerForNote(note);
        if (!layer) return;
        // Stays null when there is no delegate or it names no container; the element is made all
        // the same.
        std::shared_ptr<NSObject> container;
        if (auto* delegate = controller.qvaxAccessibilityDelegate())
            if (NSObject* c = delegate->accessibilityContainerForMarginNoteLayersInMarginNotesController(&controller))
                container = c->shared_from_this();
        auto element = std::make_shared<QVAXMarginNoteElement>(container, layer);
        element->setIsAccessibilityElement(true);
        // A note without an annotation still becomes a labelled button; its text is empty and no
        // value is set.
        const std::string noteText = note->annotation ? note->annotation->annotationNote().value_or("") : "";
        element->setAccessibilityLabel(QVAXStringForVariables({QVAXLocString("margin.note").value_or(""), noteText}));
        if (note->annotation) element->setAccessibilityValue(note->annotation->annotationSelectedText().value_or(""));
        element->setAccessibilityTraits(UIAccessibilityTraitButton);
        qvaxSetAccessibilityElementForMarginNoteLayer(layer.get(), element);
    });
}
