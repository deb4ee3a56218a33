/*
 * Stacks one 40-point row per showing and, while disclosed, a sorted grid of the upcoming
 * showtimes below the rows. A tap runs showtimeTap(), which flips the state through
 * setDisclosed(); that leads to applyHeight() and setFrame(), at once or after the wait, and a
 * change of the bounds makes update() rebuild the subviews. The height calculation and the grid
 * are separate code that must agree on which showtimes count and how many columns there are.
 * disclosed_ changes before the height does, so during the wait the view reports closed while its
 * items are still there.
 */
#include "MovieShowtimesView.h"

#include <cmath>
#include <limits>

#include "DatePatternText.h"
#include "Foundation/NSRunLoop.h"
#include "MovieShowtimesBar.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(MovieShowtimesView, UIView)
    .property("movieShowings", &MovieShowtimesView::movieShowings)
    .property("disclosed", &MovieShowtimesView::disclosed, &MovieShowtimesView::setDisclosed);

namespace {

// The key of the delayed close among this view's requests on the main run loop.
constexpr const char* kDelayedCloseKey = "closeList";

// Offsets within a row, from its top: the label covers points 6 to 18 and the bar starts at 20.
constexpr CGFloat kNoteHeight = 12;
constexpr CGFloat kNoteTop = 6;
constexpr CGFloat kBarTop = 20;
// Horizontal space between two list items sharing a row.
constexpr CGFloat kListColumnGap = 40;

// Asked afresh at each call, so a rotation can change the column count between two layouts.
bool twoColumnList() { return isPad() && isLandscape(); }

// How many of the showtimes have a start and are still to come.
size_t upcomingCount(const MovieShowtimesView::Showings& showings) {
    // The test has to match the one that skips showtimes in update(); otherwise the height would
    // not fit the number of items placed.
    size_t count = 0;
    for (const auto& showing : showings)
        for (const auto& showtime : showing->times())
            if (showtime->time() && !showtime->isPastShow()) ++count;
    return count;
}

}  // namespace

// The base class is initialised before the members, so the height is computed from the parameters
// before they are moved away. The coordinator must not be null.
MovieShowtimesView::MovieShowtimesView(CGPoint origin, Showings showings, MovieShowtimesCoordinatorRef coordinator)
    : UIView(CGRectMake(origin.x, origin.y, coordinator->viewWidth(),
                        heightForShowings_withViewWidth_disclosed(showings, coordinator->viewWidth(), false))),
      movieShowings_(std::move(showings)), coordinator_(std::move(coordinator)) {
    // The handler captures nothing and finds the view through the recognizer, so the recognizer
    // this view owns does not hold the view in turn.
    tapGesture_ = std::make_shared<UITapGestureRecognizer>(nullptr, [](UIGestureRecognizer& recognizer) {
        if (recognizer.state() != UIGestureRecognizerStateEnded) return;
        if (auto* view = dynamic_cast<MovieShowtimesView*>(recognizer.view())) view->showtimeTap();
    });
    addGestureRecognizer(tapGesture_);
    // Needed here because the base constructor cannot reach this class's setFrame() override,
    // which otherwise triggers the build.
    update();
}

// The request is filed under this object's address, which another view could get once this one is
// gone.
MovieShowtimesView::~MovieShowtimesView() { cancelDelayedClose(); }

// The narrowest width that gives two columns is 42: 42 / 2 - 20 leaves items one point wide.
int MovieShowtimesView::listColumnCountForWidth(CGFloat width) {
    // Two items of (width / 2 - 20) with a 40-point gap fill the width exactly.
    return twoColumnList() && std::floor(width / 2 - kListColumnGap / 2) >= 1 ? 2 : 1;
}

CGFloat MovieShowtimesView::heightForShowings_withViewWidth_disclosed(const Showings& showings, CGFloat width,
                                                                      bool disclosed) {
    CGFloat height = kRowHeight * static_cast<CGFloat>(showings.size());
    if (!disclosed) return height;
    const size_t columns = static_cast<size_t>(listColumnCountForWidth(width));
    // Rounds up so that a half-filled row counts: 5 showtimes in 2 columns give (5 + 1) / 2 = 3
    // rows.
    const size_t rows = (upcomingCount(showings) + columns - 1) / columns;
    return height + MovieShowtimeListItem::kHeight * static_cast<CGFloat>(rows);
}

void MovieShowtimesView::setDisclosed(bool disclosed) {
    // Setting the current state again neither restarts nor cancels a running wait.
    if (disclosed == disclosed_) return;
    disclosed_ = disclosed;
    if (disclosed) {
        // Without this, closing at 0 s, opening at 0.1 s and closing again at 0.2 s would let the
        // first request shrink the view at 0.3 s instead of 0.5 s.
        cancelDelayedClose();
        applyHeight();
        return;
    }
    // The items stay while the host's row closes around them; the height is the one of the state the
    // view is in when the wait is over.
    std::weak_ptr<UIView> weak = sharedView();
    NSRunLoop::mainRunLoop()->performAfterDelay(this, kDelayedCloseKey, kCloseDelaySeconds, [weak] {
        if (auto view = std::static_pointer_cast<MovieShowtimesView>(weak.lock())) view->applyHeight();
    });
}

void MovieShowtimesView::cancelDelayedClose() { NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this, kDelayedCloseKey); }

void MovieShowtimesView::applyHeight() {
    CGRect frame = this->frame();
    // Columns are counted from the coordinator's width here but from the bounds in update(), so
    // the frame should keep the coordinator's width.
    frame.size.height = heightForShowings_withViewWidth_disclosed(movieShowings_, coordinator_->viewWidth(), disclosed_);
    setFrame(frame);
}

void MovieShowtimesView::showtimeTap() {
    // The state changes before the delegate hears of it. After opening, the frame already has its
    // new height; after closing, it still has the old one until the wait ends.
    setDisclosed(!disclosed_);
    if (auto delegate = delegate_.lock()) delegate->showtimesViewDisclosed(*this);
}

void MovieShowtimesView::setFrame(CGRect frame) {
    const CGRect before = bounds();
    UIView::setFrame(frame);
    // Moving the view keeps its subviews. Reopening within the wait also leaves the height as it
    // was, so the existing items are kept.
    if (!CGRectEqualToRect(before, bounds())) update();
}

void MovieShowtimesView::update() {
    while (!subviews().empty()) subviews().back()->removeFromSuperview();
    specicalNoteLabels_.clear();
    showtimeListItems_.clear();

    const auto noteFont = UIFont::systemFontOfSize(10);
    NSAttributes noteAttributes;
    noteAttributes.set(NSFontAttributeName, Value(noteFont));
    std::vector<std::shared_ptr<Showtime>> showtimes;
    CGFloat y = 0;
    for (const auto& showing : movieShowings_) {
        const std::string& notes = showing->specialNotes();
        // Measured on one line with practically unlimited width, so the label gets its full text
        // width and the glyph can follow 3 points after it.
        const CGFloat noteWidth =
            notes.empty() ? 0
                          : NSStringDrawing::boundingRectWithSize_options_attributes_context(
                                notes, CGSizeMake(std::numeric_limits<float>::max(), kNoteHeight),
                                NSStringDrawingTruncatesLastVisibleLine, noteAttributes, nullptr)
                                .size.width;
        if (showing->closedCaptioning()) {
            if (auto glyph = UIImage::imageNamed("close_captioned")) {
                auto view = std::make_shared<UIImageView>(UIImage_QVAdditions::qv_flatImageWithColor(glyph, UIColor_PJTheme::colorForSubtitleText()));
                view->setFrame(CGRectMake(noteWidth + 3, y + kNoteTop, glyph->size().width, glyph->size().height));
                addSubview(view);
            }
        }
        // Added even when the notes are empty, which keeps the label's index equal to the index of
        // its showing.
        auto note = std::make_shared<UILabel>(CGRectMake(0, y + kNoteTop, noteWidth, kNoteHeight));
        note->setText(notes);
        note->setFont(noteFont);
        note->setTextColor(specialNotesTextColor());
        note->setBackgroundColor(UIColor::clearColor());
        addSubview(note);
        specicalNoteLabels_.push_back(note);

        addSubview(std::make_shared<MovieShowtimesBar>(CGRectMake(0, y + kBarTop, coordinator_->viewWidth(), MovieShowtimesBar::kHeight),
                                                       showing, coordinator_));
        // Showtimes of all rows are pooled, since the list below is ordered by time across
        // showings.
        showtimes.insert(showtimes.end(), showing->times().begin(), showing->times().end());
        y += kRowHeight;
    }
    y += kListTopGap;
    if (!disclosed_) return;

    // Sorts the local list of pointers, not the lists inside the showings.
    Showtime::sortShowtimes(showtimes);
    const CGFloat width = bounds().size.width;
    const int columns = listColumnCountForWidth(width);
    // At a width of 1024 each item is 512 - 20 = 492 wide and the second column starts at 492 + 40
    // = 532, ending at 1024.
    const CGFloat itemWidth = columns == 2 ? std::floor(width / 2 - kListColumnGap / 2) : std::floor(width);
    size_t placed = 0;
    size_t previousRow = 0;
    for (const auto& showtime : showtimes) {
        // A showtime without a start cannot be bought or put in a calendar.
        if (!showtime->time() || showtime->isPastShow()) continue;
        // Only placed items are counted, so a skipped showtime leaves no hole. With two columns,
        // items 0, 1 and 2 land in row 0, row 0 and row 1, and y moves down only at the third.
        const size_t row = placed / static_cast<size_t>(columns), column = placed % static_cast<size_t>(columns);
        if (row != previousRow) y += MovieShowtimeListItem::kHeight;
        auto item = std::make_shared<MovieShowtimeListItem>(
            CGRectMake((itemWidth + kListColumnGap) * static_cast<CGFloat>(column), y, itemWidth, MovieShowtimeListItem::kHeight),
            showtime);
        showtimeListItems_.push_back(item);
        addSubview(item);
        previousRow = row;
        ++placed;
    }
}

// The frame is good until the next update(), which replaces the items.
CGRect MovieShowtimesView::rectForShowtime(const Showtime& showtime) const {
    for (const auto& item : showtimeListItems_)
        if (item->showtime().get() == &showtime) return item->frame();
    // Showtimes are equal when they start together.
    for (const auto& item : showtimeListItems_)
        if (item->showtime()->time() == showtime.time()) return item->frame();
    return CGRectZero;
}

std::string MovieShowtimesView::dateToString(NSDate date) { return dateTextWithPattern(date, "h:mm"); }

UIColorRef MovieShowtimesView::specialNotesTextColor() const { return UIColor_PJTheme::colorForSubtitleText(); }
