// The `annotations show` window as a person uses it, driven through the headless host's script on
// the command's own screen (page, scroll view, excerpt list) with a real store in a temporary
// folder: opening a note, typing into it, closing it and reading on; scrolling the phone's page;
// selecting text and adding a highlight.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Accessibility/QVAccessibilityInitialize.h"
#include "Annotations/AEAnnotationProvider.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "Annotations/AENoteEditorController.h"
#include "Annotations/AnnotationPageView.h"
#include "Annotations/AnnotationShow.h"
#include "Foundation/NSNotificationCenter.h"
#include "Hosts/HeadlessHost.h"
#include "Hosts/WindowHostInput.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIPasteboard.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"

namespace {

class AnnotationWindowTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        CAMediaClock::setFrozen(true);
        UIDeviceSettings::setIdiom(tablet() ? UIUserInterfaceIdiomPad : UIUserInterfaceIdiomPhone);
        UIDeviceSettings::setScreenSize(std::nullopt);
        UIDeviceSettings::setScreenScale(1);
        QVAccessibilityInitialize();  // as the command does
        provider_ = std::make_shared<AEAnnotationProvider>(AEAnnotationProvider::storePathInDirectory(directory_.pathFor("store")));
        ASSERT_TRUE(provider_->loadCoreData());
        context_ = provider_->newManagedObjectContext();
        annotations_ = AnnotationSampleBook::annotationsInContext(context_);
        ASSERT_TRUE(provider_->saveManagedObjectContext(context_));
        screen_ = AnnotationShowScreen::make(provider_, context_, annotations_, false, tablet());
        std::string error;
        ASSERT_TRUE(host_.settle(&error)) << error;
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(AEAnnotationPopoverShouldHideNotification, nullptr);
        CAMediaClock::step(1);
        if (screen_.window) screen_.window->layer()->removeAllAnimationsInTree();
        screen_ = {};
        CAMediaClock::reset();
        CAMediaClock::setFrozen(false);
        UIDeviceSettings::reloadFromEnvironment();
        while (UIApplication::sharedApplication()->isIgnoringInteractionEvents())
            UIApplication::sharedApplication()->endIgnoringInteractionEvents();
        UIKeyboard::resetForTesting();
    }
    bool tablet() const { return std::string(GetParam()) == "tablet"; }

    // Runs a script; a failure names its line.
    void script(const std::string& source) {
        HostScriptError error;
        EXPECT_TRUE(host_.runScript(source, &error)) << error.description() << "\n" << source;
    }
    static std::string at(CGPoint p) { return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)); }
    // A point of the page in the window.
    CGPoint inWindow(CGPoint pagePoint) const { return screen_.page->convertPoint_toView(pagePoint, nullptr); }
    // The margin-note icon of an annotation, in the window.
    CGPoint noteIcon(const AEAnnotationRef& annotation) const {
        for (const auto& layer : screen_.page->marginNotes()->layers())
            if (auto note = screen_.page->marginNotes()->marginNoteAtPoint(layer->position()); note && note->annotation == annotation)
                return inWindow(layer->position());
        ADD_FAILURE() << "no icon for " << annotation->annotationUuid().value_or("");
        return {};
    }
    // The middle of a passage of the page's text, in the window.
    CGPoint passage(const std::string& text, size_t offset = std::string::npos) const {
        const std::string page = AnnotationSampleBook::pageText();
        const size_t begin = page.find(text);
        EXPECT_NE(begin, std::string::npos) << text;
        const size_t end = begin + text.size();
        const CGRect r = screen_.page->firstRectForRange({offset == std::string::npos ? begin : begin + offset,
                                                          offset == std::string::npos ? end : begin + offset + 1});
        return inWindow(CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r)));
    }
    AEAnnotationRef noted(size_t n = 0) const {
        for (const auto& a : annotations_)
            if (!a->annotationNote().value_or("").empty() && n-- == 0) return a;
        return nullptr;
    }
    // What the store holds for the sample book, read in a context of its own.
    std::vector<AEAnnotationRef> stored() const {
        return AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext(AnnotationSampleBook::kAssetID, false,
                                                                                          provider_->newManagedObjectContext());
    }
    std::string storedNote(const AEAnnotationRef& annotation) const {
        for (const auto& a : stored())
            if (a->annotationUuid() == annotation->annotationUuid()) return a->annotationNote().value_or("");
        return "<missing>";
    }
    bool editorShown() const {
        const auto& popover = screen_.page->popover();
        return popover && popover->isShown() && std::dynamic_pointer_cast<AENoteEditorController>(popover);
    }

    TemporaryDirectory directory_;
    std::shared_ptr<AEAnnotationProvider> provider_;
    NSManagedObjectContextRef context_;
    std::vector<AEAnnotationRef> annotations_;
    AnnotationShowScreen screen_;
    HeadlessHost host_;
};

INSTANTIATE_TEST_SUITE_P(Devices, AnnotationWindowTest, ::testing::Values("phone", "tablet"),
                         [](const ::testing::TestParamInfo<const char*>& device) { return std::string(device.param); });

// A tap on a note icon opens the editor ready for typing; what is typed is the note, saved when the
// editor closes, whether by a tap outside or by Escape; after either the page answers the next tap.
TEST_P(AnnotationWindowTest, NoteOpensTakesTypingAndClosesLeavingThePageResponsive) {
    const AEAnnotationRef a = noted();
    ASSERT_TRUE(a);
    const std::string before = *a->annotationNote();
    const CGPoint icon = noteIcon(a);
    // Somewhere on the page that is neither text nor an icon: the left margin, low on the page.
    const CGPoint outside = inWindow(CGPointMake(8, 8));

    script("tap " + at(icon) + "; wait");
    ASSERT_TRUE(editorShown());
    EXPECT_TRUE(UIKeyboard::isVisible());
    script("type ' Typed.'; tap " + at(outside) + "; wait");
    EXPECT_FALSE(editorShown());
    EXPECT_FALSE(UIApplication::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_EQ(a->annotationNote().value_or(""), before + " Typed.");
    EXPECT_EQ(storedNote(a), before + " Typed.");

    // The page still answers: the same note again, closed with Escape while typing.
    script("tap " + at(icon) + "; wait");
    ASSERT_TRUE(editorShown());
    script("key backspace; key escape; wait");
    EXPECT_FALSE(editorShown());
    EXPECT_FALSE(UIKeyboard::isVisible());
    EXPECT_EQ(storedNote(a), before + " Typed");

    // And its highlight, after that; the window's own Escape key closes it while typing.
    script("tap " + at(passage(*a->annotationSelectedText(), 1)) + "; wait");
    ASSERT_TRUE(editorShown());
    EXPECT_EQ(screen_.page->popover()->annotation(), a);
    ASSERT_TRUE(UIKeyboard::isVisible());
    WindowHostInput input(screen_.window->bounds().size, screen_.window->bounds().size);
    SDL_Event escape{};
    escape.type = SDL_KEYDOWN;
    escape.key.keysym.sym = SDLK_ESCAPE;
    EXPECT_EQ(input.handleEvent(escape), WindowHostInput::Outcome::Handled);
    script("wait");
    EXPECT_FALSE(editorShown());
}

// Ctrl+A in a note selects the whole note and shows it selected, a band behind its text, so that
// what the next paste replaces is in view; a paste past the length limit is refused with a notice,
// and the note closes as it stood.
TEST_P(AnnotationWindowTest, SelectAllInANoteShowsWhatThePasteReplaces) {
    const AEAnnotationRef a = noted();
    ASSERT_TRUE(a);
    script("tap " + at(noteIcon(a)) + "; wait");
    ASSERT_TRUE(editorShown());
    auto editor = std::dynamic_pointer_cast<AENoteEditorController>(screen_.page->popover());
    const auto& note = editor->textView();
    ASSERT_TRUE(note->isFirstResponder());
    auto picture = [&] {
        const CGContextRef& c = screen_.window->renderIfNeeded();
        return std::vector<uint8_t>(c->data(), c->data() + c->bytesPerRow() * c->height());
    };
    const size_t stride = screen_.window->renderIfNeeded()->bytesPerRow();
    const std::vector<uint8_t> unselected = picture();

    WindowHostInput input(screen_.window->bounds().size, screen_.window->bounds().size);
    auto chord = [](SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = 1;
        event.key.keysym.sym = key;
        event.key.keysym.mod = KMOD_LCTRL;
        return event;
    };
    EXPECT_EQ(input.handleEvent(chord(SDLK_a)), WindowHostInput::Outcome::Handled);
    script("wait");
    EXPECT_EQ(note->selectedRange().location, 0u);
    EXPECT_EQ(note->selectedRange().length, NSString::length(note->text()));
    // What changed in the picture: the note's text area, over most of its lines' width, and
    // nothing else.
    const std::vector<uint8_t> selected = picture();
    ASSERT_EQ(selected.size(), unselected.size());
    const CGRect area = note->convertRect_toView(note->bounds(), nullptr);
    const CGRect text = note->convertRect_toView(note->firstRectForRange(note->textRangeFromPosition_toPosition(
                                                     note->beginningOfDocument(), note->endOfDocument())),
                                                 nullptr);
    int inside = 0, outside = 0;
    for (size_t i = 0; i < selected.size(); i += 4) {
        if (std::memcmp(&selected[i], &unselected[i], 4) == 0) continue;
        const CGPoint p = CGPointMake((i % stride) / 4 + 0.5, i / stride + 0.5);
        ++(CGRectContainsPoint(area, p) ? inside : outside);
    }
    EXPECT_GT(inside, 0.6 * text.size.width * text.size.height) << "the band behind the note's first line and on";
    EXPECT_EQ(outside, 0);

    // The paste replaces the selection the user sees.
    UIPasteboard::generalPasteboard()->setString("Kept in view.");
    EXPECT_EQ(input.handleEvent(chord(SDLK_v)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(note->text(), "Kept in view.");
    EXPECT_TRUE(editor->limitNotice()->isHidden());
    // One past the limit is refused aloud.
    UIPasteboard::generalPasteboard()->setString(std::string(AENoteEditorController::kMaximumNoteLength, 'x'));
    EXPECT_EQ(input.handleEvent(chord(SDLK_v)), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(note->text(), "Kept in view.");
    EXPECT_FALSE(editor->limitNotice()->isHidden());
    UIPasteboard::generalPasteboard()->setItems({});
    script("key escape; wait");
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(storedNote(a), "Kept in view.");
}

// The caret in a note moves as in any text on the desktop: the arrows (Shift extending the
// selection), Home, End, Delete and a click inside the text, through the window's events; what is
// typed goes in at the caret, and the caret is drawn where it went (and nowhere else).
TEST_P(AnnotationWindowTest, TheCaretKeysAndAClickMoveTheCaretInANote) {
    const AEAnnotationRef a = noted();
    ASSERT_TRUE(a);
    script("tap " + at(noteIcon(a)) + "; wait");
    ASSERT_TRUE(editorShown());
    auto editor = std::dynamic_pointer_cast<AENoteEditorController>(screen_.page->popover());
    const auto& note = editor->textView();
    ASSERT_TRUE(note->isFirstResponder());
    WindowHostInput input(screen_.window->bounds().size, screen_.window->bounds().size);
    auto key = [&](SDL_Keycode sym, uint16_t modifiers = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        event.key.keysym.mod = modifiers;
        return input.handleEvent(event);
    };
    auto type = [&](const char* text) {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, text, sizeof event.text.text - 1);
        return input.handleEvent(event);
    };
    auto picture = [&] {
        const CGContextRef& c = screen_.window->renderIfNeeded();
        return std::vector<uint8_t>(c->data(), c->data() + c->bytesPerRow() * c->height());
    };
    const size_t stride = screen_.window->renderIfNeeded()->bytesPerRow();
    // The caret's rectangle in the window, a pixel wider on each side for its anti-aliased edges.
    auto caretInWindow = [&] {
        const CGRect caret = note->caretRectForPosition({note->selectedRange().location});
        return CGRectInset(note->convertRect_toView(CGRectMake(caret.origin.x, caret.origin.y, 2, caret.size.height), nullptr), -1.5, -1);
    };

    EXPECT_EQ(key(SDLK_a, KMOD_LCTRL), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(type("Portland"), WindowHostInput::Outcome::Handled);
    script("wait");
    const std::vector<uint8_t> atEnd = picture();
    const CGRect endCaret = caretInWindow();
    EXPECT_EQ(key(SDLK_LEFT), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(key(SDLK_LEFT), WindowHostInput::Outcome::Handled);
    script("wait");
    // The caret left the text's end for its place two letters back: the picture changed there only.
    const std::vector<uint8_t> moved = picture();
    const CGRect movedCaret = caretInWindow();
    EXPECT_LT(CGRectGetMaxX(movedCaret), CGRectGetMinX(endCaret) + 1);
    int atOld = 0, atNew = 0, elsewhere = 0;
    for (size_t i = 0; i < moved.size(); i += 4) {
        if (std::memcmp(&moved[i], &atEnd[i], 4) == 0) continue;
        const CGPoint p = CGPointMake((i % stride) / 4 + 0.5, i / stride + 0.5);
        if (CGRectContainsPoint(movedCaret, p)) ++atNew;
        else if (CGRectContainsPoint(endCaret, p)) ++atOld;
        else ++elsewhere;
    }
    EXPECT_GT(atNew, 10) << "the caret drawn at its new place";
    EXPECT_GT(atOld, 10) << "and gone from the end";
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(type("X"), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(note->text(), "PortlaXnd");

    // Shift extends, Delete takes the selection, End and Home go to the line's ends.
    key(SDLK_LEFT, KMOD_LSHIFT);
    key(SDLK_LEFT, KMOD_LSHIFT);
    EXPECT_EQ(note->selectedRange().location, 5u);
    EXPECT_EQ(note->selectedRange().length, 2u);
    EXPECT_EQ(key(SDLK_DELETE), WindowHostInput::Outcome::Handled);
    EXPECT_EQ(note->text(), "Portlnd");
    key(SDLK_HOME);
    type("A");
    key(SDLK_END);
    type("Z");
    EXPECT_EQ(note->text(), "APortlndZ");

    // A click inside the text puts the caret there.
    const CGRect second = note->caretRectForPosition({2});
    const CGPoint click = note->convertPoint_toView(CGPointMake(second.origin.x + 1, CGRectGetMidY(second)), nullptr);
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    press.button.x = static_cast<int>(click.x);
    press.button.y = static_cast<int>(click.y);
    SDL_Event release = press;
    release.type = SDL_MOUSEBUTTONUP;
    input.handleEvent(press);
    input.handleEvent(release);
    EXPECT_EQ(note->selectedRange().location, 2u);
    EXPECT_EQ(note->selectedRange().length, 0u);
    type("-");
    EXPECT_EQ(note->text(), "AP-ortlndZ");
    script("key escape; wait");
    EXPECT_FALSE(editorShown());
    EXPECT_EQ(storedNote(a), "AP-ortlndZ");
}

// The phone's page shows only its first paragraphs above the excerpt list: dragging it, or the
// wheel, brings up the rest, and the last note icon can then be tapped.
TEST_P(AnnotationWindowTest, PageScrollsToItsLastNotes) {
    const auto& scroll = screen_.scroll;
    const CGFloat visibleBottom = CGRectGetMaxY(scroll->frame());
    const AEAnnotationRef last = noted(3);
    ASSERT_TRUE(last);
    const CGFloat needed = CGRectGetMaxY(screen_.page->frame());
    if (tablet()) {
        // The tablet shows the whole page: nothing to scroll.
        EXPECT_LE(needed, scroll->bounds().size.height);
        EXPECT_LT(noteIcon(last).y, visibleBottom);
        return;
    }
    ASSERT_GT(noteIcon(last).y, visibleBottom) << "the last note starts out hidden";
    script("scroll 0,600 at " + at(CGPointMake(scroll->frame().size.width / 2, CGRectGetMidY(scroll->frame()))) + "; wait");
    EXPECT_EQ(scroll->contentOffset().y, scroll->maximumContentOffset().y);
    const CGPoint icon = noteIcon(last);
    EXPECT_LT(icon.y, visibleBottom);
    script("tap " + at(icon) + "; wait");
    ASSERT_TRUE(editorShown());
    EXPECT_EQ(screen_.page->popover()->annotation(), last);
    script("key escape; wait");

    // The wheel scrolls the page back up.
    EXPECT_TRUE(WindowHostInput::scrollAt(*screen_.window, CGPointMake(100, 100), CGPointMake(0, -2000)));
    EXPECT_EQ(scroll->contentOffset().y, scroll->minimumContentOffset().y);
}

// The excerpt list scrolled to its end, and to a highlight just added, rests with its top edge between
// two rows: an edge through a row left a sliver of it under the list's title (an excerpt's underline,
// its text scrolled away).
TEST_P(AnnotationWindowTest, ExcerptListRestsBetweenRows) {
    const auto& list = screen_.list;
    auto cutRows = [&] {
        std::vector<std::string> cut;
        const CGFloat top = list->contentOffset().y;
        for (const auto& label : screen_.labels())
            if (CGRectGetMinY(label->frame()) < top && top < CGRectGetMaxY(label->frame()))
                cut.push_back(label->annotation()->annotationSelectedText().value_or(""));
        return cut;
    };
    const CGPoint inList = list->convertPoint_toView(CGPointMake(list->bounds().size.width / 2, 20), nullptr);
    script("scroll 0,3000 at " + at(inList) + "; wait");
    EXPECT_EQ(list->contentOffset().y, list->maximumContentOffset().y);
    EXPECT_EQ(cutRows(), std::vector<std::string>{});

    script("scroll 0,-3000 at " + at(inList) + "; wait");
    const CGPoint word = passage("clockwork", 1);
    script("press " + at(word) + "; wait; tap 'Yellow'; wait");
    EXPECT_EQ(cutRows(), std::vector<std::string>{});
    EXPECT_GE(list->contentOffset().y, list->minimumContentOffset().y);
    EXPECT_LE(list->contentOffset().y, list->maximumContentOffset().y);
}

// A long press on a word selects it, a drag across the text selects from the word it starts on to
// the word it ends on; the style bar then adds a highlight of exactly that text, shown on the page
// and kept in the store, with where it stands in its paragraph.
TEST_P(AnnotationWindowTest, SelectingTextAndChoosingAStyleAddsAHighlight) {
    struct Case {
        const char* how;
        const char* style;
        std::string expected;
        int64_t storedStyle;
        bool underline;
    } cases[] = {
        {"press", "Pink", "clockwork", 4, false},
        {"drag", "Underline", "trimmed the wick", AEAnnotationStyleUnderline, true},
        {"drag back", "Green", "hundred and twelve", 1, false},
    };
    const std::string page = AnnotationSampleBook::pageText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string how = c.how;
        const std::string& words = c.expected;
        const size_t lastWord = words.rfind(' ') == std::string::npos ? 0 : words.rfind(' ') + 1;
        // From inside the first word to inside the last one (or back).
        const CGPoint first = passage(words, 1), last = passage(words, lastWord + 1);
        ASSERT_EQ(first.y, last.y) << "the words are on one line";
        if (how == "press") script("press " + at(first) + "; wait");
        else if (how == "drag") script("drag " + at(first) + " to " + at(last) + "; wait");
        else script("drag " + at(last) + " to " + at(first) + "; wait");
        EXPECT_EQ(screen_.page->selectedText(), words);
        ASSERT_TRUE(screen_.page->styleBar());
        const size_t before = screen_.page->annotations().size();
        script(std::string("tap '") + c.style + "'; wait");
        EXPECT_TRUE(screen_.page->selection().empty());
        EXPECT_FALSE(screen_.page->styleBar());
        ASSERT_EQ(screen_.page->annotations().size(), before + 1);
        const AEAnnotationRef added = screen_.page->annotations().back();
        // Drawn on the page: one of the renderer's layers is its.
        bool drawn = false;
        for (const auto& layer : screen_.page->renderer()->highlightLayers())
            drawn = drawn || screen_.page->renderer()->annotationUuidForHighlightLayer(layer.get()) == added->annotationUuid();
        EXPECT_TRUE(drawn);
        // Listed among the excerpts, scrolled into view.
        bool listed = false;
        for (const auto& label : screen_.labels())
            listed = listed || (label->annotation() == added &&
                                CGRectContainsRect(screen_.list->bounds(), label->frame()));
        EXPECT_TRUE(listed);
        AEAnnotationRef kept;
        for (const auto& a : stored())
            if (a->annotationUuid() == added->annotationUuid()) kept = a;
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->annotationSelectedText(), words);
        EXPECT_EQ(kept->annotationStyle(), c.storedStyle);
        EXPECT_EQ(kept->annotationIsUnderline(), c.underline);
        const std::string paragraph = kept->annotationRepresentativeText().value_or("");
        ASSERT_NE(page.find(paragraph), std::string::npos);
        const AEAnnotationTextRange range = kept->annotationSelectedTextRange();
        EXPECT_EQ(paragraph.substr(range.location, range.length), words);  // ASCII: units are bytes
    }
    // A later run shows the page with the highlights added, in the order they were added.
    std::vector<std::string> now, later;
    for (const auto& a : screen_.page->annotations()) now.push_back(a->annotationUuid().value_or(""));
    for (const auto& a : AnnotationSampleBook::annotationsInContext(provider_->newManagedObjectContext()))
        later.push_back(a->annotationUuid().value_or(""));
    EXPECT_EQ(later, now);
}

// A tap away from a selection only clears it; a selection of nothing but a space is dropped.
TEST_P(AnnotationWindowTest, TapClearsTheSelectionWithoutOpeningAnything) {
    script("press " + at(passage("clockwork", 2)) + "; wait");
    ASSERT_EQ(screen_.page->selectedText(), "clockwork");
    script("tap " + at(passage(*annotations_.front()->annotationSelectedText(), 1)) + "; wait");
    EXPECT_TRUE(screen_.page->selection().empty());
    EXPECT_FALSE(screen_.page->styleBar());
    EXPECT_FALSE(screen_.page->popover());
}

}  // namespace
