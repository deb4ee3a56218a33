/*
 * Fills the pages of a widget gallery, each showing one kind of control in one or more named
 * states. A builder receives a page context, lays its pieces out from the top down in the content
 * view, and pushes a state by setting properties, sending a synthetic touch or starting an
 * animation. The list of pages pairs the state names with lambdas over these builders, so nothing
 * is built until a state's function is called. Objects that the view tree does not own by itself,
 * such as delegates and controllers, go into the context's keep list. The finished list is made
 * once and shared by reference.
 */
#include "Gallery/GalleryPages.h"
#include "Gallery/GalleryTransitionPages.h"

#include <cmath>

#include "Foundation/NSString.h"
#include "Gallery/Artwork.h"
#include "Gallery/GalleryContainerPages.h"
#include "Gallery/UIKitArtwork.h"
#include "Gallery/VitreSample.h"
#include "QuartzCore/CAGradientLayer.h"
#include "UIKit/NSParagraphStyle.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISegmentedControl.h"
#include "UIKit/UISwitch.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "UIKit/UIViewController.h"
#include "Utilities/Cal.h"
#include "Utilities/QVDeviceSettings.h"
#include "Views/QVCalendarMiniMonthView.h"
#include "Views/QVCroppedBackgroundButton.h"
#include "Views/QVEdgeInsets.h"
#include "Views/QVFlipViewTransition.h"
#include "Views/QVForegroundTouchHighlightedButton.h"
#include "Views/QVGradientView.h"
#include "Views/QVImage.h"
#include "Views/QVImageControl.h"
#include "Views/QVImageView.h"
#include "Views/QVKnockoutButton.h"
#include "Views/QVNavigationBar.h"
#include "Views/QVPieProgressView.h"
#include "Views/QVPopoverView.h"
#include "Views/QVQuickScroller.h"
#include "Views/QVRadialProgressButton.h"
#include "Views/QVSearchTableHeader.h"
#include "Views/QVTextView.h"
#include "Views/QVThumbnailUtilities.h"
#include "Views/QVToolbar.h"
#include "Views/QVVitreAnimator.h"

namespace {

using Artwork::rgb;
using GalleryParts::add;
using GalleryParts::label;

// A caption above a group of pieces; answers the y below it.
CGFloat caption(UIView* parent, const std::string& text, CGFloat x, CGFloat y, CGFloat width) {
    // The label is 18 points high and 4 points of gap follow, so a caption at y 12 puts the next
    // piece at 34.
    label(parent, text, CGRectMake(x, y, width, 18), 12, rgb(110, 118, 132), true);
    return y + 22;
}

// An image drawn now by a block, at the screen's scale.
UIImageRef picture(CGSize size, const std::function<void(CGRect)>& draw) {
    // Passing false makes the bitmap transparent wherever the block draws nothing, which the
    // shadows rely on. The block runs before this function returns, so callers may capture their
    // locals by reference. The image has to be read before the context is ended, and each begin
    // needs its matching end, or later drawing lands in the wrong context.
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    draw(CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Draws into the current graphics context, so it has to run inside a picture block. With no
// locations given, the two colors sit at the ends of the line. The diagonal form runs from the top
// left to the bottom right corner and the other straight down. Either line spans the whole rect,
// so the options can stay 0: nothing needs painting beyond its ends.
void gradient(CGRect r, const UIColorRef& a, const UIColorRef& b, bool diagonal = true) {
    auto g = CGGradientCreateWithColors(CGColorSpaceCreateDeviceRGB(), {a->CGColor(), b->CGColor()}, nullptr);
    CGContextDrawLinearGradient(UIGraphicsGetCurrentContext(), g, r.origin,
                                diagonal ? CGPointMake(CGRectGetMaxX(r), CGRectGetMaxY(r)) : CGPointMake(r.origin.x, CGRectGetMaxY(r)), 0);
}

// A poster: a gradient with a title band, the stand-in for a movie's artwork.
UIImageRef poster(CGSize size, const std::string& title, const UIColorRef& a, const UIColorRef& b) {
    // Everything below is a fraction of the size, so one routine serves the small shelf cards and
    // the larger thumbnail sources. Drawing order matters: gradient first, then sun, hills and
    // title, each over the last.
    return picture(size, [&](CGRect r) {
        gradient(r, a, b);
        // A sun and hills, so the picture reads as one.
        rgb(255, 236, 170, 0.85)->setFill();
        // The shorter side sets the diameter, which keeps the sun a circle in both portrait and
        // landscape. A 120 by 180 card gets a 26.4 point sun at (74.4, 28.8).
        const CGFloat s = std::min(r.size.width, r.size.height) * 0.22;
        UIBezierPath::bezierPathWithOvalInRect(CGRectMake(r.size.width * 0.62, r.size.height * 0.16, s, s))->fill();
        auto hills = UIBezierPath::bezierPath();
        hills->moveToPoint({0, r.size.height * 0.78});
        // The curve is the ridge from the left edge to the right edge. The two lines after it go
        // down to the bottom corners, so that closing the path fills everything below the ridge.
        hills->addCurveToPoint_controlPoint1_controlPoint2({r.size.width, r.size.height * 0.7},
                                                           {r.size.width * 0.3, r.size.height * 0.55},
                                                           {r.size.width * 0.6, r.size.height * 0.9});
        hills->addLineToPoint({r.size.width, r.size.height});
        hills->addLineToPoint({0, r.size.height});
        hills->closePath();
        rgb(20, 30, 40, 0.55)->setFill();
        hills->fill();
        NSAttributes attributes;
        // The title grows with the width but stays at 9 points or more: a 90 wide card gets 10, a
        // 300 wide poster about 33. The floor takes over below a width of 81.
        attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(std::max<CGFloat>(9, r.size.width / 9))));
        attributes.set(NSForegroundColorAttributeName, Value(UIColor::whiteColor()));
        // The band hangs off the bottom edge in proportion to the width. On a 120 by 180 card it
        // starts at 180 - 20 - 8 = 152 and is 24 high, so it ends 4 points above the edge.
        NSStringDrawing::drawInRect_withAttributes(title, CGRectMake(8, r.size.height - r.size.width / 6 - 8, r.size.width - 16, r.size.width / 5),
                                                   attributes);
    });
}

// Both sizes come from the content view's bounds, so the content view must have its final size
// before a builder runs. The builders work out their frames once from these numbers.
CGFloat widthOf(const GalleryPageContext& c) { return c.content->bounds().size.width; }
CGFloat heightOf(const GalleryPageContext& c) { return c.content->bounds().size.height; }
// The page's left margin and the width of its column.
CGFloat margin(const GalleryPageContext& c) { return c.tablet ? 48 : 16; }
// What is left between two equal margins: on a 320 wide phone 320 - 32 = 288, on a 768 wide tablet
// 768 - 96 = 672.
CGFloat column(const GalleryPageContext& c) { return widthOf(c) - 2 * margin(c); }

// Items are made without a target or an action, since they are here for their looks. The white
// title is set at once, so an item that gets no theme styling, like those in the navigation bar,
// has it too.
UIBarButtonItemRef item(const std::string& title) {
    auto i = std::make_shared<UIBarButtonItem>(title, UIBarButtonItemStyleBordered, nullptr, nullptr);
    galleryWhiteTitles(*i);
    return i;
}

// Called after each of the theme's bar item calls, so that the gallery's title font and color win
// over any title attributes the styling may set. Called before the styling, it could be
// overwritten.
void keepTitles(const UIBarButtonItemRef& i) { galleryWhiteTitles(*i); }

// A title that shrinks in a compact bar: the bar tells its subviews and title view before each layout.
class BarTitle : public UILabel, public QVToolbarMiniBarStateObserver {
public:
    // Ends by applying the upright look, so the label has a font and a text before any bar has
    // reported its state. The call comes last because it reads text_, which the initializer has
    // already filled.
    explicit BarTitle(std::string text) : text_(std::move(text)) {
        setTextColor(UIColor::whiteColor());
        setTextAlignment(NSTextAlignmentCenter);
        setBackgroundColor(UIColor::clearColor());
        QVToolbarUpdateForMiniBarState(false);
    }
    // The text is rebuilt from text_ and not from what the label shows, so repeated calls with the
    // same state do not pile up suffixes. "Library" becomes "Library (compact)" at 14 points and
    // goes back to plain "Library" at 18.
    void QVToolbarUpdateForMiniBarState(bool mini) override {
        setFont(UIFont::boldSystemFontOfSize(mini ? 14 : 18));
        setText(mini ? text_ + " (compact)" : text_);
    }

private:
    std::string text_;
};

// ---- theme: stylized controls ----

void buildTheme(GalleryPageContext& c, bool pressed) {
    // Both states run the same layout; pressed only changes highlights and values, so the two can
    // be compared piece by piece. The variable y carries the position down the page, and each step
    // adds the height of the row plus a gap, as in 36 + 12 = 48 for the first one.
    const CGFloat x = margin(c), w = column(c);
    CGFloat y = caption(c.content, "BUTTONS (stylizeButton, stylizeToolbarButton)", x, 12, w);
    const char* titles[] = {"Download", "Open", "Later"};
    for (int i = 0; i < 3; ++i) {
        auto b = add(c.content, UIButton::buttonWithType(UIButtonTypeCustom), CGRectMake(x + i * 104, y, 96, 36));
        b->setTitle_forState(titles[i], UIControlStateNormal);
        c.theme->stylizeButton(b.get());
        // The third button is disabled in both states, so the disabled look can be seen next to
        // the normal and the pressed one.
        if (i == 2) b->setEnabled(false);
        if (pressed && i == 0) b->setHighlighted(true);
    }
    y += 48;
    auto tb = add(c.content, UIButton::buttonWithType(UIButtonTypeCustom), CGRectMake(x, y, 90, 30));
    tb->setTitle_forState("Edit", UIControlStateNormal);
    c.theme->stylizeToolbarButton(tb.get());
    auto del = add(c.content, UIButton::buttonWithType(UIButtonTypeCustom), CGRectMake(x + 100, y, 90, 30));
    del->setTitle_forState("Delete", UIControlStateNormal);
    c.theme->stylizeDeleteToolbarButton(del.get());
    if (pressed) tb->setHighlighted(true), del->setHighlighted(true);
    y += 44;

    y = caption(c.content, "BAR ITEMS (stylizeToolbar, stylizeBarButtonItem, Blue, Red)", x, y, w);
    auto bar = add(c.content, std::make_shared<QVToolbar>(), CGRectMake(x, y, w, 44));
    c.theme->stylizeToolbar(bar.get());
    auto plain = item("Sort"), blue = item("Done"), red = item("Remove");
    c.theme->stylizeBarButtonItem(plain.get()); keepTitles(plain);
    c.theme->stylizeBarButtonItemBlue(blue.get()); keepTitles(blue);
    c.theme->stylizeBarButtonItemRed(red.get()); keepTitles(red);
    // On the right the red item is listed before the blue one. The items must be handed to the bar
    // before viewForItem is asked below, because that is where the views behind the items come
    // from.
    bar->setLeftItems_rightItems({plain}, {red, blue});
    // An item has no highlight of its own here, so the bar's view for it is highlighted instead.
    // The cast gives null when there is no view or the view is not a control, and then nothing is
    // pressed.
    if (pressed)
        if (auto* v = dynamic_cast<UIControl*>(bar->viewForItem(blue.get()))) v->setHighlighted(true);
    y += 56;

    y = caption(c.content, "SEGMENTED CONTROL, SWITCH, SLIDER", x, y, w);
    auto segments = add(c.content, std::make_shared<UISegmentedControl>(std::vector<Value>{"Shelf", "List", "Grid"}),
                        CGRectMake(x, y, std::min<CGFloat>(w, 260), 30));
    c.theme->stylizeSegmentedControl(segments.get());
    // In the pressed state the value controls move to a different value rather than being
    // highlighted: segment 2 instead of 0, the switch off instead of on, the slider at 0.85
    // instead of 0.35.
    segments->setSelectedSegmentIndex(pressed ? 2 : 0);
    y += 44;
    auto on = add(c.content, std::make_shared<UISwitch>(), CGRectMake(x, y, 51, 31));
    c.theme->stylizeSwitch(on.get());
    on->setOn(!pressed);
    auto slider = add(c.content, std::make_shared<UISlider>(), CGRectMake(x + 70, y, std::min<CGFloat>(w - 70, 220), 31));
    c.theme->stylizeSlider(slider.get());
    slider->setValue(pressed ? 0.85f : 0.35f);
    y += 48;

    y = caption(c.content, "TABLE CELLS (stylizeTableViewCell)", x, y, w);
    for (int i = 0; i < 2; ++i) {
        auto cell = add(c.content, std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Cell"),
                        CGRectMake(x, y + i * 46, std::min<CGFloat>(w, 320), 44));
        cell->textLabel()->setText(i == 0 ? "Continue Reading" : "Show All Chapters");
        c.theme->stylizeTableViewCell(cell.get());
        // The pressed cell shows the theme's pressed button face.
        cell->setSelectedBackgroundView(std::make_shared<UIImageView>(c.theme->buttonBackgroundPressed()));
        if (pressed && i == 0) cell->setHighlighted_animated(true, false);
    }
}

// ---- toolbar: upright and compact ----

void buildToolbar(GalleryPageContext& c, bool compact) {
    // The orientation set below is a static setting and not part of this page. Both states write
    // it, so building the upright state after the compact one puts it back.
    const CGFloat w = widthOf(c), h = heightOf(c);
    // A phone in landscape uses the compact bars; a tablet never does.
    QVDeviceSettings::setStatusBarOrientation(compact ? 3 : 1);
    // The bars are 32 high when compact is asked for on a phone and 44 otherwise. A tablet in the
    // compact state therefore keeps 44, and the label says why.
    const bool mini = compact && !c.tablet;
    const CGFloat barHeight = mini ? 32 : 44;
    label(c.content, mini ? "Compact bars (a phone in landscape): mini images, subviews told"
                          : compact ? "A tablet never uses the compact bars" : "Upright bars",
          CGRectMake(margin(c), 8, w - 2 * margin(c), 18), 12);

    auto top = add(c.content, std::make_shared<QVToolbar>(), CGRectMake(0, 36, w, barHeight));
    c.theme->stylizeToolbar(top.get());
    auto edit = item("Edit"), share = item("Share"), done = item("Done");
    c.theme->stylizeBarButtonItem(edit.get()); keepTitles(edit);
    c.theme->stylizeBarButtonItem(share.get()); keepTitles(share);
    c.theme->stylizeBarButtonItemBlue(done.get()); keepTitles(done);
    // The bar can reach this label through its observer interface, so it changes font and text by
    // itself when the bar turns compact. Nothing in this function has to tell it.
    top->setTitleView(std::make_shared<BarTitle>("Library"));
    top->setLeftItems_rightItems({edit}, {share, done});
    // A 4 point wide strip is enough, as the shadow does not vary sideways. It is darkest at its
    // top edge, against the bar, and fades out downwards.
    top->setShadowImage(picture({4, 6}, [](CGRect r) { gradient(r, rgb(0, 0, 0, 0.35), rgb(0, 0, 0, 0), false); }));

    // This bar stays 44 high in both states and takes its color from a tint instead of the theme,
    // so it serves as a fixed comparison. At y 120 it clears the toolbar above, which ends at 80
    // at the latest.
    auto nav = add(c.content, std::make_shared<QVNavigationBar>(), CGRectMake(0, 120, w, 44));
    auto back = item("Books");
    auto sort = item("Sort");
    nav->setLeftItems_rightItems({back}, {sort});
    auto navTitle = std::make_shared<UILabel>(CGRectMake(0, 0, 160, 24));
    navTitle->setText("QVNavigationBar");
    navTitle->setFont(UIFont::boldSystemFontOfSize(16));
    navTitle->setTextAlignment(NSTextAlignmentCenter);
    navTitle->setTextColor(UIColor::whiteColor());
    nav->setBarTintColor(rgb(58, 66, 82));
    nav->setTitleView(navTitle);

    // The bar's own height is taken off the content height, so it sits flush with the bottom edge
    // at 32 as well as at 44.
    auto bottom = add(c.content, std::make_shared<QVToolbar>(), CGRectMake(0, h - barHeight, w, barHeight));
    bottom->setBottom(true);
    c.theme->stylizeToolbar(bottom.get());
    auto trash = item("Delete"), move = item("Move");
    c.theme->stylizeBarButtonItemDelete(trash.get()); keepTitles(trash);
    c.theme->stylizeBarButtonItem(move.get()); keepTitles(move);
    auto segments = std::make_shared<UISegmentedControl>(std::vector<Value>{"All", "Unread", "Notes"});
    // The control is sized by hand to fit the bar: 24 in a 32 point bar and 30 in a 44 point bar,
    // which leaves 4 and 7 points above and below.
    segments->setFrame(CGRectMake(0, 0, 200, mini ? 24 : 30));
    c.theme->stylizeSegmentedControl(segments.get());
    segments->setSelectedSegmentIndex(1);
    bottom->setTitleView(segments);
    bottom->setLeftItems_rightItems({trash}, {move});
    // The reverse of the top bar's shadow: clear at the top and darkest at the bottom edge, since
    // this shadow falls upwards from the bar.
    bottom->setShadowImage(picture({4, 6}, [](CGRect r) { gradient(r, rgb(0, 0, 0, 0), rgb(0, 0, 0, 0.3), false); }));
}

// ---- search field and header ----

enum class SearchFieldState { Idle, Typed, Long };

// Shows the same search field twice, once as a bar's title view and once inside a table header,
// above some sample rows. The idle state leaves both empty so that the placeholders show; the
// other two states add text after the layout is in place.
void buildSearch(GalleryPageContext& c, SearchFieldState state) {
    const CGFloat w = widthOf(c), x = margin(c);
    CGFloat y = caption(c.content, "SEARCH FIELD IN A BAR", x, 12, column(c));
    auto bar = add(c.content, std::make_shared<QVToolbar>(), CGRectMake(0, y, w, 44));
    c.theme->stylizeToolbar(bar.get());
    // The field sits in a holder: a text field sized to fit would shrink to its text.
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, std::min<CGFloat>(w - 120, 300), 31));
    // The field starts with the holder's bounds and has a flexible width, so it follows if the bar
    // gives the holder another width.
    auto field = add(holder.get(), std::make_shared<QVSearchField>(), holder->bounds());
    field->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    field->setBorderStyle(UITextBorderStyleRoundedRect);
    field->setPlaceholder("Search books and notes");
    field->setPlaceholderTextColor(rgb(140, 150, 168));
    field->setFont(UIFont::systemFontOfSize(15));
    bar->setTitleView(holder);
    auto cancel = item("Cancel");
    c.theme->stylizeBarButtonItem(cancel.get()); keepTitles(cancel);
    bar->setLeftItems_rightItems({}, {cancel});
    y += 64;
    y = caption(c.content, "SEARCH TABLE HEADER", x, y, column(c));
    auto header = add(c.content, std::make_shared<QVSearchTableHeader>(CGRectMake(0, 0, w, 44)), CGRectMake(0, y, w, 44));
    header->setBackgroundColor(rgb(236, 239, 244));
    auto headerField = header->searchField();
    headerField->setFrame(CGRectMake(0, 0, std::min<CGFloat>(w - 40, 320), 31));
    headerField->setBorderStyle(UITextBorderStyleRoundedRect);
    headerField->setPlaceholder("Filter this list");
    headerField->setFont(UIFont::systemFontOfSize(14));
    for (int i = 0; i < 4; ++i) {
        // The rows start right under the 44 point header and are 44 high themselves. The separator
        // takes the last point of each, at 43, and runs from the margin to the right edge.
        auto row = add(c.content, std::make_shared<UIView>(), CGRectMake(0, y + 44 + i * 44, w, 44));
        row->setBackgroundColor(UIColor::whiteColor());
        label(row.get(), std::string("Chapter ") + std::to_string(i + 1), CGRectMake(x, 12, 240, 20), 15, rgb(30, 34, 40));
        auto line = add(row.get(), std::make_shared<UIView>(), CGRectMake(x, 43, w - x, 1));
        line->setBackgroundColor(rgb(220, 224, 230));
    }
    // Both fields get text, but one field at a time can be first responder, so the header's field
    // is the one that shows the selection. If it refuses the focus, the selection is skipped and
    // the text still shows.
    if (state == SearchFieldState::Typed) {
        field->setText("vitre");
        headerField->setText("chapter");
        // Selected with Ctrl+A, as before a copy or a paste over it.
        if (headerField->becomeFirstResponder()) headerField->selectAll();
    }
    if (state == SearchFieldState::Long) {
        // A long paste: the text near the caret shows, up to the clear button, not the caret alone.
        std::string text;
        // Adds entries until the text reaches 3000 characters. They take 11, 12 or 13 characters
        // by the number of digits, so the loop stops after "chapter 240, " at 3012.
        for (int i = 1; text.size() < 3000; ++i) text += "chapter " + std::to_string(i) + ", ";
        // This field is given its text directly and has no focus, while the header's field below
        // receives a paste while editing. The two show the long text with and without a caret.
        field->setText(text);
        // The clear button shows during editing, so the mode is set before the field takes the
        // focus and the pasted text has to make room for it.
        headerField->setClearButtonMode(UITextFieldViewModeWhileEditing);
        if (headerField->becomeFirstResponder()) headerField->pasteText(text + "the end");
    }
}

// ---- popover view ----

void buildPopover(GalleryPageContext& c, QVPopoverArrowDirection direction, bool nearRight, bool hidden) {
    const CGFloat w = widthOf(c);
    // The popover takes the column width up to 320 and is centered. On a 320 wide phone that gives
    // a width of 288 and a left edge at 16.
    const CGFloat pw = std::min<CGFloat>(w - 2 * margin(c), 320), ph = 220;
    const CGFloat px = std::round((w - pw) / 2), py = 70;
    // Measured from the popover's own left edge, not from the page. With a width of 288 it is 144
    // in the middle, or 258 near the right; anything placed on the page has to add px to it.
    const CGFloat arrowX = nearRight ? pw - 30 : std::round(pw / 2);
    // The anchor the arrow points at.
    const bool below = direction == QVPopoverArrowDirectionDown;
    // A 28 point dot centered on the arrow: with px 16 and arrowX 144 it starts at 146, so its
    // middle is at 160. It lies 6 points below the popover for a down arrow and otherwise ends 12
    // points above it, at 58.
    auto anchor = add(c.content, std::make_shared<UIView>(),
                      CGRectMake(px + arrowX - 14, below ? py + ph + 6 : py - 40, 28, 28));
    anchor->setBackgroundColor(rgb(46, 108, 210));
    anchor->layer()->setCornerRadius(14);
    auto popover = add(c.content, std::make_shared<QVPopoverView>(), CGRectMake(px, py, pw, ph));
    c.theme->stylizePopover(popover.get());
    popover->setArrowDirection(direction);
    popover->setArrowX(arrowX);
    popover->setArrowHidden(hidden);
    auto content = std::make_shared<UIView>();
    content->setBackgroundColor(UIColor::whiteColor());
    const char* rows[] = {"Highlight", "Add Note", "Copy", "Define"};
    for (int i = 0; i < 4; ++i) {
        label(content.get(), rows[i], CGRectMake(14, 10 + i * 40, 200, 24), 16, rgb(30, 34, 40));
        auto line = add(content.get(), std::make_shared<UIView>(), CGRectMake(14, 42 + i * 40, pw - 40, 1));
        line->setBackgroundColor(rgb(226, 230, 236));
    }
    popover->setContentView(content);
    // Asked after the direction, the position and the hidden flag are set, so the name shown
    // belongs to the popover as this state has it.
    label(c.content, "Image: " + popover->backgroundImageName(), CGRectMake(margin(c), py + ph + 48, w - 2 * margin(c), 18), 11);
    // The dot was placed for an arrow that points up or down. A left arrow does not point at it,
    // so it is hidden.
    if (direction == QVPopoverArrowDirectionLeft) anchor->setHidden(true);
}

// ---- card flip ----

UIImageRef cardImage(CGSize size) { return poster(size, "Night Train", rgb(40, 90, 170), rgb(140, 40, 110)); }

// Takes the flip away once it has closed, so the shelf takes taps again.
class FlipOwner : public QVFlipViewTransitionDelegate {
public:
    void flipViewOpenTransitionMidpoint(QVFlipViewTransition*) override {}
    void flipViewOpenTransitionFinished(QVFlipViewTransition*) override {}
    void flipViewClosedTransitionMidpoint(QVFlipViewTransition*) override {}
    // The view tree holds the flip once openCard has returned, so removing it here may release it;
    // it is not touched afterwards. This object lives on in the context's keep list, which is why
    // onClosed can still be read after the removal.
    void flipViewClosedTransitionFinished(QVFlipViewTransition* flip) override {
        flip->removeFromSuperview();
        if (onClosed) onClosed();
    }
    // May stay empty, as it is tested before the call.
    std::function<void()> onClosed;
};

// Turns the card at `from` over into a detail card.
void openCard(GalleryPageContext& c, CGRect from, CGSize card) {
    // Builds the back of the card first and then sets up the flip over the whole page, with
    // flipOpen as the last call on it. It is used both by the states that start with the card
    // turning and by a tap on the shelf.
    const CGFloat w = widthOf(c), h = heightOf(c);
    auto detail = std::make_shared<UIViewController>();
    // The open card's frame on the page. On a 320 by 480 phone the insets of 24 and 60 give 272 by
    // 360 at (24, 60).
    const CGRect to = CGRectInset(CGRectMake(0, 0, w, h), c.tablet ? 120 : 24, c.tablet ? 140 : 60);
    auto view = detail->view();
    view->setFrame(CGRectMake(0, 0, to.size.width, to.size.height));
    view->setBackgroundColor(rgb(250, 248, 244));
    add(view.get(), std::make_shared<UIImageView>(cardImage({card.width, card.height})),
        CGRectMake(20, 20, card.width, card.height));
    // The text starts after a 20 point margin, the picture and a 16 point gap, which makes
    // card.width + 36. The width leaves 16 on the right: with a 272 wide view and a 90 wide card
    // it runs from 126 to 256.
    label(view.get(), "Night Train", CGRectMake(card.width + 36, 24, to.size.width - card.width - 52, 26), 20,
          rgb(30, 34, 40), true);
    auto blurb = label(view.get(), "A sleeper car, a missing ticket and one long night between two cities.",
                       CGRectMake(card.width + 36, 56, to.size.width - card.width - 52, 90), 14);
    // Zero means no limit on the lines, so the text wraps within its frame instead of being cut
    // after one line.
    blurb->setNumberOfLines(0);

    // The flip covers the content's bounds, so the two frames, both measured on the page, can be
    // passed to it unchanged.
    auto flip = add(c.content, std::make_shared<QVFlipViewTransition>(from), c.content->bounds());
    flip->setFromFrame(from);
    // The front is the same picture, size and colors as the shelf's middle card, so the turn seems
    // to lift that card. A change to the shelf's second entry needs the same change in cardImage.
    flip->setStartView(std::make_shared<UIImageView>(cardImage(card)));
    flip->setToFrame(to);
    flip->setEndViewController(detail);
    // The "half" state is captured 0.2 after its build, so a change to this duration also changes
    // how far the card has turned in that picture.
    flip->setTransitionDuration(0.8);
    flip->setBackgroundViewColor(rgb(0, 0, 0, 0.55));
    auto owner = std::make_shared<FlipOwner>();
    flip->setDelegate(owner);
    flip->flipOpen();
    // Both are locals that would otherwise depend on what the flip holds on to. Keeping them in
    // the context lets the open card and the end of the closing turn work after this function has
    // returned.
    c.keep.emplace_back(detail);
    c.keep.emplace_back(owner);
}

// Step 0 shows the closed shelf with a tap area. Steps 1 and 2 both start the flip at once; they
// differ in the label and in the time of capture given in the page list.
void buildCardFlip(GalleryPageContext& c, int step) {
    const CGFloat w = widthOf(c), h = heightOf(c);
    c.content->setBackgroundColor(rgb(34, 38, 46));
    // A shelf of cards; the second one opens.
    const CGSize card = c.tablet ? CGSize{120, 180} : CGSize{90, 135};
    // Three cards leave four equal gaps. On a 320 wide phone that is (320 - 270) / 4 = 12.5, so
    // the cards start at 12.5, 115 and 217.5.
    const CGFloat gap = (w - 3 * card.width) / 4;
    const UIColorRef colors[][2] = {{rgb(200, 120, 40), rgb(120, 40, 30)},
                                    {rgb(40, 90, 170), rgb(140, 40, 110)},
                                    {rgb(40, 140, 110), rgb(20, 60, 90)}};
    const char* names[] = {"Harbor", "Night Train", "Tidewater"};
    CGRect from{};
    for (int i = 0; i < 3; ++i) {
        const CGRect f = CGRectMake(gap + i * (card.width + gap), 40, card.width, card.height);
        // The middle card's frame is remembered, as both the tap area and the start of the flip
        // must lie exactly on it.
        if (i == 1) from = f;
        add(c.content, std::make_shared<UIImageView>(poster(card, names[i], colors[i][0], colors[i][1])), f);
    }
    label(c.content, step == 0 ? "Closed: tap the middle card" : step == 1 ? "Half-turned" : "Open: tap to close",
          CGRectMake(margin(c), h - 30, w - 2 * margin(c), 18), 12, rgb(200, 206, 216));
    if (step > 0) {
        openCard(c, from, card);
        return;
    }
    // In the window, a tap on the middle card opens it.
    auto tap = add(c.content, std::make_shared<UIControl>(), from);
    // The action runs long after this function has returned, so the context must outlive the
    // control. The frame and the card size are locals and are copied for the same reason.
    GalleryPageContext* context = &c;
    tap->addAction_forControlEvents([context, from, card](UIControl&, UIEvent*) { openCard(*context, from, card); },
                                    UIControlEventTouchUpInside);
}

// ---- mini month ----

class MiniMonthWatcher : public QVCalendarMiniMonthViewDelegate {
public:
    explicit MiniMonthWatcher(std::shared_ptr<UILabel> l) : label_(std::move(l)) {}
    void caldendarView_didTouchDate(QVCalendarMiniMonthView*, CFGregorianDate date) override {
        // The casts make the arguments match %d whatever width the date's fields have. The 5th of
        // March 2024 reads "Touched: 2024-03-05".
        label_->setText(NSString::stringWithFormat("Touched: %d-%02d-%02d", int(date.year), int(date.month), int(date.day)));
    }

private:
    std::shared_ptr<UILabel> label_;
};

void buildMiniMonth(GalleryPageContext& c, bool touched) {
    // Centers the 270 wide month, not the card around it. On a 320 wide page x is 25; the card
    // starts 16 to the left, at 9, and the month's own offset of 16 brings it back to 25.
    const CGFloat x = std::round((widthOf(c) - 270) / 2);
    auto card = add(c.content, std::make_shared<UIView>(), CGRectMake(x - 16, 40, 300, 260));
    card->setBackgroundColor(UIColor::whiteColor());
    card->layer()->setCornerRadius(10);
    const CFGregorianDate today = CalToday();
    // If there is no name for the month, the heading falls back to an empty name followed by the
    // year.
    label(card.get(), NSString::stringWithFormat("%@ %d", CalStringForMonthNotStandalone(today.month).value_or(""), int(today.year)),
          CGRectMake(16, 10, 240, 22), 17, rgb(30, 34, 40), true);
    auto month = add(card.get(), std::make_shared<QVCalendarMiniMonthView>(), CGRectMake(16, 40, 270, 240));
    month->setDisplayedDate(today);
    auto status = label(c.content, "Today is outlined in blue; drag a finger over the days", CGRectMake(margin(c), 316, column(c), 18), 12);
    auto watcher = std::make_shared<MiniMonthWatcher>(status);
    month->setDelegate(watcher);
    // The month view is given its delegate here, and the keep list makes sure the watcher is still
    // there when a day is touched later.
    c.keep.emplace_back(watcher);
    if (touched) {
        // The day's rectangle and the conversion to window coordinates below depend on final
        // frames, so the layout has to be done before the touch is placed.
        c.window->layoutIfNeeded();
        // A finger resting on the 24th.
        month->layer()->displayIfNeeded();
        // The touch goes to the middle of the highlight box, so it lands on the day whatever size
        // the cells have. No release is sent, which leaves the finger down for the picture.
        const CGRect box = QVCalendarMiniMonthView::highlightRectForDayRect(month->rectForDay(23));
        UITouchSynthesizer(c.window).down(month->convertPoint_toView({CGRectGetMidX(box), CGRectGetMidY(box)}, nullptr));
    }
}

// ---- Vitre sample ----

void buildVitre(GalleryPageContext& c) {
    // Both Vitre states use this same builder; they differ in how long the animation has run when
    // the picture is taken, 0.35 or 1.2.
    c.content->setBackgroundColor(rgb(18, 20, 28));
    auto animator = QVVitreAnimator::initWithFileName(VitreSample::kDocumentName);
    auto stage = add(c.content, std::make_shared<UIView>(), c.content->bounds());
    // Without the document there is no animator to ask for layers, so the page shows a message and
    // stops here.
    if (!animator) {
        label(stage.get(), "The sample document is missing (run uikit-resources)", CGRectMake(16, 16, 300, 20), 13,
              UIColor::whiteColor());
        return;
    }
    // The artwork is fetched before it is applied, and both happen before the layer joins the
    // stage.
    animator->fetchArtwork();
    animator->updateArtwork();
    const CGRect b = animator->rootLayer()->bounds();
    // A layer is placed by its anchor point, its center by default. Half its height plus 40
    // therefore puts the top edge at 40, and the label at height + 60 comes 20 points below the
    // bottom edge.
    animator->rootLayer()->setPosition({std::round(widthOf(c) / 2), std::round(b.size.height / 2 + 40)});
    animator->addToLayer(stage->layer().get());
    label(stage.get(), "Published: ring, spin, badge", CGRectMake(margin(c), b.size.height + 60, column(c), 18), 12,
          rgb(180, 188, 200));
    // The stage receives the layers and not the animator itself, so the context keeps the animator
    // for as long as the page shows.
    c.keep.emplace_back(animator);
}

// ---- image control ----

void buildImageControl(GalleryPageContext& c, bool landscape) {
    // The control is a controller with a view: the view goes on the page and the controller into
    // the keep list. The two states feed it a 200 by 300 and a 320 by 180 picture, so its square
    // frame has to fit one tall and one wide image.
    c.content->setBackgroundColor(rgb(24, 26, 32));
    const CGFloat side = c.tablet ? 320 : 220;
    auto control = std::make_shared<QVImageControl>();
    auto view = control->view();
    add(c.content, view, CGRectMake(std::round((widthOf(c) - side) / 2), 30, side, side));
    control->setShowStroke(true);
    control->setShowsReflection(true);
    const CGSize size = landscape ? CGSize{320, 180} : CGSize{200, 300};
    control->setValue(Value(poster(size, landscape ? "Coastline" : "Harbor", rgb(60, 150, 200), rgb(30, 50, 110))));
    c.keep.emplace_back(control);
    // A stretchable image with tiled middle, drawn by a QVImageView.
    auto base = picture({30, 20}, [](CGRect r) {
        gradient(r, rgb(250, 200, 80), rgb(230, 120, 40), false);
        rgb(120, 60, 20)->setFill();
        // A dark mark in the center of the 30 point wide tile, from 14 to 16. It makes the repeats
        // of the middle part visible when the strip is wider than the image.
        UIRectFill(CGRectMake(14, 4, 2, 12));
    });
    // Takes over the scale and orientation of the drawn picture, so the image still measures 30 by
    // 20 points on a screen with a higher scale.
    auto stretch = std::make_shared<QVImage>(base->CGImage(), 10, base->scale(), base->imageOrientation());
    // The strip is as high as the image, 20 points, so the picture is extended in width alone. It
    // starts 150 below the control, which leaves room for the reflection.
    auto strip = add(c.content, std::make_shared<QVImageView>(), CGRectMake(margin(c), side + 150, column(c), 20));
    strip->setImage(stretch->stretchableImageWithLeftCapWidth_topCapHeight(10, 0));
    strip->setOpaque(false);
    label(c.content, landscape ? "Landscape picture: lines around its visible area, reflection below"
                               : "Portrait picture: lines around its visible area, reflection below",
          CGRectMake(margin(c), side + 176, column(c), 18), 12, rgb(190, 196, 206));
}

// ---- thumbnails and insets ----

void buildThumbnails(GalleryPageContext& c, bool bookCover) {
    const CGFloat x = margin(c);
    // The same three sources are scaled in both states, and this option is the one difference. The
    // first, 300 by 470, has a ratio of about 0.64 and is close to 2:3; the second is 0.75 and the
    // third is wider than high.
    const QVThumbnailOptions options = bookCover ? QVThumbnailOptionBookCoverAspect : 0;
    CGFloat y = caption(c.content, bookCover ? "BOOK-COVER SCALING ON (near 2:3 snaps to 2:3)" : "BOOK-COVER SCALING OFF", x, 12,
                        column(c));
    const struct {
        CGSize size;
        const char* name;
    } sources[] = {{{300, 470}, "300x470"}, {{300, 400}, "300x400"}, {{400, 260}, "400x260"}};
    CGFloat cx = x;
    for (const auto& s : sources) {
        auto source = poster(s.size, s.name, rgb(90, 60, 160), rgb(200, 90, 90));
        auto box = add(c.content, std::make_shared<UIView>(), CGRectMake(cx, y, 104, 104));
        box->setBackgroundColor(rgb(228, 232, 238));
        auto thumb = QVThumbnailUtilities::scaleImage_toSize_options(source, {100, 100}, options);
        // If no thumbnail comes back, the size counts as zero: the image view has no area and the
        // label reads "-> 0x0".
        const CGSize t = thumb ? thumb->size() : CGSizeZero;
        // Centers the thumbnail in its 104 point box. One that fills the 100 point limit in height
        // and is 64 wide sits at (20, 2), so the box shows around it as a border.
        add(box.get(), std::make_shared<UIImageView>(thumb),
            CGRectMake(std::round((104 - t.width) / 2), std::round((104 - t.height) / 2), t.width, t.height));
        label(c.content, NSString::stringWithFormat("%@ -> %gx%g", std::string(s.name), t.width, t.height),
              CGRectMake(cx, y + 108, 110, 16), 10);
        cx += 116;
    }
    y += 140;
    y = caption(c.content, "EDGE INSETS", x, y, column(c));
    // Read as top, left, bottom and right, as in UIKit. The 200 by 100 rectangle shrinks to 180 by
    // 90 and moves in by 10 and down by 5.
    const QVEdgeInsets insets = QVEdgeInsetsMake(5, 10, 5, 10);
    const CGRect outer = CGRectMake(x, y, 200, 100);
    auto o = add(c.content, std::make_shared<UIView>(), outer);
    o->setBackgroundColor(rgb(200, 214, 236));
    auto in = add(c.content, std::make_shared<UIView>(), QVEdgeInsetsInsetRect(outer, insets));
    in->setBackgroundColor(rgb(70, 110, 190));
    // The outer size is written out in this text and not taken from the rectangle, so the two have
    // to be changed together.
    label(c.content, NSStringFromQVEdgeInsets(insets) + " inset of {0, 0, 200, 100}", CGRectMake(x, y + 106, 300, 16), 11);
}

// ---- text view ----

void buildTextView(GalleryPageContext& c, bool typed, bool selected = false) {
    const CGFloat x = margin(c);
    label(c.content, "Note", CGRectMake(x, 14, 200, 20), 15, rgb(30, 34, 40), true);
    auto text = add(c.content, std::make_shared<QVTextView>(), CGRectMake(x, 40, column(c), 160));
    text->setFont(UIFont::systemFontOfSize(16));
    text->setBackgroundColor(UIColor::whiteColor());
    text->layer()->setBorderWidth(1);
    text->layer()->setBorderColor(rgb(210, 214, 222)->CGColor());
    text->layer()->setCornerRadius(8);
    // The placeholder carries its own font and color, so it stays grey and italic while typed text
    // follows the view's font. Its size matches the 16 points of the text, so both sit on the same
    // line height.
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::italicSystemFontOfSize(16)));
    attributes.set(NSForegroundColorAttributeName, Value(rgb(150, 158, 172)));
    text->setPlaceholder(std::make_shared<NSAttributedString>("What did you think of this chapter?", attributes));
    if (typed)
        text->setText("The ferry scene is the best part so far: slow, quiet and full of small details about the harbor.");
    // Selected with Ctrl+A: the band shows what the next key or paste replaces.
    if (selected && text->becomeFirstResponder()) text->selectAll();
    // The selected case is tested first because that state also passes typed as true and would
    // otherwise get the typed caption.
    label(c.content,
          selected ? "Selected: the whole text, shown as a field shows it"
                   : typed ? "Typed: the placeholder hides and scrolling is on" : "Empty: the placeholder sits after the caret",
          CGRectMake(x, 210, column(c), 18), 12);
}

// ---- quick scroller ----

void buildQuickScroller(GalleryPageContext& c, bool dragged) {
    // A list of 200 rows with a narrow scroller over its right edge and a bubble that names the
    // row. The list and the bubble do nothing on their own; the scroller's action moves both.
    const CGFloat w = widthOf(c), h = heightOf(c);
    auto list = add(c.content, std::make_shared<UIScrollView>(), c.content->bounds());
    list->setBackgroundColor(UIColor::whiteColor());
    constexpr int rows = 200;
    for (int i = 0; i < rows; ++i) {
        label(list.get(), NSString::stringWithFormat("Title %03d", i + 1), CGRectMake(margin(c), i * 44 + 12, 200, 20), 15,
              rgb(30, 34, 40));
        auto line = add(list.get(), std::make_shared<UIView>(), CGRectMake(margin(c), i * 44 + 43, w - margin(c), 1));
        line->setBackgroundColor(rgb(226, 230, 236));
    }
    // 200 rows of 44 points make 8800. The action below works from the same product, so the row
    // height must stay the same in both places and in the loop above.
    list->setContentSize({w, rows * 44.0});
    auto scroller = add(c.content, std::make_shared<QVQuickScroller>(), CGRectMake(w - 36, 0, 36, h));
    auto bubble = add(c.content, std::make_shared<UILabel>(), CGRectMake(w - 130, 20, 84, 30));
    bubble->setBackgroundColor(rgb(40, 46, 58, 0.85));
    bubble->setTextColor(UIColor::whiteColor());
    bubble->setTextAlignment(NSTextAlignmentCenter);
    bubble->setFont(UIFont::boldSystemFontOfSize(14));
    bubble->setHidden(true);
    // The scroller stores the action, so strong pointers in it would keep the list and the bubble
    // alive for as long as the scroller. Weak ones let them go with the page, and the action then
    // does nothing.
    std::weak_ptr<UIScrollView> weakList = list;
    std::weak_ptr<UILabel> weakBubble = bubble;
    scroller->addAction_forControlEvents(
        [weakList, weakBubble, h](UIControl& control, UIEvent*) {
            auto l = weakList.lock();
            auto b = weakBubble.lock();
            const float value = static_cast<QVQuickScroller&>(control).value();
            // A negative value stands for no position, so the list and the bubble stay as they
            // are.
            if (!l || !b || value < 0) return;
            // Maps the value to the range the list can scroll, its length less one screen. With h
            // 480 and value 0.5 the offset is 0.5 * 8320 = 4160, and the bubble reads round(94.5)
            // + 1 = 096. At value 1 it reads 190, the row at the top of the last screen.
            const CGFloat offset = std::round(value * (rows * 44.0 - h));
            l->setContentOffset({0, offset});
            b->setHidden(false);
            b->setText(NSString::stringWithFormat("%03d", int(std::round(offset / 44)) + 1));
            // The bubble keeps its x and travels with the value, from y 20 down to h - 60, so it
            // stays within the page at both ends.
            b->setFrame(CGRectMake(b->frame().origin.x, 20 + value * (h - 80), 84, 30));
        },
        UIControlEventValueChanged);
    if (dragged) {
        // The scroller's points are converted to window coordinates, which needs the frames to be
        // final.
        c.window->layoutIfNeeded();
        // One named touch is used for both calls, so the move continues the press that began near
        // the top. It is not lifted, and the bubble stays where the drag left it, at 62 percent of
        // the height.
        UITouchSynthesizer touch(c.window);
        touch.down(scroller->convertPoint_toView({18, 30}, nullptr));
        touch.moveTo(scroller->convertPoint_toView({18, h * 0.62}, nullptr));
    }
}

// ---- buttons and gradient view ----

void buildButtons(GalleryPageContext& c, bool pressed) {
    const CGFloat x = margin(c), w = column(c);
    CGFloat y = caption(c.content, "KNOCKOUT BUTTONS OVER A GRADIENT VIEW", x, 12, w);
    auto backdrop = add(c.content, std::make_shared<QVGradientView>(), CGRectMake(x, y, w, 110));
    // Without locations the three colors are spread evenly, with the pink halfway. The start and
    // end points below are in unit coordinates, so the gradient runs from corner to corner at any
    // width.
    backdrop->gradientLayer()->setColors({rgb(250, 170, 60)->CGColor(), rgb(210, 60, 120)->CGColor(), rgb(70, 60, 200)->CGColor()});
    backdrop->gradientLayer()->setStartPoint({0, 0});
    backdrop->gradientLayer()->setEndPoint({1, 1});
    backdrop->layer()->setCornerRadius(12);
    const char* glyphs[] = {"15", "II", ">>"};
    for (int i = 0; i < 3; ++i) {
        auto b = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
        b->setTitle_forState(glyphs[i], UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(26));
        b->setTitleColor_forState(rgb(60, 60, 60), UIControlStateNormal);
        add(backdrop.get(), b, CGRectMake(24 + i * 80, 30, 60, 50));
        // The middle button is selected in both states, while the highlight below depends on the
        // state. The normal page thus shows two looks and the pressed page three.
        if (i == 1) b->setSelected(true);
        if (pressed && i == 0) b->setHighlighted(true);
    }
    y += 126;
    y = caption(c.content, "CROPPED BACKGROUND BUTTONS (caps 5, middle cut to width)", x, y, w);
    for (int i = 0; i < 2; ++i) {
        auto b = add(c.content, std::make_shared<QVCroppedBackgroundButton>(), CGRectMake(x, y, i == 0 ? 110 : 220, 30));
        // Five points on the left and right are kept as caps. The two buttons use the same images
        // at widths of 110 and 220, so the middle part can be compared at both.
        b->setCapInsets({0, 5, 0, 5});
        b->setBackgroundImage_forState(UIImage::imageNamed("nav-button-done"), UIControlStateNormal);
        b->setBackgroundImage_forState(UIImage::imageNamed("nav-button-done-press"), UIControlStateHighlighted);
        b->setTitle_forState(i == 0 ? "Buy" : "Download Sample", UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
        // Replaces the frame given to add, which put both buttons at the left margin. The second
        // one moves to x + 126, 16 points after the first, so a new width for the first has to be
        // carried over to that offset.
        b->setFrame(CGRectMake(x + (i == 0 ? 0 : 126), y, i == 0 ? 110 : 220, 30));
        if (pressed && i == 1) b->setHighlighted(true);
    }
    y += 46;
    y = caption(c.content, "PRESSED INDICATOR", x, y, w);
    auto panel = add(c.content, std::make_shared<UIView>(), CGRectMake(x, y, 220, 70));
    panel->setBackgroundColor(rgb(40, 46, 58));
    panel->layer()->setCornerRadius(10);
    for (int i = 0; i < 2; ++i) {
        auto b = add(panel.get(), std::make_shared<QVForegroundTouchHighlightedButton>(), CGRectMake(20 + i * 100, 13, 80, 44));
        b->setTitle_forState(i == 0 ? "Play" : "Skip", UIControlStateNormal);
        b->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
        if (pressed) b->setHighlighted(true);
    }
}

// ---- radial progress ----

void buildRadial(GalleryPageContext& c, float progress, bool paused) {
    const CGFloat x = margin(c);
    label(c.content, NSString::stringWithFormat("Progress %g%@", double(progress), std::string(paused ? ", paused" : "")),
          CGRectMake(x, 14, column(c), 18), 13, rgb(30, 34, 40), true);
    for (int i = 0; i < 2; ++i) {
        const CGFloat scale = 2;
        auto button = std::make_shared<QVRadialProgressButton>();
        if (i == 1) c.theme->stylizeRadialProgressButton(button.get());
        else button->setEmptyProgressColor(rgb(220, 232, 250));
        // Progress and the paused look, shown by the selected flag, are set before the size is
        // asked for, so the measured size belongs to the state on show.
        button->setProgress(progress);
        button->setSelected(paused);
        // No size is offered, so the answer is the button's own natural size. It becomes the frame
        // before the transform is applied.
        const CGSize size = button->sizeThatFits(CGSizeZero);
        add(c.content, button, CGRectMake(x + i * 140, 50, size.width, size.height));
        // A large copy to show the wedge.
        button->setTransform(CGAffineTransformMakeScale(scale, scale));
        // With a transform set, the frame is no longer a sound way to place a view, so the center
        // is used. The scaling works around that point, which puts the doubled buttons at x + 40
        // and x + 180.
        button->setCenter({x + 40 + i * 140, 100});
        label(c.content, i == 0 ? "Default look" : "Themed (grey)", CGRectMake(x + i * 140, 150, 130, 16), 11);
    }
}

// ---- pies ----

void buildPies(GalleryPageContext& c, float progress) {
    const CGFloat x = margin(c);
    const struct {
        bool fills;
        int direction;
        const char* text;
    } pies[] = {{true, 0, "filling, clockwise"}, {true, 1, "filling, counter-clockwise"},
                {false, 0, "emptying, clockwise"}, {false, 1, "emptying, counter-clockwise"}};
    for (int i = 0; i < 4; ++i) {
        // Two columns and two rows: the remainder picks the column and the division the row. The
        // last pie, i = 3, lands at (x + 160, 170).
        const CGFloat px = x + (i % 2) * 160, py = 20 + (i / 2) * 150;
        auto pie = add(c.content, std::make_shared<QVPieProgressView>(), CGRectMake(px + 20, py, 90, 90));
        // The color follows the order of the table: blue for the first two, which fill, and orange
        // for the two that empty. Reordering the entries above would break that match.
        pie->setTintColor(i < 2 ? rgb(46, 108, 210) : rgb(210, 90, 50));
        pie->setFills(pies[i].fills);
        pie->setDirection(pies[i].direction);
        // All four get the same progress, so filling and emptying, and the two directions, can be
        // compared at one value.
        pie->setProgress(progress);
        label(c.content, pies[i].text, CGRectMake(px, py + 98, 150, 16), 11);
    }
}

std::vector<GalleryPage> makePages() {
    // Wraps a name and a builder into a state. The capture time stays negative unless a state
    // gives its own, as the half-turned card and the two Vitre frames do because they show a
    // moment in an animation.
    auto s = [](std::string name, std::function<void(GalleryPageContext&)> build, double captureAfter = -1) {
        return GalleryState{std::move(name), std::move(build), captureAfter};
    };
    // Each entry is a short key, a title and its states. A new state needs a lambda that fixes the
    // builder's arguments, and the order here is the order of the pages at the front of the list.
    return {
        {"theme", "Theme", {s("normal", [](auto& c) { buildTheme(c, false); }), s("pressed", [](auto& c) { buildTheme(c, true); })}},
        {"toolbar", "Toolbar and navigation bar",
         {s("upright", [](auto& c) { buildToolbar(c, false); }), s("compact", [](auto& c) { buildToolbar(c, true); })}},
        {"search", "Search field and header",
         {s("idle", [](auto& c) { buildSearch(c, SearchFieldState::Idle); }), s("typed", [](auto& c) { buildSearch(c, SearchFieldState::Typed); }),
          s("long", [](auto& c) { buildSearch(c, SearchFieldState::Long); })}},
        {"popover", "Popover view",
         {s("up", [](auto& c) { buildPopover(c, QVPopoverArrowDirectionUp, false, false); }),
          s("down", [](auto& c) { buildPopover(c, QVPopoverArrowDirectionDown, false, false); }),
          s("side", [](auto& c) { buildPopover(c, QVPopoverArrowDirectionLeft, false, false); }),
          s("up-right", [](auto& c) { buildPopover(c, QVPopoverArrowDirectionUp, true, false); }),
          s("hidden", [](auto& c) { buildPopover(c, QVPopoverArrowDirectionUp, false, true); })}},
        {"cardflip", "Card flip",
         {s("closed", [](auto& c) { buildCardFlip(c, 0); }), s("half", [](auto& c) { buildCardFlip(c, 1); }, 0.2),
          s("open", [](auto& c) { buildCardFlip(c, 2); })}},
        {"minimonth", "Mini month calendar",
         {s("today", [](auto& c) { buildMiniMonth(c, false); }), s("touched", [](auto& c) { buildMiniMonth(c, true); })}},
        {"vitre", "Vitre animator",
         {s("frame1", [](auto& c) { buildVitre(c); }, 0.35), s("frame2", [](auto& c) { buildVitre(c); }, 1.2)}},
        {"imagecontrol", "Image control and images",
         {s("portrait", [](auto& c) { buildImageControl(c, false); }),
          s("landscape", [](auto& c) { buildImageControl(c, true); })}},
        {"thumbnails", "Thumbnail scaling and insets",
         {s("cover-on", [](auto& c) { buildThumbnails(c, true); }), s("cover-off", [](auto& c) { buildThumbnails(c, false); })}},
        {"textview", "Text view with placeholder",
         {s("empty", [](auto& c) { buildTextView(c, false); }), s("typed", [](auto& c) { buildTextView(c, true); }),
          s("selected", [](auto& c) { buildTextView(c, true, true); })}},
        {"quickscroller", "Quick scroller",
         {s("idle", [](auto& c) { buildQuickScroller(c, false); }), s("dragged", [](auto& c) { buildQuickScroller(c, true); })}},
        {"buttons", "Buttons and gradient view",
         {s("normal", [](auto& c) { buildButtons(c, false); }), s("pressed", [](auto& c) { buildButtons(c, true); })}},
        {"radial", "Radial progress",
         {s("0", [](auto& c) { buildRadial(c, 0, false); }), s("0.25", [](auto& c) { buildRadial(c, 0.25f, false); }),
          s("1", [](auto& c) { buildRadial(c, 1, false); }), s("paused", [](auto& c) { buildRadial(c, 0.6f, true); })}},
        {"pie", "Pie progress",
         {s("quarter", [](auto& c) { buildPies(c, 0.25f); }), s("three-quarters", [](auto& c) { buildPies(c, 0.75f); })}},
    };
}

} // namespace

// The label is added to the parent before it is filled in, so the parent owns it and callers may
// ignore the result. Those that need more, such as line wrapping or a text that changes later, use
// the returned pointer.
std::shared_ptr<UILabel> GalleryParts::label(UIView* parent, const std::string& text, CGRect frame, CGFloat size,
                                             UIColorRef color, bool bold) {
    auto l = add(parent, std::make_shared<UILabel>(), frame);
    l->setText(text);
    l->setFont(bold ? UIFont::boldSystemFontOfSize(size) : UIFont::systemFontOfSize(size));
    // A null color means the default grey, so most callers can leave the color out.
    l->setTextColor(color ? color : Artwork::rgb(70, 78, 92));
    l->setBackgroundColor(UIColor::clearColor());
    return l;
}

// Starts from the attributes the item already has and replaces the font and the color, so anything
// else that was set is kept. It changes the normal state alone and may be called repeatedly with
// the same result.
void galleryWhiteTitles(UIBarButtonItem& item) {
    NSAttributes attributes = item.titleTextAttributesForState(UIControlStateNormal);
    attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(13)));
    attributes.set(NSForegroundColorAttributeName, Value(UIColor::whiteColor()));
    item.setTitleTextAttributes_forState(attributes, UIControlStateNormal);
}

const std::vector<GalleryPage>& galleryPages() {
    // A local static is built on the first call, once even if several threads ask together. Later
    // calls return the same vector, so references into it stay valid while the program runs.
    static const std::vector<GalleryPage> pages = [] {
        auto all = withTransitionPages(makePages());
        appendControlsPages(all);
        // These pages come as a list of their own and are moved over one by one, while the append
        // functions around it add to the list in place. The order of the calls sets the order of
        // the pages.
        for (auto& page : galleryContainerPages()) all.push_back(std::move(page));
        appendShowtimesPages(all);
        appendMovieViewsPages(all);
        appendMoviePagePages(all);
        appendBookshelfPages(all);
        appendPlayerPages(all);
        appendSyncPages(all);
        appendAnnotationPages(all);
        return all;
    }();
    return pages;
}
