#include "Annotations/AnnotationPageView.h"

#include <algorithm>
#include <limits>

#include "Accessibility/UIView+QVAccessibilityExtensions.h"
#include "Annotations/AEHighlightedTextLabel.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITapGestureRecognizer.h"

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

constexpr CGFloat kFontSize = 17;
constexpr CGFloat kLineSpacing = 7;

UIColorRef paperColor(bool night) {
    return night ? UIColor::colorWithRed_green_blue_alpha(0.09, 0.09, 0.10, 1) : UIColor::colorWithRed_green_blue_alpha(0.99, 0.97, 0.93, 1);
}
UIColorRef inkColor(bool night) {
    return night ? UIColor::colorWithRed_green_blue_alpha(0.83, 0.81, 0.77, 1) : UIColor::colorWithRed_green_blue_alpha(0.13, 0.12, 0.11, 1);
}

std::string paragraphOf(const std::string& selected) {
    for (const char* p : kParagraphs)
        if (std::string(p).find(selected) != std::string::npos) return p;
    return selected;
}

// The excerpt popover's card: the annotation's excerpt on its theme's note colours.
class ExcerptPopover : public AEAnnotationPopoverViewController {
public:
    void loadView() override {
        const AEAnnotationThemeRef t = theme() ? theme() : AEAnnotationTheme::yellowTheme(false);
        auto card = std::make_shared<UIView>(CGRectMake(0, 0, 280, 84));
        card->setBackgroundColor(t->noteBackgroundTopColor());
        card->layer()->setCornerRadius(9);
        card->layer()->setBorderWidth(1);
        card->layer()->setBorderColor(t->noteOuterStrokeColor()->CGColor());
        card->layer()->setShadowOpacity(0.3f);
        card->layer()->setShadowRadius(8);
        card->layer()->setShadowOffset({0, 4});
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
    static const auto* paragraphs = new std::vector<std::string>(std::begin(kParagraphs), std::end(kParagraphs));
    return *paragraphs;
}

const std::vector<AnnotationSampleBook::Mark>& AnnotationSampleBook::marks() {
    static const auto* marks = new std::vector<Mark>(std::begin(kMarks), std::end(kMarks));
    return *marks;
}

std::string AnnotationSampleBook::pageText() {
    std::string text;
    for (const auto& p : paragraphs()) text += (text.empty() ? "" : "\n") + p;
    return text;
}

std::vector<AEAnnotationRef> AnnotationSampleBook::annotationsInContext(const NSManagedObjectContextRef& context) {
    std::vector<AEAnnotationRef> out;
    const auto existing = AEAnnotation::annotationsForAssetID_includingDeleted_inManagedObjectContext(kAssetID, false, context);
    int index = 0;
    for (const Mark& m : marks()) {
        const std::string uuid = "sample-page-" + std::to_string(++index);
        AEAnnotationRef a;
        for (const auto& e : existing)
            if (e->annotationUuid() == uuid) a = e;
        if (!a) {
            a = AEAnnotation::insertAnnotationWithAssetID_creatorIdentifier_annotationUuid_intoManagedObjectContext(
                kAssetID, "com.kestrum.rodudi", uuid, context);
            a->setAnnotationType(AEAnnotationTypeHighlight);
            a->setAnnotationSelectedText(std::string(m.selected));
            a->setAnnotationRepresentativeText(paragraphOf(m.selected));
            a->setAnnotationStyle(m.style);
            a->setAnnotationIsUnderline(m.underline);
            if (m.note) a->setAnnotationNote(std::string(m.note));
            a->setAnnotationModificationDate(NSDate::dateWithTimeIntervalSince1970(1700000000 + index));
        }
        out.push_back(a);
    }
    return out;
}

// ---- The page ----

class AnnotationPageView::TextView : public UIView {
public:
    explicit TextView(AnnotationPageView* page) : UIView(CGRectZero), page_(page) {
        setOpaque(false);
        setBackgroundColor(UIColor::clearColor());
        setUserInteractionEnabled(false);
    }
    void drawRect(CGRect) override {
        if (page_->layout_) page_->layout_->draw(UIGraphicsGetCurrentContext(), {kMarginX, kMarginTop});
    }

private:
    AnnotationPageView* page_;
};

AnnotationPageView::AnnotationPageView(CGRect frame)
    : UIView(frame),
      renderer_(std::make_shared<AEHighlightRenderingController>()),
      marginNotes_(std::make_shared<AEMarginNotesController>()) {
    setBackgroundColor(paperColor(false));
    text_ = std::make_shared<TextView>(this);
    addSubview(text_);
    auto tap = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& r) { handleTap(r.locationInView(this)); });
    addGestureRecognizer(tap);
}

void AnnotationPageView::setAnnotations(std::vector<AEAnnotationRef> annotations) {
    annotations_ = std::move(annotations);
    laidOutSize_ = {};
    setNeedsLayout();
}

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

NSAttributedString AnnotationPageView::attributedText() const {
    auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
    style->setLineSpacing(kLineSpacing);
    style->setParagraphSpacing(12);
    style->setAlignment(NSTextAlignmentNatural);
    return NSAttributedString(AnnotationSampleBook::pageText(), {{NSFontAttributeName, Value(UIFont::fontWithName_size("Georgia", kFontSize))},
                                                                 {NSForegroundColorAttributeName, Value(inkColor(night_))},
                                                                 {NSParagraphStyleAttributeName, Value(style)}});
}

void AnnotationPageView::layoutSubviews() {
    text_->setFrame(bounds());
    if (laidOutSize_ == bounds().size) return;
    laidOutSize_ = bounds().size;
    rebuild();
}

CGRect AnnotationPageView::rectForAnnotation(const AEAnnotationRef& annotation) const {
    for (const auto& layer : renderer_->highlightLayers())
        if (renderer_->annotationUuidForHighlightLayer(layer.get()) == annotation->annotationUuid())
            return *AEHighlightRenderingController::renderedRectOfLayer(*layer);
    return CGRectMake(bounds().size.width / 2, bounds().size.height / 2, 1, 1);
}

void AnnotationPageView::rebuild() {
    const CGFloat width = bounds().size.width - 2 * kMarginX;
    if (width <= 0) return;
    layout_ = std::make_shared<TextLayout>(attributedText(), CGSize{width, 0}, true, 0);
    text_->setNeedsDisplay();
    for (const auto& a : annotations_) renderer_->removeHighlightForData(AEHighlightRenderingController::keyForString(*a->annotationUuid()));
    for (const auto& n : notes_) marginNotes_->removeMarginNote(n);
    notes_.clear();

    const std::string text = AnnotationSampleBook::pageText();
    const auto lines = layout_->lines();
    const UIFontRef font = UIFont::fontWithName_size("Georgia", kFontSize);
    marginNotes_->setOwnerFrame(bounds());
    for (const auto& a : annotations_) {
        const std::string selected = a->annotationSelectedText().value_or("");
        const size_t begin = selected.empty() ? std::string::npos : text.find(selected);
        if (begin == std::string::npos) continue;
        const size_t end = begin + selected.size();
        std::vector<AEHighlightLineRef> hl;
        for (size_t i = 0; i < lines.size(); ++i) {
            CGFloat left = std::numeric_limits<CGFloat>::max(), right = std::numeric_limits<CGFloat>::lowest();
            for (const auto& [l, r] : layout_->xRangesOfLine(i, begin, end)) left = std::min(left, l), right = std::max(right, r);
            if (left > right) continue;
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
            note->yStart = hl.front()->currentLineRect().origin.y - 2;
            note->yEnd = CGRectGetMaxY(hl.back()->currentLineRect());
            note->xOffset = 4;
            note->annotation = a;
            note->theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(a->storedAnnotationStyle(), night_,
                                                                                                a->annotationIsUnderline());
            marginNotes_->addMarginNote(note);
            notes_.push_back(note);
        }
    }
    // Highlights under the text, margin notes above the paper.
    const auto layers = renderer_->highlightLayers();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) layer()->insertSublayer_atIndex(*it, 0);
    for (const auto& l : marginNotes_->layers()) layer()->addSublayer(l);
}

void AnnotationPageView::handleTap(CGPoint point) {
    if (popover_ && popover_->isShown()) return;
    if (auto note = marginNotes_->marginNoteAtPoint(point)) {
        openAnnotation(note->annotation, true);
        return;
    }
    for (const auto& layer : renderer_->highlightLayers()) {
        if (!CGRectContainsPoint(layer->frame(), point)) continue;
        const auto uuid = renderer_->annotationUuidForHighlightLayer(layer.get());
        for (const auto& a : annotations_)
            if (a->annotationUuid() == uuid) {
                openAnnotation(a, a->annotationNote() && !a->annotationNote()->empty());
                return;
            }
    }
}

std::shared_ptr<AEAnnotationPopoverViewController> AnnotationPageView::openAnnotation(const AEAnnotationRef& annotation, bool edit) {
    const auto theme = AEAnnotationTheme::themeForAnnotationStyle_invertedContent_isUnderline(annotation->storedAnnotationStyle(), night_,
                                                                                             annotation->annotationIsUnderline());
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
    popover_->presentFromRect_view(rectForAnnotation(annotation), std::static_pointer_cast<UIView>(shared_from_this()));
    return popover_;
}

void AnnotationPageView::editorController_editedAnnotation_toText(AENoteEditorController*, const AEAnnotationRef& annotation,
                                                                  const std::string& text) {
    if (!annotation || annotation->annotationNote().value_or("") == text) return;
    annotation->setAnnotationNote(text);
    if (onNoteEdited) onNoteEdited(annotation, text);
}

std::vector<std::shared_ptr<NSObject>> AnnotationPageView::accessibilityElements() const {
    // The page's views, then its margin notes as buttons (a layer is not an element itself).
    std::vector<std::shared_ptr<NSObject>> elements;
    for (const auto& v : subviews()) elements.push_back(v);
    for (const auto& layer : marginNotes_->layers())
        if (auto element = qvaxAccessibilityElementForMarginNoteLayer(layer.get())) elements.push_back(element);
    return elements;
}
