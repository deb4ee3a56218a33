/*
 * Keeps the highlights of a page and one layer for each of their rendered lines. One dictionary
 * leads from a data key to its highlight, the other from a line object to its layer, and every
 * step from a key to its layers goes through the highlight's lines. Adding a highlight renders its
 * lines into new layers, updating reuses those layers, and removing takes them out of both the
 * dictionary and the layer tree. Line layers are not put into a tree here: highlightLayers()
 * returns them in stacking order for that.
 */
#include "Annotations/AEAnnotationArtwork.h"
#include "Annotations/AEHighlightRenderingController.h"

#include <algorithm>
#include <cmath>

#include "ObjC/ObjCClass.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/NSValue.h"

OBJC_REGISTER_CLASS(AEHighlight, NSObject);
OBJC_REGISTER_CLASS(AEHighlightLine, NSObject);
OBJC_REGISTER_CLASS(AEHighlightRenderingController, NSObject);

namespace {

// A data key made from a text: equal texts are one key.
class AEHighlightTextKey : public NSObject {
public:
    explicit AEHighlightTextKey(std::string text) : text_(std::move(text)) {}
    bool isEqual(const Value& other) const override {
        // A key of another class gives null here and so counts as different.
        const auto key = other.asObject<AEHighlightTextKey>();
        return key && key->text_ == text_;
    }
    // Made from the same text that isEqual compares, so a key newly built by keyForString finds
    // the entry stored under an earlier one.
    size_t hash() const override { return std::hash<std::string>()(text_); }

private:
    std::string text_;
};

// Each value may differ by less than 0.01, so rounding noise from layout does not cause a new
// rendering: 0.004 counts as equal, 0.01 does not.
bool nearlyEqual(CGRect a, CGRect b) {
    return std::abs(a.origin.x - b.origin.x) < 0.01 && std::abs(a.origin.y - b.origin.y) < 0.01 &&
           std::abs(a.size.width - b.size.width) < 0.01 && std::abs(a.size.height - b.size.height) < 0.01;
}


}  // namespace

// Style and underline flag are copied at this moment. If the annotation changes later, it has to
// be set again for the highlight to follow. Null resets them to 0 and false.
void AEHighlight::setAnnotation(AEAnnotationRef annotation) {
    annotation_ = std::move(annotation);
    style_ = annotation_ ? annotation_->storedAnnotationStyle() : 0;
    isUnderline_ = annotation_ && annotation_->annotationIsUnderline();
}

AEHighlightRenderingController::Key AEHighlightRenderingController::keyForString(const std::string& text) {
    return std::make_shared<AEHighlightTextKey>(text);
}

AEHighlightRenderingController::AEHighlightRenderingController()
    : dataHighlights_(AENoCopyDictionary::dictionary()), lineLayers_(AENoCopyDictionary::dictionary()) {}

// A layer of another class has no remembered rectangle, which makes an update render it again.
std::optional<CGRect> AEHighlightRenderingController::renderedRectOfLayer(const CALayer& layer) {
    if (auto* line = dynamic_cast<const AEHighlightLineLayer*>(&layer)) return line->renderedRect();
    return std::nullopt;
}

CALayerRef AEHighlightRenderingController::layerForLine(const AEHighlightLineRef& line) const {
    return lineLayers_->objectForKey(line).asObject<CALayer>();
}

// The optional images belong to the lines by index. Where the list is shorter or an entry is null,
// the image is made here instead.
void AEHighlightRenderingController::addHighlight_forData(const AEHighlightRef& highlight, const Key& data,
                                                          const std::vector<UIImageRef>* images) {
    if (!highlight || !data) return;
    dataHighlights_->setObject_forKey(Value(highlight), data);
    const auto& lines = highlight->lines();
    for (size_t i = 0; i < lines.size(); ++i)
        p_renderLine_ofHighlight_intoLayer(lines[i], *highlight, AEHighlightLineLayer::layer(),
                                           images && i < images->size() ? (*images)[i] : nullptr);
}

void AEHighlightRenderingController::removeHighlightForData(const Key& data) {
    if (!data) return;
    // This reference keeps the highlight alive while its entries are taken out. The layers are
    // found through its present lines, so it must still list the lines that were rendered.
    const AEHighlightRef highlight = highlightWithData(data);
    if (!highlight) return;
    AEAnnotationArtwork::withoutActions([&] {
        for (const auto& line : highlight->lines()) {
            if (const CALayerRef layer = layerForLine(line)) {
                lineLayers_->removeObjectForKey(line);
                layer->removeFromSuperlayer();
            }
        }
    });
    dataHighlights_->removeObjectForKey(data);
}

// Does the least work for each line: renders lines without a layer, hides those with a zero
// rectangle, shows unchanged ones and renders the rest into their existing layer. Just the current
// rectangle is compared, so a change of style, full rectangle or day/night needs force.
void AEHighlightRenderingController::updatedHighlight_forceRerender(const AEHighlightRef& highlight, bool force) {
    if (!highlight) return;
    for (const auto& line : highlight->lines()) {
        const CALayerRef layer = layerForLine(line);
        if (!layer) {
            p_renderLine_ofHighlight_intoLayer(line, *highlight, AEHighlightLineLayer::layer());
            continue;
        }
        const CGRect current = line->currentLineRect();
        // Tested before force, so a forced update does not bring back a hidden line. Its layer is
        // kept and can be used again.
        if (nearlyEqual(current, CGRectZero)) {
            AEAnnotationArtwork::withoutActions([&] { layer->setHidden(true); });
        } else if (const auto rendered = renderedRectOfLayer(*layer); rendered && nearlyEqual(*rendered, current) && !force) {
            AEAnnotationArtwork::withoutActions([&] { layer->setHidden(false); });
        } else {
            p_renderLine_ofHighlight_intoLayer(line, *highlight, layer);
        }
    }
}

AEHighlightRef AEHighlightRenderingController::highlightWithData(const Key& data) const {
    return dataHighlights_->objectForKey(data).asObject<AEHighlight>();
}

// Markers come before underlines. Within each group highlights without a modification date come
// first, then older before newer.
std::vector<AEHighlightRef> AEHighlightRenderingController::p_orderHighlights(std::vector<AEHighlightRef> highlights) {
    std::stable_sort(highlights.begin(), highlights.end(), [](const AEHighlightRef& a, const AEHighlightRef& b) {
        if (a->isUnderline() != b->isUnderline()) return !a->isUnderline();
        const auto da = a->annotation() ? a->annotation()->annotationModificationDate() : std::nullopt;
        const auto db = b->annotation() ? b->annotation()->annotationModificationDate() : std::nullopt;
        // If both dates are missing neither goes first, and the stable sort keeps their order.
        // This keeps the comparison consistent, which std::stable_sort requires.
        if (!da || !db) return bool(db) && !da;
        return da->timeIntervalSinceReferenceDate() < db->timeIntervalSinceReferenceDate();
    });
    return highlights;
}

// Layers from bottom to top, if they are added in this order. Lines that have no layer yet are
// left out.
std::vector<CALayerRef> AEHighlightRenderingController::highlightLayers() const {
    std::vector<AEHighlightRef> highlights;
    for (const Value& v : dataHighlights_->allValues())
        if (auto h = v.asObject<AEHighlight>()) highlights.push_back(h);
    std::vector<CALayerRef> layers;
    for (const auto& h : p_orderHighlights(std::move(highlights)))
        for (const auto& line : h->lines())
            if (CALayerRef layer = layerForLine(line)) layers.push_back(std::move(layer));
    return layers;
}

// Searches backwards from layer to line to highlight, since no dictionary leads that way; the cost
// grows with the number of lines. The pointer is compared but not followed. An unknown layer and a
// highlight without annotation both give nullopt.
std::optional<std::string> AEHighlightRenderingController::annotationUuidForHighlightLayer(const CALayer* layer) const {
    if (!layer) return std::nullopt;
    for (const auto& key : lineLayers_->allKeys()) {
        if (lineLayers_->objectForKey(key).asObject<CALayer>().get() != layer) continue;
        for (const Value& v : dataHighlights_->allValues()) {
            const auto h = v.asObject<AEHighlight>();
            if (!h) continue;
            for (const auto& line : h->lines())
                if (line == key) return h->annotation() ? h->annotation()->annotationUuid() : std::nullopt;
        }
    }
    return std::nullopt;
}

// Fills a new or existing layer and records it for the line. A ready image is used as it is, so it
// must have been made for the present day/night setting.
void AEHighlightRenderingController::p_renderLine_ofHighlight_intoLayer(const AEHighlightLineRef& line, const AEHighlight& highlight,
                                                                        const CALayerRef& layer, const UIImageRef& madeImage) {
    if (!line || !layer) return;
    AEAnnotationArtwork::withoutActions([&] {
        const bool underline = highlight.isUnderline();
        // An underline leaves the text as it is, so the line's own content is hidden.
        if (line->contentLayer()) line->contentLayer()->setHidden(underline);
        layer->setMasksToBounds(true);
        auto* lineLayer = dynamic_cast<AEHighlightLineLayer*>(layer.get());
        // With a multiply image the text is already blended into the bitmap, so the layer gets no
        // filter.
        if (canUseFilters_ && lineLayer && !line->multiplyImage()) lineLayer->setBlendMode(invertedContent_ ? 2 : 1);
        const CGRect k = p_currentLineRectForLine_ofHighlight(*line, highlight);
        const CGRect f = p_fullLineRectForLine_ofHighlight(*line, highlight);
        const UIImageRef image = madeImage ? madeImage
                                           : imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(
                                                 *line, highlight, invertedContent_, highlight.vertical(), useSinglePassRender_);
        const CGSize size = image ? image->size() : CGSizeZero;
        // The size comes from the image, not from k: the image is rounded to whole points or
        // pixels, and k's size would stretch it slightly.
        layer->setFrame(CGRectMake(k.origin.x, k.origin.y, size.width, size.height));
        layer->setContents(image ? image->CGImage() : nullptr);
        if (image) layer->setContentsScale(image->scale());
        if (const CALayerRef& content = line->contentLayer()) {
            // Placed relative to the layer, at the size of the full line. For a part that starts
            // 50 points into the line, x is -50 and the layer's bounds cut off the rest.
            content->setFrame(CGRectMake(f.origin.x - k.origin.x, f.origin.y - k.origin.y, f.size.width, f.size.height));
            layer->addSublayer(content);
        }
        lineLayers_->setObject_forKey(Value(layer), line);
        layer->setHidden(false);
        // The line's rectangle without insets, because updatedHighlight_forceRerender compares it
        // with currentLineRect().
        if (lineLayer) lineLayer->setRenderedRect(line->currentLineRect());
    });
}
