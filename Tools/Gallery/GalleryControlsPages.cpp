// The gallery's pages for the UI kit's labels and controls: the expanding label, the segmented
// control, the marquee label, popover chrome and the backdrop container.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Gallery/Artwork.h"
#include "Gallery/GalleryPages.h"
#include "Gallery/GalleryPopoverBackgroundView.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIViewController.h"
#include "Views/QVBackdropContentViewController.h"
#include "Views/QVExpandingLabel.h"
#include "Views/QVMarqueeLabel.h"
#include "Views/QVSegmentedControl.h"

namespace {

using Artwork::rgb;

// Callers fill this by position, as in {11, grey, true}, so the order of the fields matters. A
// colour left out stays null, and textLabel then uses its dark default.
struct Text {
    CGFloat size = 13;
    UIColorRef color;
    bool bold = false;
    NSTextAlignment alignment = NSTextAlignmentLeft;
};

// Adds the label to the parent and also returns it, for callers that change the text later, as the
// momentary control's status line does.
std::shared_ptr<UILabel> textLabel(UIView* parent, const std::string& text, CGRect frame, const Text& style) {
    auto l = std::make_shared<UILabel>(frame);
    l->setText(text);
    l->setFont(style.bold ? UIFont::boldSystemFontOfSize(style.size) : UIFont::systemFontOfSize(style.size));
    l->setTextColor(style.color ? style.color : rgb(40, 44, 52));
    l->setTextAlignment(style.alignment);
    l->setBackgroundColor(UIColor::clearColor());
    parent->addSubview(l);
    return l;
}

// A small grey heading over a group; answers the y below it.
CGFloat heading(UIView* parent, const std::string& text, CGFloat x, CGFloat y, CGFloat width) {
    textLabel(parent, text, CGRectMake(x, y, width, 16), {11, rgb(110, 118, 132), true});
    // The heading is 16 points high and 4 are left under it, so a heading at 16 puts its group at
    // 36.
    return y + 20;
}

// Runs the drawing in a new image context, so draw can use UIKit calls that work on the current
// context. The image must be taken before the context is ended. The context isn't opaque, so what
// draw leaves untouched stays transparent, and scale 0 means the screen's own scale. The drawing
// has to undo the state and contexts it pushes.
UIImageRef controlArtwork(CGSize size, const std::function<void(CGRect)>& draw) {
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    draw(CGRectMake(0, 0, size.width, size.height));
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Draws into the current context, from the top edge of r to its bottom edge. A linear gradient
// isn't limited sideways, so the caller has to clip if the colour must stay inside a shape, as
// segmentBackground does.
void fillVerticalGradient(CGRect r, const UIColorRef& top, const UIColorRef& bottom) {
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {top->CGColor(), bottom->CGColor()}, nullptr);
    CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), g, r.origin, CGPointMake(r.origin.x, CGRectGetMaxY(r)), 0);
}

// Artwork for a movie: a diagonal wash with a title, standing in for a poster.
UIImageRef posterArt(CGSize size, const std::string& title, const UIColorRef& a, const UIColorRef& b) {
    return controlArtwork(size, [&](CGRect r) {
        auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {a->CGColor(), b->CGColor()}, nullptr);
        CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), g, r.origin, CGPointMake(CGRectGetMaxX(r), CGRectGetMaxY(r)), 0);
        rgb(255, 255, 255, 0.25)->setFill();
        // Width and height both come from the poster's width, which keeps the oval a circle
        // whatever the poster's proportions.
        UIBezierPath::bezierPathWithOvalInRect(CGRectMake(r.size.width * 0.55, r.size.height * 0.12, r.size.width * 0.3,
                                                          r.size.width * 0.3))
            ->fill();
        NSAttributes attributes;
        // An eighth of the width, but at least 9 points: a poster 100 wide gets 12.5, while one of
        // 60 would get 7.5 and is raised to 9.
        attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(std::max<CGFloat>(9, r.size.width / 8))));
        attributes.set(NSForegroundColorAttributeName, Value(UIColor::whiteColor()));
        // The title's box is a quarter of the width high and ends 6 points above the lower edge:
        // on a 100 x 150 poster it runs from 119 to 144.
        NSStringDrawing::drawInRect_withAttributes(title, CGRectMake(8, r.size.height - r.size.width / 4 - 6, r.size.width - 16, r.size.width / 4),
                                                   attributes);
    });
}

// A wall of posters filling the view: something colourful for blurs and popovers to sit on.
void posterWall(UIView* parent, CGRect area) {
    const char* titles[] = {"Inception", "Arrival", "Heat", "Alien", "Up", "Vertigo", "Jaws", "Rocky", "Brazil", "Fargo", "Psycho", "Ran"};
    const UIColorRef palette[][2] = {{rgb(230, 90, 60), rgb(120, 30, 80)},  {rgb(40, 150, 210), rgb(20, 50, 120)},
                                     {rgb(250, 190, 60), rgb(200, 80, 40)}, {rgb(60, 180, 120), rgb(20, 80, 90)},
                                     {rgb(160, 90, 220), rgb(60, 30, 120)}, {rgb(240, 120, 160), rgb(130, 40, 90)}};
    const int columns = area.size.width > 500 ? 6 : 4;
    // Gaps are counted on both outer sides as well, hence columns + 1. A width of 320 gives (320 -
    // 5 * 8) / 4 = 70 for each poster and a height of 105.
    const CGFloat gap = 8, w = (area.size.width - gap * (columns + 1)) / columns, h = w * 1.5;
    int i = 0;
    // A line of posters is drawn as long as its top lies inside the area, so the last one may
    // reach past the lower edge and no strip is left bare. For a height of 480 and posters 105
    // high, the fifth line starts at 460 and ends at 565.
    for (CGFloat y = area.origin.y + gap; y < CGRectGetMaxY(area); y += h + gap)
        for (int c = 0; c < columns; ++c, ++i) {
            // The counter runs on from line to line, so titles repeat after twelve posters and
            // colours after six. With four columns the colours shift on each line; with six each
            // column keeps its own pair.
            auto v = std::make_shared<UIImageView>(posterArt(CGSizeMake(w, h), titles[i % 12], palette[i % 6][0], palette[i % 6][1]));
            v->setFrame(CGRectMake(area.origin.x + gap + c * (w + gap), y, w, h));
            v->layer()->setCornerRadius(4);
            v->setClipsToBounds(true);
            parent->addSubview(v);
        }
}

CGFloat sideMargin(const GalleryPageContext& c) { return c.tablet ? 48 : 16; }
CGFloat pageWidth(const GalleryPageContext& c) { return c.content->bounds().size.width; }
CGFloat pageHeight(const GalleryPageContext& c) { return c.content->bounds().size.height; }

// ---- Expanding label -------------------------------------------------------------------------------

const char* kSynopsis =
    "Dom Cobb is a skilled thief, the best there is in the dangerous art of extraction: stealing secrets from deep within "
    "the subconscious while the mind is at its most vulnerable. His rare ability has made him a coveted player in corporate "
    "espionage, but it has also cost him everything he has ever loved. Now he is offered a chance at redemption: one last "
    "job, where instead of stealing an idea he must plant one.";
// The text of the right-to-left card, so that card's alignment is shown with a script that really
// runs that way.
const char* kSynopsisHebrew =
    "דום קוב הוא גנב מיומן, הטוב ביותר באמנות המסוכנת של חילוץ: גניבת סודות ממעמקי התת־מודע בזמן שהמוח פגיע ביותר. "
    "היכולת הנדירה שלו הפכה אותו לשחקן מבוקש בעולם הריגול התאגידי, אבל היא גם עלתה לו בכל מה שאהב. עכשיו מוצעת לו "
    "הזדמנות לגאולה: משימה אחרונה אחת, שבה במקום לגנוב רעיון עליו לשתול אחד.";

class ExpansionListener : public QVExpandingLabelDelegate {
public:
    // One listener serves all three cards, so the callback isn't told which label expanded and has
    // to go over all of them. It may be empty, in which case an expansion is ignored here.
    std::function<void()> onExpand;
    void expandingLabelShouldExpand(QVExpandingLabel*) override {
        if (onExpand) onExpand();
    }
};

struct SynopsisCard {
    std::shared_ptr<UIView> card;
    std::shared_ptr<QVExpandingLabel> label;
};

// Builds one white card with title, details and synopsis. The card's y of 0 and height of 100 are
// provisional, as is the label's height of 40: the relayout step in buildExpandingLabel sets the
// real ones once the text has been measured.
SynopsisCard synopsisCard(UIView* parent, CGFloat x, CGFloat width, bool rightToLeft, bool gradient) {
    SynopsisCard s;
    s.card = std::make_shared<UIView>(CGRectMake(x, 0, width, 100));
    s.card->setBackgroundColor(UIColor::whiteColor());
    s.card->layer()->setCornerRadius(10);
    s.card->layer()->setBorderWidth(1);
    s.card->layer()->setBorderColor(rgb(222, 226, 232)->CGColor());
    parent->addSubview(s.card);
    const CGFloat inner = width - 32;
    const NSTextAlignment align = rightToLeft ? NSTextAlignmentRight : NSTextAlignmentLeft;
    textLabel(s.card.get(), rightToLeft ? "התחלה" : (gradient ? "Inception (fading edge)" : "Inception"), CGRectMake(16, 14, inner, 24),
              {19, rgb(24, 28, 36), true, align});
    textLabel(s.card.get(), rightToLeft ? "2010 · מדע בדיוני · 148 דקות" : "2010 · Science fiction · 148 min", CGRectMake(16, 40, inner, 16),
              {12, rgb(120, 128, 140), false, align});
    // The relayout step repeats this origin of 16, 66 and builds the card's height on it, so the
    // numbers have to be changed in both places.
    s.label = std::make_shared<QVExpandingLabel>(CGRectMake(16, 66, inner, 40));
    // The label is sized from its text and the card from the label. With autoresizing on, giving
    // the card its new height could stretch the label again.
    s.label->setAutoresizingMask(UIViewAutoresizingNone);
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::systemFontOfSize(14)));
    attributes.set(NSForegroundColorAttributeName, Value(rgb(60, 66, 78)));
    s.label->setTextAttributes(attributes);
    s.label->setTextMode(QVExpandingLabelTextModePlain);
    s.label->setText(std::string(rightToLeft ? kSynopsisHebrew : kSynopsis));
    // The card with the fading edge sets its own limit of three lines; the other two keep the
    // label's default.
    if (gradient) {
        s.label->setNumberOfLines(3);
        s.label->setHasGradient(true);
    }
    // One line high, so that only the last line gives way to it.
    auto more = std::make_shared<UIButton>(CGRectMake(0, 0, rightToLeft ? 38 : 40, 15));
    more->setTitle_forState(rightToLeft ? "עוד" : "more", UIControlStateNormal);
    more->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    more->setTitleColor_forState(rgb(30, 110, 220), UIControlStateNormal);
    more->setTitleColor_forState(rgb(120, 170, 240), UIControlStateHighlighted);
    more->setBackgroundColor(UIColor::whiteColor());
    s.label->setMoreButton(more);
    s.card->addSubview(s.label);
    return s;
}

void buildExpandingLabel(GalleryPageContext& c, bool expanded) {
    const CGFloat m = sideMargin(c), w = pageWidth(c) - 2 * m;
    auto listener = std::make_shared<ExpansionListener>();
    // The cards scroll when expanded texts need more than the page.
    auto scroller = std::make_shared<UIScrollView>(c.content->bounds());
    c.content->addSubview(scroller);
    // All three cards start at the top of the scroller, one over another, until the first relayout
    // stacks them.
    std::vector<SynopsisCard> cards{synopsisCard(scroller.get(), m, w, false, false), synopsisCard(scroller.get(), m, w, true, false),
                                    synopsisCard(scroller.get(), m, w, false, true)};
    // The label tells its client when it expands; the client grows the cards and moves those below.
    // Held weakly: an expansion schedules a relayout that may come after the page has gone.
    auto relayout = [cards, m, weakScroller = std::weak_ptr<UIScrollView>(scroller)] {
        // The cards were captured as shared pointers and can't vanish during the pass; the
        // scroller may have, and then there is nothing left to arrange.
        const auto shownScroller = weakScroller.lock();
        if (!shownScroller) return;
        CGFloat y = 14;
        for (const auto& s : cards) {
            const CGFloat width = s.label->bounds().size.width;
            s.label->layoutIfNeeded();
            // The height is measured for the width the label already has, so the width stays fixed
            // and just the height follows the text and the expanded state.
            const CGFloat height = s.label->heightForWidth(width);
            // A collapsed label with the fading edge gets 6 points more than its measured height;
            // once expanded it gets the plain height.
            s.label->setFrame(CGRectMake(16, 66, width, s.label->hasGradient() && !s.label->isExpanded() ? height + 6 : height));
            s.label->layoutIfNeeded();
            // The card takes the 66 points above the label, the label itself and 16 below, so a
            // label 51 high makes a card of 133. The next card starts 12 points under it.
            s.card->setFrame(CGRectMake(m, y, s.card->bounds().size.width, 66 + s.label->bounds().size.height + 16));
            y = CGRectGetMaxY(s.card->frame()) + 12;
        }
        shownScroller->setContentSize(CGSizeMake(shownScroller->bounds().size.width, y));
    };
    // Scheduled with no delay rather than called at once, because the relayout changes the frame
    // of the label that is in the middle of making this call.
    listener->onExpand = [relayout] { CAMediaClock::scheduleAfter(0, relayout); };
    for (const auto& s : cards) s.label->setDelegate(listener);
    // Places the collapsed cards first. If the labels are then expanded, the second pass below
    // measures them again at once, so the page needn't wait for the passes the listener scheduled.
    relayout();
    if (expanded)
        for (const auto& s : cards) s.label->setExpanded(true);
    relayout();
    // The context holds the listener, as the local pointer ends with this function and the labels
    // report to it later.
    c.keep.emplace_back(listener);
}

// ---- Segmented control -----------------------------------------------------------------------------

UIImageRef segmentBackground(bool selected) {
    return controlArtwork(CGSizeMake(21, 30), [selected](CGRect r) {
        // Half a point of inset puts the middle of the one-point outline at 0.5, so the whole line
        // falls inside the image instead of being cut at its edge.
        auto shape = UIBezierPath::bezierPathWithRoundedRect_cornerRadius(CGRectInset(r, 0.5, 0.5), 7);
        // The clip is wanted for the gradient alone. It is undone before the outline is stroked,
        // because with it in force the outer half of the line would be lost.
        CGContextSaveGState(UIGraphicsGetCurrentContext());
        shape->addClip();
        if (selected)
            fillVerticalGradient(r, rgb(72, 136, 232), rgb(34, 92, 196));
        else
            fillVerticalGradient(r, rgb(255, 255, 255), rgb(232, 235, 240));
        CGContextRestoreGState(UIGraphicsGetCurrentContext());
        (selected ? rgb(28, 80, 170) : rgb(184, 190, 200))->setStroke();
        shape->setLineWidth(1);
        shape->stroke();
    });
}

// Gives the page's controls one common look; the caller sets selection rules and selection
// afterwards. The control is already in the page when it is returned.
std::shared_ptr<QVSegmentedControl> segmented(GalleryPageContext& c, std::vector<Value> items, CGRect frame) {
    auto control = std::make_shared<QVSegmentedControl>(std::move(items));
    control->setSegmentedControlStyle(2);
    control->setBackgroundImage_forState(segmentBackground(false), UIControlStateNormal);
    control->setBackgroundImage_forState(segmentBackground(true), UIControlStateSelected);
    control->setDividerImage(controlArtwork(CGSizeMake(1, 30), [](CGRect r) {
        rgb(184, 190, 200)->setFill();
        // The divider leaves out a point at the top and bottom, running from 1 to 29, so it
        // doesn't cross the one-point outline of the backgrounds.
        UIRectFill(CGRectMake(0, 1, r.size.width, r.size.height - 2));
    }));
    control->setTextNormalColor(rgb(60, 68, 82));
    control->setTextSelectedColor(UIColor::whiteColor());
    // The highlighted colour is set segment by segment, so this has to come after the control has
    // been given its items.
    for (unsigned i = 0; i < control->numberOfSegments(); ++i)
        control->setTitleColor_forState_forSegmentAtIndex(rgb(30, 90, 200), UIControlStateHighlighted, i);
    control->setFrame(frame);
    c.content->addSubview(control);
    return control;
}

UIImageRef glyph(const std::string& kind) {
    return controlArtwork(CGSizeMake(14, 14), [&kind](CGRect r) {
        rgb(60, 68, 82)->setFill();
        if (kind == "grid") {
            // Four squares of 5 points at 1 and 9 in both directions: i % 2 picks the column and i
            // / 2 the line, so i = 2 lands at x 1, y 9.
            for (int i = 0; i < 4; ++i) UIRectFill(CGRectMake((i % 2) * 8 + 1, (i / 2) * 8 + 1, 5, 5));
            return;
        }
        // Any kind other than "grid" ends up here and gives three bars, 3 points high, at 1, 6 and
        // 11.
        for (int i = 0; i < 3; ++i) UIRectFill(CGRectMake(1, 1 + i * 5, r.size.width - 2, 3));
    });
}

// Pressed builds on Changed: the selections test for Initial alone, so both other states share
// them, and Pressed adds the highlighted buttons.
enum class SegmentsState { Initial, Changed, Pressed };

void buildSegmentedControl(GalleryPageContext& c, SegmentsState state) {
    // The controls fill a phone's width between the margins, but stop growing at 460 points on
    // wider pages.
    const CGFloat m = sideMargin(c), w = std::min<CGFloat>(pageWidth(c) - 2 * m, 460);
    CGFloat y = heading(c.content, "SINGLE SELECTION", m, 16, w);
    auto single = segmented(c, {Value("Day"), Value("Week"), Value("Month")}, CGRectMake(m, y, w, 30));
    single->setSelectedSegmentIndex(state == SegmentsState::Initial ? 0 : 1);
    // The step of 46 is the control's 30 points and a gap of 16. With the first control at 36,
    // this heading lands at 82 and its control at 102.
    y = heading(c.content, "MULTIPLE SELECTION (genres)", m, y + 46, w);
    auto multiple = segmented(c, {Value("Action"), Value("Comedy"), Value("Drama"), Value("Horror")}, CGRectMake(m, y, w, 30));
    // Multiple selection is allowed before the indexes are given, since the later states select
    // three segments at once.
    multiple->setAllowsMultipleSelection(true);
    multiple->setSelectedSegmentIndices(state == SegmentsState::Initial ? NSIndexSet{0} : NSIndexSet{0, 2, 3});
    y = heading(c.content, "EMPTY SELECTION ALLOWED", m, y + 46, w);
    auto empty = segmented(c, {Value("Trailers"), Value("Clips"), Value("Featurettes")}, CGRectMake(m, y, w, 30));
    empty->setAllowsEmptySelection(true);
    // Selected in the first state alone. In the others no selection is made, which is the case
    // this group is there to show.
    if (state == SegmentsState::Initial) empty->setSelectedSegmentIndex(2);
    y = heading(c.content, "IMAGES, A DISABLED SEGMENT", m, y + 46, w);
    auto images = segmented(c, {Value(glyph("grid")), Value(glyph("list")), Value("Covers")}, CGRectMake(m, y, w * 0.6, 30));
    images->setSelectedSegmentIndex(0);
    images->setEnabled_forSegmentAtIndex(false, 2);
    y = heading(c.content, "MOMENTARY (nothing stays selected)", m, y + 46, w);
    auto momentary = segmented(c, {Value("Previous"), Value("Today"), Value("Next")}, CGRectMake(m, y, w, 30));
    momentary->setMomentary(true);
    auto status = textLabel(c.content, "Tap a segment", CGRectMake(m, y + 40, w, 18), {12, rgb(110, 118, 132)});
    momentary->addAction_forControlEvents(
        [status](UIControl& control, UIEvent*) {
            // A momentary control keeps no selection, so the handler asks for the last pressed
            // segment instead of the selected one.
            auto& pressed = static_cast<QVSegmentedControl&>(control);
            status->setText("Last pressed: " + pressed.titleForSegmentAtIndex(static_cast<unsigned>(pressed.lastPressedSegmentIndex())));
        },
        UIControlEventValueChanged);
    if (state == SegmentsState::Pressed) {
        // A finger on a segment: the button shows its highlighted look.
        for (auto* control : {single.get(), momentary.get()}) {
            // "Month" is pressed in the first control because "Week" is already selected there, so
            // the highlight can be told apart from the selection. In the momentary control it is
            // "Today".
            UIButton& b = *control->segmentButtons()[control == single.get() ? 2 : 1];
            b.setHighlighted(true);
            // The flag was set on the button itself, behind the control's back, so the control is
            // told to bring its look up to date.
            control->updateAppearance();
        }
        // Highlighting a button sends no value change, so the text the handler would have written
        // is set by hand.
        status->setText("Last pressed: Today");
    }
}

// ---- Marquee label ---------------------------------------------------------------------------------

void buildMarquee(GalleryPageContext& c) {
    // The bar follows the page width up to 520 points. On a 320 point phone page it is 320 - 2 *
    // 16 = 288.
    const CGFloat m = sideMargin(c), w = std::min<CGFloat>(pageWidth(c) - 2 * m, 520);
    auto bar = std::make_shared<UIView>(CGRectMake(m, 20, w, 96));
    bar->setBackgroundColor(rgb(28, 32, 40));
    bar->layer()->setCornerRadius(12);
    bar->setClipsToBounds(true);
    c.content->addSubview(bar);
    auto art = std::make_shared<UIImageView>(posterArt(CGSizeMake(72, 72), "", rgb(230, 90, 60), rgb(120, 30, 80)));
    art->setFrame(CGRectMake(12, 12, 72, 72));
    art->layer()->setCornerRadius(6);
    art->setClipsToBounds(true);
    bar->addSubview(art);
    // The two lines share the text column, so they scroll together.
    auto column = std::make_shared<UIView>(CGRectMake(96, 14, w - 96 - 14, 70));
    bar->addSubview(column);
    auto line = [&](const std::string& text, CGFloat y, CGFloat size, UIColorRef color, bool bold) {
        // Each line is 6 points higher than its font size, which fits the positions used below:
        // the title takes 0 to 23, the subtitle 26 to 45, and the running time starts at 48.
        auto l = std::make_shared<QVMarqueeLabel>(CGRectMake(0, y, column->bounds().size.width, size + 6));
        l->setText(text);
        l->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
        l->setTextColor(color);
        l->setBackgroundColor(rgb(28, 32, 40));
        column->addSubview(l);
        return l;
    };
    // Scrolling ends within 30 seconds (the page's last state is taken then).
    auto title = line("Inception — Official Trailer #2 (Extended Director's Cut, Remastered in 4K)", 0, 17, UIColor::whiteColor(), true);
    auto subtitle = line("Warner Bros. Pictures · Christopher Nolan · Leonardo DiCaprio, Joseph Gordon-Levitt", 26, 13,
                         rgb(170, 178, 190), false);
    // The running time is short and is never told to run, so its pointer isn't kept here; the
    // column holds the label.
    line("2:28", 48, 12, rgb(120, 128, 140), false);

    CGFloat y = heading(c.content, "UP NEXT", m, 136, w);
    const char* next[] = {"Arrival — Teaser", "The Grand Budapest Hotel — International Trailer with Behind-the-Scenes Footage", "Heat"};
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_shared<UIView>(CGRectMake(m, y + i * 44, w, 40));
        row->setBackgroundColor(UIColor::whiteColor());
        row->layer()->setCornerRadius(8);
        c.content->addSubview(row);
        // Capped at 260 points, so the long second title still has to scroll on a wide page, while
        // "Heat" fits.
        auto l = std::make_shared<QVMarqueeLabel>(CGRectMake(12, 10, std::min<CGFloat>(w - 24, 260), 20));
        l->setText(next[i]);
        l->setFont(UIFont::systemFontOfSize(14));
        l->setTextColor(rgb(40, 44, 52));
        l->setBackgroundColor(UIColor::whiteColor());
        row->addSubview(l);
        // Layout, first drawing and start must keep this order, for the reason given for the title
        // and subtitle below.
        c.content->layoutIfNeeded();
        l->layer()->displayIfNeeded();
        l->runOnceWithoutDelay();
    }
    // Labels learn whether their text fits when they first draw; then they can run.
    title->layer()->displayIfNeeded();
    subtitle->layer()->displayIfNeeded();
    // Both labels have been drawn by now, so the two runs are started one right after the other
    // with no drawing between them.
    title->runOnce();
    subtitle->runOnce();
}

// ---- Popover chrome --------------------------------------------------------------------------------

class SortOptionsController : public UIViewController {
public:
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        // Clear, so that the popover's own background shows behind the options; that background is
        // what the page is about.
        view()->setBackgroundColor(UIColor::clearColor());
        const char* options[] = {"Title", "Release date", "Rating", "Running time"};
        textLabel(view().get(), "Sort by", CGRectMake(14, 10, 200, 20), {15, rgb(24, 28, 36), true});
        for (int i = 0; i < 4; ++i) {
            textLabel(view().get(), options[i], CGRectMake(14, 42 + i * 34, 180, 22), {15, rgb(50, 56, 66)});
            // Marks "Release date" as the current choice. The tick is fixed: the options are plain
            // labels and don't react to taps.
            if (i == 1) textLabel(view().get(), "✓", CGRectMake(210, 42 + i * 34, 24, 22), {16, rgb(30, 110, 220), true});
            // The rule lies 6 points under its option (42 + 22 + 6 = 70) and 6 above the next one,
            // both moving by 34 for each line.
            auto rule = std::make_shared<UIView>(CGRectMake(14, 70 + i * 34, 220, 1));
            rule->setBackgroundColor(rgb(0, 0, 0, 0.08));
            // The last option has nothing below it to be divided from, so its rule is left out.
            if (i < 3) view()->addSubview(rule);
        }
    }
};

// Shows a popover with its arrow in the given direction over a wall of posters. A plainStyle of 0
// picks the gallery's own background view class; any other value is passed on as a background
// style instead, so the two are never set together.
void buildPopoverChrome(GalleryPageContext& c, UIPopoverArrowDirection direction, int64_t plainStyle) {
    posterWall(c.content, c.content->bounds());
    const CGFloat W = pageWidth(c), H = pageHeight(c);
    CGRect anchor;
    // The arrow's direction is where it points, so the popover lies on the opposite side of the
    // button. The button is therefore put near the edge the arrow points to: for Down it stands at
    // the bottom and the popover opens above it, and the default, used for Up, puts it at the top.
    switch (direction) {
    case UIPopoverArrowDirectionDown: anchor = CGRectMake(W / 2 - 50, H - 70, 100, 36); break;
    case UIPopoverArrowDirectionLeft: anchor = CGRectMake(16, H / 2 - 18, 90, 36); break;
    case UIPopoverArrowDirectionRight: anchor = CGRectMake(W - 106, H / 2 - 18, 90, 36); break;
    default: anchor = CGRectMake(W / 2 - 50, 24, 100, 36); break;
    }
    auto button = std::make_shared<UIButton>(anchor);
    button->setTitle_forState("Sort", UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateNormal);
    button->setBackgroundColor(rgb(30, 110, 220));
    button->layer()->setCornerRadius(8);
    c.content->addSubview(button);

    auto popover = std::make_shared<UIPopoverController>(std::make_shared<SortOptionsController>());
    popover->setPopoverContentSize_animated(CGSizeMake(250, 200), false);
    if (plainStyle)
        popover->_setPopoverBackgroundStyle(plainStyle);
    else
        popover->setPopoverBackgroundViewClass(OBJC_CLASS(GalleryPopoverBackgroundView));
    // The button stores this lambda in its action, so a strong pointer to itself would keep it
    // alive for good. The popover is held strongly, which lets a tap present it again after it was
    // closed.
    auto show = [popover, weakButton = std::weak_ptr<UIButton>(button), direction] {
        if (auto b = weakButton.lock())
            popover->presentPopoverFromRect_inView_permittedArrowDirections_animated(b->bounds(), b.get(), direction, false);
    };
    button->addAction_forControlEvents([show](UIControl&, UIEvent*) { show(); }, UIControlEventTouchUpInside);
    // Presented at once for the picture. The button must already be in the page, because its
    // bounds are what the popover is placed against.
    show();
    // The popover lies over the window, not the page: it goes when the page does.
    c.keep.emplace_back(std::shared_ptr<void>(nullptr, [popover](void*) { popover->dismissPopoverAnimated(false); }));
}

// ---- Backdrop container ----------------------------------------------------------------------------

class GenreListController : public UIViewController {
public:
    // Read once, while the view loads, so it has to be set before anything asks for the view;
    // changing it later has no effect on the colours.
    bool dark = false;
    void viewDidLoad() override {
        UIViewController::viewDidLoad();
        view()->setBackgroundColor(UIColor::clearColor());
        const UIColorRef ink = dark ? UIColor::whiteColor() : rgb(24, 28, 36);
        const UIColorRef rule = dark ? rgb(255, 255, 255, 0.18) : rgb(0, 0, 0, 0.1);
        textLabel(view().get(), "Genres", CGRectMake(20, 16, 240, 28), {22, ink, true});
        const char* genres[] = {"Action & Adventure", "Comedy", "Documentary", "Drama", "Horror", "Kids & Family", "Sci-Fi & Fantasy"};
        for (int i = 0; i < 7; ++i) {
            // "Drama" is set in bold so that both weights can be judged against the blur. Lines
            // are 40 points apart, with the rule 6 points under each text.
            textLabel(view().get(), genres[i], CGRectMake(20, 58 + i * 40, 260, 24), {16, ink, i == 3});
            auto line = std::make_shared<UIView>(CGRectMake(20, 88 + i * 40, 2000, 1));
            // Made far wider than the page, so the rule reaches the right edge whatever size the
            // container gets; the container's clipping cuts off the rest.
            line->setBackgroundColor(rule);
            view()->addSubview(line);
        }
    }
};

// Puts the genre list on a backdrop of the given style, over the poster wall that gives it
// something to blur. The same number goes to the container and decides the text colours.
void buildBackdrop(GalleryPageContext& c, int64_t style) {
    posterWall(c.content, c.content->bounds());
    auto genres = std::make_shared<GenreListController>();
    // 2030 is the style of the "dark" state, which needs white text; the two light styles keep
    // dark ink. Set here because the container may load the list's view from the next line on.
    genres->dark = style == 2030;
    auto container = QVBackdropContentViewController::initWithContentViewController(genres);
    container->setBackdropViewPrivateStyle(style);
    const CGFloat W = pageWidth(c), H = pageHeight(c), m = c.tablet ? 120 : 24;
    // A 320 x 480 phone page gives a box 272 wide and min(400, 340) = 340 high. The cap also holds
    // on a tablet, so the posters stay visible around it.
    container->view()->setFrame(CGRectMake(m, c.tablet ? 80 : 40, W - 2 * m, std::min<CGFloat>(H - (c.tablet ? 160 : 80), 340)));
    container->view()->layer()->setCornerRadius(14);
    // A corner radius by itself doesn't cut off subviews, so the clipping is what rounds the
    // backdrop and ends the long rules at the edge.
    container->view()->setClipsToBounds(true);
    c.content->addSubview(container->view());
    c.keep.emplace_back(container);
}

} // namespace

void appendControlsPages(std::vector<GalleryPage>& pages) {
    // Lets most states leave the capture time out; they get -1. The marquee states are the ones
    // here that pass a time.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build, double captureAfter = -1) {
        return GalleryState{std::move(name), std::move(build), captureAfter};
    };
    pages.push_back({"expandinglabel", "Expanding label",
                     {s("collapsed", [](auto& c) { buildExpandingLabel(c, false); }),
                      s("expanded", [](auto& c) { buildExpandingLabel(c, true); })}});
    pages.push_back({"segmented", "Segmented control",
                     {s("initial", [](auto& c) { buildSegmentedControl(c, SegmentsState::Initial); }),
                      s("changed", [](auto& c) { buildSegmentedControl(c, SegmentsState::Changed); }),
                      s("pressed", [](auto& c) { buildSegmentedControl(c, SegmentsState::Pressed); })}});
    // All three states build the same page and differ in when the picture is taken: at once, after
    // 3.5 seconds, and at 30, by which time the scrolling has ended.
    pages.push_back({"marquee", "Marquee label",
                     {s("start", [](auto& c) { buildMarquee(c); }, 0), s("mid-run", [](auto& c) { buildMarquee(c); }, 3.5),
                      s("end", [](auto& c) { buildMarquee(c); }, 30)}});
    // The four directions use style 0, and so the gallery's background view; "cream" and "clear"
    // keep the arrow up and change the style, so each state varies one thing.
    pages.push_back({"popoverchrome", "Popover background view",
                     {s("up", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionUp, 0); }),
                      s("down", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionDown, 0); }),
                      s("left", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionLeft, 0); }),
                      s("right", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionRight, 0); }),
                      s("cream", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionUp, UIPopoverBackgroundStyleCream); }),
                      s("clear", [](auto& c) { buildPopoverChrome(c, UIPopoverArrowDirectionUp, UIPopoverBackgroundStyleClear); })}});
    pages.push_back({"backdrop", "Backdrop container",
                     {s("light", [](auto& c) { buildBackdrop(c, 2010); }), s("extra-light", [](auto& c) { buildBackdrop(c, 2020); }),
                      s("dark", [](auto& c) { buildBackdrop(c, 2030); })}});
}
