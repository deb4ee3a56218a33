/*
 * Shows items in a scrolling grid of recycled cells and lets them be tapped, dragged, inserted,
 * deleted and carried through a rotation. A cell's position lives in its tag, so edits and drags
 * renumber tags, invalidate the recorded placement and leave layoutSubviews to recycle, place and
 * install cells. Batched edits suspend reloads, and a batch with deletions holds that suspension
 * until its animations end. A touch selects a cell, and a timer may then turn it into a drag.
 * Rotation runs as prepare, perform and cleanup, in that order, with ordinary layout stopped in
 * between.
 */
#include "Bookshelf/QVGridView.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Bookshelf/QVGridViewCell.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITouch.h"

// The accessibility layer reads the lifted cell and the column count by name.
struct QVGridViewRegistration {
    static objc::ClassBuilder<QVGridView> registerClass() {
        auto builder = objc::registerClass<QVGridView, UIScrollView>("QVGridView");
        builder.ivar("_grabbedCell", &QVGridView::grabbedCell_);
        builder.property("numberOfColumns", [](const QVGridView& grid) { return Value(static_cast<int64_t>(grid.numberOfColumns())); });
        return builder;
    }
};
// Initialising this object is what runs the registration; nothing else reads it.
[[maybe_unused]] static const auto gridViewRegistration = QVGridViewRegistration::registerClass();

namespace {

constexpr double kDeleteShrinkDuration = 0.2;
constexpr double kCloseUpDuration = 0.3;
constexpr double kGrabDelay = 0.06;
constexpr double kGrabDuration = 0.225;
constexpr double kReorderDuration = 0.3;
constexpr CGFloat kMoveSlop = 25;        // a finger that moves further is scrolling, not holding
constexpr float kAutoscrollZone = 40;    // points from an edge where dragging scrolls
constexpr double kAutoscrollTick = 1.0 / 60;

// The range is half open: location 4 with length 4 holds positions 4 to 7. The bounds are made
// signed before comparing, so a negative index is rejected instead of wrapping to a huge unsigned
// number.
bool rangeHoldsPosition(NSRange range, int32_t i) {
    return range.location != NSNotFound && i >= static_cast<int64_t>(range.location) &&
           i < static_cast<int64_t>(range.location + range.length);
}

}  // namespace

QVGridView::QVGridView(CGRect frame) : UIScrollView(frame) { setAlwaysBounceVertical(true); }

// The timer blocks hold the grid weakly, so a late one would do nothing; cancelling removes the
// pending work itself.
QVGridView::~QVGridView() {
    if (grabTimer_) CAMediaClock::cancel(grabTimer_);
    if (autoscrollTimer_) CAMediaClock::cancel(autoscrollTimer_);
}

void QVGridView::setDataSource(const std::shared_ptr<QVGridViewDataSource>& dataSource) {
    if (dataSource_.lock() == dataSource) return;
    dataSource_ = dataSource;
    // The reload is left to the next layout pass, so several changes made before that pass cost
    // one reload.
    needsReload_ = true;
    setNeedsLayout();
}

void QVGridView::setDelegate(const std::shared_ptr<QVGridViewDelegate>& delegate) {
    // A null delegate goes through even when none is set, so the operation mask is always cleared.
    // The mask is read once here, and setting the same delegate again does not refresh it.
    if (UIScrollView::delegate() == delegate && delegate) return;
    UIScrollView::setDelegate(delegate);
    delegateOperations_ = delegate ? delegate->gridViewDelegateOperations() : 0;
}

std::shared_ptr<QVGridViewDelegate> QVGridView::gridDelegate() const {
    return std::dynamic_pointer_cast<QVGridViewDelegate>(UIScrollView::delegate());
}

void QVGridView::setGridViewHeader(const UIViewRef& header) {
    if (header == header_) return;
    if (header_) header_->removeFromSuperview();
    header_ = header;
    if (header_) addSubview(header_);
}

// --- Geometry ---

CGFloat QVGridView::roundToPixels(CGFloat v) {
    static const CGFloat scale = UIScreen::mainScreen()->scale();
    if (scale == 1) return std::round(static_cast<float>(v));
    // Rounds in device pixels and converts back: at scale 2, 33.3 points become 66.6 pixels, then
    // 67, then 33.5 points.
    return std::round(static_cast<float>(v * scale)) / scale;
}

// A row of n cells has n - 1 gaps, so one extra gap is added to the width before dividing. For
// width 320, insets of 10, cells of 90 and a minimum gap of 10, 310 / 100 gives 3 columns. A step
// of zero or less gives no columns instead of a division by zero, and the cap keeps the conversion
// to an integer in range.
int32_t QVGridView::numberOfColumnsForSize(CGSize size) const {
    const double across = size.width - gridInset_.left - gridInset_.right + minimumGridSpacing_.width;
    const double step = minimumGridSpacing_.width + cellSize_.width;
    if (step <= 0) return 0;
    const double n = std::trunc(across / step);
    return n > 0 ? static_cast<int32_t>(std::min(n, 1e6)) : 0;
}

// The delegate's count wins over the computed one, with negative answers taken as 0. Callers must
// therefore be ready for zero columns.
int32_t QVGridView::numberOfColumns() const {
    if (responds(QVGridViewDelegate::NumberOfColumns)) {
        if (auto d = gridDelegate()) {
            return std::max<int32_t>(0, d->gridView_numberOfColumnsFor(const_cast<QVGridView*>(this), orientation_));
        }
    }
    return numberOfColumnsForSize(bounds().size);
}

CGSize QVGridView::cellSpacing() const { return spacingForColumns(numberOfColumns()); }

// Spreads the width left over by the cells between them: 320 less insets of 20 and three cells of
// 90 leaves 30, so each of the two gaps is 15. With fewer than two columns there is no gap to
// divide by. If the delegate asks for more columns than fit, the gap turns negative and the cells
// overlap.
CGSize QVGridView::spacingForColumns(int32_t columns) const {
    CGFloat width = 0;
    if (columns >= 2) {
        width = (bounds().size.width - gridInset_.left - gridInset_.right - columns * cellSize_.width) / (columns - 1);
    }
    return {width, minimumGridSpacing_.height};
}

int32_t QVGridView::numberOfRows() const {
    const int32_t columns = numberOfColumns();
    if (columns < 1 || numberOfItems_ <= 0) return 0;
    // Rounds up so that a partly filled last row counts: 10 items in 4 columns give 13 / 4, which
    // is 3 rows.
    return (numberOfItems_ + columns - 1) / columns;
}

// Counts whole rows down to the bottom of the area, then takes off those already scrolled past.
// With rows 100 high, a height of 400 and 250 scrolled, that is 6 - 2 = 4; the row cut by the
// bottom edge is not counted.
int32_t QVGridView::numberOfRowsForSize(CGSize size) const {
    const CGFloat rowH = cellSize_.height + cellSpacing().height;
    if (rowH <= 0) return 0;
    const CGFloat top = contentOffset().y - gridInset_.top;
    int32_t rows = static_cast<int32_t>(std::min<double>(std::trunc((size.height + top) / rowH), numberOfItems_));
    const double above = std::trunc(top / rowH);
    if (above > 0) rows -= static_cast<int32_t>(above);
    return rows;
}

// Gathers everything that decides where cells go. A layout pass takes it once, which keeps the
// pass on one column count even when the delegate supplies it, and the copy kept in placed_ shows
// whether the geometry has changed since cells were last placed.
QVGridView::Placement QVGridView::placement() const {
    Placement p;
    p.columns = numberOfColumns();
    p.gap = spacingForColumns(p.columns);
    p.cellSize = cellSize_;
    p.inset = gridInset_;
    p.width = bounds().size.width;
    p.direction = layoutDirection_;
    return p;
}

CGRect QVGridView::rectForCellAtIndex(int32_t index) const { return rectForCell(placement(), index); }

CGRect QVGridView::rectForCell(const Placement& p, int32_t index) {
    // No columns or a negative index has no place, and callers can test for the null rectangle.
    if (p.columns < 1 || index < 0) return CGRectNull;
    const int32_t row = index / p.columns, col = index % p.columns;
    const CGSize cell = p.cellSize;
    CGFloat x;
    if (p.direction == 0) {
        // The offset from the inset is rounded, never the cell's size, so all cells stay equally
        // large. With an inset of 10, cells of 90 and gaps of 15, column 2 starts at 10 + 210 =
        // 220.
        x = p.inset.left + roundToPixels(col * (cell.width + p.gap.width));
    } else {
        // The mirrored direction measures from the right edge: in a width of 320 with the same
        // numbers, column 2 starts at 320 - 10 - 210 - 90 = 10.
        x = p.width - p.inset.right - roundToPixels(col * (cell.width + p.gap.width)) - cell.width;
    }
    const CGFloat y = p.inset.top + roundToPixels(row * (cell.height + p.gap.height));
    return CGRectMake(x, y, cell.width, cell.height);
}

NSRange QVGridView::rangeOfVisibleCells() const { return rangeOfVisibleCells(placement()); }

// Takes the rows that the visible region touches and turns them into item positions, cut off at
// the last item. For 3 columns, rows of 100, a region from 150 to 450 and 20 items, rows 1 to 4
// give location 3 and length 12. An empty grid, or a region scrolled clear of the items, gives
// NSNotFound, which callers must test before using the location.
NSRange QVGridView::rangeOfVisibleCells(const Placement& p) const {
    const int32_t columns = p.columns;
    const CGFloat rowH = cellSize_.height + p.gap.height;
    if (numberOfItems_ <= 0 || columns < 1 || rowH <= 0) return NSMakeRange(NSNotFound, 0);
    const CGRect b = bounds();
    const CGFloat top = b.origin.y + visibleRegionInsets_.top - gridInset_.top;
    const CGFloat bottom = b.origin.y + b.size.height - visibleRegionInsets_.bottom - gridInset_.top;
    const int64_t firstRow = std::max<int64_t>(0, static_cast<int64_t>(std::trunc(top / rowH)));
    const int64_t lastRow = std::min<int64_t>(numberOfItems_, static_cast<int64_t>(std::trunc(bottom / rowH)));
    const int64_t end = std::min<int64_t>(numberOfItems_, (lastRow + 1) * columns);
    const int64_t count = end - firstRow * columns;
    if (count < 1) return NSMakeRange(NSNotFound, 0);
    return NSMakeRange(static_cast<size_t>(firstRow * columns), static_cast<size_t>(count));
}

// Reports a size without applying it. The gap after the last row is taken off, so three rows of 90
// with gaps of 10 need 290 plus the insets.
CGSize QVGridView::calculatedContentSize() const {
    const CGFloat W = bounds().size.width, H = bounds().size.height;
    const int32_t rows = numberOfRows();
    const CGFloat rowH = cellSize_.height + cellSpacing().height;
    CGFloat height = gridInset_.top + gridInset_.bottom + (rows > 0 ? rows * rowH - cellSpacing().height : 0);
    if (header_) height = std::max(height, H + header_->frame().size.height);
    return {W, height};
}

void QVGridView::updateContentSize() { updateContentSize(placement()); }

// Works from a placement already taken, so the content size and the cell frames of one layout pass
// agree on columns and gaps.
void QVGridView::updateContentSize(const Placement& p) {
    const CGFloat W = bounds().size.width, H = bounds().size.height;
    const int32_t rows = p.columns < 1 || numberOfItems_ <= 0 ? 0 : (numberOfItems_ + p.columns - 1) / p.columns;
    const CGFloat rowH = cellSize_.height + p.gap.height;
    CGFloat height = gridInset_.top + gridInset_.bottom + (rows > 0 ? rows * rowH - p.gap.height : 0);
    // With a header the grid can always scroll it away.
    if (rows > 0 && header_) {
        height = std::max(height, H - contentInset().top - contentInset().bottom + header_->frame().size.height);
    }
    setContentSize({W, height});
}

// --- Cells ---

int32_t QVGridView::indexForCell(const QVGridViewCell* cell) {
    // The tag is the single record of a cell's position, so whatever moves items has to rewrite
    // tags. A null cell gives NotFound.
    return cell ? cell->tag() - QVGridViewCellTagOffset : NotFound;
}

// Searches the installed cells only, so a position outside them gives null. While tags are being
// renumbered two cells may share one, and the first found wins.
QVGridViewCell* QVGridView::visibleCellForIndex(int32_t index) const {
    for (const auto& cell : visibleCells_) {
        if (indexForCell(cell.get()) == index) return cell.get();
    }
    return nullptr;
}

QVGridViewCell* QVGridView::cellForIndex(int32_t index) {
    if (index == NotFound) return nullptr;
    // Pending layout runs first so that a cell due at this position is already installed. That
    // pass may also recycle cells, so raw cell pointers obtained earlier should not be relied on
    // across this call.
    layoutIfNeeded();
    return visibleCellForIndex(index);
}

// Hands out the cell that has waited longest, already reset by reuseCell, and null when the pool
// is empty.
QVGridViewCellRef QVGridView::dequeueReusableCell() {
    if (reusableCells_.empty()) return nullptr;
    QVGridViewCellRef cell = reusableCells_.front();
    reusableCells_.erase(reusableCells_.begin());
    return cell;
}

// Resets a cell, moves it to the pool and takes it out of the grid. It erases from visibleCells_,
// so callers must not be iterating over that list. The grabbed cell is refused, since it has to
// survive while its position is scrolled out of view.
void QVGridView::reuseCell(const QVGridViewCellRef& cell) {
    if (!cell || cell == grabbedCell_) return;
    // The argument may refer to an element of visibleCells_, which the erase below destroys or
    // overwrites; this copy keeps the cell alive.
    const QVGridViewCellRef keep = cell;
    keep->prepareForReuse();
    reusableCells_.push_back(keep);
    keep->removeFromSuperview();
    std::erase(visibleCells_, keep);
}

bool QVGridView::canDeleteCellAtIndex(int32_t index) const {
    if (!responds(QVGridViewDelegate::CanDeleteCellAtIndex) || tapToSelectMode_) return false;
    auto d = gridDelegate();
    return d && d->gridView_canDeleteCellAtIndex(const_cast<QVGridView*>(this), index);
}

void QVGridView::arrangeVisibleCells() {
    const Placement p = placement();
    placeCells(p, rangeOfVisibleCells(p));
}

// Moves the installed cells to the places their tags name and records the placement so that later
// passes can skip the work. Cells outside the range are left alone unless old cells are being
// held. The grabbed cell is skipped because its frame follows the finger.
void QVGridView::placeCells(const Placement& p, NSRange range) {
    for (const auto& cell : visibleCells_) {
        if (cell == grabbedCell_) continue;
        const int32_t i = indexForCell(cell.get());
        if (holdOnToOldCells_ || rangeHoldsPosition(range, i)) cell->setFrame(rectForCell(p, i));
    }
    placed_ = p;
    cellsPlaced_ = true;
}

QVGridViewCell* QVGridView::installNewCellAtIndex(int32_t position, const Placement& p) {
    auto source = dataSource_.lock();
    if (!source) return nullptr;
    int32_t item = position;
    if (grabbedCell_) {
        // While a cell is dragged, the positions between its old and new place show their
        // neighbours' items; the data source's order changes only on the drop.
        const int32_t g = indexForCell(grabbedCell_.get()), k = grabIndex_;
        // With item 5 grabbed and now at position 2, positions 3 to 5 show items 2 to 4; a drag
        // the other way shifts by one in the opposite direction.
        if (k > g && position > g && position <= k) item = position - 1;
        else if (k < g && position >= k && position < g) item = position + 1;
    }
    QVGridViewCellRef cell = source->gridView_cellForIndex(this, item);
    if (!cell) return nullptr;
    const CGRect rect = rectForCell(p, position);
    if (cell != grabbedCell_) cell->setFrame(rect);
    cell->setCanDelete(canDeleteCellAtIndex(position));
    cell->setTag(position + QVGridViewCellTagOffset);
    cell->setEditing(editing_);
    if (cell != grabbedCell_) cell->setFrame(rect);
    // The data source may return a cell that is already installed, and a second entry would make
    // it count twice when tags are renumbered.
    if (std::find(visibleCells_.begin(), visibleCells_.end(), cell) == visibleCells_.end()) visibleCells_.push_back(cell);
    if (cell->superview() != this) addSubview(cell);
    return cell.get();
}

void QVGridView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // During a rotation the containers stand in for the cells, so cells, tags and frames stay
    // frozen until cleanupAfterRotation clears the flag.
    if (rotating_) return;
    // The reload comes before the placement and range are taken, because it changes the item count
    // and may recycle each cell.
    if (needsReload_) reloadData();
    const Placement p = placement();
    updateContentSize(p);
    const NSRange range = rangeOfVisibleCells(p);
    if (!holdOnToOldCells_) {
        // Collected first because reuseCell erases from the list being walked.
        std::vector<QVGridViewCellRef> leaving;
        for (const auto& cell : visibleCells_) {
            if (!rangeHoldsPosition(range, indexForCell(cell.get()))) leaving.push_back(cell);
        }
        for (const auto& cell : leaving) reuseCell(cell);
    }
    // The cells already placed for this geometry stay where they are; only a change of geometry
    // or of the cells' places moves them all.
    if (!cellsPlaced_ || !(placed_ == p)) placeCells(p, range);
    if (range.location == NSNotFound) return;
    // Which positions have a cell, found in one pass over the cells (not one per position) and
    // found again after each install, which may retag a cell.
    bool stale = true;
    for (size_t i = range.location; i < range.location + range.length; ++i) {
        if (stale) {
            present_.assign(range.length, 0);
            for (const auto& cell : visibleCells_) {
                // Each installed cell marks its slot relative to the range: with location 6, the
                // cell at position 8 sets slot 2. Cells outside the range are ignored.
                const int64_t k = static_cast<int64_t>(indexForCell(cell.get())) - static_cast<int64_t>(range.location);
                if (k >= 0 && k < static_cast<int64_t>(range.length)) present_[static_cast<size_t>(k)] = 1;
            }
            stale = false;
        }
        if (!present_[i - range.location]) {
            installNewCellAtIndex(static_cast<int32_t>(i), p);
            stale = true;
        }
    }
}

void QVGridView::setBounds(CGRect b) {
    // Equal bounds cause no layout at all.
    if (CGRectEqualToRect(b, bounds())) return;
    UIScrollView::setBounds(b);
    // A bounds change (scrolling, resizing) moves cells without recycling them first; the pass
    // asked for afterwards recycles what left the visible rows.
    const bool hold = holdOnToOldCells_;
    holdOnToOldCells_ = true;
    setNeedsLayout();
    layoutIfNeeded();
    holdOnToOldCells_ = hold;
    // The pass just run used up the earlier request, so a second one is needed for the recycling
    // pass now that the hold flag has its former value.
    setNeedsLayout();
}

void QVGridView::setFrame(CGRect frame) {
    const CGPoint offset = contentOffset();
    const CGFloat headerHeight = header_ ? header_->bounds().size.height : 0;
    UIScrollView::setFrame(frame);
    // An offset within the header's height is put back after the resize, so the header stays as
    // visible as it was. Further down, the scroll view's own result stands. Without a header the
    // limit is 0.
    if (offset.y <= headerHeight) setContentOffset(offset);
}

// --- Data ---

void QVGridView::reloadData() {
    // Both timers act on a held cell, so they stop even when the reload itself is put off.
    cancelAutoscrollTimer();
    cancelGrabTimer();
    // A suspended reload is only remembered; resumeReloads runs a single one when the last
    // suspension ends, however many were skipped.
    if (reloadSuspendedCount_ > 0) {
        reloadSkippedDuringSuspension_ = true;
        return;
    }
    // Has to come before the recycling below, because reuseCell refuses the grabbed cell.
    setGrabbedCell(nullptr);
    if (!holdOnToOldCells_) {
        const auto cells = visibleCells_;
        for (const auto& cell : cells) reuseCell(cell);
    }
    invalidatePlacement();
    needsReload_ = false;
    auto source = dataSource_.lock();
    // The count is taken once per reload, and batched edits then adjust it themselves. No data
    // source or a negative answer gives an empty grid.
    numberOfItems_ = source ? std::max<int32_t>(0, source->numberOfCellsInGridView(this)) : 0;
    setNeedsLayout();
}

void QVGridView::resumeReloads() {
    if (reloadSuspendedCount_ > 0) --reloadSuspendedCount_;
    if (reloadSuspendedCount_ == 0 && reloadSkippedDuringSuspension_) {
        reloadSkippedDuringSuspension_ = false;
        reloadData();
    }
}

void QVGridView::scrollToCellAtIndex_animated(int32_t index, bool) {
    if (index == NotFound) return;
    const CGRect r = rectForCellAtIndex(index);
    // Brings the content size up to date before the scroll view is asked to reach the rectangle.
    layoutIfNeeded();
    if (!CGRectIsNull(r)) scrollRectToVisible_animated(r, false);
}

// --- Batched updates ---

void QVGridView::beginUpdates() {
    // Only the outermost batch suspends reloads; nested ones just count. Each call needs a
    // matching endUpdates, or the queued edits are never applied and reloads stay suspended.
    if (updateCount_ == 0) suspendReloads();
    ++updateCount_;
}

void QVGridView::endUpdates() {
    if (updateCount_ <= 0) return;
    if (--updateCount_ == 0) endCellAnimations();
}

// Wraps itself in a batch, so a lone edit is applied at once while one inside an open batch waits
// for the outer endUpdates. Edits are queued by kind, so the order in which inserts and deletes
// were requested is not kept.
void QVGridView::updateItemAtIndex(uint32_t index, int32_t action) {
    beginUpdates();
    QVGridViewUpdateItem item{action, index};
    if (action == QVGridViewUpdateItem::Insert) insertItems_.push_back(item);
    else if (action == QVGridViewUpdateItem::Delete) deleteItems_.push_back(item);
    else if (action == QVGridViewUpdateItem::Reload) reloadItems_.push_back(item);
    endUpdates();
}

void QVGridView::insertCellAtIndex_animated(uint32_t index, bool) { updateItemAtIndex(index, QVGridViewUpdateItem::Insert); }
void QVGridView::deleteCellAtIndex_animated(uint32_t index, bool) { updateItemAtIndex(index, QVGridViewUpdateItem::Delete); }
void QVGridView::reloadCellAtIndex(uint32_t index) { updateItemAtIndex(index, QVGridViewUpdateItem::Reload); }

// Applies the queued edits, deletions first. Inserts and reloads wait while any delete animation
// runs, since tags still carry the old numbering; the follow-up animation calls this again to
// apply them. A batch with deletions does not resume reloads here but leaves that to the same
// follow-up, so each suspension is released once.
void QVGridView::endCellAnimations() {
    const bool hasDeletes = !deleteItems_.empty();
    if (hasDeletes || !insertItems_.empty()) {
        // Positions are about to shift, so a held or dragged cell is let go first.
        dropSelectedCell(true);
        if (grabbedCell_) setGrabbedCell(nullptr);
    }
    if (hasDeletes) {
        std::weak_ptr<QVGridView> weak = self();
        UIView::beginAnimations_context("deleteBook", nullptr);
        UIView::setAnimationDuration(kDeleteShrinkDuration);
        UIView::setAnimationDidStopSelector([weak](const std::string&, bool, void*) {
            if (auto grid = weak.lock()) grid->deleteCellDidAnimate();
        });
        for (const auto& item : deleteItems_) {
            if (QVGridViewCell* cell = visibleCellForIndex(static_cast<int32_t>(item.index))) {
                // The scale is tiny but not zero, since a zero scale gives a transform that cannot
                // be inverted.
                cell->setTransform(CGAffineTransformMakeScale(0.001, 0.001));
            }
        }
        // The deletions are handed over and counted before the commit, so the stop handler finds
        // them even if it runs straight away. The cells keep their tags until then.
        cellsToDelete_.insert(cellsToDelete_.end(), deleteItems_.begin(), deleteItems_.end());
        ++deleteAnimationCount_;
        deleteItems_.clear();
        UIView::commitAnimations();
    }
    bool changed = false;
    if (deleteAnimationCount_ == 0 && !insertItems_.empty()) {
        std::sort(insertItems_.begin(), insertItems_.end(), QVGridViewUpdateItem::compareIndexes);
        for (const auto& item : insertItems_) {
            for (const auto& cell : visibleCells_) {
                // Each insert shifts the cells at or after its index, so indexes are final
                // positions. Inserting at 1 and then 3 among cells 0 to 4 leaves those cells at 0,
                // 2, 4, 5 and 6, with 1 and 3 free for the layout pass to fill.
                if (indexForCell(cell.get()) >= static_cast<int64_t>(item.index)) cell->setTag(cell->tag() + 1);
            }
            ++numberOfItems_;
        }
        insertItems_.clear();
        changed = true;
    }
    if (deleteAnimationCount_ == 0 && !reloadItems_.empty()) {
        std::sort(reloadItems_.begin(), reloadItems_.end(), QVGridViewUpdateItem::compareIndexes);
        for (const auto& item : reloadItems_) {
            if (QVGridViewCell* cell = visibleCellForIndex(static_cast<int32_t>(item.index))) {
                // Recycling the cell leaves its position empty, and the layout pass asks the data
                // source for a fresh one. An item without an installed cell needs nothing.
                reuseCell(std::static_pointer_cast<QVGridViewCell>(cell->sharedView()));
            }
        }
        reloadItems_.clear();
        changed = true;
    }
    if (changed) {
        invalidatePlacement();
        setNeedsLayout();
    }
    if (!hasDeletes) resumeReloads();
}

void QVGridView::deleteCellDidAnimate() {
    --deleteAnimationCount_;
    // Another batch is still shrinking its cells, so this one gives up its own suspension and the
    // last to finish removes the cells of them all.
    if (deleteAnimationCount_ > 0) {
        resumeReloads();
        return;
    }
    // Indexes refer to the numbering before any deletion, so the order matters. Deleting 3 and
    // then 1 from cells 0 to 4 keeps both indexes valid; deleting 1 first would turn the old 3
    // into 2.
    std::sort(cellsToDelete_.begin(), cellsToDelete_.end(), QVGridViewUpdateItem::inverseCompareIndexes);
    for (const auto& item : cellsToDelete_) {
        const int32_t d = static_cast<int32_t>(item.index);
        // The doomed cell is recycled after the loop because reuseCell changes the list. A deleted
        // item without an installed cell still shifts the tags above it and lowers the count.
        QVGridViewCellRef doomed;
        for (const auto& cell : visibleCells_) {
            const int32_t i = indexForCell(cell.get());
            if (i == d && !doomed) doomed = cell;
            else if (i > d) cell->setTag(cell->tag() - 1);
        }
        if (doomed) reuseCell(doomed);
        numberOfItems_ = std::max<int32_t>(0, numberOfItems_ - 1);
    }
    cellsToDelete_.clear();
    invalidatePlacement();
    std::weak_ptr<QVGridView> weak = self();
    UIView::beginAnimations_context("layoutAfterDelete", nullptr);
    UIView::setAnimationDuration(kCloseUpDuration);
    UIView::setAnimationDidStopSelector([weak](const std::string& id, bool finished, void* context) {
        if (auto grid = weak.lock()) grid->layoutAfterDeleteDidAnimate_finished_context(id, finished, context);
    });
    // Inside the block, so the surviving cells slide into the gaps. The passes after the commit
    // then add the newly exposed cells outside this animation.
    arrangeVisibleCells();
    UIView::commitAnimations();
    layoutIfNeeded();
    layoutSubviews();
}

void QVGridView::layoutAfterDeleteDidAnimate_finished_context(const std::string&, bool, void*) {
    // Applies what waited for the delete animation and balances its suspension of reloads.
    endCellAnimations();
}

void QVGridView::ungrabAnimation_didFinish_grabbedCell(const std::string&, bool, const QVGridViewCellRef& cell) {
    if (cell) {
        // The cell keeps its raised position until it has settled, so it passes over its
        // neighbours on the way down.
        cell->layer()->setZPosition(0);
        cell->setHighlighted(false);
    }
    setScrollEnabled(true);
}

// --- Touches ---

QVGridViewCell* QVGridView::cellAtPoint(CGPoint p) {
    const CGSize content = contentSize();
    const CGRect area = CGRectMake(gridInset_.left, gridInset_.top, content.width - gridInset_.left - gridInset_.right,
                                   content.height - gridInset_.top - gridInset_.bottom);
    if (!CGRectContainsPoint(area, p)) return nullptr;
    const int32_t columns = numberOfColumns();
    if (columns < 1) return nullptr;
    const CGSize gap = cellSpacing();
    // Each cell's hit area reaches half a gap to both sides. With a left inset of 10, cells of 90
    // and gaps of 15, x = 112 gives 109.5 / 105, so column 1, although that cell starts at 115.
    int32_t col = static_cast<int32_t>(std::trunc((p.x - gridInset_.left + gap.width * 0.5) / (gap.width + cellSize_.width)));
    // Columns were counted from the left; in the mirrored direction the leftmost of three is
    // column 2.
    if (layoutDirection_ == 1) col = columns - 1 - col;
    const int32_t row =
        static_cast<int32_t>(std::trunc((p.y - gridInset_.top + gap.height * 0.5) / (gap.height + cellSize_.height)));
    if (col < 0 || col >= columns || row < 0) return nullptr;
    return cellForIndex(row * columns + col);
}

void QVGridView::dropSelectedCell(bool unhighlight) {
    if (selectedCell_ && unhighlight) selectedCell_->setHighlighted(false);
    selectedCell_.reset();
}

void QVGridView::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    // A touch that lands while the grid is moving belongs to the scrolling, not to a cell.
    if (isDecelerating() || isDragging()) return;
    cancelGrabTimer();
    // One cell is handled at a time, so a further touch is ignored until the first has ended or
    // been cancelled.
    if (grabbedCell_ || selectedCell_) return;
    UIScrollView::touchesBegan_withEvent(touches, event);
    if (touches.empty()) return;
    grabPoint_ = touches.front()->locationInView(this);
    QVGridViewCell* cell = cellAtPoint(grabPoint_);
    if (cell && responds(QVGridViewDelegate::WillSelectItemAtIndex)) {
        if (auto d = gridDelegate()) {
            const int32_t index = indexForCell(cell);
            // The delegate may refuse with NotFound or send the touch to another index. If that
            // other index has no installed cell, nothing is selected.
            const int32_t chosen = d->gridView_willSelectItemAtIndex(this, index);
            if (chosen == NotFound) cell = nullptr;
            else if (chosen != index) cell = cellForIndex(chosen);
        }
    }
    if (!cell) return;
    // A strong reference, so recycling cannot destroy the cell while the touch lasts.
    selectedCell_ = std::static_pointer_cast<QVGridViewCell>(cell->sharedView());
    if (!(editing_ && tapToSelectMode_)) cell->setHighlighted(true);
    if (tapAndHoldToReorder_ || editing_) {
        std::weak_ptr<QVGridView> weak = self();
        // Holding still until this fires turns the touch into a drag; movement past the slop or
        // the end of the touch cancels it first.
        grabTimer_ = CAMediaClock::scheduleAfter(editing_ ? grabTimerDelayEditing_ : grabTimerDelayNotEditing_, [weak] {
            if (auto grid = weak.lock()) grid->grabTimerFired();
        });
    }
}

void QVGridView::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (touches.empty()) return;
    const CGPoint p = touches.front()->locationInView(this);
    // Measured on each axis from the touch's start. Once a cell is grabbed, grabPoint_ follows the
    // finger, so this then compares with the previous point.
    const bool moved = std::abs(p.x - grabPoint_.x) > kMoveSlop || std::abs(p.y - grabPoint_.y) > kMoveSlop;
    if (moved) cancelGrabTimer();
    if (grabbedCell_) {
        updateGrabbedCellLocation(p);
        autoscrollForCell(grabbedCell_.get());
        return;
    }
    UIScrollView::touchesMoved_withEvent(touches, event);
    if (moved) dropSelectedCell(true);
}

void QVGridView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    cancelAutoscrollTimer();
    cancelGrabTimer();
    if (selectedCell_) selectedCell_->setHighlighted(false);
    if (grabbedCell_) {
        // The tag holds the position reached during the drag and grabIndex_ the one it started
        // from. The delegate hears of a move only when they differ.
        const int32_t index = indexForCell(grabbedCell_.get());
        setGrabbedCell(nullptr);
        if (index != grabIndex_ && responds(QVGridViewDelegate::MoveCell)) {
            if (auto d = gridDelegate()) d->gridView_moveCellAtIndex_toIndex(this, grabIndex_, index);
        }
    } else {
        UIScrollView::touchesEnded_withEvent(touches, event);
        handleCellSelection();
    }
    // Cleared last because handleCellSelection works on this cell.
    selectedCell_.reset();
}

void QVGridView::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) {
    UIScrollView::touchesCancelled_withEvent(touches, event);
    cancelAutoscrollTimer();
    cancelGrabTimer();
    setGrabbedCell(nullptr);
    dropSelectedCell(true);
}

void QVGridView::handleCellSelection() {
    if (!selectedCell_ || !responds(QVGridViewDelegate::DidSelectItemAtIndex)) return;
    auto d = gridDelegate();
    if (!d) return;
    // Keeps the cell alive through the delegate calls, which may reload the grid or change the
    // selection.
    const QVGridViewCellRef cell = selectedCell_;
    // A delegate that updates the selected cell itself takes over its look; otherwise the cell
    // stays highlighted after the tap, except in tap-to-select editing.
    if (responds(QVGridViewDelegate::UpdateSelectedCell)) d->gridView_updateSelectedCell(this, cell.get());
    else if (!(editing_ && tapToSelectMode_)) cell->setHighlighted(true);
    d->gridView_didSelectItemAtIndex(this, indexForCell(cell.get()));
}

void QVGridView::selectCell(const QVGridViewCellRef& cell) {
    if (cell != selectedCell_) selectedCell_ = cell;
    handleCellSelection();
}

void QVGridView::setEditing(bool editing) {
    if (editing == editing_) return;
    editing_ = editing;
    // The installed cells switch directly, so they change even if the reload below is suspended.
    for (const auto& cell : visibleCells_) cell->setEditing(editing);
    reloadData();
}

void QVGridView::setTapToSelectMode(bool mode) {
    if (mode == tapToSelectMode_) return;
    tapToSelectMode_ = mode;
    reloadData();
}

// Only asks the delegate. No cell is removed here, so the item stays until a deletion is requested
// through the update methods.
void QVGridView::animateDeletionOfCell(QVGridViewCell* cell) {
    if (!cell || !responds(QVGridViewDelegate::DeleteItemAtIndex)) return;
    const int32_t index = indexForCell(cell);
    if (index < 0) return;
    if (auto d = gridDelegate()) d->gridView_shouldDeleteItemAtIndex(this, static_cast<uint32_t>(index));
}

// --- Grabbing and moving ---

void QVGridView::cancelGrabTimer() {
    if (grabTimer_) CAMediaClock::cancel(grabTimer_);
    grabTimer_ = 0;
}

void QVGridView::grabTimerFired() {
    // The timer is spent, so its handle is cleared before anything can try to cancel it.
    grabTimer_ = 0;
    if (!selectedCell_ || grabbedCell_) return;
    if (responds(QVGridViewDelegate::CanMoveCellAtIndex)) {
        auto d = gridDelegate();
        if (d && !d->gridView_canMoveCellAtIndex(this, indexForCell(selectedCell_.get()))) return;
    }
    setGrabbedCell(selectedCell_);
}

void QVGridView::setGrabbedCell(const QVGridViewCellRef& cell) {
    // When the lookup finds an implementation for this selector, it does the whole job and nothing
    // below runs.
    if (auto imp = objc::lookup<&QVGridView::setGrabbedCell>(this, "setGrabbedCell:")) return (*imp)(*this, cell);
    if (cell == grabbedCell_) return;
    const QVGridViewCellRef previous = grabbedCell_;
    // Changed before any layout, since placing and recycling both treat the grabbed cell
    // differently. The placement is invalidated too, because unchanged geometry alone would let
    // the next pass skip moving the cells.
    grabbedCell_ = cell;
    invalidatePlacement();
    if (cell) {
        if (responds(QVGridViewDelegate::GrabCell)) {
            if (auto d = gridDelegate()) d->gridView_willGrabCell(this, cell.get());
        }
        setScrollEnabled(false);
        cell->layer()->setZPosition(1);
        grabIndex_ = indexForCell(cell.get());
        UIView::beginAnimations_context("grabAnimation", nullptr);
        UIView::setAnimationDelay(kGrabDelay);
        UIView::setAnimationDuration(kGrabDuration);
        cell->setGrabbed(true);
        UIView::commitAnimations();
    } else if (previous) {
        std::weak_ptr<QVGridView> weak = self();
        UIView::beginAnimations_context("ungrab", nullptr);
        UIView::setAnimationDuration(kGrabDuration);
        // The handler owns the cell, so it can be reset even if the grid is gone by the time the
        // animation stops.
        UIView::setAnimationDidStopSelector([weak, previous](const std::string& id, bool finished, void*) {
            if (auto grid = weak.lock()) {
                grid->ungrabAnimation_didFinish_grabbedCell(id, finished, previous);
            } else {
                previous->layer()->setZPosition(0);
                previous->setHighlighted(false);
            }
        });
        previous->setGrabbed(false);
        setNeedsLayout();
        // Layout is forced inside the animation block so that the released cell glides to the
        // place its tag names.
        layoutIfNeeded();
        UIView::commitAnimations();
    }
}

void QVGridView::updateGrabbedCellLocation(CGPoint p) {
    if (!grabbedCell_) return;
    // Moves the cell by the finger's change since the last call, so the spot under the finger
    // stays the same. The point is then stored as the start of the next step.
    const CGRect f = CGRectOffset(grabbedCell_->frame(), p.x - grabPoint_.x, p.y - grabPoint_.y);
    grabbedCell_->setFrame(f);
    grabPoint_ = p;
    // The cell's centre, not the finger, decides which place it has reached.
    const CGPoint center = grabbedCell_->center();
    QVGridViewCell* other = cellAtPoint(center);
    // Past the end of the grid the cell goes to the last place.
    if (!other && f.origin.y > 0) other = visibleCellForIndex(numberOfItems_ - 1);
    if (other && other != grabbedCell_.get()) _swapGrabbedCell_withOtherCell(grabbedCell_.get(), other);
}

void QVGridView::_swapGrabbedCell_withOtherCell(QVGridViewCell* grabbed, QVGridViewCell* other) {
    if (auto imp = objc::lookup<&QVGridView::_swapGrabbedCell_withOtherCell>(this, "_swapGrabbedCell:withOtherCell:"))
        return (*imp)(*this, grabbed, other);
    const int32_t a = indexForCell(grabbed), b = indexForCell(other);
    if (a == b) return;
    const int32_t s = a < b ? 1 : -1;
    // Closes the gap left by the dragged cell one place at a time. Moving from 2 to 5, the cells
    // at 3 and 4 become 2 and 3, the dragged cell becomes 5 and the target becomes 4. The target
    // is changed through its pointer, since it briefly shares tag 5 with the dragged cell.
    for (int32_t i = a + s; i != b; i += s) {
        if (QVGridViewCell* cell = visibleCellForIndex(i)) cell->setTag(cell->tag() - s);
    }
    grabbed->setTag(b + QVGridViewCellTagOffset);
    other->setTag(other->tag() - s);
    invalidatePlacement();
    UIView::beginAnimations_context("reorder", nullptr);
    UIView::setAnimationDuration(kReorderDuration);
    // Called directly so that the frame changes fall inside the animation; the dragged cell is
    // skipped and stays under the finger.
    layoutSubviews();
    UIView::commitAnimations();
}

// Points to scroll per tick, growing towards the edge: 10 points away gives 30 / 3 = 10, 40 gives
// 0, and 20 points beyond the edge gives 20.
float QVGridView::autoscrollDistanceForProximityToEdge(float d) { return std::ceil((kAutoscrollZone - d) / 3); }

void QVGridView::autoscrollForCell(QVGridViewCell* cell) {
    autoscrollDistance_ = 0;
    const CGRect b = bounds();
    const UIEdgeInsets in = contentInset();
    const CGRect region = CGRectMake(b.origin.x + in.left, b.origin.y + in.top, b.size.width - in.left - in.right,
                                     b.size.height - in.top - in.bottom);
    // The distance is already 0 here, so a timer still pending ends without scrolling or starting
    // another.
    if (!cell || !CGRectIntersectsRect(cell->frame(), region)) return;
    const float y = static_cast<float>(grabPoint_.y);
    const float fromTop = y - static_cast<float>(CGRectGetMinY(region));
    if (fromTop < kAutoscrollZone) {
        autoscrollDistance_ = -autoscrollDistanceForProximityToEdge(fromTop);
    } else {
        // The bottom zone is twice as deep: half the distance is compared with the zone.
        const float d = (static_cast<float>(CGRectGetMaxY(region)) - y) * 0.5F;
        // A finger 60 points above the bottom counts as 30, which gives 10 / 3 rounded up, or 4
        // points per tick.
        if (d < kAutoscrollZone) autoscrollDistance_ = autoscrollDistanceForProximityToEdge(d);
    }
    if (autoscrollDistance_ == 0) cancelAutoscrollTimer();
    else if (!autoscrollTimer_) scheduleAutoscrollTick();
}

void QVGridView::scheduleAutoscrollTick() {
    std::weak_ptr<QVGridView> weak = self();
    autoscrollTimer_ = CAMediaClock::scheduleAfter(kAutoscrollTick, [weak] {
        if (auto grid = weak.lock()) grid->autoscrollTimerFired();
    });
}

// Trims the step so that it stops at the limits of the content. At offset 6 without header or
// insets, a step of -10 becomes -6; with content of 1000, a height of 400 and offset 595, a step
// of 10 becomes 5. A header's bottom edge is the upper limit, so dragging does not scroll up into
// the header.
void QVGridView::legalizeAutoscrollDistance() {
    const CGFloat y = contentOffset().y;
    const CGFloat lower = (header_ ? CGRectGetMaxY(header_->frame()) : 0) - contentInset().top - y;
    const CGFloat upper = std::max<CGFloat>(0, contentSize().height - (bounds().size.height + y - contentInset().bottom));
    autoscrollDistance_ = static_cast<float>(std::min<CGFloat>(std::max<CGFloat>(autoscrollDistance_, lower), upper));
}

void QVGridView::autoscrollTimerFired() {
    autoscrollTimer_ = 0;
    legalizeAutoscrollDistance();
    const float d = autoscrollDistance_;
    if (d != 0) {
        const CGPoint offset = contentOffset();
        setContentOffset(CGPointMake(offset.x, offset.y + d));
        // Touch points are in the grid's content coordinates, so a finger at rest moves with the
        // offset. Shifting the point by the same distance keeps the cell under it and may swap it
        // with the cell it now covers.
        updateGrabbedCellLocation(CGPointMake(grabPoint_.x, grabPoint_.y + d));
    }
    // The timer repeats until a touch ends, is cancelled, or the finger leaves the edge zone.
    if (grabbedCell_ && autoscrollDistance_ != 0) scheduleAutoscrollTick();
}

void QVGridView::cancelAutoscrollTimer() {
    if (autoscrollTimer_) CAMediaClock::cancel(autoscrollTimer_);
    autoscrollTimer_ = 0;
}

// --- Rotation ---

namespace {
// The number of rows that get a container, counted from the first row in view.
constexpr int kRotationRows = 6;
}  // namespace

int32_t QVGridView::cellColumnsForInterfaceOrientation(int32_t orientation) const {
    if (responds(QVGridViewDelegate::NumberOfColumns)) {
        if (auto d = gridDelegate()) return d->gridView_numberOfColumnsFor(const_cast<QVGridView*>(this), orientation);
    }
    const CGRect screen = UIScreen::mainScreen()->bounds();
    const bool landscape = orientation == 3 || orientation == 4;
    // The screen's sides are sorted, so the result does not depend on how the device is held at
    // the time of the call.
    const CGFloat w = std::min(screen.size.width, screen.size.height), h = std::max(screen.size.width, screen.size.height);
    return numberOfColumnsForSize({landscape ? h : w, landscape ? w : h});
}

int32_t QVGridView::indexForX_Y_forOrientation(int32_t x, int32_t y, int32_t orientation) const {
    const int32_t columns = cellColumnsForInterfaceOrientation(orientation);
    // With 3 columns, column 1 of row 2 is index 7, while column 3 does not exist in this
    // orientation and gives NotFound. The index is not checked against the item count, so callers
    // do that.
    return x < columns ? x + y * columns : NotFound;
}

// Gives a place even for columns beyond the current count, which rectForCellAtIndex cannot do
// because it works from an index. Containers without a cell on one side of the rotation need such
// a place.
CGPoint QVGridView::originForCellAtX_Y(int32_t x, int32_t y) const {
    const CGRect r0 = rectForCellAtIndex(0);
    const CGSize gap = cellSpacing();
    const CGFloat w0 = CGRectIsNull(r0) ? cellSize_.width : r0.size.width;
    const CGFloat h0 = CGRectIsNull(r0) ? cellSize_.height : r0.size.height;
    const CGFloat X = layoutDirection_ == 0 ? x * (w0 + gap.width) + gridInset_.left
                                            : bounds().size.width - (w0 + x * (w0 + gap.width) + gridInset_.right);
    return {X, gridInset_.top + (gap.height + h0) * y};
}

int32_t QVGridView::rowRangeStart() const {
    const CGFloat rowH = cellSpacing().height + cellSize_.height;
    if (rowH <= 0) return 0;
    const double start = std::trunc((contentOffset().y - gridInset_.top) / rowH);
    // Also covers an offset above the first row, which would give a negative start.
    return start < 1 ? 0 : static_cast<int32_t>(start);
}

void QVGridView::makeRotationContainers() {
    if (!cellContainerMatrix_.empty()) return;
    // Wide enough for the larger column count of the two orientations asked about, so a cell that
    // exists in either one has a container.
    const int32_t m = std::max({cellColumnsForInterfaceOrientation(1), cellColumnsForInterfaceOrientation(4), 0});
    CGRect r0 = rectForCellAtIndex(0);
    if (CGRectIsNull(r0)) r0 = CGRectMake(0, 0, cellSize_.width, cellSize_.height);
    for (int row = 0; row < kRotationRows; ++row) {
        std::vector<QVCellRotationContainerRef> line;
        for (int32_t col = 0; col < m; ++col) line.push_back(std::make_shared<QVCellRotationContainer>(r0));
        cellContainerMatrix_.push_back(std::move(line));
    }
}

void QVGridView::prepareToRotateToInterfaceOrientation(int32_t) {
    // Returning before the flag is set also turns the later two rotation steps into no-ops.
    if (isDecelerating()) return;
    oldContentOffset_ = contentOffset();
    rotating_ = true;
    makeRotationContainers();
    const int32_t first = rowRangeStart();
    for (size_t i = 0; i < cellContainerMatrix_.size(); ++i) {
        for (size_t j = 0; j < cellContainerMatrix_[i].size(); ++j) {
            const auto& container = cellContainerMatrix_[i][j];
            const int32_t x = static_cast<int32_t>(j), y = static_cast<int32_t>(i) + first;
            // Still the orientation being left, so each container starts with the cell now shown
            // at its place.
            const int32_t index = indexForX_Y_forOrientation(x, y, orientation_);
            if (index != NotFound && index < numberOfItems_) {
                if (QVGridViewCell* cell = visibleCellForIndex(index)) {
                    container->setStartCell(std::static_pointer_cast<QVGridViewCell>(cell->sharedView()));
                }
            }
            container->setOrigin(originForCellAtX_Y(x, y));
            addSubview(container);
        }
    }
    // The pictures stand in for the cells until the rotation ends.
    for (const auto& cell : visibleCells_) cell->setHidden(true);
}

void QVGridView::performRotationWithDuration(double duration) {
    if (!rotating_ || isDecelerating()) return;
    invalidatePlacement();
    updateContentSize();
    const CGFloat room = contentSize().height - bounds().size.height;
    // The new content may be shorter, so the offset is held back to its end before the first row
    // is worked out from it.
    if (room > 0 && room < oldContentOffset_.y) oldContentOffset_.y = room;
    UIScrollView::setContentOffset(oldContentOffset_);
    const int32_t first = rowRangeStart();
    auto source = dataSource_.lock();
    for (size_t i = 0; i < cellContainerMatrix_.size(); ++i) {
        for (size_t j = 0; j < cellContainerMatrix_[i].size(); ++j) {
            const auto& container = cellContainerMatrix_[i][j];
            const int32_t x = static_cast<int32_t>(j), y = static_cast<int32_t>(i) + first;
            const int32_t index = indexForX_Y_forOrientation(x, y, orientation_);
            if (index != NotFound && index < numberOfItems_) {
                QVGridViewCellRef end;
                if (QVGridViewCell* cell = visibleCellForIndex(index)) {
                    end = std::static_pointer_cast<QVGridViewCell>(cell->sharedView());
                } else if (source) {
                    // An item that comes into view through the rotation has no installed cell, so
                    // one is borrowed from the data source and laid out at its final place. The
                    // mark tells cleanupAfterRotation not to put it in the grid.
                    end = source->gridView_cellForIndex(this, index);
                    if (end) {
                        end->setFrame(rectForCellAtIndex(index));
                        end->layoutIfNeeded();
                        container->setCellNotVisible(true);
                    }
                }
                if (end) {
                    const CGRect keep = end->frame();
                    end->setFrame(rectForCellAtIndex(index));
                    container->setEndCell(end);
                    if (container->cellNotVisible()) end->setFrame(keep);
                }
            }
            container->setOrigin(originForCellAtX_Y(x, y));
        }
    }
    for (const auto& line : cellContainerMatrix_) {
        for (const auto& container : line) {
            // The starting state is applied without animation, even if the caller has an animation
            // open, so only the crossfade itself is animated.
            UIView::performWithoutAnimation([&] { container->prepareToCrossfade(); });
            container->crossfadeWithDuration(duration);
        }
    }
}

void QVGridView::cleanupAfterRotation() {
    if (!rotating_ || isDecelerating()) return;
    for (const auto& line : cellContainerMatrix_) {
        for (const auto& container : line) {
            const QVGridViewCellRef end = container->endCell();
            // Only cells the grid still lists go back to it, taking the container's origin but
            // keeping their own size. Borrowed ones are left for layout to replace with properly
            // installed cells.
            if (end && !container->cellNotVisible() &&
                std::find(visibleCells_.begin(), visibleCells_.end(), end) != visibleCells_.end()) {
                const CGRect f = container->frame();
                end->setFrame(CGRectMake(f.origin.x, f.origin.y, end->frame().size.width, end->frame().size.height));
                if (end->superview() != this) addSubview(end);
                container->setStartCell(nullptr);
                container->setEndCell(nullptr);
            }
            container->removeFromSuperview();
        }
    }
    cellContainerMatrix_.clear();
    // Cleared before the layout request below, because layoutSubviews does nothing while it is
    // set. With the placement invalidated, that pass moves the remaining cells to the new
    // geometry.
    rotating_ = false;
    invalidatePlacement();
    for (const auto& cell : visibleCells_) cell->setHidden(false);
    setNeedsLayout();
}
