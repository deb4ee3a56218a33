#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Annotations/AEHighlight.h"
#include "Annotations/AEHighlightLineLayer.h"
#include "Annotations/AENoCopyDictionary.h"
#include "CoreGraphics/CGAffineTransform.h"
#include "CoreGraphics/CGContext.h"
#include "UIKit/UIImage.h"

// The on-screen highlights of one page: one layer per highlighted line, each showing a marker-stroke
// image made from the annotation artwork (a nine-slice mask filled with the theme's colour, its
// striations, the line's text blended on top) or an underline. The host puts `highlightLayers()`
// into its own layer tree; the controller positions and fills them. Main thread; the class
// operations that make images are pure and may run anywhere.
class AEHighlightRenderingController : public NSObject {
public:
    // ---- Line images (pure) ----
    struct TransformInfo {
        CGAffineTransform transform;  // line-rectangle space into artwork space
        CGAffineTransform inverse;    // the inverse of the artwork part, for the drawing context
    };

    // (0, 0, 0, 0) for an underline, (0, -11, 0, -11) otherwise: a highlight overhangs its text.
    static UIEdgeInsets highlightInsets(bool underline);
    // Also one point lower at the top and four at the bottom.
    static UIEdgeInsets insetsForHighlight(const AEHighlight& highlight);
    // For a vertical highlight the insets turn with the text.
    static UIEdgeInsets insetsForHighlight_lineRect_numberOfLines(const AEHighlight& highlight, CGRect lineRect, size_t lines);
    static CGRect p_currentLineRectForLine_ofHighlight(const AEHighlightLine& line, const AEHighlight& highlight);
    static CGRect p_fullLineRectForLine_ofHighlight(const AEHighlightLine& line, const AEHighlight& highlight);
    // 1 ..< n + 1, from the line's position alone; a single word always takes 2 (when n > 1).
    static unsigned p_variantForLine_outOf_isVertical(const AEHighlightLine& line, unsigned n, bool vertical);
    // "_100" up to 100 points, "_442" up to 442, else none.
    static std::string sizeSuffixForWidth(CGFloat width);
    static std::string p_highlightMaskFileForHighlightLine_width_isVertical(const AEHighlightLine& line, CGFloat width, bool vertical);
    static std::string p_striationFileForHighlightLine_width_isVertical(const AEHighlightLine& line, CGFloat width, bool vertical);
    static std::string p_underlineFileForHighlightLine_invertedContent_isVertical(const AEHighlightLine& line, bool inverted,
                                                                                  bool vertical);
    static TransformInfo p_transformInfoForRect_direction(CGRect rect, int direction);

    static UIImageRef imageForLine_ofHighlight_invertedContent(const AEHighlightLine& line, const AEHighlight& highlight, bool inverted) {
        return imageForLine_ofHighlight_invertedContent_isVertical(line, highlight, inverted, false);
    }
    // The vertical flag plays no part: the highlight's own is used.
    static UIImageRef imageForLine_ofHighlight_invertedContent_isVertical(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                          bool inverted, bool vertical) {
        return imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(line, highlight, inverted, vertical, false);
    }
    // An underline, or a highlight in one pass (one bitmap) or two (mask, striations, result). The
    // vertical flag is not used: the highlight's own is.
    static UIImageRef imageForLine_ofHighlight_invertedContent_isVertical_useSinglePass(const AEHighlightLine& line,
                                                                                        const AEHighlight& highlight, bool inverted,
                                                                                        bool vertical, bool singlePass);
    static UIImageRef p_maskImageForLine_ofHighlight_withTransformInfo(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                       const TransformInfo& info);
    static UIImageRef p_striationImageForLine_ofHighlight_baseMask_withTransformInfo(const AEHighlightLine& line,
                                                                                     const AEHighlight& highlight,
                                                                                     const UIImageRef& mask, const TransformInfo& info);
    static UIImageRef p_highlightImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                          bool inverted);
    static UIImageRef p_fastHighlightImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                              bool inverted);
    static UIImageRef p_underlineImageForLine_ofHighlight_invertedContent(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                          bool inverted);
    static void p_drawMaskImageForLine_ofHighlight_withTransformInfo_intoContext(const AEHighlightLine& line, const AEHighlight& highlight,
                                                                                 const TransformInfo& info, const CGContextRef& context);
    static void p_maskToStriationImageForLine_ofHighlight_withTransformInfo_intoContext(const AEHighlightLine& line,
                                                                                        const AEHighlight& highlight,
                                                                                        const TransformInfo& info,
                                                                                        const CGContextRef& context);

    // ---- Layers ----
    using Key = AENoCopyDictionary::Key;
    // A data key for a text (an annotation's uuid): equal texts make equal keys.
    static Key keyForString(const std::string& text);

    AEHighlightRenderingController();

    // Renders each line of the highlight into a new layer. `images`, when given, are the lines'
    // images made before (off the main thread), in line order.
    void addHighlight_forData(const AEHighlightRef& highlight, const Key& data, const std::vector<UIImageRef>* images = nullptr);
    // Takes the highlight's layers off screen and forgets it; nothing for an unknown key.
    void removeHighlightForData(const Key& data);
    void updatedHighlight(const AEHighlightRef& highlight) { updatedHighlight_forceRerender(highlight, false); }
    // Lines that did not move keep their images; a line at the zero rectangle is hidden.
    void updatedHighlight_forceRerender(const AEHighlightRef& highlight, bool force);
    AEHighlightRef highlightWithData(const Key& data) const;
    // Highlights before underlines, older before newer; line by line within a highlight.
    std::vector<CALayerRef> highlightLayers() const;
    std::optional<std::string> annotationUuidForHighlightLayer(const CALayer* layer) const;
    static std::vector<AEHighlightRef> p_orderHighlights(std::vector<AEHighlightRef> highlights);
    void p_renderLine_ofHighlight_intoLayer(const AEHighlightLineRef& line, const AEHighlight& highlight, const CALayerRef& layer,
                                            const UIImageRef& image = nullptr);

    bool useSinglePassRender() const { return useSinglePassRender_; }
    void setUseSinglePassRender(bool on) { useSinglePassRender_ = on; }
    bool canUseFilters() const { return canUseFilters_; }
    void setCanUseFilters(bool on) { canUseFilters_ = on; }
    bool invertedContent() const { return invertedContent_; }
    void setInvertedContent(bool on) { invertedContent_ = on; }
    bool isAddingHighlights() const { return addingHighlights_; }
    void setAddingHighlights(bool on) { addingHighlights_ = on; }
    const std::shared_ptr<AENoCopyDictionary>& dataHighlights() const { return dataHighlights_; }
    const std::shared_ptr<AENoCopyDictionary>& lineLayers() const { return lineLayers_; }

    // The key each rendered layer keeps the line's current rectangle under.
    static constexpr const char* kAEHighlightLayerCurrentRectKey = "kAEHighlightLayerCurrentRectKey";
    // The rectangle a layer was last rendered for (its "kAEHighlightLayerCurrentRectKey").
    static std::optional<CGRect> renderedRectOfLayer(const CALayer& layer);

private:
    CALayerRef layerForLine(const AEHighlightLineRef& line) const;

    std::shared_ptr<AENoCopyDictionary> dataHighlights_;
    std::shared_ptr<AENoCopyDictionary> lineLayers_;
    bool useSinglePassRender_ = false;
    bool canUseFilters_ = false;
    bool invertedContent_ = false;
    bool addingHighlights_ = false;
};
using AEHighlightRenderingControllerRef = std::shared_ptr<AEHighlightRenderingController>;
