/*
 * Shows a page of sample text with its annotations as highlights and margin notes, and turns taps,
 * long presses and sideways drags into popovers, selections and new highlights. rebuild() makes
 * one TextLayout from the bounds; drawing, hit tests and selection rectangles all read it, shifted
 * by kMarginX and kMarginTop. Text positions are UTF-8 byte offsets into pageText_, converted to
 * UTF-16 units where an annotation's range is read or written. Setters that change what is shown
 * reset laidOutSize_ and ask for layout, and layoutSubviews() then runs rebuild(). New highlights
 * come from the onAddHighlight callback, so without it a selection cannot become one.
 */
#include "Annotations/AnnotationPageView.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITouch.h"

namespace {

// Our own text: the opening of a made-up novel, with a line of a Hebrew song the keeper hums.
const char* const kParagraphs[] = {
    "The lamp at Gull Point had not gone out in forty years, and Marta meant to keep it that way. Every evening she climbed "
    "the hundred and twelve steps, wound the clockwork, trimmed the wick and wrote the weather into the logbook.",
    "She counted the ships by their lights. The ferries came early and loud; the trawlers kept to the dark water near the "
    "reef, and the tall grain ships passed so slowly that she could finish a cup of tea while one crossed the window.",
    "Her grandmother had taught her a song from the old harbour, and she sang it to the fog: "
    "\u05D4\u05D9\u05DD \u05D6\u05D5\u05DB\u05E8 \u05D0\u05EA \u05DB\u05DC \u05DE\u05D9 \u05E9\u05D4\u05E4\u05DC\u05D9\u05D2 "
    "\u05D1\u05D5, \u05D5\u05D4\u05D0\u05D5\u05E8 \u05DE\u05D7\u05DB\u05D4 \u05DC\u05D4\u05DD \u05D1\u05D7\u05D5\u05E3.",
    "Salt had eaten the railings and the winters had cracked the glass, but every storm was a letter she answered with light. "
    "In the spring the inspectors would come with their clipboards; until then the point was hers.",
};

// The fields are the selected words, the style, the underline flag and the note. The words must
// match a paragraph byte for byte, or rangeOfAnnotation finds no place for them and the mark gets
// no highlight.
const AnnotationSampleBook::Mark kMarks[] = {
    {"had not gone out in forty years", 1, false, "The whole book turns on this promise."},
    {"She counted the ships by their lights.", 2, false, nullptr},
    {"wrote the weather into the logbook", 5, false, nullptr},
    {"\u05D4\u05D9\u05DD \u05D6\u05D5\u05DB\u05E8 \u05D0\u05EA \u05DB\u05DC \u05DE\u05D9", 4, false,
     "\u201CThe sea remembers everyone who sailed it\u201D \u2014 look up the rest of the song."},
    {"the tall grain ships passed so slowly", 3, false, nullptr},
    {"every storm was a letter she answered with light", 0, true, "Best line so far."},
    {"cracked the glass", 0, true, nullptr},
    {"the point was hers", 0, true, "Ending of the chapter: compare with the last page."},
};

// rebuild() takes the highlights' ascender and descender from a font of this size, so it has to
// stay the size the text is set in.
constexpr CGFloat kFontSize = 17;
constexpr CGFloat kLineSpacing = 7;

UIColorRef paperColor(bool night) {
    return night ? UIColor::colorWithRed_green_blue_alpha(0.09, 0.09, 0.10, 1) : UIColor::colorWithRed_green_blue_alpha(0.99, 0.97, 0.93, 1);
}
UIColorRef inkColor(bool night) {
    return night ? UIColor::colorWithRed_green_blue_alpha(0.83, 0.81, 0.77, 1) : UIColor::colorWithRed_green_blue_alpha(0.13, 0.12, 0.11, 1);
}

// Gives the first paragraph that holds the words. Words found in none come back unchanged, so the
// representative text is still filled.
std::string paragraphOf(const std::string& selected) {
    for (const char* p : kParagraphs)
        if (std::string(p).find(selected) != std::string::npos) return p;
    return selected;
}

// UTF-16 units and UTF-8 bytes of a text, one into the other (a count past the end gives the end).
size_t bytesForUnits(const std::string& text, size_t units) {
    // The count moves by whole characters, so a limit that falls between the two units of a
    // surrogate pair ends after the character: one unit of a text that opens with a four-byte
    // character gives 4 bytes.
    size_t at = 0, counted = 0;
    while (at < text.size() && counted < units) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte tells the length of the sequence. A Hebrew letter starts with 0xD7, below
        // 0xE0, so it is two bytes and one unit; a four-byte character lies above U+FFFF and takes
        // two units.
        const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        counted += size == 4 ? 2 : 1;
        // A sequence cut short at the end of the text would otherwise step past it.
        at = std::min(text.size(), at + size);
    }
    return at;
}
size_t unitsForBytes(const std::string& text, size_t bytes) {
    // Two Hebrew letters and a space are 5 bytes and give 3 units. A byte count that ends inside a
    // character counts the whole character.
    size_t units = 0;
    for (size_t at = 0; at < std::min(bytes, text.size());) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        units += size == 4 ? 2 : 1;
        at += size;
    }
    return units;
}
bool isContinuationByte(char c) {
    // Bytes after the first in a UTF-8 sequence have 10 as their top two bits: 0x94 masked with
    // 0xC0 is 0x80, while the lead byte 0xD7 leaves 0xC0.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// Letters of any script (every character outside ASCII counts as one), digits, and the apostrophe
// and hyphen inside a word.
bool isWordByte(char c) {
    // Without the cast, a plain char may be negative: the test against 0x80 would fail and isalnum
    // would be given a value it is not defined for.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalnum(b) || c == '\'' || c == '-';
}
// Punctuation beyond ASCII that still ends a word: the quotation marks and dashes of the text.
bool isPunctuationAt(const std::string& text, size_t at) {
    // isWordByte alone would take these for letters, as their bytes are above 0x7F. The position
    // must be a character's first byte, since one inside a character matches no mark. The curly
    // apostrophe is listed, so it splits a word where the plain one does not.
    static const char* const marks[] = {"\u201C", "\u201D", "\u2018", "\u2019", "\u2014", "\u2013", "\u2026"};
    for (const char* m : marks)
        if (text.compare(at, std::char_traits<char>::length(m), m) == 0) return true;
    return false;
}

// The excerpt popover's card: the annotation's excerpt on its theme's note colours.
class ExcerptPopover : public AEAnnotationPopoverViewController {
public:
    void loadView() override {
        // The annotation and theme are read here, once the view is loaded, so openAnnotation sets
        // both before it presents the popover. Without a theme the card is yellow.
        const AEAnnotationThemeRef t = theme() ? theme() : AEAnnotationTheme::yellowTheme(false);
        auto card = std::make_shared<UIView>(CGRectMake(0, 0, 280, 84));
        card->setBackgroundColor(t->noteBackgroundTopColor());
        card->layer()->setCornerRadius(9);
        card->layer()->setBorderWidth(1);
        card->layer()->setBorderColor(t->noteOuterStrokeColor()->CGColor());
        card->layer()->setShadowOpacity(0.3f);
        card->layer()->setShadowRadius(8);
        card->layer()->setShadowOffset({0, 4});
        // The label is centred in the card: 14 + 252 leaves 14 of the 280 width, and 12 + 60
        // leaves 12 of the 84 height.
        auto label = std::make_shared<AEHighlightedTextLabel>(CGRectMake(14, 12, 252, 60));
        label->setNumberOfLines(3);
        label->setFont(UIFont::fontWithName_size("Georgia", 14));
        label->setAnnotation(annotation());
        card->addSubview(label);
        setView(card);
    }
};

}  // namespace

const std::vector<std::string>& AnnotationSampleBook::paragraphs() {
    // Built on first use and not deleted, so the returned reference stays valid even while other
    // static objects are being destroyed at exit.
    static const auto* paragraphs = new std::vector<std::string>(std::begin(kParagraphs), std::end(kParagraphs));
    return *paragraphs;
}

const std::vector<AnnotationSampleBook::Mark>& AnnotationSampleBook::marks() {
    static const auto* marks = new std::vector<Mark>(std::begin(kMarks), std::end(kMarks));
    return *marks;
}

// A single newline stands between paragraphs and none at either end. addHighlightForSelection
// finds a paragraph's limits by these newlines, and rangeOfAnnotation looks for a paragraph's text
// as one unbroken piece.
std::string AnnotationSampleBook::pageText() {
    std::string text;
    for (const auto& p : paragraphs()) text += (text.empty() ? "" : "\n") + p;
    return text;
}

// Can be called again on the same context: a sample mark already stored is returned as it stands,
// with the reader's changes, and a missing one is inserted. The result holds the sample marks in
// the order of kMarks, then the reader's own highlights.
std::vector<AEAnnotationRef> AnnotationSampleBook::annotationsInContext(const NSManagedObjectContextRef& context) {
    std::vector<AEAnnotationRef> out;
    const auto existing = AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext(kAssetID, false, context);
    int index = 0;
    for (const Mark& m : marks()) {
        // The identifier comes from the mark's place in kMarks, counted from 1, so "cracked the
        // glass" is sample-page-7. Reordering the table or inserting in its middle would pair
        // stored annotations with other marks; new marks belong at the end.
        const std::string uuid = "sample-page-" + std::to_string(++index);
        AEAnnotationRef a;
        for (const auto& e : existing)
            if (e->annotationUuid() == uuid) a = e;
        if (!a) {
            a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
                kAssetID, "com.kestrum.rodudi", uuid, context);
            a->setAnnotationType(AEAnnotationTypeHighlight);
            a->setAnnotationSelectedText(std::string(m.selected));
            // No text range is set beside the paragraph. Unless the stored range happens to fit,
            // rangeOfAnnotation searches for the words and takes their first occurrence, so a
            // mark's words should stand once on the page.
            a->setAnnotationRepresentativeText(paragraphOf(m.selected));
            a->setAnnotationStyle(m.style);
            a->setAnnotationIsUnderline(m.underline);
            if (m.note) a->setAnnotationNote(std::string(m.note));
            // Fixed dates one second apart, so the sample marks sort by date in the order of the
            // table, whenever they are inserted.
            a->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(1700000000 + index));
        }
        out.push_back(a);
    }
    // The reader's own highlights follow, oldest first.
    std::vector<AEAnnotationRef> added;
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    for (const auto& e : existing)
        if (e->annotationUuid().value_or("").rfind("sample-page-", 0) != 0) added.push_back(e);
    // A highlight without a creation date counts as 0 and sorts before those dated after 1970. The
    // stable sort leaves equal dates in the order they were fetched.
    const auto created = [](const AEAnnotationRef& a) {
        const auto date = a->annotationCreationDate();
        return date ? date->timeIntervalSince1970() : 0.0;
    };
    std::stable_sort(added.begin(), added.end(), [&](const AEAnnotationRef& a, const AEAnnotationRef& b) { return created(a) < created(b); });
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// ---- The page ----

class AnnotationPageView::TextView : public UIView {
public:
    // The background stays clear because the highlights and the selection tint lie beneath this
    // view. With interaction off, touches land on the page itself.
    explicit TextView(AnnotationPageView* page) : UIView(CGRectZero), page_(page) {
        setOpaque(false);
        setBackgroundColor(UIColor::clearColor());
        setUserInteractionEnabled(false);
    }
    // The whole layout is drawn whatever rectangle is asked for, and nothing before the first
    // rebuild().
    void drawRect(CGRect) override {
        if (page_->layout_) page_->layout_->draw(UIGraphicsGetCurrentContext(), {kMarginX, kMarginTop});
    }

private:
    AnnotationPageView* page_;
};

// The selection's tint behind the text, line by line.
class AnnotationPageView::SelectionView : public UIView {
public:
    explicit SelectionView(AnnotationPageView* page) : UIView(CGRectZero), page_(page) {
        setOpaque(false);
        setBackgroundColor(UIColor::clearColor());
        setUserInteractionEnabled(false);
    }
    void drawRect(CGRect) override {
        // The range is read from the page at drawing time, so setSelection has only to mark this
        // view for redrawing.
        const TextRange range = page_->selection_;
        if (range.empty() || !page_->layout_) return;
        const CGContextRef c = UIGraphicsGetCurrentContext();
        CGContextSetFillColorWithColor(c, page_->night_ ? UIColor::colorWithRed_green_blue_alpha(0.35, 0.55, 1, 0.35)->CGColor()
                                                        : UIColor::colorWithRed_green_blue_alpha(0.2, 0.45, 1, 0.25)->CGColor());
        for (const CGRect& r : page_->layout_->rectsForRange(range.begin, range.end))
            CGContextFillRect(c, CGRectOffset(r, kMarginX, kMarginTop));
    }

private:
    AnnotationPageView* page_;
};

// The page's gestures: which touches they take and when a selection drag may begin.
class AnnotationPageView::Gestures : public UIGestureRecognizerDelegate {
public:
    explicit Gestures(AnnotationPageView* page) : page_(page) {}
    // The recognizers are kept here so that the delegate methods can tell by pointer which of them
    // is asking.
    std::shared_ptr<UITapGestureRecognizer> tap;
    std::shared_ptr<UILongPressGestureRecognizer> press;
    std::shared_ptr<UIPanGestureRecognizer> drag;

    bool gestureRecognizer_shouldReceiveTouch(UIGestureRecognizer* recognizer, UITouch* touch) override {
        // The style bar's buttons keep their own touches.
        if (page_->styleBar_ && touch && touch->view() && touch->view()->isDescendantOfView(page_->styleBar_.get())) return false;
        // Noted when the touch arrives, because the popover may have closed by the time the tap is
        // recognised. handleTap reads the flag, so that the same tap does not open something else.
        if (recognizer == tap.get()) page_->tapClosesPopover_ = page_->popover_ && page_->popover_->isShown();
        return true;
    }
    bool gestureRecognizerShouldBegin(UIGestureRecognizer* recognizer) override {
        if (recognizer != drag.get()) return true;
        // A drag selects when it starts on the text and goes sideways; up or down it scrolls the
        // page, unless the page has nowhere to scroll.
        const CGPoint t = drag->translationInView(page_);
        // Location less translation is where the finger came down: at (120, 80) after moving (15,
        // 4), the drag began at (105, 76). That drag may select, as 15 >= 4; one that moved (4,
        // 15) may do so only when the page cannot scroll.
        const CGPoint start = CGPointMake(drag->locationInView(page_).x - t.x, drag->locationInView(page_).y - t.y);
        if (!page_->onText(start)) return false;
        return std::abs(t.x) >= std::abs(t.y) || !page_->pageScrolls();
    }

private:
    AnnotationPageView* page_;
};

// The selection view is added before the text view, so its tint lies behind the letters; rebuild()
// later puts the highlight layers beneath both. The handlers capture a plain this, since
// shared_from_this() cannot be used until construction is over.
AnnotationPageView::AnnotationPageView(CGRect frame)
    : UIView(frame),
      renderer_(std::make_shared<AEHighlightRenderingController>()),
      marginNotes_(std::make_shared<AEMarginNotesController>()) {
    setBackgroundColor(paperColor(false));
    selectionView_ = std::make_shared<SelectionView>(this);
    addSubview(selectionView_);
    text_ = std::make_shared<TextView>(this);
    addSubview(text_);
    gestures_ = std::make_shared<Gestures>(this);
    gestures_->tap = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleTap(r.locationInView(this)); });
    gestures_->press = std::make_shared<UILongPressGestureRecognizer>(this, [this](UIGestureRecognizer& r) {
        handleSelectionGesture(r, r.locationInView(this));
    });
    // A pan is recognised after the finger has already moved, so the handler is given the starting
    // point, worked out as in the delegate. The selection is then anchored on the word first
    // touched, not the one reached.
    gestures_->drag = std::make_shared<UIPanGestureRecognizer>(this, [this](UIGestureRecognizer& r) {
        const CGPoint t = static_cast<UIPanGestureRecognizer&>(r).translationInView(this);
        const CGPoint at = r.locationInView(this);
        handleSelectionGesture(r, CGPointMake(at.x - t.x, at.y - t.y));
    });
    gestures_->drag->setMaximumNumberOfTouches(1);
    const std::shared_ptr<UIGestureRecognizer> recognizers[] = {gestures_->tap, gestures_->press, gestures_->drag};
    for (const auto& r : recognizers) {
        r->setDelegate(gestures_);
        addGestureRecognizer(r);
    }
}

AnnotationPageView::~AnnotationPageView() {
    // A popover shown elsewhere must not call back into a page that is gone.
    if (popover_) popover_->setDelegate(nullptr);
}

void AnnotationPageView::setAnnotations(std::vector<AEAnnotationRef> annotations) {
    annotations_ = std::move(annotations);
    // layoutSubviews() skips the rebuild while the size is unchanged, so the remembered size has
    // to be cleared for new annotations to show.
    laidOutSize_ = {};
    setNeedsLayout();
}

// The ink colour is part of the attributed text, and the themes and the blend are chosen in
// rebuild(), so a switch needs a full rebuild and not just a redraw.
void AnnotationPageView::setNight(bool night) {
    if (night == night_) return;
    night_ = night;
    setBackgroundColor(paperColor(night));
    renderer_->setInvertedContent(night);
    laidOutSize_ = {};
    setNeedsLayout();
}

void AnnotationPageView::setSinglePass(bool singlePass) {
    renderer_->setUseSinglePassRender(singlePass);
    laidOutSize_ = {};
    setNeedsLayout();
}

// Both heightForWidth and rebuild() lay out this text; a font or spacing changed in one place
// alone would make the measured height disagree with the page drawn.
NSAttributedString AnnotationPageView::attributedText() const {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setLineSpacing(kLineSpacing);
    style->setParagraphSpacing(12);
    style->setAlignment(NSTextAlignmentNatural);
    return NSAttributedString(AnnotationSampleBook::pageText(), {{NSFontAttributeName, Value(UIFont::fontWithName_size("Georgia", kFontSize))},
                                                                 {NSForegroundColorAttributeName, Value(inkColor(night_))},
                                                                 {NSParagraphStyleAttributeName, Value(style)}});
}

// Measures with the same layout arguments as rebuild(), so the two must change together. The top
// margin is used again at the bottom, and the sum is rounded up so that a fraction of the last
// line is not cut off. A width the side margins use up gives 0.
CGFloat AnnotationPageView::heightForWidth(CGFloat width) const {
    const CGFloat textWidth = width - 2 * kMarginX;
    if (textWidth <= 0) return 0;
    const TextLayout layout(attributedText(), CGSize{textWidth, 0}, true, 0);
    return std::ceil(kMarginTop + layout.size().height + kMarginTop);
}

// The two drawing views follow the bounds on each pass, but the costly rebuild runs only when the
// size differs from the last one, or when a setter has cleared it.
void AnnotationPageView::layoutSubviews() {
    text_->setFrame(bounds());
    selectionView_->setFrame(bounds());
    if (laidOutSize_ == bounds().size) return;
    laidOutSize_ = bounds().size;
    rebuild();
}

// An annotation with no highlight layer gets a one-point rectangle in the middle of the page, so
// its popover still has somewhere to point.
CGRect AnnotationPageView::rectForAnnotation(const AEAnnotationRef& annotation) const {
    for (const auto& layer : renderer_->highlightLayers())
        if (renderer_->annotationUuidForHighlightLayer(layer.get()) == annotation->annotationUuid())
            return *AEHighlightRenderingController::renderedRectOfLayer(*layer);
    return CGRectMake(bounds().size.width / 2, bounds().size.height / 2, 1, 1);
}

// The layout and pageText_ are replaced together, because the layout's byte offsets are used as
// indexes into pageText_. When the margins leave no width, the earlier layout stays in place.
void AnnotationPageView::rebuild() {
    const CGFloat width = bounds().size.width - 2 * kMarginX;
    if (width <= 0) return;
    layout_ = std::make_shared<TextLayout>(attributedText(), CGSize{width, 0}, true, 0);
    pageText_ = AnnotationSampleBook::pageText();
    text_->setNeedsDisplay();
    selectionView_->setNeedsDisplay();
    // The old highlights and notes go before new ones are added, so that another pass does not lay
    // a second copy over the same words. Highlights are found again by annotation identifier,
    // margin notes through notes_.
    for (const auto& a : annotations_) renderer_->removeHighlightForData(AEHighlightRenderingController::keyForString(*a->annotationUuid()));
    for (const auto& n : notes_) marginNotes_->removeMarginNote(n);
    notes_.clear();

    const std::string& text = pageText_;
    const auto lines = layout_->lines();
    const UIFontRef font = UIFont::fontWithName_size("Georgia", kFontSize);
    marginNotes_->setOwnerFrame(bounds());
    for (const auto& a : annotations_) {
        const auto range = rangeOfAnnotation(*a, text);
        // An annotation whose words are not on the page is passed over but stays in annotations_.
        if (!range) continue;
        const size_t begin = range->begin, end = range->end;
        std::vector<AEHighlightLineRef> hl;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The limits start reversed, so a line the range does not touch still has left > right
            // and is skipped. Where a line gives several pieces, as mixed Hebrew and English can,
            // they are joined: 10 to 40 and 60 to 90 become 10 to 90.
            CGFloat left = std::numeric_limits<CGFloat>::max(), right = std::numeric_limits<CGFloat>::lowest();
            for (const auto& [l, r] : layout_->xRangesOfLine(i, begin, end)) left = std::min(left, l), right = std::max(right, r);
            if (left > right) continue;
            // The box is built from the font and not from the line's own rectangle, so the added
            // line spacing does not make it taller. The descender is negative: an ascender of 16
            // and a descender of -4 give a height of 20.
            const CGFloat top = kMarginTop + lines[i].baseline - font->ascender();
            const CGFloat height = font->ascender() - font->descender();
            auto line = AEHighlightLine::line();
            line->setFullLineRect(CGRectMake(kMarginX, top, width, height));
            line->setCurrentLineRect(CGRectMake(kMarginX + left, top, right - left, height));
            line->setUnderlinePosition(kMarginTop + lines[i].baseline + 1);
            line->setLightenBlend(night_);
            hl.push_back(line);
        }
        if (hl.empty()) continue;
        auto highlight = AEHighlight::highlightWithAnnotation_lines(a, hl);
        renderer_->addHighlight_forData(highlight, AEHighlightRenderingController::keyForString(*a->annotationUuid()));
        if (a->annotationNote() && !a->annotationNote()->empty()) {
            auto note = std::make_shared<AEMarginNote>();
            note->side = 1;
            // The note runs from just above the first highlighted line to the bottom of the last,
            // so it stands beside the whole highlight when that covers several lines.
            note->yStart = hl.front()->currentLineRect().origin.y - 2;
            note->yEnd = CGRectGetMaxY(hl.back()->currentLineRect());
            note->xOffset = 4;
            note->annotation = a;
            // Chosen from the same three values as in openAnnotation, so the margin note and its
            // popover share a theme.
            note->theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(a->storedAnnotationStyle(), night_,
                                                                                                a->annotationIsUnderline());
            marginNotes_->addMarginNote(note);
            notes_.push_back(note);
        }
    }
    // Highlights under the text, margin notes above the paper.
    const auto layers = renderer_->highlightLayers();
    // Going backwards while inserting at index 0 keeps the renderer's order: of A, B, C, C goes in
    // first and A last, which leaves A lowest. The views' own layers are pushed up, above the
    // highlights.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) layer()->insertSublayer_atIndex(*it, 0);
    for (const auto& l : marginNotes_->layers()) layer()->addSublayer(l);
}

// Tries the exact place first, from the paragraph and the stored range, then the first occurrence
// of the words on the page. There is no result when the annotation has no selected text or the
// words are not found.
std::optional<AnnotationPageView::TextRange> AnnotationPageView::rangeOfAnnotation(const AEAnnotation& annotation,
                                                                                  const std::string& text) const {
    const std::string selected = annotation.annotationSelectedText().value_or("");
    if (selected.empty()) return std::nullopt;
    // Where it was selected, when its paragraph and range still fit the page: the same words may
    // stand elsewhere too.
    const std::string paragraph = annotation.annotationRepresentativeText().value_or("");
    const AEAnnotationTextRange stored = annotation.annotationSelectedTextRange();
    const size_t at = paragraph.empty() ? std::string::npos : text.find(paragraph);
    // A paragraph has no more UTF-16 units than bytes, so this loose bound turns away only
    // locations far outside it; bytesForUnits brings a smaller overshoot back to the end.
    if (at != std::string::npos && stored.location <= paragraph.size() * 2) {
        const size_t begin = bytesForUnits(paragraph, stored.location);
        const size_t end = bytesForUnits(paragraph, stored.location + stored.length);
        // The range counts only if it still covers exactly the selected words. In plain ASCII, a
        // paragraph at byte 200 with location 4 and length 3 gives bytes 204 to 207.
        if (paragraph.compare(begin, end - begin, selected) == 0 && end - begin == selected.size()) return TextRange{at + begin, at + end};
    }
    const size_t begin = text.find(selected);
    if (begin == std::string::npos) return std::nullopt;
    return TextRange{begin, begin + selected.size()};
}

// Once there are lines, a point anywhere gets an answer, even one in a margin or below the text;
// there is none before the first layout. Callers that need the point to be on the text ask onText
// as well.
std::optional<size_t> AnnotationPageView::characterIndexAtPoint(CGPoint point) const {
    if (!layout_) return std::nullopt;
    const auto lines = layout_->lines();
    if (lines.empty()) return std::nullopt;
    const CGPoint p = CGPointMake(point.x - kMarginX, point.y - kMarginTop);
    // The line under the point, else the nearest one.
    size_t best = 0;
    CGFloat bestDistance = std::numeric_limits<CGFloat>::max();
    for (size_t i = 0; i < lines.size(); ++i) {
        const CGRect r = lines[i].rect;
        // The distance is 0 inside a line. With lines at 0 to 24 and 31 to 55, a y of 26 is 2 from
        // the first and 5 from the second, so the first is taken. On a tie the earlier line stays.
        const CGFloat d = p.y < CGRectGetMinY(r) ? CGRectGetMinY(r) - p.y : p.y > CGRectGetMaxY(r) ? p.y - CGRectGetMaxY(r) : 0;
        if (d < bestDistance) best = i, bestDistance = d;
    }
    const auto& line = lines[best];
    // The character whose box holds the point's x, else the one whose box is nearest.
    size_t found = line.begin;
    bestDistance = std::numeric_limits<CGFloat>::max();
    // Each character's box is measured instead of stopping at the first one past x, because in
    // right-to-left text x falls as the byte offset grows.
    for (size_t at = line.begin; at < line.end;) {
        size_t next = at + 1;
        while (next < line.end && isContinuationByte(pageText_[next])) ++next;
        // A newline is not a candidate, but a line that holds nothing else still answers with its
        // own start.
        if (pageText_[at] != '\n') {
            for (const auto& [l, r] : layout_->xRangesOfLine(best, at, next)) {
                const CGFloat d = p.x < l ? l - p.x : p.x > r ? p.x - r : 0;
                if (d < bestDistance) found = at, bestDistance = d;
            }
        }
        at = next;
    }
    return found;
}

// Gives the word around a byte offset, or just the one character when that is a space or
// punctuation. An offset at or past the end gives an empty range there, and one inside a character
// is first moved back to its lead byte.
AnnotationPageView::TextRange AnnotationPageView::wordRangeAtIndex(size_t index) const {
    const std::string& t = pageText_;
    if (index >= t.size()) return {t.size(), t.size()};
    while (index > 0 && isContinuationByte(t[index])) --index;
    // Both tests need a character's first byte, which is why the loops below step over
    // continuation bytes before they ask.
    auto inWord = [&](size_t at) { return isWordByte(t[at]) && !isPunctuationAt(t, at); };
    size_t end = index + 1;
    while (end < t.size() && isContinuationByte(t[end])) ++end;
    if (!inWord(index)) return {index, end};
    size_t begin = index;
    while (begin > 0) {
        size_t previous = begin - 1;
        while (previous > 0 && isContinuationByte(t[previous])) --previous;
        if (!inWord(previous)) break;
        begin = previous;
    }
    while (end < t.size() && inWord(end)) {
        ++end;
        while (end < t.size() && isContinuationByte(t[end])) ++end;
    }
    // An apostrophe or hyphen ends no word, nor starts one.
    while (end > begin + 1 && (t[end - 1] == '\'' || t[end - 1] == '-')) --end;
    while (begin + 1 < end && (t[begin] == '\'' || t[begin] == '-')) ++begin;
    // With the quotes of 'reef' pressed or the word itself, the range first covers 6 bytes and is
    // trimmed to the 4 of reef. The trimming leaves at least one byte, so a lone hyphen remains
    // selectable.
    return {begin, end};
}

CGRect AnnotationPageView::firstRectForRange(TextRange range) const {
    if (!layout_) return CGRectNull;
    return CGRectOffset(layout_->firstRectForRange(range.begin, range.end), kMarginX, kMarginTop);
}

std::string AnnotationPageView::selectedText() const {
    // A selection that reaches past the text reads as empty; substr would throw for a start beyond
    // the end.
    if (selection_.empty() || selection_.end > pageText_.size()) return {};
    return pageText_.substr(selection_.begin, selection_.end - selection_.begin);
}

void AnnotationPageView::setSelection(TextRange range) {
    range.end = std::min(range.end, pageText_.size());
    // Empty ranges are reduced to one form, so that two of them compare equal and the next line
    // can return without a redraw.
    if (range.empty()) range = {};
    if (range == selection_) return;
    selection_ = range;
    selectionView_->setNeedsDisplay();
    if (selection_.empty()) hideStyleBar();
}

// The style bar is hidden here as well, since setSelection returns early when the selection is
// already empty.
void AnnotationPageView::clearSelection() {
    setSelection({});
    hideStyleBar();
}

// Tests the box around the whole text, so the gaps between lines and the space after a short line
// count as text, while the margins do not.
bool AnnotationPageView::onText(CGPoint point) const {
    if (!layout_) return false;
    const CGSize size = layout_->size();
    return CGRectContainsPoint(CGRectMake(kMarginX, kMarginTop, size.width, size.height), point);
}

// Looks through all the enclosing views for a scroll view that is enabled and has vertical room.
// Content no taller than its view has equal smallest and largest offsets and does not count.
bool AnnotationPageView::pageScrolls() const {
    for (UIView* v = superview(); v; v = v->superview())
        if (auto* scroll = dynamic_cast<UIScrollView*>(v))
            if (scroll->isScrollEnabled() && scroll->maximumContentOffset().y > scroll->minimumContentOffset().y) return true;
    return false;
}

// Serves both the long press and the drag. The starting point matters only when the gesture
// begins; after that the recognizer's current location is used.
void AnnotationPageView::handleSelectionGesture(UIGestureRecognizer& recognizer, CGPoint start) {
    switch (recognizer.state()) {
    case UIGestureRecognizerStateBegan: {
        hideStyleBar();
        const auto index = characterIndexAtPoint(start);
        if (!index) return;
        anchor_ = wordRangeAtIndex(*index);
        setSelection(anchor_);
        // A drag has already moved by now, so the selection is stretched to the finger at once.
        // For a long press both points are the same and the single word stays.
        [[fallthrough]];
    }
    case UIGestureRecognizerStateChanged: {
        const auto index = characterIndexAtPoint(recognizer.locationInView(this));
        if (!index || anchor_.empty()) return;
        const TextRange word = wordRangeAtIndex(*index);
        // The first word stays selected whichever way the finger goes: from an anchor of 10 to 14,
        // a word at 20 to 26 gives 10 to 26, and one at 2 to 5 gives 2 to 14.
        setSelection({std::min(anchor_.begin, word.begin), std::max(anchor_.end, word.end)});
        break;
    }
    case UIGestureRecognizerStateEnded:
        // A selection of spaces alone is no selection.
        if (selectedText().find_first_not_of(" \n") == std::string::npos) clearSelection();
        else showStyleBar();
        break;
    case UIGestureRecognizerStateCancelled: clearSelection(); break;
    default: break;
    }
}

// The style number and underline flag are handed on unchanged to the new highlight; the name is
// what accessibility reads for the button. Underline goes with style 0, as in the sample marks.
const std::vector<AnnotationPageView::StyleChoice>& AnnotationPageView::styleChoices() {
    static const auto* choices = new std::vector<StyleChoice>{
        {"Green", 1, false}, {"Blue", 2, false}, {"Yellow", 3, false}, {"Pink", 4, false}, {"Purple", 5, false}, {"Underline", 0, true},
    };
    return *choices;
}

void AnnotationPageView::showStyleBar() {
    hideStyleBar();
    if (selection_.empty() || !layout_) return;
    constexpr CGFloat kSwatch = 30, kGap = 8;
    const auto& choices = styleChoices();
    // With six choices the bar is 8 + 6 * (30 + 8) = 236 wide and 30 + 2 * 8 = 46 high, so another
    // choice widens it by 38.
    const CGFloat width = kGap + static_cast<CGFloat>(choices.size()) * (kSwatch + kGap), height = kSwatch + 2 * kGap;
    auto bar = std::make_shared<UIView>(CGRectMake(0, 0, width, height));
    bar->setBackgroundColor(night_ ? UIColor::colorWithWhite_alpha(0.22, 0.97) : UIColor::colorWithWhite_alpha(0.16, 0.94));
    bar->layer()->setCornerRadius(10);
    bar->layer()->setShadowOpacity(0.3f);
    bar->layer()->setShadowRadius(6);
    bar->layer()->setShadowOffset({0, 3});
    bar->setAccessibilityLabel("Highlight styles");
    CGFloat x = kGap;
    for (const StyleChoice& choice : choices) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, kGap, kSwatch, kSwatch));
        const auto theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(choice.style, night_, choice.underline);
        if (choice.underline) {
            button->setTitle_forState("U", UIControlStateNormal);
            button->setTitleColor_forState(UIColor::colorWithRed_green_blue_alpha(0.95, 0.35, 0.3, 1), UIControlStateNormal);
            button->setBackgroundColor(UIColor::colorWithWhite_alpha(1, 0.12));
        } else {
            button->setBackgroundColor(theme && theme->highlightBaseColor() ? theme->highlightBaseColor() : UIColor::whiteColor());
        }
        button->layer()->setCornerRadius(kSwatch / 2);
        button->setAccessibilityLabel(choice.label);
        // The handler takes copies of the two values and not the button: a button holding a shared
        // pointer to itself through its action would not be freed.
        const int64_t style = choice.style;
        const bool underline = choice.underline;
        button->addAction_forControlEvents([this, style, underline](UIControl&, UIEvent*) { addHighlightForSelection(style, underline); },
                                           UIControlEventTouchUpInside);
        bar->addSubview(button);
        x += kSwatch + kGap;
    }
    // Above the selection's first line, else below its last; inside the page.
    const auto lines = layout_->lines();
    CGFloat top = 0, bottom = 0, mid = bounds().size.width / 2;
    bool first = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Ranges are half-open, so a line that ends exactly where the selection begins is not part
        // of it. The first line that remains sets the top and the centre, and the last one sets
        // the bottom.
        if (lines[i].end <= selection_.begin || lines[i].begin >= selection_.end) continue;
        const CGRect r = CGRectOffset(lines[i].rect, kMarginX, kMarginTop);
        if (first) {
            top = CGRectGetMinY(r);
            const auto xs = layout_->xRangesOfLine(i, selection_.begin, selection_.end);
            if (!xs.empty()) mid = kMarginX + (xs.front().first + xs.back().second) / 2;
            first = false;
        }
        bottom = CGRectGetMaxY(r);
    }
    // A first line at 100 puts the bar at 100 - 46 - 8 = 46. One at 40 would give -14, too near
    // the top edge, so the bar goes 8 below the last line instead.
    CGFloat y = top - height - 8;
    if (y < 4) y = bottom + 8;
    // On a page 320 wide the left edge is held between 4 and 320 - 236 - 4 = 80. On a page 200
    // wide the upper limit would be -40; the inner max lifts it to 4, because std::clamp needs its
    // upper bound to be no less than its lower.
    const CGFloat bx = std::clamp(mid - width / 2, 4.0, std::max<CGFloat>(4, bounds().size.width - width - 4));
    bar->setFrame(CGRectMake(std::round(bx), std::round(y), width, height));
    styleBar_ = bar;
    addSubview(bar);
}

// The reference is dropped as well as the view, because the touch delegate takes a non-null
// styleBar_ to mean that a bar is showing.
void AnnotationPageView::hideStyleBar() {
    if (!styleBar_) return;
    styleBar_->removeFromSuperview();
    styleBar_.reset();
}

// Returns null when nothing is selected, when no callback is set, or when the callback makes no
// annotation. The paragraph starts after the newline before the selection; if there is none, rfind
// gives npos and adding 1 wraps to 0, the start of the page.
AEAnnotationRef AnnotationPageView::addHighlightForSelection(int64_t style, bool underline) {
    if (selection_.empty() || !onAddHighlight) return nullptr;
    // The paragraph the selection starts in; a selection across paragraphs keeps to the first.
    const size_t paragraphBegin = selection_.begin == 0 ? 0 : pageText_.rfind('\n', selection_.begin - 1) + 1;
    size_t paragraphEnd = pageText_.find('\n', selection_.begin);
    if (paragraphEnd == std::string::npos) paragraphEnd = pageText_.size();
    const size_t end = std::min(selection_.end, paragraphEnd);
    // A selection that starts on the newline itself has its paragraph end at the same byte, so
    // nothing is left to highlight.
    if (end <= selection_.begin) return nullptr;
    NewHighlight h;
    h.representativeText = pageText_.substr(paragraphBegin, paragraphEnd - paragraphBegin);
    h.selectedText = pageText_.substr(selection_.begin, end - selection_.begin);
    // The range is counted in UTF-16 units from the start of the paragraph, the form
    // rangeOfAnnotation reads back. Two Hebrew letters and a space before the selection are 5
    // bytes but put the location at 3.
    const size_t from = unitsForBytes(h.representativeText, selection_.begin - paragraphBegin);
    h.rangeInParagraph = NSMakeRange(from, unitsForBytes(h.representativeText, end - paragraphBegin) - from);
    h.style = style;
    h.underline = underline;
    AEAnnotationRef annotation = onAddHighlight(h);
    clearSelection();
    if (!annotation) return nullptr;
    annotations_.push_back(annotation);
    // The layout is forced now, so that on a page with room for text the highlight's layer exists
    // when onHighlightAdded runs and rectForAnnotation can find it.
    laidOutSize_ = {};
    setNeedsLayout();
    layoutIfNeeded();
    if (onHighlightAdded) onHighlightAdded(annotation);
    return annotation;
}

// One tap does one thing, in this order: it goes to a popover, ends a selection, opens a margin
// note, or opens a highlight. A tap on bare paper with nothing open changes nothing.
void AnnotationPageView::handleTap(CGPoint point) {
    // The tap that closes a popover, or a selection, does only that.
    if (tapClosesPopover_ || (popover_ && popover_->isShown())) return;
    if (!selection_.empty()) {
        clearSelection();
        return;
    }
    // A note opened by the reader is ready for typing.
    auto open = [this](const AEAnnotationRef& annotation, bool edit) {
        if (auto editor = std::dynamic_pointer_cast<AENoteEditorController>(openAnnotation(annotation, edit))) editor->setEditsOnLaunch(true);
    };
    if (auto note = marginNotes_->marginNoteAtPoint(point)) {
        open(note->annotation, true);
        return;
    }
    // The highlight layers are sublayers of the page's layer, so their frames and the point share
    // coordinates. Where frames overlap, the first in the renderer's order is opened.
    for (const auto& layer : renderer_->highlightLayers()) {
        if (!CGRectContainsPoint(layer->frame(), point)) continue;
        const auto uuid = renderer_->annotationUuidForHighlightLayer(layer.get());
        for (const auto& a : annotations_)
            if (a->annotationUuid() == uuid) {
                // A highlight with a note opens the note editor; one without opens the excerpt
                // card.
                open(a, a->annotationNote() && !a->annotationNote()->empty());
                return;
            }
    }
}

// Ends the selection, cuts the earlier popover off from this page and shows a new one: the note
// editor when edit is true, else the excerpt card. The page must be owned by a shared_ptr, because
// it may have to serve as the host itself.
std::shared_ptr<AEAnnotationPopoverViewController> AnnotationPageView::openAnnotation(const AEAnnotationRef& annotation, bool edit) {
    const auto theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(annotation->storedAnnotationStyle(), night_,
                                                                                             annotation->annotationIsUnderline());
    clearSelection();
    if (popover_) popover_->setDelegate(nullptr);
    if (edit) {
        auto editor = std::make_shared<AENoteEditorController>();
        editor->setAnnotation(annotation);
        editor->setTheme(theme);
        editor->setDelegate(this);
        popover_ = editor;
    } else {
        popover_ = std::make_shared<ExcerptPopover>();
        popover_->setAnnotation(annotation);
        popover_->setTheme(theme);
    }
    auto host = presentationView_.lock();
    // The chosen host is used only while it is alive and the page lies inside it, since the
    // rectangle is converted between the two; otherwise the popover is shown in the page.
    if (!host || !isDescendantOfView(host.get())) host = std::static_pointer_cast<UIView>(shared_from_this());
    popover_->presentFromRect_view(convertRect_toView(rectForAnnotation(annotation), host.get()), host);
    return popover_;
}

void AnnotationPageView::editorController_editedAnnotation_toText(AENoteEditorController*, const AEAnnotationRef& annotation,
                                                                  const std::string& text) {
    // A missing note and an empty text count as the same, so an editor left blank on an annotation
    // without a note neither changes it nor calls onNoteEdited.
    if (!annotation || annotation->annotationNote().value_or("") == text) return;
    // The annotation is changed before the callback, which therefore sees the new text in it too.
    annotation->setAnnotationNote(text);
    if (onNoteEdited) onNoteEdited(annotation, text);
}

std::vector<std::shared_ptr<NSObject>> AnnotationPageView::accessibilityElements() const {
    // The page's views, then its margin notes as buttons (a layer is not an element itself).
    std::vector<std::shared_ptr<NSObject>> elements;
    // The style bar is a subview while it is shown, so its buttons can be reached from here as
    // well.
    for (const auto& v : subviews()) elements.push_back(v);
    for (const auto& layer : marginNotes_->layers())
        if (auto element = qvaxAccessibilityElementForMarginNoteLayer(layer.get())) elements.push_back(element);
    return elements;
}
