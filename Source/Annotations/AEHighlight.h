#pragma once

#include <memory>
#include <vector>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEHighlightLine.h"

// The lines of one annotation's highlight on screen, and the annotation it draws.
class AEHighlight : public NSObject {
public:
    static std::shared_ptr<AEHighlight> highlightWithAnnotation_lines(AEAnnotationRef annotation, std::vector<AEHighlightLineRef> lines) {
        auto h = std::make_shared<AEHighlight>();
        h->setAnnotation(std::move(annotation));
        h->setLines(std::move(lines));
        return h;
    }

    const std::vector<AEHighlightLineRef>& lines() const { return lines_; }
    void setLines(std::vector<AEHighlightLineRef> lines) { lines_ = std::move(lines); }
    const AEAnnotationRef& annotation() const { return annotation_; }
    void setAnnotation(AEAnnotationRef annotation);
    bool vertical() const { return vertical_; }
    void setIsVertical(bool vertical) { vertical_ = vertical; }

    // What the renderer reads of the annotation, taken when it is set, so that images can be made
    // off the main thread without touching the store's object.
    int64_t style() const { return style_; }
    bool isUnderline() const { return isUnderline_; }

private:
    std::vector<AEHighlightLineRef> lines_;
    AEAnnotationRef annotation_;
    bool vertical_ = false;
    int64_t style_ = 0;
    bool isUnderline_ = false;
};
using AEHighlightRef = std::shared_ptr<AEHighlight>;
