/*
 * Puts one cell in a grid for each object in section 0 of the data source and keeps a shelf
 * picture moving under the cells. loadView adds the background first and the grid after it, so the
 * books lie over the shelves; scrolling, layout, toolbar changes and turning then lead to
 * updateBackground. Selections and moves go from the grid to the delegate, while data changes
 * reach the grid between dataSourceWillChangeContent and dataSourceDidChangeContent. The grid
 * exists only from loadView until releaseViews, hence the null tests around its use.
 */
#include "Bookshelf/QVLibraryBookshelfViewController.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"

#include "Utilities/QVDevicePredicates.h"

// The height also fixes the gap between rows, because loadView takes the cover height from it: 192
// - 128 leaves 64 points on a tablet, 139 - 96 leaves 43 on a phone.
QVLibraryBookshelfViewController::QVLibraryBookshelfViewController()
    : QVLibraryBookshelfViewController(isPad() ? 192 : 139) {}

QVLibraryBookshelfViewController::QVLibraryBookshelfViewController(CGFloat shelfHeight) : shelfHeight_(shelfHeight) {}

// In a destructor a virtual call goes no further than this class, so a subclass's own releaseViews
// does not run from here.
QVLibraryBookshelfViewController::~QVLibraryBookshelfViewController() { releaseViews(); }

// Serves both as the grid's cell size in loadView and as the frame of a new cell, so the two
// agree.
CGSize QVLibraryBookshelfViewController::coverArtDesiredSize() const {
    return isPad() ? CGSizeMake(96, 128) : CGSizeMake(64, 96);
}

// Null stands for no data source, a negative index or one past the end: with 5 objects, 4 is the
// last valid index and 5 gives null. The cell and selection callbacks rely on this instead of
// checking the range themselves.
NSManagedObjectRef QVLibraryBookshelfViewController::assetAtIndex(int32_t index) const {
    const auto& ds = dataSource();
    if (!ds || index < 0 || index >= ds->numberOfObjectsInSection(0)) return nullptr;
    return ds->objectAtIndexPath(NSIndexPath::indexPathForRow_inSection(index, 0));
}

void QVLibraryBookshelfViewController::configureCell_atIndex(QVGridViewCell* cell, int32_t index) {
    auto object = assetAtIndex(index);
    if (!cell || !object) return;
    auto d = delegate();
    cell->setShowSelectionView(true);
    // Set on each fill, to false as well as true, because a reused cell still carries the state of
    // the object it showed before. The delegate is asked only while multiselect is on.
    cell->setSelected(isMultiselectEnabled() && d && d->libraryBooksViewController_isObjectSelected(this, object));
    // Runs last, so the configurator has the final say over what was set above.
    if (cellConfigurator_) cellConfigurator_(cell, object);
}

// Without a background the call is dropped and not remembered, so it has to come after loadView.
void QVLibraryBookshelfViewController::useAlternateLandscapeSize(bool use) {
    if (background_) background_->setUseAlternateSize(use);
}

void QVLibraryBookshelfViewController::scrollToMakeObjectVisible(const NSManagedObjectRef& object) {
    const auto& ds = dataSource();
    if (!ds || !gridView_ || !object) return;
    // An object without a path in the data source leaves the scroll position as it is.
    if (auto path = ds->indexPathForObject(object.get())) gridView_->scrollToCellAtIndex_animated(static_cast<int32_t>(path->row), false);
}

void QVLibraryBookshelfViewController::repopulateDisplay() {
    QVLibraryBooksViewController::repopulateDisplay();
    if (gridView_) gridView_->reloadData();
}

void QVLibraryBookshelfViewController::setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items) {
    // An unchanged list must not rebuild the toolbar or set the grid's header again.
    if (items == embeddedToolbarItems()) return;
    QVLibraryBooksViewController::setEmbeddedToolbarItems(std::move(items));
    // Comes after the base class has taken the items, so the grid gets the toolbar as it now
    // stands. Its height enters the background's offset, hence the update that follows.
    if (gridView_) gridView_->setGridViewHeader(embeddedToolbar_);
    updateBackground();
}

void QVLibraryBookshelfViewController::setEditing_animated(bool editing, bool animated) {
    // The block captures by reference and is good only while this call is running; it must not be
    // kept for later.
    changeEditing(editing, animated, [&] {
        if (gridView_) gridView_->setEditing(editing);
    });
}

// Whole on screen: its cell among the visible ones and inside the grid's bounds, top and bottom.
bool QVLibraryBookshelfViewController::isBookFullyVisible(const NSManagedObjectRef& object) {
    const auto& ds = dataSource();
    if (!ds || !gridView_ || !object) return false;
    const auto path = ds->indexPathForObject(object.get());
    if (!path) return false;
    const NSRange visible = gridView_->rangeOfVisibleCells();
    const auto row = static_cast<uint64_t>(path->row);
    // The sign is tested on the signed row, since the cast turns -1 into a huge number. The range
    // excludes its end: location 4 and length 6 cover rows 4 to 9.
    if (path->row < 0 || row < visible.location || row >= visible.location + visible.length) return false;
    const CGRect r = gridView_->rectForCellAtIndex(static_cast<int32_t>(path->row));
    // A cell in the visible range may still be cut off, so its edges are compared too. Both tests
    // are strict: at offset 100 in a grid 400 high, a cell from 100 to 228 fails and one from 101
    // to 229 passes.
    const CGFloat top = gridView_->contentOffset().y, bottom = top + gridView_->bounds().size.height;
    return CGRectGetMinY(r) > top && CGRectGetMaxY(r) < bottom;
}

void QVLibraryBookshelfViewController::updateBackground() {
    if (!background_ || !gridView_) return;
    const CGPoint o = gridView_->contentOffset();
    const UIEdgeInsets inset = gridView_->contentInset();
    const CGFloat toolbar = embeddedToolbar_ ? embeddedToolbar_->frame().size.height : 0;
    // The toolbar is the grid's header and pushes the first row down, so the shelves are shifted
    // by its height. With no inset and a toolbar of 44, a scroll offset of 0 gives -44 and one of
    // 100 gives 56.
    background_->setOffset(CGPointMake(o.x + inset.left, o.y + inset.top - toolbar));
}

void QVLibraryBookshelfViewController::loadView() {
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Must come before the colour is read on the next line; a configuration set by the caller is
    // kept.
    if (!configuration_) configuration_ = QVBookshelfImageConfiguration::defaultConfigurationForDevice();
    root->setBackgroundColor(configuration_->shelfGradientTopColor);
    if (!background_) {
        background_ = std::make_shared<QVBookshelfBackgroundView>(root->bounds(), shelfHeight_, portraitSize_, landscapeSize_,
                                                                  alternateLandscapeSize_, configuration_, shelfImageDirectory_);
        background_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        background_->setOpaque(true);
        root->addSubview(background_);
    }
    // Becomes part of the grid's top inset, so the first row starts below the toolbar: 44 points
    // of toolbar give 64 on a tablet and 56 on a phone.
    const CGFloat T = wantsEmbeddedToolbar() && embeddedToolbar() ? embeddedToolbar()->frame().size.height : 0;
    if (!gridView_) {
        const CGSize S = coverArtDesiredSize();
        gridView_ = std::make_shared<QVGridView>(root->bounds());
        // The controller must already be owned by a shared_ptr here, otherwise the lock gives null
        // and the grid gets neither delegate nor data source.
        auto self = std::dynamic_pointer_cast<QVLibraryBookshelfViewController>(weak_from_this().lock());
        gridView_->setDelegate(std::static_pointer_cast<QVGridViewDelegate>(self));
        gridView_->setDataSource(std::static_pointer_cast<QVGridViewDataSource>(self));
        gridView_->setCellSize(S);
        if (isPad()) {
            gridView_->setGridInset(UIEdgeInsetsMake(T + 20, 42, 18, 42));
            // Rows one shelf apart, so every book stands on a plank.
            gridView_->setMinimumGridSpacing(CGSizeMake(46, shelfHeight_ - S.height));
        } else {
            gridView_->setGridInset(UIEdgeInsetsMake(T + 12, 26, 15, 25));
            gridView_->setMinimumGridSpacing(CGSizeMake(23, shelfHeight_ - S.height));
        }
        gridView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        gridView_->setMultipleTouchEnabled(false);
        gridView_->setExclusiveTouch(true);
        gridView_->setTapAndHoldToReorder(true);
        gridView_->setDelaysContentTouches(false);
        gridView_->setTapToSelectMode(true);
        gridView_->setGrabTimerDelayEditing(0.5);
        gridView_->setGrabTimerDelayNotEditing(0.5);
        // No colour, so the shelves behind show between the books.
        gridView_->setBackgroundColor(nullptr);
    }
    if (embeddedToolbar_) {
        gridView_->setGridViewHeader(embeddedToolbar_);
        gridView_->setContentOffset(contentOffsetForTop());
    }
    root->addSubview(gridView_);
    setView(root);
    // The recognizers are set up on the grid only when there are none, so a second load does not
    // double them.
    if (swipeGestureRecognizers().empty()) setupSwipeGestureRecognizers(gridView_.get());
}

void QVLibraryBookshelfViewController::viewWillAppear(bool animated) {
    QVLibraryBooksViewController::viewWillAppear(animated);
    if (!gridView_) return;
    // 1 is portrait and 4 landscape, the same values as in viewWillTransitionToSize_duration.
    gridView_->setOrientation(isPortrait() ? 1 : 4);
    background_->setPortraitOverride(isPortrait());
    repopulateDisplay();
    CGPoint saved = oldContentOffset();
    // An offset of exactly zero counts as nothing kept. Then only the first appearance moves the
    // grid to its top position.
    if (saved.x == 0 && saved.y == 0) {
        if (embeddedToolbar_ && !repeatAppearance()) {
            gridView_->setContentOffset(contentOffsetForTop());
            markFirstAppearanceHandled();
        }
    } else {
        // The limit below is taken from the content size, which has to match the books just
        // reloaded.
        gridView_->updateContentSize();
        // The largest useful offset. With 900 points of content in a grid of 480 it is 420, so a
        // kept 700 becomes 420; with 300 points it is -180 and the kept offset becomes 0.
        const CGFloat M = gridView_->contentSize().height - gridView_->bounds().size.height;
        // Fewer books than when the offset was kept: stop at the new end, never above the top.
        if (saved.y > 0 && M < saved.y) saved.y = std::max<CGFloat>(M, 0);
        gridView_->setContentOffset(saved);
    }
    updateBackground();
}

void QVLibraryBookshelfViewController::viewDidDisappear(bool animated) {
    // Kept for the next viewWillAppear, which restores it.
    if (gridView_) setOldContentOffset(gridView_->contentOffset());
    QVLibraryBooksViewController::viewDidDisappear(animated);
}

void QVLibraryBookshelfViewController::viewDidLayoutSubviews() { updateBackground(); }

void QVLibraryBookshelfViewController::viewWillTransitionToSize_duration(CGSize size, double duration) {
    QVLibraryBooksViewController::viewWillTransitionToSize_duration(size, duration);
    if (!gridView_ || !isViewLoaded()) return;
    // A square size counts as portrait.
    const int32_t orientation = size.width > size.height ? 4 : 1;
    std::shared_ptr<QVGridView> grid = gridView_;
    // Told before the orientation changes, while the cells still have the places from which the
    // crossfade starts.
    grid->prepareToRotateToInterfaceOrientation(orientation);
    grid->setOrientation(orientation);
    if (background_) background_->setPortraitOverride(orientation == 1);
    // The new frame is set after this call: the crossfade starts once it is.
    std::weak_ptr<QVGridView> weakGrid = grid;
    // Weak, because the views may be released before the queued block runs. The block also stops
    // if the grid is no longer rotating by then.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    dispatch_async(dispatch_get_main_queue(), [weakGrid, weakSelf, duration] {
        auto g = weakGrid.lock();
        if (!g || !g->isRotating()) return;
        UIView::animateWithDuration_animations_completion(
            duration, [g, duration] { g->performRotationWithDuration(duration); },
            [weakGrid, weakSelf](bool) {
                if (auto g2 = weakGrid.lock()) g2->cleanupAfterRotation();
                // The grid's offset may differ after the turn, so the shelves are lined up once
                // more.
                if (auto self = std::dynamic_pointer_cast<QVLibraryBookshelfViewController>(weakSelf.lock())) self->updateBackground();
            });
    });
}

void QVLibraryBookshelfViewController::releaseViews() {
    QVLibraryBooksViewController::releaseViews();
    background_.reset();
    if (gridView_) {
        // A running animation block can still own the grid, so it is cut off from this controller
        // before the pointer is dropped.
        gridView_->setDelegate(nullptr);
        gridView_->setDataSource(nullptr);
        gridView_.reset();
    }
    if (searchField_) {
        searchField_->removeTarget_action_forControlEvents(nullptr, "", UIControlEventAllEvents);
        searchField_.reset();
    }
}

// Uses the same count as assetAtIndex, so each index below it has an object as long as the data
// stays the same.
int32_t QVLibraryBookshelfViewController::numberOfCellsInGridView(QVGridView*) {
    return dataSource() ? static_cast<int32_t>(dataSource()->numberOfObjectsInSection(0)) : 0;
}

QVGridViewCellRef QVLibraryBookshelfViewController::gridView_cellForIndex(QVGridView* grid, int32_t index) {
    QVGridViewCellRef cell = grid->dequeueReusableCell();
    if (!cell) {
        const CGSize s = coverArtDesiredSize();
        const CGRect frame = CGRectMake(0, 0, s.width, s.height);
        // Without a prototype, or when it returns null, a plain cell is made, so the grid does not
        // get null from here.
        cell = cellPrototype() ? cellPrototype()(frame) : nullptr;
        if (!cell) cell = std::make_shared<QVGridViewCell>(frame);
    }
    configureCell_atIndex(cell.get(), index);
    return cell;
}

unsigned QVLibraryBookshelfViewController::gridViewDelegateOperations() const {
    return WillSelectItemAtIndex | DidSelectItemAtIndex | MoveCell | GrabCell | DeleteItemAtIndex | CanDeleteCellAtIndex |
           CanMoveCellAtIndex;
}

int32_t QVLibraryBookshelfViewController::gridView_willSelectItemAtIndex(QVGridView*, int32_t index) {
    // Refuses an index whose object has gone since the grid last counted its cells.
    return assetAtIndex(index) ? index : QVGridView::NotFound;
}

void QVLibraryBookshelfViewController::gridView_didSelectItemAtIndex(QVGridView*, int32_t index) {
    // The object is looked up again, so the delegate may get null if the data changed after the
    // selection was allowed.
    if (auto d = delegate()) d->libraryBooksViewController_didSelectObject(this, assetAtIndex(index));
}

// In search results a row is a place among the matches, not in the whole library, so a move would
// have no clear meaning.
bool QVLibraryBookshelfViewController::gridView_canMoveCellAtIndex(QVGridView*, int32_t) { return searchText().empty(); }

// Only reports the move; the data is left for the delegate to reorder.
void QVLibraryBookshelfViewController::gridView_moveCellAtIndex_toIndex(QVGridView*, int32_t from, int32_t to) {
    if (auto d = delegate()) {
        d->libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(this, NSIndexPath::indexPathForRow_inSection(from, 0),
                                                                        NSIndexPath::indexPathForRow_inSection(to, 0));
    }
}

void QVLibraryBookshelfViewController::scrollViewWillBeginDragging(UIScrollView*) {
    if (searchField_) searchField_->resignFirstResponder();
}

// Opens a batch that dataSourceDidChangeContent must close; the single changes in between belong
// to it.
void QVLibraryBookshelfViewController::dataSourceWillChangeContent(QVLibraryBooksDataSource*) {
    if (gridView_) gridView_->beginUpdates();
}

void QVLibraryBookshelfViewController::dataSource_didChangeSectionAtIndex_forChangeType(QVLibraryBooksDataSource*, uint32_t, int) {
    // There is no finer step for sections, so the whole display is filled again.
    repopulateDisplay();
}

void QVLibraryBookshelfViewController::dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(
    QVLibraryBooksDataSource*, const NSManagedObjectRef&, const std::optional<NSIndexPath>& indexPath, int type,
    const std::optional<NSIndexPath>& newIndexPath) {
    if (!gridView_) return;
    // A missing index path is no place at all: nothing to change.
    switch (type) {
    case QVLibraryBooksChangeInsert:
        // Inserts use the new path and deletes the old one. An insert is animated only while the
        // grid is in a window.
        if (newIndexPath) gridView_->insertCellAtIndex_animated(static_cast<uint32_t>(newIndexPath->row), gridView_->window() != nullptr);
        break;
    case QVLibraryBooksChangeDelete:
        if (indexPath) gridView_->deleteCellAtIndex_animated(static_cast<uint32_t>(indexPath->row), true);
        break;
    case QVLibraryBooksChangeUpdate:
        // While the grid is being edited the cell is left alone, and the change shows when the
        // cell is next filled.
        if (indexPath && !gridView_->isEditing()) gridView_->reloadCellAtIndex(static_cast<uint32_t>(indexPath->row));
        break;
    default:
        break;
    }
}

void QVLibraryBookshelfViewController::dataSourceDidChangeContent(QVLibraryBooksDataSource*) {
    if (gridView_) gridView_->endUpdates();
}
