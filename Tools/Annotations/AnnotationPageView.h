#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Annotations/AEAnnotation.h"
#include "Annotations/AEHighlightRenderingController.h"
#include "Annotations/AEMarginNotesController.h"
#include "Annotations/AENoteEditorController.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIView.h"

// The made-up book's page: its text (a few paragraphs of our own, one passage right to left).
struct AnnotationSampleBook {
    static constexpr const char* kAssetID = "sample-book";
    static const std::vector<std::string>& paragraphs();
    // The annotations of the sample page: selected text, style (0 with the underline flag for an
    // underline), note.
    struct Mark {
        const char* selected;
        int64_t style;
        bool underline;
        const char* note;
    };
    static const std::vector<Mark>& marks();
    static std::string pageText();
    // The page's annotations in the context, made once (by their text) and answered in page order.
    static std::vector<AEAnnotationRef> annotationsInContext(const NSManagedObjectContextRef& context);
};

// A page of text with its annotations drawn on it: highlights and underlines under the text (one
// layer per line, from the highlight renderer), note icons in the right margin. A tap on a margin
// note or a highlight with a note opens the note editor; a tap on another highlight shows its
// excerpt in a popover. Night mode draws light text on dark paper with the night themes.
class AnnotationPageView : public UIView, public AENoteEditorControllerDelegate {
public:
    explicit AnnotationPageView(CGRect frame);

    void setAnnotations(std::vector<AEAnnotationRef> annotations);
    const std::vector<AEAnnotationRef>& annotations() const { return annotations_; }
    bool night() const { return night_; }
    void setNight(bool night);
    void setSinglePass(bool singlePass);
    // Called with the annotation and its new note when the editor closes.
    std::function<void(const AEAnnotationRef&, const std::string&)> onNoteEdited;

    // The rectangle of an annotation's first line on the page (for presenting next to it).
    CGRect rectForAnnotation(const AEAnnotationRef& annotation) const;
    // Opens the note editor (or, without a note and not `forceEditor`, the excerpt popover).
    std::shared_ptr<AEAnnotationPopoverViewController> openAnnotation(const AEAnnotationRef& annotation, bool edit);
    const AEMarginNotesControllerRef& marginNotes() const { return marginNotes_; }
    const AEHighlightRenderingControllerRef& renderer() const { return renderer_; }
    const std::shared_ptr<AEAnnotationPopoverViewController>& popover() const { return popover_; }

    void layoutSubviews() override;
    std::vector<std::shared_ptr<NSObject>> accessibilityElements() const override;
    void editorController_editedAnnotation_toText(AENoteEditorController*, const AEAnnotationRef& annotation, const std::string& text) override;

    static constexpr CGFloat kMarginX = 44, kMarginTop = 28;

private:
    class TextView;
    void rebuild();
    void handleTap(CGPoint point);
    NSAttributedString attributedText() const;

    std::vector<AEAnnotationRef> annotations_;
    bool night_ = false;
    AEHighlightRenderingControllerRef renderer_;
    AEMarginNotesControllerRef marginNotes_;
    std::vector<AEMarginNoteRef> notes_;
    std::shared_ptr<UIView> text_;
    std::shared_ptr<TextLayout> layout_;
    std::shared_ptr<AEAnnotationPopoverViewController> popover_;
    CGSize laidOutSize_{};
};
