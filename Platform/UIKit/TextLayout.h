#pragma once

#include <vector>

#include "CoreGraphics/CGContext.h"
#include "UIKit/NSAttributedString.h"

typedef struct _PangoLayout PangoLayout;

// An attributed string laid out with Pango in a box: wrapped to the width when multi-line, cut to
// the lines that fit the height and the line limit, the last one truncated when the line-break
// mode asks for it.
class TextLayout {
public:
    // width or height 0 (or less): no limit on that axis.
    TextLayout(const NSAttributedString& text, CGSize box, bool multiline, int maximumLines);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    CGSize size() const { return size_; }
    // Draws with the layout's top left at origin in the context's user space.
    void draw(const CGContextRef& context, CGPoint origin) const;

private:
    struct Paragraph {
        PangoLayout* layout;
        CGFloat y;      // top in the box
        CGFloat height; // of the lines shown
    };
    std::vector<Paragraph> paragraphs_;
    CGSize size_{};
    CGFloat width_ = 0;
    CGFloat color_[4] = {0, 0, 0, 1};
};
