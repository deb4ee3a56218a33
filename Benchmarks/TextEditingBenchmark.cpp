// Keys typed into a long note: a text view of 50,000 characters in paragraphs of a few hundred,
// editing at a caret in its middle, each key drawn into its window (a character typed, then deleted,
// so the note keeps its length), beside Pango and Cairo laying out the paragraph the key changed and
// drawing what the view shows; and the same keys in a one-line field holding a long paste.
#include <benchmark/benchmark.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Foundation/NSString.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITextField.h"
#include "UIKit/UITextView.h"
#include "UIKit/UIWindow.h"

namespace {
constexpr size_t kNoteLength = 50000;
constexpr CGFloat kNoteWidth = 340, kNoteHeight = 400, kNoteFontSize = 16;

// Paragraphs of some 400 characters, words of a few letters.
std::string paragraphOfNote(size_t index) {
    static const char* const kWords[] = {"harbor", "lights", "at", "night", "over", "the", "water", "a", "ferry",
                                         "crossed", "slowly", "while", "gulls", "circled", "above", "its", "deck"};
    std::string paragraph;
    for (size_t w = index; paragraph.size() < 400; ++w) {
        if (!paragraph.empty()) paragraph += ' ';
        paragraph += kWords[w % std::size(kWords)];
    }
    return paragraph;
}

std::string longNote() {
    std::string note;
    for (size_t p = 0; note.size() < kNoteLength; ++p) note += paragraphOfNote(p) + "\n";
    note.resize(kNoteLength);
    return note;
}

struct Note {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITextView> view;
    size_t caret = 0;

    Note() {
        CAMediaClock::setFrozen(true);
        UIScreen::mainScreen()->setScale(2);
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 375, 667));
        window->setBackgroundColor(UIColor::whiteColor());
        view = std::make_shared<UITextView>(CGRectMake(16, 40, kNoteWidth, kNoteHeight));
        view->setFont(UIFont::systemFontOfSize(kNoteFontSize));
        view->setText(longNote());
        window->addSubview(view);
        window->makeKeyAndVisible();
        view->becomeFirstResponder();
        // In a word in the middle of the note, with the view scrolled to it.
        caret = NSString::length(view->text()) / 2;
        view->setSelectedRange(NSMakeRange(caret, 0));
        view->scrollRectToVisible_animated(view->caretRectForPosition({caret}), false);
        window->renderIfNeeded();
    }
};

Note& note() {
    static Note n;
    return n;
}

// One key an iteration into the first responder (a letter, then its deletion, so the text keeps its
// length), laid out, the window drawn.
void typeKeys(benchmark::State& state, UIWindow& window) {
    bool typed = false;
    for (auto _ : state) {
        if (typed) UIKeyboard::deleteBackward();
        else UIKeyboard::typeText("e");
        typed = !typed;
        benchmark::DoNotOptimize(window.renderIfNeeded()->data());
    }
    if (typed) UIKeyboard::deleteBackward();
}

void BM_TextEditing_LongNoteKey(benchmark::State& state) {
    Note& n = note();
    typeKeys(state, *n.window);
    if (n.view->text().size() != kNoteLength) state.SkipWithError("the note did not keep its length");
}
BENCHMARK(BM_TextEditing_LongNoteKey)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The floor: what a key needs of the libraries. Pango lays out again the paragraph holding the caret,
// changed by the key, at the view's text width; Cairo draws it and the paragraphs after it that fill
// the view (laid out once, as an editor keeps them) into a surface of the view's size.
void BM_TextEditing_PangoParagraphKey(benchmark::State& state) {
    Note& n = note();
    const std::string& text = n.view->text();
    const size_t caretByte = NSString::substringToIndex(text, n.caret).size();
    const size_t begin = text.rfind('\n', caretByte) + 1, end = text.find('\n', caretByte);
    const std::string paragraph = text.substr(begin, end - begin);
    std::string edited = paragraph;
    edited.insert(caretByte - begin, "e");
    const CGFloat scale = 2;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(kNoteWidth * scale),
                                                          static_cast<int>(kNoteHeight * scale));
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans");
    pango_font_description_set_absolute_size(font, kNoteFontSize * PANGO_SCALE);
    const CGFloat textWidth = kNoteWidth - 2 * 5;
    cairo_t* measuring = cairo_create(surface);
    cairo_scale(measuring, scale, scale);
    auto layOut = [&](cairo_t* cr, const std::string& shown) {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
        pango_layout_set_width(layout, static_cast<int>(textWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        return layout;
    };
    // The paragraphs after the caret's that the view shows, laid out once.
    std::vector<PangoLayout*> following;
    int height = 0;
    {
        PangoLayout* touched = layOut(measuring, paragraph);
        pango_layout_get_pixel_size(touched, nullptr, &height);
        g_object_unref(touched);
    }
    for (size_t from = end + 1; from < text.size() && height < kNoteHeight;) {
        const size_t to = std::min(text.find('\n', from), text.size());
        following.push_back(layOut(measuring, text.substr(from, to - from)));
        int h = 0;
        pango_layout_get_pixel_size(following.back(), nullptr, &h);
        height += h;
        from = to + 1;
    }
    bool typed = false;
    for (auto _ : state) {
        typed = !typed;
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        PangoLayout* layout = layOut(cr, typed ? edited : paragraph);
        double y = 8;
        cairo_move_to(cr, 5, y);
        pango_cairo_show_layout(cr, layout);
        int h = 0;
        pango_layout_get_pixel_size(layout, nullptr, &h);
        y += h;
        g_object_unref(layout);
        for (PangoLayout* kept : following) {
            pango_cairo_update_layout(cr, kept);
            cairo_move_to(cr, 5, y);
            pango_cairo_show_layout(cr, kept);
            pango_layout_get_pixel_size(kept, nullptr, &h);
            y += h;
        }
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    for (PangoLayout* kept : following) g_object_unref(kept);
    cairo_destroy(measuring);
    pango_font_description_free(font);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_TextEditing_PangoParagraphKey)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// A one-line field holding a paste of 5,000 characters, a key typed at its end and deleted; as a
// password too, where each character shows as a bullet.
void BM_TextEditing_LongFieldKey(benchmark::State& state) {
    static std::shared_ptr<UITextField> field = [] {
        auto made = std::make_shared<UITextField>(CGRectMake(16, 500, 340, 30));
        std::string pasted;
        while (pasted.size() < 5000) pasted += "Copper Harbor ";
        pasted.resize(5000);
        made->setText(pasted);
        note().window->addSubview(made);
        return made;
    }();
    Note& n = note();
    field->setSecureTextEntry(state.range(0) != 0);
    field->becomeFirstResponder();
    typeKeys(state, *n.window);
    n.view->becomeFirstResponder();
}
BENCHMARK(BM_TextEditing_LongFieldKey)->ArgName("password")->Arg(0)->Arg(1)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
} // namespace
