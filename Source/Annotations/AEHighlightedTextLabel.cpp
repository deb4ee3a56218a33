#include "Annotations/AEHighlightedTextLabel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "Annotations/AEHighlightImageCache.h"
#include "Annotations/NSString+AEAnnotationExtras.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CATransaction.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/TextLayout.h"
#include "UIKit/UIGraphics.h"

OBJC_REGISTER_CLASS(AEHighlightedTextLabelTextView, UIView);
OBJC_REGISTER_CLASS(AEHighlightedTextLabel, UIView);

namespace {

using namespace NSString;

// The text a layout shows, as laid out for the label: the excerpt cut to its lines, the last one
// ending in the ellipsis where the text goes on.
struct LaidOutText {
    std::shared_ptr<NSAttributedString> text;
    std::unique_ptr<TextLayout> layout;
};

std::string truncationToken() { return NSBundle::mainBundle()->localizedStringForKey_value_table("Email_Ellipsis", "\u2026"); }

// A last line and its layout on one line.
struct CutLine {
    std::shared_ptr<NSAttributedString> text;
    std::unique_ptr<TextLayout> layout;
};

// The longest start of `rest` that fits `width` with the token after it. The width of every start
// and of the token come from one layout of the rest with the token on a single line, or, where the
// whole text's layout measures its line starting the rest as that layout would and the cut falls
// on that line, from the whole text's layout and the token alone (no layout of the rest). The cut
// found is laid out for real (shaping may differ where the token meets the text) and moved back
// while it overflows, so the last line never wraps. That layout is the line's own.
CutLine truncateLine(const NSAttributedString& rest, CGFloat width, const NSAttributedString& token, const TextLayout& full, size_t line,
                     size_t lineBegin, size_t lineEnd) {
    const std::string& s = rest.string();
    // The byte length of the start of `units` UTF-16 units, trailing spaces left out.
    auto headBytes = [&](size_t units) {
        size_t bytes = substringToIndex(s, units).size();
        while (bytes > 0 && (s[bytes - 1] == ' ' || s[bytes - 1] == '\n')) --bytes;
        return bytes;
    };
    auto withToken = [&](size_t units) {
        auto head = rest.attributedSubstringFromRange({0, headBytes(units)});
        head->appendAttributedString(token);
        return head;
    };
    // The width of a byte range on a layout's line (nothing for an empty range or layout).
    auto widthOf = [](const TextLayout& layout, size_t index, size_t begin, size_t end) {
        CGFloat w = 0;
        for (const auto& [l, r] : layout.xRangesOfLine(index, begin, end)) w += r - l;
        return w;
    };
    // The line's text up to its trailing spaces: starts within it measure the same in both layouts.
    size_t lineBytes = 0;
    if (full.measuresLineAsAlone(line)) {
        lineBytes = std::min(lineEnd - lineBegin, s.size());
        while (lineBytes > 0 && s[lineBytes - 1] == ' ') --lineBytes;
    }
    std::unique_ptr<TextLayout> measure;
    CGFloat tokenWidth = 0;
    if (lineBytes > 0) {
        tokenWidth = widthOf(TextLayout(token, CGSize{0, 0}, false, 1), 0, 0, token.length());
        // The whole line fits with the token: the cut may lie past it, which only the rest's own
        // layout measures.
        if (widthOf(full, line, lineBegin, lineBegin + lineBytes) + tokenWidth <= width) lineBytes = 0;
    }
    if (lineBytes == 0) {
        auto both = rest.attributedSubstringFromRange({0, s.size()});
        both->appendAttributedString(token);
        measure = std::make_unique<TextLayout>(*both, CGSize{0, 0}, false, 1);
        tokenWidth = widthOf(*measure, 0, s.size(), both->length());
    }
    auto span = [&](size_t end) {
        if (measure) return widthOf(*measure, 0, 0, end);
        // Starts past the line's text are wider than the whole line, which does not fit.
        if (end > lineBytes) return std::numeric_limits<CGFloat>::infinity();
        return widthOf(full, line, lineBegin, lineBegin + end);
    };
    size_t low = 0, high = length(s);
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (span(headBytes(mid)) + tokenWidth <= width) low = mid;
        else high = mid - 1;
    }
    // Never half a letter with its marks, nor half a surrogate pair.
    auto whole = [&](size_t units) {
        if (units > 0 && units < length(s)) {
            const NSRange composed = rangeOfComposedCharacterSequenceAtIndex(s, units);
            if (composed.location < units) units = composed.location;
        }
        return units;
    };
    low = whole(low);
    auto alone = [](const NSAttributedString& text) { return std::make_unique<TextLayout>(text, CGSize{0, 0}, true, 0); };
    CutLine out{withToken(low), nullptr};
    out.layout = alone(*out.text);
    while (low > 0 && out.layout->size().width > width) {
        low = whole(low - 1);
        out.text = withToken(low);
        out.layout = alone(*out.text);
    }
    return out;
}

LaidOutText layOut(const std::shared_ptr<NSAttributedString>& text, CGFloat width, size_t lines) {
    LaidOutText out;
    auto full = std::make_unique<TextLayout>(*text, CGSize{width, 0}, true, 0);
    const auto shown = full->lines();
    if (lines == 0 || shown.size() <= lines) {
        out.text = text;
        out.layout = std::move(full);
        return out;
    }
    // The last line becomes the rest of the text from its start, cut at the end with the token in
    // the text's own font and colour, without the highlight.
    const size_t lastBegin = shown[lines - 1].begin;
    NSAttributes tokenAttributes = text->attributesAtIndex_effectiveRange(0);
    tokenAttributes.erase(kAEAnnotationStyleAttributeName);
    const NSAttributedString token(truncationToken(), tokenAttributes);
    const auto tail = text->attributedSubstringFromRange({lastBegin, text->length() - lastBegin});
    // The rest is one line: a line feed in it would start another (a space keeps every byte range).
    std::string flat = tail->string();
    for (char& c : flat)
        if (c == '\n') c = ' ';
    const NSAttributedString rest(flat, tail->runs());
    auto cut = text->attributedSubstringFromRange({0, lastBegin});
    const CutLine last = truncateLine(rest, width, token, *full, lines - 1, lastBegin, shown[lines - 1].end);
    cut->appendAttributedString(*last.text);
    out.text = cut;
    // The lines above the cut one are those of the whole text's layout, and the cut line was laid
    // out alone to measure it: joined, they are the cut text's layout without laying it out again.
    out.layout = TextLayout::joiningLines(*full, lines - 1, *last.layout);
    if (!out.layout) out.layout = std::make_unique<TextLayout>(*cut, CGSize{width, 0}, true, static_cast<int>(lines));
    return out;
}

// Where the marked passage ends in a text, in bytes (0 without one).
size_t markedEnd(const NSAttributedString& text) {
    size_t end = 0;
    for (const auto& run : text.runs())
        if (run.attributes.contains(kAEAnnotationStyleAttributeName)) end = std::max(end, run.range.location + run.range.length);
    return end;
}

// An excerpt prepared and laid out for the label's width and lines.
struct FittedExcerpt {
    std::shared_ptr<NSAttributedString> text;  // prepared, newlines collapsed; nullptr without an excerpt
    LaidOutText laid;
};

// The excerpt as the label shows it. 45 characters a line is what a line of a list holds at its
// usual width; a narrower label (two columns on a phone) shows fewer, and the context in front of
// the passage would push the passage itself past the cut of the last line. So where the lines cut
// the marked passage short, the excerpt is asked again with as much less context as was cut away
// and with less than it had in front (a word or clause cut may keep more than asked for, hence a
// few rounds), down to the passage alone.
// `color`, when given, is the text's colour.
FittedExcerpt fittedExcerpt(const AEAnnotation& annotation, const UIFontRef& font, CGFloat width, size_t lines,
                            const UIColorRef& color = nullptr) {
    FittedExcerpt out;
    size_t possible = AEHighlightedTextLabel::kCharactersPerLine * lines;
    std::optional<size_t> passage;  // the selection's length, once it is needed
    for (int round = 0; round < 8; ++round) {
        out.text = AEHighlightedTextLabel::preparedTextForAnnotation_possibleLength(annotation, font, possible);
        if (!out.text) return out;
        if (color) out.text->addAttributes_range({{NSForegroundColorAttributeName, Value(color)}}, {0, out.text->length()});
        AEHighlightedTextLabel::collapseNewlinesForMutableAttributedString(*out.text);
        out.laid = layOut(out.text, width, lines);
        if (out.laid.text == out.text || lines == 0) return out;
        // The cut text is the text's bytes up to the cut, then the token.
        const size_t kept = out.laid.text->string().size() - std::min(out.laid.text->string().size(), truncationToken().size());
        const size_t end = markedEnd(*out.text);
        if (end <= kept) return out;
        if (!passage) passage = length(flattenedAnnotationString(annotation.annotationSelectedText().value_or("")));
        if (possible <= *passage) return out;
        const std::string& text = out.text->string();
        const size_t hidden = std::max<size_t>(1, length(text.substr(kept, end - kept)));
        // The next excerpt must also start later than this one: its context in front of the
        // passage's end must be shorter than this one's.
        const std::string token = truncationToken();
        const size_t lead = length(text.substr(0, end)) - (text.starts_with(token) ? length(token) : 0);
        const size_t next = std::min(possible - std::min(possible, hidden), lead > 0 ? lead - 1 : 0);
        possible = std::max(next, *passage);
    }
    return out;
}

}  // namespace

// ---- Text view ----

AEHighlightedTextLabelTextView::AEHighlightedTextLabelTextView(CGRect frame) : UIView(frame) {
    setContentMode(UIViewContentModeRedraw);
}

void AEHighlightedTextLabelTextView::setFrame(CGRect frame) {
    UIView::performWithoutAnimation([&] { UIView::setFrame(frame); });
}

void AEHighlightedTextLabelTextView::drawRect(CGRect rect) {
    // A plain view draws nothing of its own; the base call is left out, since it would mark the
    // view as one that does not draw at all.
    if (delegate_) delegate_->drawLabelInRect(rect);
}

// ---- Label ----

AEHighlightedTextLabel::AEHighlightedTextLabel(CGRect frame, bool generateHighlightAsynchronously)
    : UIView(frame),
      renderingController_(std::make_shared<AEHighlightRenderingController>()),
      generateHighlightAsynchronously_(generateHighlightAsynchronously),
      fullLineWidth_(std::numeric_limits<float>::max()) {
    renderingController_->setUseSinglePassRender(true);
    setContentMode(UIViewContentModeRedraw);
    setUserInteractionEnabled(false);
    textView_ = std::make_shared<AEHighlightedTextLabelTextView>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    textView_->setOpaque(false);
    textView_->setBackgroundColor(UIColor::clearColor());
    textView_->setDelegate(this);
    addSubview(textView_);
}

void AEHighlightedTextLabel::setAnnotation(AEAnnotationRef annotation) {
    if (annotation == annotation_) return;
    removeHighlight(annotation_);
    annotation_ = std::move(annotation);
    setNeedsDisplay();
    textView_->setNeedsDisplay();
}

void AEHighlightedTextLabel::setTheme(QVThemeRef theme) {
    if (theme == theme_) return;
    theme_ = std::move(theme);
    renderingController_->setInvertedContent(false);
    if (theme_) setBackgroundColor(theme_->contentBackgroundColor());
    textView_->setNeedsDisplay();
}

UIColorRef AEHighlightedTextLabel::textColor() const {
    UIColorRef color = theme_ ? theme_->contentTextColor() : nullptr;
    return color ? color : UIColor::blackColor();
}

bool AEHighlightedTextLabel::isEmpty() const {
    if (!annotation_) return true;
    const auto text = AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(*annotation_, kCharactersPerLine * numberOfLines_);
    return !text || text->string().empty();
}

void AEHighlightedTextLabel::removeHighlight(const AEAnnotationRef& annotation) {
    if (!annotation) return;
    renderingController_->removeHighlightForData(AEHighlightRenderingController::keyForString(annotation->annotationUuid().value_or("")));
}

void AEHighlightedTextLabel::clearHighlights() { removeHighlight(annotation_); }

void AEHighlightedTextLabel::setFrame(CGRect frame) {
    UIView::performWithoutAnimation([&] { UIView::setFrame(frame); });
}

void AEHighlightedTextLabel::layoutSubviews() { textView_->setFrame(bounds()); }

CGSize AEHighlightedTextLabel::sizeThatFits(CGSize size) const {
    if (!annotation_) return CGSizeZero;
    return sizeForAnnotation_font_width_numberOfLines(*annotation_, font(), size.width, numberOfLines_);
}

void AEHighlightedTextLabel::collapseNewlinesForMutableAttributedString(NSAttributedString& text) {
    const std::string& s = text.string();
    // From the end, so earlier byte ranges stay where they are.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '\r' && s[i] != '\n') { ++i; continue; }
        size_t j = i;
        while (j < s.size() && (s[j] == '\r' || s[j] == '\n')) ++j;
        runs.emplace_back(i, j - i);
        i = j;
    }
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if (it->second == 1 && s[it->first] == '\n') continue;
        const NSAttributes attributes = text.attributesAtIndex_effectiveRange(it->first);
        text.replaceCharactersInRange_withAttributedString({it->first, it->second}, NSAttributedString("\n", attributes));
    }
}

std::shared_ptr<NSAttributedString> AEHighlightedTextLabel::preparedTextForAnnotation(const AEAnnotation& annotation, const UIFontRef& font,
                                                                                      size_t lines) {
    return preparedTextForAnnotation_possibleLength(annotation, font, kCharactersPerLine * lines);
}

std::shared_ptr<NSAttributedString> AEHighlightedTextLabel::preparedTextForAnnotation_possibleLength(const AEAnnotation& annotation,
                                                                                                    const UIFontRef& font,
                                                                                                    size_t possibleLength) {
    auto excerpt = AEAnnotation::annotatedAttributedStringForAnnotation_withPossibleLength(annotation, possibleLength);
    if (!excerpt || excerpt->string().empty()) return nullptr;
    auto text = excerpt->attributedSubstringFromRange({0, excerpt->length()});
    const CGFloat a = font->ascender(), d = -font->descender(), l = font->leading();
    NSAttributes attributes{{NSFontAttributeName, Value(font)}};
    if (l > 0) {
        auto style = NSParagraphStyle::defaultParagraphStyle()->mutableCopy();
        style->setLineSpacing(std::min(l, 0.2 * (a + d)));
        style->setMaximumLineHeight(a + d + l);
        attributes.set(NSParagraphStyleAttributeName, Value(style));
    }
    text->addAttributes_range(attributes, {0, text->length()});
    return text;
}

CGSize AEHighlightedTextLabel::sizeForAnnotation_font_width_numberOfLines(const AEAnnotation& annotation, const UIFontRef& font,
                                                                          CGFloat width, size_t lines) {
    // The excerpt the label draws at this width.
    const auto text = fittedExcerpt(annotation, font, width, lines).text;
    if (!text) return CGSizeZero;
    const CGFloat a = font->ascender(), d = -font->descender(), l = font->leading();
    CGFloat frameHeight = static_cast<CGFloat>(lines) * (std::ceil(a + d) + std::ceil(l));
    // Without leading the lines need room to breathe.
    if (l == 0) frameHeight *= 1.5;
    TextLayout layout(*text, {width, frameHeight}, true, static_cast<int>(lines));
    CGFloat widest = 0, lowest = frameHeight;
    const auto shown = layout.lines();
    for (size_t i = 0; i < shown.size() && i < lines; ++i) {
        widest = std::max(widest, CGRectGetMaxX(shown[i].rect));
        // Measured from the bottom of the frame, as the lines' origins are.
        lowest = std::min(lowest, frameHeight - (shown[i].baseline + d));
    }
    return {std::ceil(widest), frameHeight - std::floor(lowest - 0.5)};
}

std::vector<std::string> AEHighlightedTextLabel::shownLinesForAnnotation_font_width_numberOfLines(const AEAnnotation& annotation,
                                                                                                 const UIFontRef& font, CGFloat width,
                                                                                                 size_t lines) {
    std::vector<std::string> out;
    const FittedExcerpt fitted = fittedExcerpt(annotation, font, width, lines);
    if (!fitted.text) return out;
    const LaidOutText& laid = fitted.laid;
    for (const auto& line : laid.layout->lines()) out.push_back(laid.text->string().substr(line.begin, line.end - line.begin));
    return out;
}

void AEHighlightedTextLabel::drawLabelInRect(CGRect rect) {
    const CGContextRef c = UIGraphicsGetCurrentContext();
    removeHighlight(annotation_);
    if (!c || !annotation_) return;
    const UIFontRef f = font();
    FittedExcerpt fitted = fittedExcerpt(*annotation_, f, rect.size.width, numberOfLines_, textColor());
    if (!fitted.text) return;
    LaidOutText& laid = fitted.laid;
    laid.layout->draw(c, rect.origin);

    // Where the marked text lies on each line.
    std::vector<std::pair<size_t, size_t>> marked;
    for (const auto& run : laid.text->runs())
        if (run.attributes.contains(kAEAnnotationStyleAttributeName)) marked.emplace_back(run.range.location, run.range.location + run.range.length);
    const CGFloat a = f->ascender(), d = -f->descender();
    const bool lighten = theme_ && theme_->contentBackgroundColor() &&
                         CGColorEqualToColor(theme_->contentBackgroundColor()->CGColor(), UIColor::blackColor()->CGColor());
    std::vector<AEHighlightLineRef> lines;
    const auto shown = laid.layout->lines();
    for (size_t i = 0; i < shown.size(); ++i) {
        const CGRect full = CGRectIntegral(CGRectMake(0, rect.origin.y + shown[i].baseline - a, bounds().size.width, a + d));
        CGFloat left = std::numeric_limits<CGFloat>::max(), right = std::numeric_limits<CGFloat>::lowest();
        for (const auto& [begin, end] : marked)
            for (const auto& [l, r] : laid.layout->xRangesOfLine(i, begin, end)) left = std::min(left, l), right = std::max(right, r);
        if (left > right) continue;
        const CGRect highlighted = CGRectMake(rect.origin.x + left, full.origin.y, right - left, full.size.height);
        auto line = AEHighlightLine::line();
        line->setFullLineRect(full);
        const CGRect current = CGRectIntegral(CGRectMake(highlighted.origin.x, highlighted.origin.y - 3, highlighted.size.width,
                                                         highlighted.size.height + 2));
        line->setCurrentLineRect(current);
        line->setLightenBlend(lighten);
        line->setUnderlinePosition(useOldUnderlineMetrics_ ? std::ceil(a + current.origin.y + 3) : CGRectGetMaxY(current));
        lines.push_back(line);
    }
    if (lines.empty()) return;
    const AEHighlightRef highlight = AEHighlight::highlightWithAnnotation_lines(annotation_, lines);
    const bool inverted = renderingController_->invertedContent(), singlePass = renderingController_->useSinglePassRender();
    // A label draws its highlight again on every display: images of lines drawn before (by this
    // label or another with the same geometry and style) are taken from the cache.
    auto imagesOf = [](const AEHighlight& h, bool night, bool onePass) {
        std::vector<UIImageRef> images;
        images.reserve(h.lines().size());
        for (const auto& line : h.lines())
            images.push_back(AEHighlightImageCache::imageForLine_ofHighlight_invertedContent_useSinglePass(*line, h, night, onePass));
        return images;
    };
    if (!generateHighlightAsynchronously_) {
        const std::vector<UIImageRef> images = imagesOf(*highlight, inverted, singlePass);
        return attachHighlight(highlight, &images);
    }
    if (!window()) return;
    // The images are made off the main thread (they read only the highlight's own values); the
    // layers are made and attached back on the main thread, and only for the annotation still shown.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [weakSelf, highlight, inverted, singlePass, imagesOf] {
        auto images = std::make_shared<std::vector<UIImageRef>>(imagesOf(*highlight, inverted, singlePass));
        dispatch_async(dispatch_get_main_queue(), [weakSelf, highlight, images] {
            auto self = std::static_pointer_cast<AEHighlightedTextLabel>(weakSelf.lock());
            if (!self || self->annotation_ != highlight->annotation() || !self->window()) return;
            self->attachHighlight(highlight, images.get());
        });
    });
}

void AEHighlightedTextLabel::attachHighlight(const AEHighlightRef& highlight, const std::vector<UIImageRef>* images) {
    const auto key = AEHighlightRenderingController::keyForString(highlight->annotation()->annotationUuid().value_or(""));
    renderingController_->removeHighlightForData(key);
    renderingController_->addHighlight_forData(highlight, key, images);
    const auto layers = renderingController_->highlightLayers();
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    // Each at the bottom, last first, so they keep their order behind the text.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) layer()->insertSublayer_atIndex(*it, 0);
    CATransaction::commit();
}
