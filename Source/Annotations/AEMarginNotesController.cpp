/*
 * Keeps one image layer per margin note, keyed by the note object, and stacks the icons down the
 * left or right margin. Adding or removing a note changes the table and then lays out the whole
 * set again from the owner's frame, so that frame has to be set first. The layers' positions are
 * the shared state: hit testing reads them, and the layout runs the same hit test to find a free
 * place for the next icon.
 */
#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AEMarginNotesController.h"

#include <algorithm>

#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(AEMarginNote, NSObject);
OBJC_REGISTER_CLASS(AEMarginNotesController, NSObject);

namespace {


// The box is centred on the layer's position and ignores the icon's size: a layer at (20, 100)
// answers touches from x -40 to 80 and y 78 to 122.
CGRect hitBoxOf(const CALayer& layer) {
    const CGPoint p = layer.position();
    const CGSize box = AEMarginNotesController::kHitBox;
    return CGRectMake(p.x - box.width / 2, p.y - box.height / 2, box.width, box.height);
}

}  // namespace

AEMarginNotesController::AEMarginNotesController() : marginNoteLayers_(AENoCopyDictionary::dictionary()) {}

// The order is that of the hash table, so a caller that needs a fixed order has to sort, as the
// layout does.
std::vector<AEMarginNoteRef> AEMarginNotesController::notes() const {
    std::vector<AEMarginNoteRef> out;
    for (const auto& key : marginNoteLayers_->allKeys())
        if (auto note = std::dynamic_pointer_cast<AEMarginNote>(key)) out.push_back(std::move(note));
    return out;
}

CALayerRef AEMarginNotesController::layerForNote(const AEMarginNoteRef& note) const {
    return note ? marginNoteLayers_->objectForKey(note).asObject<CALayer>() : nullptr;
}

UIImageRef AEMarginNotesController::p_imageForMarginNote(const AEMarginNote& note) {
    return note.theme ? note.theme->marginNoteImage() : nullptr;
}

// Draws the icon and lays black at 30% over it. Source-atop keeps the icon's own alpha, so the
// transparent surroundings stay clear while an opaque white pixel drops to 70% grey.
UIImageRef AEMarginNotesController::p_highlightedImageForMarginNote(const AEMarginNote& note) {
    const UIImageRef image = p_imageForMarginNote(note);
    if (!image) return nullptr;
    const CGSize size = image->size();
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    image->drawAtPoint(CGPointZero);
    if (const CGContextRef c = UIGraphicsGetCurrentContext()) {
        CGContextSetRGBFillColor(c, 0, 0, 0, 0.3);
        CGContextSetBlendMode(c, kCGBlendModeSourceAtop);
        CGContextFillRect(c, CGRectMake(0, 0, size.width, size.height));
    }
    UIImageRef out = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return out;
}

// An implementation found by the lookup replaces the whole body, the layout pass included. Without
// an image the note still gets a layer, one with empty bounds.
void AEMarginNotesController::addMarginNote(const AEMarginNoteRef& note) {
    if (auto imp = objc::lookup<&AEMarginNotesController::addMarginNote>(this, "addMarginNote:")) return (*imp)(*this, note);
    if (!note) return;
    auto layer = CALayer::layer();
    if (const UIImageRef image = p_imageForMarginNote(*note)) {
        AEAnnotationArtwork::withoutActions([&] {
            layer->setContents(image->CGImage());
            layer->setContentsScale(image->scale());
            layer->setBounds(CGRectMake(0, 0, image->size().width, image->size().height));
        });
    }
    marginNoteLayers_->setObject_forKey(Value(layer), note);
    p_updateLayerLayout();
}

// The layer is looked up before the entry is erased, because the table is the link from a note to
// its layer.
void AEMarginNotesController::removeMarginNote(const AEMarginNoteRef& note) {
    if (!note) return;
    // The icon goes with its note: a layer left in the host's tree would stay on screen, untouchable.
    if (const CALayerRef layer = layerForNote(note)) AEAnnotationArtwork::withoutActions([&] { layer->removeFromSuperlayer(); });
    marginNoteLayers_->removeObjectForKey(note);
    p_updateLayerLayout();
}

std::vector<CALayerRef> AEMarginNotesController::layers() const {
    std::vector<CALayerRef> out;
    for (const Value& v : marginNoteLayers_->allValues())
        if (auto layer = v.asObject<CALayer>()) out.push_back(std::move(layer));
    return out;
}

AEMarginNoteRef AEMarginNotesController::marginNoteAtPoint(CGPoint point) const {
    AEMarginNoteRef best;
    CGFloat bestDistance = 0;
    for (const auto& note : notes()) {
        const CALayerRef layer = layerForNote(note);
        if (!layer || !CGRectContainsPoint(hitBoxOf(*layer), point)) continue;
        // Hit boxes of stacked icons overlap, so the nearest centre decides, by squared distance.
        // With icons at y 100 and 128, a touch at y 115 straight below the first lies in both
        // boxes; 169 beats 225 and the second note wins.
        const CGFloat dx = layer->position().x - point.x, dy = layer->position().y - point.y;
        const CGFloat distance = dx * dx + dy * dy;
        if (!best || distance < bestDistance) best = note, bestDistance = distance;
    }
    return best;
}

// Swaps the contents alone, so the layout is untouched and the dark icon stays until
// unhighlightLayerOfNote puts the plain one back. A null or unknown note has no layer and returns
// before it is dereferenced.
void AEMarginNotesController::highlightLayerOfNote(const AEMarginNoteRef& note) {
    const CALayerRef layer = layerForNote(note);
    if (!layer) return;
    const UIImageRef image = p_highlightedImageForMarginNote(*note);
    AEAnnotationArtwork::withoutActions([&] { layer->setContents(image ? image->CGImage() : nullptr); });
}

void AEMarginNotesController::unhighlightLayerOfNote(const AEMarginNoteRef& note) {
    const CALayerRef layer = layerForNote(note);
    if (!layer) return;
    const UIImageRef image = p_imageForMarginNote(*note);
    AEAnnotationArtwork::withoutActions([&] { layer->setContents(image ? image->CGImage() : nullptr); });
}

void AEMarginNotesController::p_updateLayerLayout() {
    std::vector<AEMarginNoteRef> sorted = notes();
    AEAnnotationArtwork::withoutActions([&] {
        // Parked first, so no stale position takes part in the overlap test.
        for (const auto& layer : layers()) layer->setPosition(kParkedPosition);
        // Upper notes choose their places first. The uuid breaks ties, so two notes on one line
        // don't swap places with the table's order.
        std::stable_sort(sorted.begin(), sorted.end(), [](const AEMarginNoteRef& a, const AEMarginNoteRef& b) {
            if (a->yStart != b->yStart) return a->yStart < b->yStart;
            const std::string ua = a->annotation ? a->annotation->annotationUuid().value_or("") : "";
            const std::string ub = b->annotation ? b->annotation->annotationUuid().value_or("") : "";
            return ua < ub;
        });
        const CGRect owner = ownerFrame_;
        for (const auto& note : sorted) {
            const CALayerRef layer = layerForNote(note);
            const UIImageRef image = p_imageForMarginNote(*note);
            const CGSize size = image ? image->size() : layer->bounds().size;
            const bool left = note->side == 0;
            // Positions are icon centres. With an owner 320 wide at the origin and an icon 20
            // wide, the left centre is at x 20 and the right one at 300; a positive xOffset moves
            // either to the right.
            const CGFloat edge = left ? kMarginInset : owner.size.width - kMarginInset;
            const CGFloat x = left ? note->xOffset + edge + owner.origin.x + size.width / 2
                                   : note->xOffset + edge + owner.origin.x - size.width / 2;
            CGFloat y = note->yStart + owner.origin.y + size.height / 2;
            // The probe is the icon's lower right corner. Two left notes with yStart 100 and
            // 20-point icons: the first sits at y 110 and its box ends at 132, the second's probe
            // at 120 hits it, one step of 28 moves the probe to 148, and the second lands at y
            // 138.
            CGPoint probe{x + size.width / 2, y + size.height / 2};
            while (hasMarginNoteAtPoint(probe)) probe.y += kStackStep, y += kStackStep;
            layer->setPosition({x, y});
        }
    });
}
