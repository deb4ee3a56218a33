/*
 * Draws a theater row: a fixed block with name and directions, and in two subclasses either a
 * showtime timeline or a horizontal strip of movies beneath it. The owner gives a cell its theater
 * and extra content, and the height methods add up the same parts so that the row fits. Timeline
 * events go up through a weak delegate, and prepareForReuse strips the content before the next
 * theater. A shared layout manager slides the delete control in from the left and pushes the
 * content aside by its width.
 */
#include "TheaterTableViewCell.h"

#include <algorithm>
#include <mutex>

#include "MovieShowtimeListItem.h"
#include "MovieSummarySwooshCollectionView.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIImage.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(TheaterTableViewCell, UITableViewCell);
OBJC_REGISTER_CLASS(TheaterTableViewCellWithShowtimes, TheaterTableViewCell);
OBJC_REGISTER_CLASS(TheaterTableViewCellWithMovieSwoosh, TheaterTableViewCell);
OBJC_REGISTER_CLASS(TheaterTableViewCellDeleteLayoutManager, UITableViewCellLayoutManager);

namespace {

// The phone idiom, or a device that cannot tell: both show the chevron.
bool phoneIdiom() { return UIDevice::currentDevice()->userInterfaceIdiom() != UIUserInterfaceIdiomPad; }

// Tinted once and shared by all cells; the heap-allocated holder is never destroyed, so it stays
// usable during program exit.
UIImageRef chevronImage() {
    static auto& image = *new UIImageRef();
    static std::once_flag once;
    std::call_once(once, [] {
        image = UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("chevron_13"),
                                                            UIColor::colorWithWhite_alpha(0.4, 1));
    });
    return image;
}

}  // namespace

// --- TheaterTableViewCell ---

TheaterTableViewCell::TheaterTableViewCell(UITableViewCellStyle, std::string reuseIdentifier)
    : UITableViewCell(UITableViewCellStyleSubtitle, std::move(reuseIdentifier)) {
    // The constructor's style argument is ignored in favour of the subtitle style. Clipping also
    // hides the delete control while it waits at a negative x, left of the row.
    setClipsToBounds(true);
    setLayoutManager(TheaterTableViewCellDeleteLayoutManager::sharedLayoutManager());
    setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto selected = std::make_shared<UIView>(CGRectZero);
    selected->setBackgroundColor(UIColor_PJTheme::selectedBackgroundColor());
    setSelectedBackgroundView(selected);
    setSelectionStyle(UITableViewCellSelectionStyleNone);
    titleLabel_ = std::make_shared<TheaterTitleLabel>(CGRectZero);
    titleLabel_->setTextColor(defaultColorForTitleLabel());
    contentView()->addSubview(titleLabel_);
    directionsLabel_ = std::make_shared<TheaterDirectionsLabel>(CGRectZero);
    contentView()->addSubview(directionsLabel_);
    if (phoneIdiom()) {
        accessoryImageView_ = std::make_shared<UIImageView>(chevronImage());
        // It sits on the cell rather than in contentView, which layoutSubviews narrows to stop
        // short of it.
        addSubview(accessoryImageView_);
    }
}

UIColorRef TheaterTableViewCell::defaultColorForTitleLabel() const { return UIColor_PJTheme::appTintColor(); }

CGFloat TheaterTableViewCell::heightForTheater(const Theater*) { return kHeight; }

void TheaterTableViewCell::setTheater(std::shared_ptr<Theater> theater) {
    theater_ = std::move(theater);
    titleLabel_->setTheater(theater_);
    directionsLabel_->setTheater(theater_);
}

void TheaterTableViewCell::prepareForReuse() {
    UITableViewCell::prepareForReuse();
    titleLabel_->setTheater(nullptr);
    directionsLabel_->setTheater(nullptr);
}

void TheaterTableViewCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = bounds();
    if (accessoryImageView_) {
        const CGSize chevron = accessoryImageView_->bounds().size;
        // With a chevron 8 wide in a row of 320, room is 23: the image starts at 297 and the
        // content view becomes 297 wide, leaving 267 for the title.
        const CGFloat room = chevron.width + 15;
        accessoryImageView_->setFrame(CGRectMake(b.size.width - room, 25, chevron.width, chevron.height));
        CGRect content = contentView()->frame();
        content.size.width = b.size.width - room;
        contentView()->setFrame(content);
    }
    const CGFloat width = contentView()->bounds().size.width;
    titleLabel_->setFrame(CGRectMake(15, 11, width - 30, 22));
    CGFloat directionsWidth = width - 30;
    // The delete control pushes the content right; the line must still end inside the row.
    if (isEditing() && isPhone()) directionsWidth -= contentView()->frame().origin.x;
    // For example, a content view 297 wide and pushed right by 40 gives 297 - 30 - 40 = 227, so
    // the line ends at 40 + 15 + 227 = 282 in the row.
    directionsLabel_->setFrame(CGRectMake(15, 34, directionsWidth, 15));
}

void TheaterTableViewCell::setEditing_animated(bool editing, bool animated) {
    UITableViewCell::setEditing_animated(editing, animated);
    // Done after the base call so that this y is the one that stays; x and size are left as they
    // were.
    if (const auto& accessory = editingAccessoryView()) {
        CGRect f = accessory->frame();
        f.origin.y = 15;
        accessory->setFrame(f);
    }
}

// --- TheaterTableViewCellWithShowtimes ---

void TheaterTableViewCellWithShowtimes::setTheater_coordinator(std::shared_ptr<Theater> theater,
                                                                MovieShowtimesCoordinatorRef coordinator) {
    setTheater(theater);
    MovieShowtimesView::Showings showings;
    if (theater && theater->nowShowing()) showings = theater->nowShowing()->sortedShowings();
    // The timeline view is replaced, not updated, so the old one must leave the row first or both
    // would be drawn. The new view is not told of an earlier setDisclosed, so call that
    // afterwards.
    if (showtimes_) showtimes_->removeFromSuperview();
    showtimes_ = std::make_shared<MovieShowtimesView>(CGPointMake(15, heightForTheater(theater.get()) - 15), showings,
                                                      std::move(coordinator));
    // shared_from_this needs the cell to be owned by a shared_ptr already, so this method cannot
    // be called from a constructor.
    showtimes_->setDelegate(std::static_pointer_cast<TheaterTableViewCellWithShowtimes>(shared_from_this()));
    contentView()->addSubview(showtimes_);
}

// Adds the timeline's height to the fixed block, using the same sorted showings that
// setTheater_coordinator displays; a theater with nothing showing passes an empty list.
CGFloat TheaterTableViewCellWithShowtimes::heightForTheater_withViewWidth_disclosed(const Theater& theater, CGFloat width,
                                                                                   bool disclosed) {
    MovieShowtimesView::Showings showings;
    if (theater.nowShowing()) showings = theater.nowShowing()->sortedShowings();
    return heightForTheater(&theater) + MovieShowtimesView::heightForShowings_withViewWidth_disclosed(showings, width, disclosed);
}

void TheaterTableViewCellWithShowtimes::setDisclosed(bool disclosed) {
    disclosed_ = disclosed;
    if (showtimes_) showtimes_->setDisclosed(disclosed);
}

CGRect TheaterTableViewCellWithShowtimes::rectForShowtime(const Showtime& showtime) const {
    // Before setTheater_coordinator and after reuse there is no timeline, so callers get a zero
    // rect. Otherwise the result is in this cell's coordinates.
    if (!showtimes_) return CGRectZero;
    return showtimes_->convertRect_toView(showtimes_->rectForShowtime(showtime), this);
}

UIColorRef TheaterTableViewCellWithShowtimes::defaultColorForTitleLabel() const {
    return isPad() ? UIColor_PJTheme::colorForMainText() : TheaterTableViewCell::defaultColorForTitleLabel();
}

void TheaterTableViewCellWithShowtimes::layoutSubviews() {
    TheaterTableViewCell::layoutSubviews();
    if (showtimes_) showtimes_->setNeedsLayout();
}

void TheaterTableViewCellWithShowtimes::prepareForReuse() {
    TheaterTableViewCell::prepareForReuse();
    if (showtimes_) showtimes_->removeFromSuperview();
    showtimes_.reset();
}

void TheaterTableViewCellWithShowtimes::showtimesViewDisclosed(MovieShowtimesView& view) {
    // The state is copied first, so the cell handed to the delegate already carries the new value.
    disclosed_ = view.disclosed();
    if (auto d = delegate_.lock()) d->showtimesDisclosedForCell(*this);
}

void TheaterTableViewCellWithShowtimes::showtimeAddToCalendarTapped(MovieShowtimeListItem& item) {
    if (auto d = delegate_.lock()) d->showtimeAddToCalendarTapped(item);
}

// --- TheaterTableViewCellWithMovieSwoosh ---

TheaterTableViewCellWithMovieSwoosh::TheaterTableViewCellWithMovieSwoosh(UITableViewCellStyle style,
                                                                         std::string reuseIdentifier)
    : TheaterTableViewCell(style, std::move(reuseIdentifier)) {
    createSwoosh();
}

void TheaterTableViewCellWithMovieSwoosh::createSwoosh() {
    // Starts with no height, below the directions line, which ends at 34 + 15 = 49.
    swoosh_ = MovieSummaryCollectionView::create<MovieSummarySwooshCollectionView>(
        CGRectMake(15, 63, bounds().size.width - 15, 0));
    // The strip is as high as its movies need, whatever the row's height: a movie list grows with
    // its superview by default, and a horizontal strip given the row's extra height lays its posters
    // out in two lines, the second cut off by the row.
    swoosh_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // Added to the cell itself, so the narrowing of contentView for the chevron does not shorten
    // the strip.
    addSubview(swoosh_);
}

// One strip for the cell's life: an empty list empties it and takes its height away, so a reused
// row neither shows another theater's posters nor gains a second strip, and the strip keeps the
// options and selection delegate the row's owner gave it.
void TheaterTableViewCellWithMovieSwoosh::setMovieSummaries(const std::vector<std::shared_ptr<MovieSummary>>& summaries) {
    swoosh_->setMovieSummaries(summaries);
    if (summaries.empty()) {
        CGRect f = swoosh_->frame();
        f.size.height = 0;
        swoosh_->setFrame(f);
    }
}

CGFloat TheaterTableViewCellWithMovieSwoosh::heightForTheater_andMovieSumaries_withOptions(
    const Theater* theater, const std::vector<std::shared_ptr<MovieSummary>>& summaries,
    MovieSummaryCollectionViewOptions options) {
    // The 15 is added even when there are no movies. The strip must be given the same summaries
    // and options, or its height and the row's will disagree.
    return heightForTheater(theater) + 15 + MovieSummarySwooshCollectionView::heightForSummaries_withOptions(summaries, options);
}

UIColorRef TheaterTableViewCellWithMovieSwoosh::defaultColorForTitleLabel() const {
    return isPad() ? UIColor_PJTheme::colorForMainText() : TheaterTableViewCell::defaultColorForTitleLabel();
}

void TheaterTableViewCellWithMovieSwoosh::layoutSubviews() {
    TheaterTableViewCell::layoutSubviews();
    // An empty strip keeps its frame without height; otherwise only the width follows the row, 320
    // giving 305, and the height stays as the strip has it.
    if (swoosh_ && !swoosh_->movieSummaries().empty()) {
        CGRect f = swoosh_->frame();
        f.size.width = bounds().size.width - 15;
        swoosh_->setFrame(f);
    }
}

void TheaterTableViewCellWithMovieSwoosh::prepareForReuse() {
    TheaterTableViewCell::prepareForReuse();
    setMovieSummaries({});
    // The strip outlives reuse, so its selection delegate has to be set again for the next row.
    swoosh_->setSelectionDelegate(nullptr);
}

// --- TheaterTableViewCellDeleteLayoutManager ---

std::shared_ptr<TheaterTableViewCellDeleteLayoutManager> TheaterTableViewCellDeleteLayoutManager::sharedLayoutManager() {
    static const auto& shared = *new auto(std::make_shared<TheaterTableViewCellDeleteLayoutManager>());
    return shared;
}

CGFloat TheaterTableViewCellDeleteLayoutManager::_editCellWidth(UITableViewCell& cell) {
    // The base class must be named here: this class's override asks for the origin, which asks for
    // this width, so an unqualified call would recurse without end. Passing true measures the
    // control as shown, also while editing is ending.
    return UITableViewCellLayoutManager::editControlEndingRectForCell_forNewEditingState(cell, true).size.width;
}

CGFloat TheaterTableViewCellDeleteLayoutManager::_editControlOriginForCell_editing_starting(UITableViewCell& cell,
                                                                                            bool editing, bool starting) {
    // The control is hidden at the start of entering and at the end of leaving, the two cases
    // where the flags are equal. With a width of 40, entering runs from -40 to 0 and leaving from
    // 0 to -40.
    return editing == starting ? -_editCellWidth(cell) : 0;
}

CGFloat TheaterTableViewCellDeleteLayoutManager::_contentControlOriginForCell_editing_starting(UITableViewCell& cell,
                                                                                               bool editing, bool starting) {
    // The content begins where the control ends: with that width of 40, entering moves it from 0
    // to 40 and leaving from 40 to 0.
    return _editControlOriginForCell_editing_starting(cell, editing, starting) + _editCellWidth(cell);
}

CGRect TheaterTableViewCellDeleteLayoutManager::editControlStartingRectForCell_forNewEditingState(UITableViewCell& cell,
                                                                                                  bool editing) {
    CGRect r = UITableViewCellLayoutManager::editControlStartingRectForCell_forNewEditingState(cell, editing);
    r.origin.x = _editControlOriginForCell_editing_starting(cell, editing, true);
    // Rows with showtimes or movies are taller than the theater block, so the control is held to
    // that block's height and stays beside the name.
    r.size.height = TheaterTableViewCell::kHeight;
    return r;
}

CGRect TheaterTableViewCellDeleteLayoutManager::editControlEndingRectForCell_forNewEditingState(UITableViewCell& cell,
                                                                                                bool editing) {
    CGRect r = UITableViewCellLayoutManager::editControlEndingRectForCell_forNewEditingState(cell, editing);
    r.origin.x = _editControlOriginForCell_editing_starting(cell, editing, false);
    r.size.height = TheaterTableViewCell::kHeight;
    return r;
}

CGRect TheaterTableViewCellDeleteLayoutManager::contentStartingRectForCell_forNewEditingState(UITableViewCell& cell,
                                                                                              bool editing) {
    CGRect r = UITableViewCellLayoutManager::contentStartingRectForCell_forNewEditingState(cell, editing);
    r.origin.x = _contentControlOriginForCell_editing_starting(cell, editing, true);
    return r;
}

CGRect TheaterTableViewCellDeleteLayoutManager::contentEndingRectForCell_forNewEditingState(UITableViewCell& cell,
                                                                                            bool editing) {
    CGRect r = UITableViewCellLayoutManager::contentEndingRectForCell_forNewEditingState(cell, editing);
    r.origin.x = _contentControlOriginForCell_editing_starting(cell, editing, false);
    return r;
}
