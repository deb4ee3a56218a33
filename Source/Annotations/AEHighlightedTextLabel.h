#pragma once

#include <memory>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEHighlightRenderingController.h"
#include "Themes/QVTheme.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

class AEHighlightedTextLabelTextViewDelegate {
public:
    virtual ~AEHighlightedTextLabelTextViewDelegate() = default;
    virtual void drawLabelInRect(CGRect rect) = 0;
};

// The plain view the excerpt label draws its text through.
class AEHighlightedTextLabelTextView : public UIView {
public:
    explicit AEHighlightedTextLabelTextView(CGRect frame);
    AEHighlightedTextLabelTextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(AEHighlightedTextLabelTextViewDelegate* delegate) { delegate_ = delegate; }
    void setFrame(CGRect frame) override;
    void drawRect(CGRect rect) override;

private:
    AEHighlightedTextLabelTextViewDelegate* delegate_ = nullptr;
};

// The excerpt of one annotation in a list or a popover: the text around the selection in a few
// lines, the selected part on the annotation's highlight (or underline) drawn as layers behind the
// text, and an ellipsis where the text is cut.
class AEHighlightedTextLabel : public UIView, public AEHighlightedTextLabelTextViewDelegate {
public:
    // Characters a line holds, for the excerpt's length.
    static constexpr size_t kCharactersPerLine = 45;

    explicit AEHighlightedTextLabel(CGRect frame, bool generateHighlightAsynchronously = false);

    const AEAnnotationRef& annotation() const { return annotation_; }
    void setAnnotation(AEAnnotationRef annotation);
    const QVThemeRef& theme() const { return theme_; }
    void setTheme(QVThemeRef theme);
    UIFontRef font() const { return font_ ? font_ : UIFont::systemFontOfSize(14); }
    void setFont(UIFontRef font) { font_ = std::move(font), setNeedsDisplay(), textView_->setNeedsDisplay(); }
    size_t numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(size_t lines) { numberOfLines_ = lines, textView_->setNeedsDisplay(); }
    bool useOldUnderlineMetrics() const { return useOldUnderlineMetrics_; }
    void setUseOldUnderlineMetrics(bool on) { useOldUnderlineMetrics_ = on; }
    bool generateHighlightAsynchronously() const { return generateHighlightAsynchronously_; }
    CGFloat fullLineWidth() const { return fullLineWidth_; }
    void setFullLineWidth(CGFloat width) { fullLineWidth_ = width; }
    UIColorRef textColor() const;
    const AEHighlightRenderingControllerRef& renderingController() const { return renderingController_; }
    const std::shared_ptr<AEHighlightedTextLabelTextView>& textView() const { return textView_; }
    // Whether there is an excerpt to show.
    bool isEmpty() const;

    void clearHighlights();
    CGSize sizeThatFits(CGSize size) const override;
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;
    void drawLabelInRect(CGRect rect) override;

    // The excerpt's length for a line count.
    static size_t possibleLineLengthForAnnotation_size(const AEAnnotation* annotation, CGSize size) {
        (void)annotation, (void)size;
        return kCharactersPerLine;
    }
    static CGSize sizeForAnnotation_font_width_numberOfLines(const AEAnnotation& annotation, const UIFontRef& font, CGFloat width,
                                                             size_t lines);
    // The lines the label shows for an annotation at a width, as their texts (the last one cut with
    // the ellipsis where the excerpt goes on).
    static std::vector<std::string> shownLinesForAnnotation_font_width_numberOfLines(const AEAnnotation& annotation, const UIFontRef& font,
                                                                                     CGFloat width, size_t lines);
    // Every run of carriage returns and line feeds becomes one line feed.
    static void collapseNewlinesForMutableAttributedString(NSAttributedString& text);
    // The excerpt with the font applied to all of it and its line spacing capped; nullptr without one.
    static std::shared_ptr<NSAttributedString> preparedTextForAnnotation(const AEAnnotation& annotation, const UIFontRef& font, size_t lines);
    // The same for an excerpt of `possibleLength` characters (the label asks for fewer than 45 a line
    // where its lines would cut the marked passage away).
    static std::shared_ptr<NSAttributedString> preparedTextForAnnotation_possibleLength(const AEAnnotation& annotation, const UIFontRef& font,
                                                                                        size_t possibleLength);

private:
    void removeHighlight(const AEAnnotationRef& annotation);
    void attachHighlight(const AEHighlightRef& highlight, const std::vector<UIImageRef>* images);

    AEHighlightRenderingControllerRef renderingController_;
    size_t numberOfLines_ = 2;
    bool generateHighlightAsynchronously_ = false;
    CGFloat fullLineWidth_;
    std::shared_ptr<AEHighlightedTextLabelTextView> textView_;
    AEAnnotationRef annotation_;
    UIFontRef font_;
    QVThemeRef theme_;
    bool useOldUnderlineMetrics_ = false;
};
using AEHighlightedTextLabelRef = std::shared_ptr<AEHighlightedTextLabel>;
