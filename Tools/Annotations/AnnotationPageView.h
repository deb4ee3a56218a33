#pragma once

#include <functional>
#include <optional>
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
// note or a highlight with a note opens the note editor, ready for typing; a tap on another
// highlight shows its excerpt in a popover. A long press on a word selects it, and dragging on from
// there (or dragging across the text sideways, or any way where the page does not scroll) selects
// up to the word under the finger; the style bar above the selection then adds a highlight in the
// chosen colour, or an underline. Night mode draws light text on dark paper with the night themes.
class AnnotationPageView : public UIView, public AENoteEditorControllerDelegate {
public:
    explicit AnnotationPageView(CGRect frame);
    ~AnnotationPageView() override;

    // The height the page needs at a width to show all of its text.
    CGFloat heightForWidth(CGFloat width) const;

    void setAnnotations(std::vector<AEAnnotationRef> annotations);
    const std::vector<AEAnnotationRef>& annotations() const { return annotations_; }
    bool night() const { return night_; }
    void setNight(bool night);
    void setSinglePass(bool singlePass);
    // Called with the annotation and its new note when the editor closes.
    std::function<void(const AEAnnotationRef&, const std::string&)> onNoteEdited;

    // A highlight the user asks for: the selected text, its paragraph, where it lies in the
    // paragraph (UTF-16 units), and the style (with the underline flag for an underline).
    struct NewHighlight {
        std::string selectedText;
        std::string representativeText;
        NSRange rangeInParagraph{};
        int64_t style = 0;
        bool underline = false;
    };
    // Makes (and keeps) the annotation of a new highlight; the page then shows it. Without it, or
    // when it answers nothing, no highlight is added.
    std::function<AEAnnotationRef(const NewHighlight&)> onAddHighlight;
    // After a highlight was added (and laid out on the page).
    std::function<void(const AEAnnotationRef&)> onHighlightAdded;

    // Where popovers are presented (held weakly): a view that stays put around the page, so that a
    // popover shows where the page is scrolled to and a touch anywhere outside it closes it. The page
    // itself when unset.
    void setPresentationView(const std::shared_ptr<UIView>& view) { presentationView_ = view; }

    // The selection, as a byte range of the page's text (empty: none).
    struct TextRange {
        size_t begin = 0, end = 0;
        bool empty() const { return end <= begin; }
        bool operator==(const TextRange&) const = default;
    };
    TextRange selection() const { return selection_; }
    std::string selectedText() const;
    void setSelection(TextRange range);
    void clearSelection();
    // The byte index of the character under a point of the page (the nearest one on the nearest line);
    // nothing when the page has no text laid out.
    std::optional<size_t> characterIndexAtPoint(CGPoint point) const;
    // The word (letters, digits and the marks inside a word) around a byte index of the page's text;
    // the character itself when it is no part of a word.
    TextRange wordRangeAtIndex(size_t index) const;
    // The part of the first line a byte range of the page's text covers, in the page's coordinates.
    CGRect firstRectForRange(TextRange range) const;
    // The bar of styles shown above a finished selection (nullptr while there is none).
    const std::shared_ptr<UIView>& styleBar() const { return styleBar_; }
    // Adds a highlight of the selection in a style (0 with `underline` for an underline), as the
    // style bar does; answers it (nullptr when nothing is selected or nothing was made).
    AEAnnotationRef addHighlightForSelection(int64_t style, bool underline);
    // The style bar's choices: its buttons' labels, with their styles.
    struct StyleChoice {
        const char* label;
        int64_t style;
        bool underline;
    };
    static const std::vector<StyleChoice>& styleChoices();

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
    class SelectionView;
    class Gestures;
    void rebuild();
    void handleTap(CGPoint point);
    void handleSelectionGesture(UIGestureRecognizer& recognizer, CGPoint start);
    void showStyleBar();
    void hideStyleBar();
    // Whether a point of the page lies on its laid-out text.
    bool onText(CGPoint point) const;
    // Whether a scroll view around the page can move it up or down.
    bool pageScrolls() const;
    // Where an annotation lies in the page's text (bytes); nothing when its text is not there.
    std::optional<TextRange> rangeOfAnnotation(const AEAnnotation& annotation, const std::string& text) const;
    NSAttributedString attributedText() const;

    std::vector<AEAnnotationRef> annotations_;
    bool night_ = false;
    AEHighlightRenderingControllerRef renderer_;
    AEMarginNotesControllerRef marginNotes_;
    std::vector<AEMarginNoteRef> notes_;
    std::shared_ptr<UIView> text_;
    std::shared_ptr<TextLayout> layout_;
    std::shared_ptr<AEAnnotationPopoverViewController> popover_;
    std::weak_ptr<UIView> presentationView_;
    CGSize laidOutSize_{};
    std::string pageText_;  // the text laid out
    TextRange selection_;
    TextRange anchor_;  // the word a selection gesture started on
    std::shared_ptr<SelectionView> selectionView_;
    std::shared_ptr<UIView> styleBar_;
    std::shared_ptr<Gestures> gestures_;
    // The tap under way began while a popover showed: that tap only closes it.
    bool tapClosesPopover_ = false;
};
