#pragma once

#include <memory>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/UIImage.h"

typedef struct _PangoLayout PangoLayout;
class NSParagraphStyle;
class UIFont;

// An attributed string laid out with Pango in a box: wrapped to the width when multi-line, cut to
// the lines that fit the height and the line limit, the last one truncated when the line-break
// mode asks for it. Attachments (NSAttachmentAttributeName over U+FFFC) take the width of their
// bounds on the line and draw their images there, on the baseline.
//
// Each paragraph is written in the direction of its first strong character (one without takes the
// direction before it); left and right alignment stay on their side whatever the direction, natural
// alignment starts where the writing does.
class TextLayout {
public:
    // width or height 0 (or less): no limit on that axis. Exclusion rectangles (box coordinates) take
    // their width out of the wrapped lines they overlap, from the nearer side of the box: a line beside
    // a rectangle on the right ends before it. They apply to multi-line text of a fixed width.
    // `sameText`: a layout made before of the same attributed text (same string and attributes), for
    // instance without the exclusions; its work is reused where it applies.
    TextLayout(const NSAttributedString& text, CGSize box, bool multiline, int maximumLines,
               const std::vector<CGRect>& exclusions = {}, const TextLayout* sameText = nullptr);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The first `keptLines` lines of `above` with the one line of `last` after them: the layout of
    // above's text up to the end of those lines followed by last's text, for a caller that ends the
    // text with a line of its own (a last line cut and closed with a truncation token) and has that
    // line laid out alone already, so the joined text is not laid out a third time. Lines, ranges,
    // carets and pixels are those of laying out the joined text where the two agree: one paragraph
    // laid out from the left, written left to right with no text of the other direction, in one
    // script, no attachments, last's line set in one font (no fallback for some of its characters)
    // and not starting with a space, and last's text going on as above's does after the kept lines
    // up to a place where a line may break. Elsewhere (or when `last` is not one line within above's
    // width) nullptr: the caller lays out the joined text itself.
    // Multi-line text that is edited, laid out as the constructor lays it out (no exclusions). Where
    // it has no line limit, no height limit, no truncation and no line spacing, each paragraph keeps
    // a layout of its own, which draws, measures and places carets as one layout of the whole text
    // does, so that afterEdit lays out again only the paragraphs an edit touches.
    static std::unique_ptr<TextLayout> forEditing(const NSAttributedString& text, CGSize box, int maximumLines);
    // The layout of `text`: before's text (made by forEditing) with its bytes [begin, removedEnd)
    // replaced by the bytes [begin, insertedEnd) of `text`, attributed as before's was (the
    // attributes of the text around the edit). The paragraphs the edit does not touch keep their
    // layouts, moved up or down; the others are laid out again. nullptr where before is not kept by
    // paragraph or the edit changes what its other paragraphs are laid out with (their wrapping):
    // the caller lays the text out anew.
    static std::unique_ptr<TextLayout> afterEdit(const TextLayout& before, const NSAttributedString& text, size_t begin,
                                                 size_t removedEnd, size_t insertedEnd);
    // Whether the layout keeps one layout per paragraph, for afterEdit.
    bool isKeptByParagraph() const { return byParagraph_; }
    // How many paragraphs were laid out in making it (the others kept from the layout it was edited from).
    size_t laidOutParagraphs() const { return laidOut_; }

    static std::unique_ptr<TextLayout> joiningLines(const TextLayout& above, size_t keptLines, const TextLayout& last);
    // Whether a shown line measures the text it shows as that text laid out alone on one line (from
    // the line's start on) would, so that the widths of its starts can be read here: one paragraph
    // laid out from the left, written left to right in one script, no attachments, the line set in
    // one font, not starting with a space and wrapped after one (between words, no hyphen added).
    bool measuresLineAsAlone(size_t lineIndex) const;

    CGSize size() const { return size_; }
    // Whether some of the text is not shown (left out by the line limit or the height, or truncated).
    bool isTruncated() const { return truncated_; }
    // Draws with the layout's top left at origin in the context's user space.
    void draw(const CGContextRef& context, CGPoint origin) const;
    // The same in the colour given (red, green, blue, alpha) where the text names none: one layout
    // drawn more than once in different colours (a shadow, then the text) is laid out once.
    void draw(const CGContextRef& context, CGPoint origin, const CGFloat rgba[4]) const;
    // Where the caret goes before the character at a byte index of the text (its end for the length),
    // relative to the layout's top left: zero width, the height of its line. An index past the lines
    // shown goes to the end of the last one; an empty layout answers a zero rectangle.
    CGRect caretRectForIndex(size_t index) const;
    // The part of the first line the byte range [begin, end) covers (a caret rectangle for an empty range).
    CGRect firstRectForRange(size_t begin, size_t end) const;
    // Where a caret put at a point (relative to the layout's top left) goes, as a byte index: the
    // place between two characters (composed ones are never split) nearest to it on the line shown
    // nearest to it. An empty layout answers 0.
    size_t indexAtPoint(CGPoint point) const;

    // The lines shown, in order, relative to the layout's top left: the byte range of the text each
    // shows, its logical rectangle (x and width of the ink's advance, top and height of the line),
    // its baseline, and whether its paragraph runs right to left.
    struct Line {
        size_t begin = 0, end = 0;
        CGRect rect{};
        CGFloat baseline = 0;
        bool rightToLeft = false;
    };
    std::vector<Line> lines() const;
    // The stretches of a shown line that the byte range [begin, end) covers, left to right, as
    // (left, right) pairs relative to the layout's left: one pair in plain text, several where
    // the range is split by text of the other direction.
    std::vector<std::pair<CGFloat, CGFloat>> xRangesOfLine(size_t lineIndex, size_t begin, size_t end) const;
    // What a selection of the byte range [begin, end) covers, relative to the layout's top left: each
    // stretch of a shown line it touches (xRangesOfLine), as high as its line.
    std::vector<CGRect> rectsForRange(size_t begin, size_t end) const;

    // An attachment's image where it shows, relative to the layout's top left.
    struct PlacedImage {
        CGRect rect;
        UIImageRef image;
    };
    const std::vector<PlacedImage>& attachmentImages() const { return images_; }

private:
    TextLayout() = default;
    void layOut(const NSAttributedString& text, CGSize box, bool multiline, int maximumLines, const std::vector<CGRect>& exclusions,
                const TextLayout* sameText, bool byParagraph);

    struct Paragraph {
        PangoLayout* layout;
        size_t begin;   // byte offset of its text in the whole string
        size_t end;
        CGFloat x;      // left in the box (lines beside an exclusion on the left)
        CGFloat y;      // top in the box
        CGFloat height; // of the lines shown
        int lineCount = 0;    // of the lines shown
        int spacingAbove = 0; // Pango units of line spacing above its first line that belong to it
        // Kept by paragraph (forEditing): its widest line, the ink's reach above its top and below
        // its top (its height at least), and what it was laid out with.
        CGFloat width = 0, inkTop = 0, inkBottom = 0;
        bool rightToLeft = false;
        bool neutral = false;    // no strong character: it takes the direction of the paragraph before
        bool longStretch = false; // a stretch too long to wrap by words
        bool charWrap = false;
    };
    // How the paragraphs of a text kept by paragraph are laid out: as the constructor lays out a text
    // whose paragraphs stand without spacing between them (oneLayout; other text is not kept by
    // paragraph). When they all run one way, that is one layout, wrapped by characters when any of
    // them needs it; when they run both ways (mixed), one layout per paragraph, each wrapped by
    // characters when it needs it.
    struct ParagraphRules {
        std::shared_ptr<NSParagraphStyle> style;
        CGFloat width = 0;
        bool allCharWrap = false; // wrapped by characters whatever its stretches
        bool oneLayout = false;
        bool mixed = false;
        bool anyLongStretch = false;
        bool wrapsByCharacters(const Paragraph& p) const { return allCharWrap || (mixed ? p.longStretch : anyLongStretch); }
    };
    // The paragraphs of text[from, to) (text is the whole text) with their facts, after out's.
    static void appendParagraphs(std::vector<Paragraph>& out, std::string_view text, size_t from, size_t to);
    static ParagraphRules rulesFor(std::shared_ptr<NSParagraphStyle> style, CGFloat width, const std::vector<Paragraph>& paragraphs);
    // Lays out the paragraph text[begin, end) of a layout kept by paragraph, at y.
    static Paragraph keptParagraph(const NSAttributedString& text, size_t begin, size_t end, const UIFont& baseFont,
                                   const ParagraphRules& rules, Paragraph facts, CGFloat y);
    // The direction and long stretches of text[begin, end), the paragraph before running rightToLeftBefore.
    static Paragraph paragraphFacts(std::string_view text, size_t begin, size_t end, bool rightToLeftBefore);
    void drawByParagraph(_cairo* cr, CGPoint origin) const;
    // The paragraph holding a byte index, and the index inside it (clamped to what is shown).
    const Paragraph* paragraphFor(size_t index, int* local) const;
    void drawJoined(_cairo* cr, CGPoint origin) const;
    void drawInColor(const CGContextRef& context, CGPoint origin, double r, double g, double b, double a) const;
    void placeAttachments(const Paragraph& paragraph, const std::vector<std::pair<CGRect, UIImageRef>>& attachments);

    // What the first paragraph's layout was made from.
    struct FirstPass {
        size_t textHash, textLength;
        CGSize box;
        bool multiline;
        int maximumLines;
        bool operator==(const FirstPass&) const = default;
    };

    std::vector<Paragraph> paragraphs_;
    // The whole text's layout at the full width as first made, when it is kept as it was.
    PangoLayout* firstPass_ = nullptr;
    FirstPass firstPassKey_{};
    bool truncated_ = false;
    // Paragraphs that stand for one (see joiningLines): drawn line by line under one clip.
    bool joined_ = false;
    // One layout per paragraph, every line shown (forEditing).
    bool byParagraph_ = false;
    // Kept by paragraph, its paragraphs running both ways: each is drawn as a layout of its own is.
    bool apart_ = false;
    size_t textLength_ = 0;
    size_t laidOut_ = 0;
    std::vector<PlacedImage> images_;
    CGSize size_{};
    CGFloat width_ = 0;
    CGFloat color_[4] = {0, 0, 0, 1};
};
