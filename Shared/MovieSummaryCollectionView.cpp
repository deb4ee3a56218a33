/*
 * Shows a list of movies as a grid, strip, calendar or rows, acting as its own data source and
 * delegate. Setting the style configures the flow layout and options; the layout then asks for
 * item sizes and spacing, and cells are filled from the summaries. Scroll callbacks measure speed
 * and hold back posters during fast moves, until resetScrollTracking() ends that state and loads
 * what is visible. Taps, sheets and contextual actions go to a weakly held selection delegate. The
 * hookup as data source needs a shared_ptr to the list, so it happens after construction, through
 * create() or at the first layout pass.
 */
#include "MovieSummaryCollectionView.h"

#include <algorithm>
#include <cmath>

#include "AppDelegate_Shared.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSRunLoop.h"
#include "MovieActionFactory.h"
#include "MovieSummary.h"
#include "ObjC/ObjCClass.h"
#include "UIColor+PJTheme.h"
#include "UITraitCollection+PJAdditions.h"
#include "PJFeatureManager.h"
#include "UIKit/UIFont.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIViewController.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(MovieSummaryCollectionView, UICollectionView)
    .property("selectionDelegate", [](const MovieSummaryCollectionView& list) {
        return Value(std::dynamic_pointer_cast<NSObject>(list.selectionDelegate()));
    });

namespace {
constexpr const char* kCellIdentifier = "Cell";
constexpr CGFloat kLeastGridSpacing = 4;

// Weighs the channels by perceived brightness and ignores alpha: pure green gives 0.587 and counts
// as light, pure blue gives 0.114 and counts as dark. A missing colour counts as not dark.
bool isDarkColor(const UIColorRef& color) {
    if (!color) return false;
    CGFloat rgba[4] = {0, 0, 0, 1};
    color->CGColor()->getRGBA(rgba);
    return 0.299 * rgba[0] + 0.587 * rgba[1] + 0.114 * rgba[2] < 0.5;
}

// Order matters, and two null entries are equal while a null and a movie are not. Comparing the
// pointers first spares isEqual() for shared objects.
bool sameSummaries(const std::vector<std::shared_ptr<MovieSummary>>& a, const std::vector<std::shared_ptr<MovieSummary>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (!a[i] || !b[i] || !a[i]->isEqual(Value(b[i]))) return false;
    }
    return true;
}
}  // namespace

MovieSummaryCollectionView::MovieSummaryCollectionView(CGRect frame)
    : MovieSummaryCollectionView(frame, std::make_shared<UICollectionViewFlowLayout>()) {}

MovieSummaryCollectionView::MovieSummaryCollectionView(CGRect frame, UICollectionViewLayoutRef layout)
    : UICollectionView(frame, layout) {
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Null when the caller brings a layout of another kind; a style change then skips scroll
    // direction, line spacing and section insets.
    flowLayout_ = std::dynamic_pointer_cast<UICollectionViewFlowLayout>(layout);
    canLoadImages_ = true;
    registerClass_forCellWithReuseIdentifier<MovieSummaryCollectionViewCell>(kCellIdentifier);
    separatorHidden_ = false;
    // This reaches reloadData() through setOptions() while the list is not yet its own data
    // source, because shared_from_this() cannot work inside a constructor.
    setStyle(MovieSummaryCollectionViewStyleGrid);
    separatorLeftInset_ = 50;
    setBackgroundColor(nullptr);
    supportsShowtimeMovieAction_ = PJFeatureManager::sharedManager()->isTheaterEnabled();
}

void MovieSummaryCollectionView::becomeOwnDataSourceAndDelegate() {
    if (ownDelegate_) return;
    ownDelegate_ = true;
    auto self = std::static_pointer_cast<MovieSummaryCollectionView>(shared_from_this());
    setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    resetScrollTracking();
}

// ---- Content ----

void MovieSummaryCollectionView::setMovieSummaries(std::vector<std::shared_ptr<MovieSummary>> summaries) {
    if (!sameSummaries(movieSummaries_, summaries)) {
        movieSummaries_ = std::move(summaries);
        reloadData();
    }
    // Done even for an equal list, because replaceMovieSummariesForBatchUpdate() changes the
    // movies without touching the empty state.
    setEmpty(movieSummaries_.empty());
}

// Looks at the item and ignores the section, which suits the single section this class reports. A
// missing path or an item outside the list gives null, and the selection and sizing code relies on
// that instead of checking the range itself.
std::shared_ptr<MovieSummary> MovieSummaryCollectionView::movieSummaryAtIndexPath(const std::optional<NSIndexPath>& path) const {
    if (!path || path->item() < 0 || static_cast<size_t>(path->item()) >= movieSummaries_.size()) return nullptr;
    return movieSummaries_[static_cast<size_t>(path->item())];
}

std::optional<NSIndexPath> MovieSummaryCollectionView::indexPathForMovieSummary(const std::shared_ptr<MovieSummary>& summary) const {
    if (!summary) return std::nullopt;
    // Scans from the front and takes identity or isEqual() as a match, so with duplicates the path
    // of the first one is returned.
    for (size_t i = 0; i < movieSummaries_.size(); ++i)
        if (movieSummaries_[i] == summary || (movieSummaries_[i] && movieSummaries_[i]->isEqual(Value(summary))))
            return NSIndexPath::indexPathForItem_inSection(static_cast<int64_t>(i), 0);
    return std::nullopt;
}

void MovieSummaryCollectionView::setStyle(MovieSummaryCollectionViewStyle style) {
    // There is no early return for an unchanged style: setting a style the layout switch lists
    // puts its default options back. Custom options therefore have to be set after the style.
    style_ = style;
    updateFlowLayoutForStyle();
}

void MovieSummaryCollectionView::setOptions(MovieSummaryCollectionViewOptions options) {
    options_ = options;
    reloadData();
}

void MovieSummaryCollectionView::updateFlowLayoutForStyle() {
    const bool tv = isTV();
    UICollectionViewScrollDirection direction = UICollectionViewScrollDirectionVertical;
    bool horizontalIndicator = true;
    // Left empty, these three keep the present spacing, insets and options. That happens for a
    // style the switch does not list, though direction and indicator still go back to vertical and
    // shown.
    std::optional<CGFloat> lineSpacing;
    std::optional<UIEdgeInsets> inset;
    std::optional<MovieSummaryCollectionViewOptions> options;
    switch (style_) {
    case MovieSummaryCollectionViewStyleGrid:
        lineSpacing = tv ? 61 : 11;
        inset = tv ? UIEdgeInsets{55, 90, 0, 90} : UIEdgeInsets{14, 0, 10, 0};
        options = MovieSummaryCollectionViewOptionTitle;
        break;
    case MovieSummaryCollectionViewStyleStrip:
    case MovieSummaryCollectionViewStyleCalendarStrip:
        direction = UICollectionViewScrollDirectionHorizontal;
        horizontalIndicator = false;
        lineSpacing = tv ? 48 : 10;
        inset = tv ? UIEdgeInsets{0, 90, 0, 90} : UIEdgeInsets{};
        options = MovieSummaryCollectionViewOptionTitle;
        break;
    case MovieSummaryCollectionViewStyleCalendar:
        direction = UICollectionViewScrollDirectionHorizontal;
        horizontalIndicator = false;
        lineSpacing = 10;
        inset = UIEdgeInsets{};
        options = 0;
        break;
    case MovieSummaryCollectionViewStyleList:
    case MovieSummaryCollectionViewStyleLargeList:
        lineSpacing = 0;
        inset = UIEdgeInsets{10, 0, 0, 0};
        options = MovieSummaryCollectionViewOptionCriticsScore | MovieSummaryCollectionViewOptionTitle |
                  MovieSummaryCollectionViewOptionOnBrivo | MovieSummaryCollectionViewOptionPreorder;
        break;
    default: break;
    }
    if (flowLayout_) {
        flowLayout_->setScrollDirection(direction);
        if (lineSpacing) flowLayout_->setMinimumLineSpacing(*lineSpacing);
        if (inset) flowLayout_->setSectionInset(*inset);
    }
    setShowsHorizontalScrollIndicator(horizontalIndicator);
    // Comes last because setOptions() reloads the data, and the sizes and cells asked for then
    // should meet the finished layout.
    if (options) setOptions(*options);
}

// ---- Empty message ----

void MovieSummaryCollectionView::setEmpty(bool empty) {
    if (empty == empty_) return;
    empty_ = empty;
    if (empty) addSubview(emptyMessageLabel());
    else if (emptyMessageLabel_) emptyMessageLabel_->removeFromSuperview();
}

std::string MovieSummaryCollectionView::emptyMessage() { return emptyMessageLabel()->text(); }

void MovieSummaryCollectionView::setEmptyMessage(const std::string& message) {
    // Asking for the label creates it, so a message can be set before the list is empty. New text
    // changes the label's size, hence the layout request.
    auto label = emptyMessageLabel();
    if (label->text() == message) return;
    label->setText(message);
    setNeedsLayout();
}

UIColorRef MovieSummaryCollectionView::_lightModeEmptyMessageLabelColor() {
    static auto* color = new UIColorRef(UIColor::colorWithWhite_alpha(0, 0.6));
    return *color;
}

UIColorRef MovieSummaryCollectionView::_darkModeEmptyMessageLabelColor() {
    static auto* color = new UIColorRef(UIColor::colorWithWhite_alpha(1, 0.6));
    return *color;
}

std::shared_ptr<UILabel> MovieSummaryCollectionView::emptyMessageLabel() {
    // Built on first use and kept. The text colour is decided here once, so a later change of
    // appearance does not recolour an existing label.
    if (!emptyMessageLabel_) {
        emptyMessageLabel_ = std::make_shared<UILabel>();
        emptyMessageLabel_->setFont(UIFont::systemFontOfSize(17));
        emptyMessageLabel_->setNumberOfLines(0);
        emptyMessageLabel_->setTextAlignment(NSTextAlignmentCenter);
        // The application's screens are dark whatever the system's style, so the message takes the
        // dark appearance's colour; the light one would vanish into the black background.
        const bool dark = UITraitCollection_PJAdditions::pj_isDarkMode(*traitCollection()) ||
                          isDarkColor(UIColor_PJTheme::backgroundColor());
        emptyMessageLabel_->setTextColor(dark ? _darkModeEmptyMessageLabelColor() : _lightModeEmptyMessageLabelColor());
    }
    return emptyMessageLabel_;
}

void MovieSummaryCollectionView::layoutSubviews() {
    // Catches a list made without create(). The hookup calls shared_from_this(), so a shared_ptr
    // must own the list by its first layout pass.
    if (!ownDelegate_) becomeOwnDataSourceAndDelegate();
    UICollectionView::layoutSubviews();
    if (emptyMessageLabel_ && emptyMessageLabel_->superview() == this && !emptyMessageLabel_->text().empty()) {
        // A scroll view's bounds start at its content offset, so measuring from them keeps the
        // message in place on screen while the list scrolls.
        const CGRect b = bounds();
        const UIEdgeInsets inset = contentInset();
        // The message belongs to the part of the list that would hold the movies: under the content
        // inset and under a header the list carries (the in-theaters lists' location bar, map and
        // day picker), centred there, and never over the header when little room is left.
        CGFloat top = b.origin.y + inset.top;
        if (flowLayout_ && flowLayout_->scrollDirection() == UICollectionViewScrollDirectionVertical && numberOfSections() > 0)
            if (auto header = layoutAttributesForSupplementaryElementOfKind_atIndexPath(UICollectionElementKindSectionHeader,
                                                                                        NSIndexPath::indexPathForItem_inSection(0, 0)))
                top = std::max(top, CGRectGetMaxY(header->frame()));
        const CGFloat bottom = CGRectGetMaxY(b) - inset.bottom;
        const CGSize size = emptyMessageLabel_->sizeThatFits(CGSizeMake(b.size.width - 20, CGFLOAT_MAX));
        // With top 100, bottom 500 and a label 40 high, y is 100 + (400 - 40) / 2 = 280. When the
        // label is taller than the room, the negative difference counts as 0, so the message
        // starts at top and may run past bottom. The max in the frame below repeats the limit
        // because rounding to pixels could move y above top.
        const CGFloat y = top + std::max<CGFloat>(0, (bottom - top - size.height) / 2);
        emptyMessageLabel_->setFrame(CGRectMake(QVRoundToPixel(b.origin.x + (b.size.width - size.width) / 2),
                                                std::max(top, QVRoundToPixel(y)), size.width, size.height));
    }
}

// ---- Geometry ----

void MovieSummaryCollectionView::setFrame(CGRect frame) {
    // Read before the base call, which changes the bounds; the comparison below needs the old
    // width.
    const CGFloat width = bounds().size.width;
    UICollectionView::setFrame(frame);
    // Rows are as wide as the list: those laid out at another width will not come back.
    if (bounds().size.width != width) rowLayouts_->clear();
    if (isListStyle(style_)) reloadData();  // rows are as wide as the list
    resetScrollTracking();
}

void MovieSummaryCollectionView::setContentOffset_animated(CGPoint offset, bool animated) {
    UICollectionView::setContentOffset_animated(offset, animated);
    // An animated move is still under way here; scrollViewDidEndScrollingAnimation() resets the
    // tracking when it finishes.
    if (!animated) resetScrollTracking();
}

// ---- Data source and delegate ----

int64_t MovieSummaryCollectionView::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    return static_cast<int64_t>(movieSummaries_.size());
}

UICollectionViewCellRef MovieSummaryCollectionView::collectionView_cellForItemAtIndexPath(UICollectionView*,
                                                                                        const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(
        dequeueReusableCellWithReuseIdentifier_forIndexPath(kCellIdentifier, indexPath));
    if (!cell) return nullptr;
    // Cells are reused, so what an earlier row left is overwritten here, ahead of updateLayout().
    // Ordinals count from 1: item 0 is number 1.
    cell->setOrdinal(indexPath.item() + 1);
    cell->setStyle(style_);
    cell->setOptions(options_);
    cell->setTrailer(movieSummaryAtIndexPath(indexPath));
    if (isListStyle(style_)) warmUpcomingSummaries(indexPath.item());
    cell->setIndexPath(indexPath);
    cell->setSeparatorLeftInset(static_cast<CGFloat>(separatorLeftInset_));
    // In a section of 10, item 9 gives 9 + 1 == 10 and loses its separator, whatever
    // separatorHidden_ says.
    cell->setSeparatorHidden(indexPath.item() + 1 == collectionView_numberOfItemsInSection(this, indexPath.section) ||
                             separatorHidden_);
    cell->setRowLayouts(isListStyle(style_) ? rowLayouts_ : nullptr);
    cell->updateLayout(true);
    // A cell configured during a fast scroll goes without this call; loadVisibleImages() catches
    // up once the list slows or settles.
    if (canLoadImages_) cell->loadImage(false);
    return cell;
}

// A list of a thousand movies does not stay in the processor's caches between two passes, and a row
// reads its movie from half a dozen blocks (the movie, its details and posters, their texts), each
// a wait on memory when it comes into view. The rows come in one by one in the scrolling's
// direction, a few frames apart: asking early for the blocks of the next few movies, one level of
// pointers further per row (a movie's blocks are found only once the movie is there), has them
// ready when their rows are configured. Prefetches are hints: they change nothing that is read.
void MovieSummaryCollectionView::warmUpcomingSummaries(int64_t item) {
    // lastConfiguredItem_ starts at -1, so the first row counts as moving forward. Going from item
    // 12 to 11 gives -1, and the stages below look at items 8, 9 and 10.
    const int64_t step = item >= lastConfiguredItem_ ? 1 : -1;
    lastConfiguredItem_ = item;
    const auto movieAt = [this](int64_t i) -> const MovieSummary* {
        return i >= 0 && static_cast<size_t>(i) < movieSummaries_.size() ? movieSummaries_[static_cast<size_t>(i)].get() : nullptr;
    };
    const auto warm = [](const void* block, size_t bytes) {
        if (!block) return;
        // One prefetch per 64 bytes, a common cache line size: a text capped at 128 bytes costs at
        // most two.
        for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(static_cast<const char*>(block) + offset);
    };
    const auto warmText = [&warm](const std::string& text) { warm(text.data(), std::min<size_t>(text.size(), 128)); };
    // Three rows ahead: the movie itself.
    warm(movieAt(item + 3 * step), sizeof(MovieSummary));
    // Two ahead (the movie asked for a row ago): its details, posters and title.
    if (const MovieSummary* movie = movieAt(item + 2 * step)) {
        warm(movie->details().get(), sizeof(BasicDetails));
        warm(movie->posters().get(), sizeof(Posters));
        warmText(movie->title());
    }
    // The next one (its blocks asked for a row ago): the details' texts.
    if (const MovieSummary* movie = movieAt(item + step)) {
        if (const BasicDetails* details = movie->details().get()) {
            if (details->cast()) warmText(*details->cast());
            if (details->genres() && !details->genres()->empty()) warm(details->genres()->data(), sizeof(std::string));
        }
    }
}

// An override has to accept null, since the sizing loop passes on whatever
// movieSummaryAtIndexPath() returns.
CGFloat MovieSummaryCollectionView::heightForMovieSummary(const MovieSummary* summary) {
    return MovieSummaryCollectionViewCell::heightForSummary_withStyle_withOptions(summary, style_, options_);
}

std::optional<CGSize> MovieSummaryCollectionView::collectionView_layout_sizeForItemAtIndexPath(UICollectionView*,
                                                                                              UICollectionViewLayout*,
                                                                                              const NSIndexPath& indexPath) {
    const CGFloat width = MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(style_, *this);
    const int64_t count = collectionView_numberOfItemsInSection(this, indexPath.section);
    // The number of items per line decides which neighbours share a height. With 375 points of
    // room and items 110 wide, floor(375 / 110) is 3, so item 7 belongs to the line of items 6 to
    // 8 and gets the tallest of their heights. A strip is one line: perLine equals the count and
    // first becomes 0.
    int64_t perLine = 1;
    if (style_ == MovieSummaryCollectionViewStyleStrip || style_ == MovieSummaryCollectionViewStyleCalendarStrip)
        perLine = count;
    else if (width > 0)
        perLine = static_cast<int64_t>(std::floor(lineRoom() / width));
    // An item wider than the room gives 0 per line, and the modulo below would then divide by
    // zero.
    perLine = std::max<int64_t>(perLine, 1);
    const int64_t row = indexPath.item();
    const int64_t first = row - row % perLine;
    CGFloat height = 0;
    for (int64_t i = first; i < std::min(first + perLine, count); ++i) {
        const auto summary = movieSummaryAtIndexPath(NSIndexPath::indexPathForItem_inSection(i, indexPath.section));
        // The cell numbers its row from 1; a ranked tablet grid puts that number before the title.
        height = std::max(height, heightForMovieSummary(summary.get()) +
                                      MovieSummaryCollectionViewCell::extraTitleHeightForSummary_withStyle_withOptions_ordinal(
                                          summary.get(), style_, options_, i + 1));
    }
    return CGSizeMake(width, height);
}

// The items of a line share what the insets leave of the width, as the flow layout lines them up there.
CGFloat MovieSummaryCollectionView::lineRoom() const {
    // Bounds 1920 wide with section insets of 90 on both sides and no content inset leave 1740.
    // Item sizing and grid spacing both start from this figure, so they must keep using the same
    // one.
    const UIEdgeInsets content = contentInset();
    const UIEdgeInsets section = flowLayout_ ? flowLayout_->sectionInset() : UIEdgeInsets{};
    return bounds().size.width - content.left - content.right - section.left - section.right;
}

CGFloat MovieSummaryCollectionView::gridSpacingForWidth_itemWidth(CGFloat width, CGFloat itemWidth) {
    if (itemWidth <= 0) return kLeastGridSpacing;
    const CGFloat perLine = std::floor(width / itemWidth);
    // One item a line has no gap to share the leftover with: the least spacing keeps it one a line.
    if (perLine < 2) return kLeastGridSpacing;
    // For a width of 375 and items of 110, 3 fit and 45 points remain for 2 gaps: 22.5, rounded
    // down to 22. Rounding up would need 3 * 110 + 2 * 23 = 376 points and push the third item to
    // the next line.
    return std::max(kLeastGridSpacing, std::floor((width - perLine * itemWidth) / (perLine - 1)));
}

std::optional<CGFloat> MovieSummaryCollectionView::collectionView_layout_minimumInteritemSpacingForSectionAtIndex(
    UICollectionView*, UICollectionViewLayout*, int64_t) {
    if (style_ != MovieSummaryCollectionViewStyleGrid) return 0;
    if (isTV()) return 48;
    return gridSpacingForWidth_itemWidth(lineRoom(), MovieSummaryCollectionViewCell::widthForStyle_inCollectionView(style_, *this));
}

void MovieSummaryCollectionView::collectionView_didSelectItemAtIndexPath(UICollectionView*, const NSIndexPath& indexPath) {
    auto movie = movieSummaryAtIndexPath(indexPath);
    // A path outside the list names no movie: there is no page to open.
    if (!movie) return;
    if (auto delegate = selectionDelegate()) delegate->collectionView_didSelectMovie(this, movie);
}

// ---- Deferred poster loading ----

void MovieSummaryCollectionView::resetScrollTracking() {
    imageLoadingWasDisabled_ = false;
    canLoadImages_ = true;
    // Zero offsets stand for no earlier sample, so the next scroll event from here records its
    // position and time without judging speed.
    trackedX_ = trackedY_ = 0;
    lastScrollTime_ = 0;
    loadVisibleImages();
}

void MovieSummaryCollectionView::loadVisibleImages() {
    for (const auto& cell : visibleCells())
        if (auto movieCell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(cell)) movieCell->loadImage(true);
}

namespace {

// How long a list that scrolled too fast to load its posters waits for another move before it
// counts as settled.
constexpr NSTimeInterval kScrollSettleSeconds = 0.15;
constexpr char kScrollSettleKey[] = "scrollSettled";

}  // namespace

void MovieSummaryCollectionView::scrollViewDidScroll(UIScrollView*) {
    const double now = NSDate::date().timeIntervalSince1970();
    const CGPoint offset = contentOffset();
    if (trackedX_ != 0 || trackedY_ != 0) {
        // Milliseconds, and negative because the earlier time comes first; fabs() below removes
        // the sign. Moving 40 points in 16 ms is 2.5 points per ms, under the limit of 4, while
        // 100 points in 16 ms is 6.25 and stops loading.
        const double dt = (lastScrollTime_ - now) * 1000;
        // No time between two samples gives no speed: counted as too fast.
        canLoadImages_ = dt != 0 && std::fabs((trackedX_ - offset.x) / dt) < kMaximumLoadingSpeed &&
                         std::fabs((trackedY_ - offset.y) / dt) < kMaximumLoadingSpeed;
        // Posters skipped earlier are picked up as soon as the list slows. The flag stays up until
        // resetScrollTracking(), so further slow samples load again for the cells visible by then.
        if (canLoadImages_ && imageLoadingWasDisabled_) loadVisibleImages();
        else if (!canLoadImages_) imageLoadingWasDisabled_ = true;
        // A fast move that no deceleration follows (a jump to the end, a wheel's quick turn) has
        // no end of its own to load at: when nothing moves the list for a moment after it, it is
        // at rest, and loads what it shows.
        if (!canLoadImages_) {
            auto loop = NSRunLoop::mainRunLoop();
            // A new fast sample replaces the pending timer, so the wait runs from the latest one.
            loop->cancelPreviousPerformRequests(this, kScrollSettleKey);
            std::weak_ptr<UIView> weak = sharedView();
            loop->performAfterDelay(this, kScrollSettleKey, kScrollSettleSeconds, [weak, now] {
                auto list = std::static_pointer_cast<MovieSummaryCollectionView>(weak.lock());
                // A slower move does not cancel the timer but changes lastScrollTime_, and a reset
                // sets it to 0; either way the times differ and the stale timer does nothing.
                if (list && list->imageLoadingWasDisabled_ && list->lastScrollTime_ == now) list->resetScrollTracking();
            });
        }
    }
    lastScrollTime_ = now;
    trackedX_ = offset.x;
    trackedY_ = offset.y;
}

void MovieSummaryCollectionView::scrollViewDidEndDecelerating(UIScrollView*) { resetScrollTracking(); }

void MovieSummaryCollectionView::scrollViewDidEndScrollingAnimation(UIScrollView*) { resetScrollTracking(); }

void MovieSummaryCollectionView::scrollViewDidScrollToTop(UIScrollView*) { resetScrollTracking(); }

// ---- Contextual actions ----

std::vector<QVActionRef> MovieSummaryCollectionView::supportedMovieActions() const {
    std::vector<QVActionRef> actions{MovieActionFactory::playTrailer()};
    if (supportsShowtimeMovieAction_) actions.push_back(MovieActionFactory::showtimes());
    actions.push_back(MovieActionFactory::addToFavorites());
    actions.push_back(MovieActionFactory::removeFromFavorites());
    return actions;
}

void MovieSummaryCollectionView::setSupportsShowtimeMovieAction(bool supports) {
    if (supports == supportsShowtimeMovieAction_) return;
    supportsShowtimeMovieAction_ = supports;
    // Without a controller the flag alone is enough: installContextualMenu() reads it when it
    // builds the actions.
    if (!actionController_) return;
    actionController_->setAllActions(supportedMovieActions());
    if (actionController_->actionObject()) actionController_->reloadActions();
}

void MovieSummaryCollectionView::installContextualMenu() {
    // Also returns if one of the two was supplied through its setter, so a controller or
    // recogniser from outside is not replaced.
    if (actionController_ || longPressRecognizer_) return;
    auto self = std::static_pointer_cast<MovieSummaryCollectionView>(shared_from_this());
    actionController_ = std::make_shared<QVActionController>();
    actionController_->setAllActions(supportedMovieActions());
    actionController_->setDelegate(self);
    // The list owns the recogniser, so a strong reference in its handler would form a cycle and
    // keep both alive.
    std::weak_ptr<MovieSummaryCollectionView> weakSelf = self;
    longPressRecognizer_ = std::make_shared<UILongPressGestureRecognizer>(this, [weakSelf](UIGestureRecognizer& recognizer) {
        if (auto list = weakSelf.lock()) list->showContextualActions(recognizer);
    });
    addGestureRecognizer(longPressRecognizer_);
}

void MovieSummaryCollectionView::showContextualActions(UIGestureRecognizer& recognizer) {
    // A long press reports further states as the finger moves and lifts; acting at the start opens
    // one sheet per press.
    if (recognizer.state() != UIGestureRecognizerStateBegan || !actionController_) return;
    auto movie = focusedMovie();
    if (!movie && recognizer.view() == this) movie = movieSummaryAtIndexPath(indexPathForItemAtPoint(recognizer.locationInView(this)));
    auto delegate = selectionDelegate();
    // The delegate is asked before the null check, so it may receive a null movie. Comparing the
    // optional with false stops on an explicit no; nullopt is not equal to false and lets the menu
    // open.
    if (delegate && delegate->collectionView_showContextualMenuForMovie(this, movie) == false) return;
    if (!movie) return;
    const auto path = indexPathForMovieSummary(movie);
    if (!path) return;
    auto cell = cellForItemAtIndexPath(*path);
    // A collection view has no cell for an item out of view, and the sheet needs one to rise from.
    if (!cell) return;
    actionController_->setActionObject(movie);
    actionController_->moreAction()->setTitle(movie->title());
    actionController_->presentAvailableActionsFromView(cell.get());
}

std::shared_ptr<UIViewController> MovieSummaryCollectionView::tabBarController() {
    auto app = AppDelegate_Shared::sharedDelegate();
    return app ? std::dynamic_pointer_cast<UIViewController>(app->rootController()) : nullptr;
}

bool MovieSummaryCollectionView::presentViewController_animated_completion(const std::shared_ptr<UIViewController>& controller,
                                                                           bool animated, std::function<void()> completion) {
    // The delegate receives a copy of completion, because the original is still needed if it
    // declines.
    if (auto delegate = selectionDelegate())
        if (delegate->collectionView_presentViewController_animated_completion(this, controller, animated, completion))
            return true;
    return QVActionControllerDelegate::presentViewController_animated_completion(controller, animated, std::move(completion));
}

void MovieSummaryCollectionView::didPerformActionInSheet(const QVActionRef& action) {
    auto movie = actionController_ ? actionController_->actionObjectAs<MovieSummary>() : nullptr;
    if (auto delegate = selectionDelegate()) delegate->collectionView_didPerformAction_forMovieSummary(this, action, movie);
    // Large rows show the favourite star in the title: a favourite action changes it.
    if (style_ != MovieSummaryCollectionViewStyleLargeList || !movie || !action) return;
    // Favourite actions are told by this word in their titles, so an action titled without it
    // leaves the star as it was.
    if (action->title().find("Favorite") == std::string::npos) return;
    // A row out of view has no cell to update; collectionView_cellForItemAtIndexPath() sets it up
    // when it comes back.
    if (const auto path = indexPathForMovieSummary(movie))
        if (auto cell = std::dynamic_pointer_cast<MovieSummaryCollectionViewCell>(cellForItemAtIndexPath(*path)))
            cell->_updateTitleLabel();
}
