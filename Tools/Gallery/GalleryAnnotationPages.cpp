#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AnnotationPageView.h"
#include "Foundation/NSNotificationCenter.h"
#include "Gallery/GalleryPages.h"
#include "System/TemporaryFolder.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIKeyboard.h"

// The annotations on the sample book's page: the page by day and by night, the highlight images in
// one and two passes, underlines of three widths, stacked margin notes, the excerpt popover above
// and below its passage, and the note editor with the keyboard raised.

namespace {

// A store of the page's annotations in a folder of its own, kept while the page shows.
struct SampleStore {
    TemporaryFolder folder{"gallery-annotations"};  // removed after the store is closed
    std::shared_ptr<AEAnnotationProvider> provider;
    NSManagedObjectContextRef context;
    std::vector<AEAnnotationRef> annotations;
    SampleStore() {
        provider = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(folder.path()));
        provider->loadCoreData();
        context = provider->newManagedObjectContext();
        annotations = AnnotationSampleBook::annotationsInContext(context);
    }
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;
};

std::shared_ptr<AnnotationPageView> page(GalleryPageContext& c, bool night, bool singlePass = false,
                                         std::vector<AEAnnotationRef> only = {}) {
    auto store = std::make_shared<SampleStore>();
    c.keep.push_back(store);
    const CGRect b = c.content->bounds();
    auto view = GalleryParts::add(c.content, std::make_shared<AnnotationPageView>(b), b);
    view->setNight(night);
    view->setSinglePass(singlePass);
    view->setAnnotations(only.empty() ? store->annotations : only);
    view->layoutIfNeeded();
    return view;
}

AEAnnotationRef annotationWithNote(const std::vector<AEAnnotationRef>& all, bool underline) {
    for (const auto& a : all)
        if (a->annotationIsUnderline() == underline && a->annotationNote()) return a;
    return all.front();
}

void buildPage(GalleryPageContext& c, bool night) { page(c, night); }

void buildHighlights(GalleryPageContext& c, bool singlePass) { page(c, false, singlePass); }

void buildMarginNotesStacked(GalleryPageContext& c) {
    auto view = page(c, false);
    // Three more notes on the first line: they stack below it, one step apart.
    const auto& a = view->annotations();
    for (size_t i = 0; i < 3 && i + 1 < a.size(); ++i) {
        auto note = std::make_shared<AEMarginNote>();
        note->side = 1;
        note->xOffset = 4;
        note->yStart = AnnotationPageView::kMarginTop + 2;
        note->annotation = a[i + 1];
        note->theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(a[i + 1]->storedAnnotationStyle(), false, true);
        view->marginNotes()->addMarginNote(note);
        c.keep.push_back(note);
    }
    for (const auto& l : view->marginNotes()->layers()) view->layer()->addSublayer(l);
}

void buildAnnotationPopover(GalleryPageContext& c, bool below) {
    auto view = page(c, false);
    const auto& all = view->annotations();
    // The first line's highlight has no room above it for the card; a later one has.
    AEAnnotationRef target = below ? all.front() : all[4];
    c.keep.push_back(view->openAnnotation(target, below));
}

// A keyboard as the system shows it, drawn for the picture: three rows of letter keys and a space bar.
void addKeyboard(GalleryPageContext& c, CGRect frame) {
    auto board = GalleryParts::add(c.content, std::make_shared<UIView>(frame), frame);
    board->setBackgroundColor(UIColor::colorWithRed_green_blue_alpha(0.82, 0.83, 0.86, 1));
    const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const CGFloat gap = c.tablet ? 12 : 6, rowHeight = (frame.size.height - 5 * gap) / 4;
    const CGFloat keyWidth = (frame.size.width - 11 * gap) / 10;
    for (int r = 0; r < 3; ++r) {
        const std::string keys = rows[r];
        const CGFloat inset = (frame.size.width - keys.size() * keyWidth - (keys.size() - 1) * gap) / 2;
        for (size_t k = 0; k < keys.size(); ++k) {
            auto key = GalleryParts::label(board.get(), std::string(1, keys[k]),
                                           CGRectMake(inset + k * (keyWidth + gap), gap + r * (rowHeight + gap), keyWidth, rowHeight),
                                           c.tablet ? 22 : 18, UIColor::blackColor());
            key->setTextAlignment(NSTextAlignmentCenter);
            key->setBackgroundColor(UIColor::whiteColor());
            key->layer()->setCornerRadius(5);
            key->layer()->setMasksToBounds(true);
        }
    }
    auto space = GalleryParts::label(board.get(), "space", CGRectMake(frame.size.width * 0.25, gap + 3 * (rowHeight + gap), frame.size.width * 0.5, rowHeight),
                                     c.tablet ? 18 : 15, UIColor::colorWithWhite_alpha(0.3, 1));
    space->setTextAlignment(NSTextAlignmentCenter);
    space->setBackgroundColor(UIColor::whiteColor());
    space->layer()->setCornerRadius(5);
    space->layer()->setMasksToBounds(true);
}

// What the editor shows over the keyboard: the note as it opens, all of it selected (Ctrl+A), the
// caret moved back into the text (Left three times from its end), or the notice of a paste past the length limit.
enum class NoteEditorState { Opened, Selected, CaretMoved, TooLong };

void buildEditorWithKeyboard(GalleryPageContext& c, NoteEditorState state) {
    auto view = page(c, false);
    auto editor = std::dynamic_pointer_cast<AENoteEditorController>(view->openAnnotation(annotationWithNote(view->annotations(), true), true));
    c.keep.push_back(editor);
    if (!editor) return;
    editor->setEditsOnLaunch(true);
    const CGRect b = c.content->bounds();
    const CGFloat keyboardHeight = c.tablet ? 352 : 216;
    const CGRect keyboard = CGRectMake(0, b.size.height - keyboardHeight, b.size.width, keyboardHeight);
    // The keyboard's arrival, as the system announces it.
    CAMediaClock::step(0.2);
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        UIKeyboardWillShowNotification, nullptr,
        Value(Value::Dictionary{{UIKeyboardFrameEndUserInfoKey, Value(NSValue::valueWithCGRect(c.content->convertRect_toView(keyboard, nullptr)))},
                                {UIKeyboardAnimationDurationUserInfoKey, Value(0.25)}}));
    editor->textView()->becomeFirstResponder();
    if (state == NoteEditorState::Selected) editor->textView()->selectAll();
    if (state == NoteEditorState::CaretMoved) {
        for (int i = 0; i < 3; ++i) editor->textView()->moveCaret(UITextCaretMove::Left, false);
    }
    if (state == NoteEditorState::TooLong) editor->textView()->pasteText(std::string(AENoteEditorController::kMaximumNoteLength, 'x'));
    addKeyboard(c, keyboard);
}

}  // namespace

void appendAnnotationPages(std::vector<GalleryPage>& pages) {
    pages.push_back({"AnnotationPageView",
                     "Annotations: the page",
                     {{"day", [](auto& c) { buildPage(c, false); }}, {"night", [](auto& c) { buildPage(c, true); }}}});
    pages.push_back({"AEHighlightRenderingController",
                     "Annotations: highlights",
                     {{"two-pass", [](auto& c) { buildHighlights(c, false); }}, {"single-pass", [](auto& c) { buildHighlights(c, true); }}}});
    pages.push_back({"AEMarginNotesController", "Annotations: margin notes", {{"stacked", [](auto& c) { buildMarginNotesStacked(c); }}}});
    pages.push_back({"AEAnnotationPopoverViewController",
                     "Annotations: popover",
                     {{"above", [](auto& c) { buildAnnotationPopover(c, false); }}, {"below", [](auto& c) { buildAnnotationPopover(c, true); }}}});
    pages.push_back({"AENoteEditorController",
                     "Annotations: note editor",
                     {{"keyboard", [](auto& c) { buildEditorWithKeyboard(c, NoteEditorState::Opened); }},
                      {"selected", [](auto& c) { buildEditorWithKeyboard(c, NoteEditorState::Selected); }},
                      {"caret", [](auto& c) { buildEditorWithKeyboard(c, NoteEditorState::CaretMoved); }},
                      {"too-long", [](auto& c) { buildEditorWithKeyboard(c, NoteEditorState::TooLong); }}}});
}
