#pragma once

#include <memory>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEAnnotationTheme.h"
#include "Foundation/NSObject.h"

// One note icon in the page margin, level with the top of the annotated text.
class AEMarginNote : public NSObject {
public:
    // 0: the left margin; anything else the right one.
    int side = 0;
    CGFloat yStart = 0;  // top of the annotated text, in the owner's coordinates
    CGFloat yEnd = 0;    // bottom of the annotated text (kept for the host)
    CGFloat xOffset = 0; // added to the computed position
    AEAnnotationRef annotation;
    AEAnnotationThemeRef theme;

    // A new note with the same values (annotation and theme shared).
    std::shared_ptr<AEMarginNote> copy() const {
        auto note = std::make_shared<AEMarginNote>();
        note->side = side, note->yStart = yStart, note->yEnd = yEnd, note->xOffset = xOffset;
        note->annotation = annotation, note->theme = theme;
        return note;
    }
};
using AEMarginNoteRef = std::shared_ptr<AEMarginNote>;
