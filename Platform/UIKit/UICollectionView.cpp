/*
 * Shows a scrolling set of cells, supplementary views and decorations by asking a layout object
 * where elements go and keeping views in use for those whose frames meet the bounds. Changes to
 * data, layout or bounds mark state stale (needsReload_, layoutPrepared_) and ask for a layout
 * pass; layoutSubviews then reads the counts, prepares the layout, recycles what left and makes
 * what entered. Views in use sit in cells_ and others_ under their element's key, wait in queue_
 * between uses, and stay in leaving_ while they animate out. A batch update rekeys those maps from
 * old index paths to new ones before laying out again. Selection is kept as index paths, so it
 * outlives the cells that show it.
 */
#include "UIKit/UICollectionView.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIViewAnimationSteps.h"

OBJC_REGISTER_CLASS(UICollectionView, UIScrollView);

namespace {

// Exact comparison is enough, because the operands are the transform last applied and the one now
// wanted. A rounding difference costs one extra setTransform, nothing more.
bool sameTransform(const CGAffineTransform& a, const CGAffineTransform& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// Flattens category, kind and identifier into one queue key. The category is the first character,
// so the queue_.clear predicates can pick out decorations from key[0] alone. The separators keep
// kind "ab" with identifier "c" apart from kind "a" with identifier "bc".
std::string queueKey(UICollectionElementCategory category, const std::string& kind, const std::string& identifier) {
    std::string key(1, char('0' + int(category)));
    key += '\x1f';
    key += kind;
    key += '\x1f';
    key += identifier;
    return key;
}
} // namespace

// A null layout is replaced by a flow layout, so layout_ is set once construction ends.
// setCollectionViewLayout ignores null later on, and the methods that dereference layout_ without
// a check depend on that.
UICollectionView::UICollectionView(CGRect frame, UICollectionViewLayoutRef layout) : UIScrollView(frame) {
    setBackgroundColor(UIColor::blackColor());
    tap_ = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& g) { handleTap(g); });
    // A recognised tap must not cut off touch delivery to this view: the highlight is driven by
    // the touches methods, while selection comes from this recognizer.
    tap_->setCancelsTouchesInView(false);
    tap_->setStandsForViewTouches(true);
    addGestureRecognizer(tap_);
    setCollectionViewLayout(layout ? std::move(layout) : std::make_shared<UICollectionViewFlowLayout>());
}

UICollectionView::~UICollectionView() {
    // The recognizer's action captures a raw this and the layout points back here, and both are
    // shared objects that can outlive the view, so both links are cut. The comparison leaves alone
    // a layout that has since been attached to another collection view.
    tap_->removeTarget_action(this);
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
}

void UICollectionView::setCollectionViewLayout(UICollectionViewLayoutRef layout) {
    // Ignoring null keeps layout_ usable. Setting the same layout again returns before any view is
    // recycled.
    if (!layout || layout == layout_) return;
    if (layout_ && layout_->collectionView_ == this) layout_->collectionView_ = nullptr;
    layout_ = std::move(layout);
    layout_->collectionView_ = this;
    // Decorations belong to the layout that made them.
    recycleAll(true);
    // The data has not changed, so counts_ and the cells stay. The next pass asks the new layout
    // for frames and moves the existing cells to them.
    layoutInvalidated();
}

void UICollectionView::setDataSource(const std::shared_ptr<UICollectionViewDataSource>& dataSource) {
    // Counts and cells came from the previous source, so everything is reloaded. The new source is
    // not asked for its counts here but when they are next needed, in ensureLoaded.
    dataSource_ = dataSource;
    reloadData();
}

void UICollectionView::setDelegate(const std::shared_ptr<UICollectionViewDelegate>& delegate) {
    delegate_ = delegate;
    UIScrollView::setDelegate(delegate);
    // A layout may take its sizes and spacing from the delegate, as flow layouts do in UIKit, so
    // what was prepared under the previous delegate counts as stale.
    layoutInvalidated();
}

void UICollectionView::setBackgroundView(UIViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 puts the background behind everything else. show() relies on this when it inserts
    // decorations at index 1. The frame is set in layoutSubviews, which keeps it equal to the
    // bounds.
    if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
    setNeedsLayout();
}

// ---- Reuse

void UICollectionView::registerCellFactory_forCellWithReuseIdentifier(CellFactory factory, const std::string& identifier) {
    // The factory is wrapped so that the views it makes carry their identifier. recycle() reads it
    // back from the view to find the queue the view belongs to. An empty factory is passed on as
    // an empty function.
    UIReuseQueue<UICollectionReusableView>::Factory make;
    if (factory) {
        make = [factory, identifier]() -> UICollectionReusableViewRef {
            UICollectionViewCellRef cell = factory();
            cell->reuseIdentifier_ = identifier;
            return cell;
        };
    }
    queue_.registerFactory(queueKey(UICollectionElementCategoryCell, {}, identifier), std::move(make));
}

void UICollectionView::registerSupplementaryFactory_forKind_withReuseIdentifier(SupplementaryFactory factory,
                                                                                const std::string& kind,
                                                                                const std::string& identifier) {
    // Views are stamped with their identifier as for cells, but here the kind is part of the queue
    // key, so one identifier can serve headers and footers with different factories.
    UIReuseQueue<UICollectionReusableView>::Factory make;
    if (factory) {
        make = [factory, identifier] {
            UICollectionReusableViewRef view = factory();
            view->reuseIdentifier_ = identifier;
            return view;
        };
    }
    queue_.registerFactory(queueKey(UICollectionElementCategorySupplementaryView, kind, identifier), std::move(make));
}

UICollectionViewCellRef UICollectionView::dequeueReusableCellWithReuseIdentifier_forIndexPath(const std::string& identifier,
                                                                                              const NSIndexPath&) {
    // The index path plays no part in the choice of view. A reused cell comes back still hidden
    // from recycle(); it shows again when apply() first sets its attributes.
    auto view = queue_.dequeue(queueKey(UICollectionElementCategoryCell, {}, identifier));
    if (!view) {
        NSException::raise(NSInternalInconsistencyException,
                           "could not dequeue a cell with identifier " + identifier +
                               " - register a class for the identifier first");
    }
    // Queues of the cell category are filled from cell factories and from recycled cells, which is
    // what makes this static cast valid.
    return std::static_pointer_cast<UICollectionViewCell>(view);
}

UICollectionReusableViewRef UICollectionView::dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
    const std::string& kind, const std::string& identifier, const NSIndexPath&) {
    auto view = queue_.dequeue(queueKey(UICollectionElementCategorySupplementaryView, kind, identifier));
    if (!view) {
        NSException::raise(NSInternalInconsistencyException,
                           "could not dequeue a view of kind " + kind + " with identifier " + identifier +
                               " - register a class for the kind and identifier first");
    }
    return view;
}

// Waiting cells stay in the collection view, hidden, so that a cell coming back costs no trip out of
// and into the window; other views, and cells the queue has no room for, leave it.
void UICollectionView::recycle(const Key& key, const UICollectionReusableViewRef& view) {
    // Takes a view out of display and offers it to the queue. Callers remove the view from cells_,
    // others_ or the leaving list before calling, since the delegate is called from here and may
    // look at this view's state.
    const bool cell = key.category == UICollectionElementCategoryCell;
    if (cell) view->setHidden(true);
    else view->removeFromSuperview();
    if (auto d = delegate()) {
        if (key.category == UICollectionElementCategoryCell) {
            d->collectionView_didEndDisplayingCell_forItemAtIndexPath(this, static_cast<UICollectionViewCell*>(view.get()), key.path);
        } else if (key.category == UICollectionElementCategorySupplementaryView) {
            d->collectionView_didEndDisplayingSupplementaryView_forElementOfKind_atIndexPath(this, view.get(), key.kind, key.path);
        }
    }
    // Decorations wait by kind; the others by their identifier (views made without one are dropped).
    const std::string id = key.category == UICollectionElementCategoryDecorationView ? std::string() : view->reuseIdentifier();
    // An empty identifier stops the test before enqueue, as such a view has no queue it could be
    // found in again.
    if ((key.category != UICollectionElementCategoryDecorationView && id.empty()) ||
        !queue_.enqueue(queueKey(key.category, key.kind, id), view)) {
        // Other views were taken out above, so just cells need this. The superview test spares a
        // cell that has meanwhile been put into another view.
        if (cell && view->superview() == this) view->removeFromSuperview();
    }
}

// The maps are moved to locals and cleared before any view is recycled, because recycle() calls
// the delegate, which may call back and read or change them. The explicit clear is needed since a
// moved-from container has an unspecified content. With keepCells set, cells stay in place and
// just the other views go.
void UICollectionView::recycleAll(bool keepCells) {
    if (!keepCells) {
        auto cells = std::move(cells_);
        cells_.clear();
        for (auto& [path, entry] : cells) recycle(Key{UICollectionElementCategoryCell, {}, path}, entry.view);
    }
    auto others = std::move(others_);
    others_.clear();
    for (auto& [key, entry] : others) recycle(key, entry.view);
    // This purge comes after the loop, which has just put the shown decorations into the queue.
    // Purging first would leave those behind.
    if (keepCells) {
        // Decorations of another layout are not reused.
        queue_.clear([](const std::string& key) {
            return !key.empty() && key[0] == char('0' + int(UICollectionElementCategoryDecorationView));
        });
    }
}

// ---- Data

void UICollectionView::reloadData() {
    // The highlight goes first, while the highlighted cell is still in cells_ and can be found;
    // after recycleAll it would go into the queue still highlighted.
    setTouchHighlight(std::nullopt);
    // Batch 0 ends the animations out of the view early, so their views are back in the queues
    // before new ones are asked for.
    finishLeaving(0);
    recycleAll(false);
    // Changes gathered so far describe a difference from the old counts, and those are about to be
    // read afresh.
    pending_ = {};
    needsReload_ = true;
    layoutPrepared_ = false;
    setNeedsLayout();
}

// The lighter sibling of reloadData: counts and views stay, and the layout is prepared again on
// the next pass or query.
void UICollectionView::layoutInvalidated() {
    layoutPrepared_ = false;
    setNeedsLayout();
}

void UICollectionView::ensureLoaded() {
    if (!needsReload_) return;
    // Cleared before the data source is asked, so that a data source calling numberOfSections or
    // numberOfItemsInSection from its answer returns at the test above instead of recursing.
    needsReload_ = false;
    layoutPrepared_ = false;
    counts_.clear();
    if (auto ds = dataSource()) {
        // Negative answers count as 0. With no data source counts_ stays empty, which means no
        // sections.
        const int64_t n = std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(this));
        for (int64_t s = 0; s < n; ++s) counts_.push_back(std::max<int64_t>(0, ds->collectionView_numberOfItemsInSection(this, s)));
    }
    // Selection survives a reload where the path still exists. If a section shrinks to 3 items, a
    // selected row 2 stays and a selected row 3 is dropped. This has to follow the refill, as
    // validPath reads counts_.
    std::erase_if(selected_, [this](const NSIndexPath& p) { return !validPath(p); });
}

void UICollectionView::ensurePrepared() {
    ensureLoaded();
    if (layoutPrepared_) return;
    // Set before prepareLayout, so that a layout asking this view for counts or attributes while
    // it prepares does not start preparing again. An invalidation made during prepareLayout also
    // stays in force, because the flag is not set again afterwards.
    layoutPrepared_ = true;
    layout_->prepareLayout();
    setContentSize(layout_->collectionViewContentSize());
}

int64_t UICollectionView::numberOfSections() {
    ensureLoaded();
    return int64_t(counts_.size());
}

int64_t UICollectionView::numberOfItemsInSection(int64_t section) {
    ensureLoaded();
    // A section out of range counts as empty, so a caller can ask without checking first.
    return section >= 0 && section < int64_t(counts_.size()) ? counts_[size_t(section)] : 0;
}

// Reads counts_ as it stands and does not load it, which lets ensureLoaded use it. Other callers
// run ensureLoaded first.
bool UICollectionView::validPath(const NSIndexPath& p) const {
    return p.section >= 0 && p.section < int64_t(counts_.size()) && p.row >= 0 && p.row < counts_[size_t(p.section)];
}

void UICollectionView::performBatchUpdates_completion(const std::function<void()>& updates,
                                                      const std::function<void(bool)>& completion) {
    // Calls can nest: the depth counts them, and changes made inside gather in pending_ until the
    // outermost call brings it back to 0. They are then applied together as one batch.
    ++updateDepth_;
    if (updates) updates();
    bool consistent = true, animated = false;
    if (--updateDepth_ == 0) animated = applyUpdates(&consistent, true);
    if (!animated) {
        // With no animation to wait for, the completion runs before this method returns. It gets
        // false when the changes did not fit the data source's counts and the collection was
        // reloaded instead.
        if (completion) completion(consistent);
        return;
    }
    // The views that left go first, so that the completion sees the view tree as it stays.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    // The batch number is copied, so a newer batch started during the animation keeps its own
    // leaving views until its own timer fires. The weak pointer keeps the timer from prolonging
    // the view's life, and the completion runs even if the view is gone by then.
    CAMediaClock::scheduleAfter(kBatchAnimationDuration, [weakSelf, batch = batch_, completion] {
        if (auto self = weakSelf.lock()) static_cast<UICollectionView*>(self.get())->finishLeaving(batch);
        if (completion) completion(true);
    });
}

void UICollectionView::queueUpdate(const std::function<void(UIListUpdates&)>& change) {
    // Outside a batch a change is applied at once and without animation, so the data source must
    // already report the new state when an insert, delete, move or reload is called. Inside a
    // batch it is just recorded.
    change(pending_);
    if (updateDepth_ == 0) applyUpdates(nullptr, false);
}

void UICollectionView::insertItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    // Appending lets several calls in one batch add up; the other update methods do the same with
    // their own lists.
    queueUpdate([&](UIListUpdates& u) { u.insertedItems.insert(u.insertedItems.end(), paths.begin(), paths.end()); });
}

void UICollectionView::deleteItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    queueUpdate([&](UIListUpdates& u) { u.deletedItems.insert(u.deletedItems.end(), paths.begin(), paths.end()); });
}

void UICollectionView::reloadItemsAtIndexPaths(const std::vector<NSIndexPath>& paths) {
    queueUpdate([&](UIListUpdates& u) { u.reloadedItems.insert(u.reloadedItems.end(), paths.begin(), paths.end()); });
}

void UICollectionView::moveItemAtIndexPath_toIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
    queueUpdate([&](UIListUpdates& u) { u.movedItems.emplace_back(from, to); });
}

void UICollectionView::insertSections(const std::vector<int64_t>& sections) {
    queueUpdate([&](UIListUpdates& u) { u.insertedSections.insert(u.insertedSections.end(), sections.begin(), sections.end()); });
}

void UICollectionView::deleteSections(const std::vector<int64_t>& sections) {
    queueUpdate([&](UIListUpdates& u) { u.deletedSections.insert(u.deletedSections.end(), sections.begin(), sections.end()); });
}

void UICollectionView::reloadSections(const std::vector<int64_t>& sections) {
    queueUpdate([&](UIListUpdates& u) { u.reloadedSections.insert(u.reloadedSections.end(), sections.begin(), sections.end()); });
}

// Checks the batch against the data source's counts now, moves the views with their elements,
// drops those of deleted and reloaded items, and lays out again. Animated, the views are then put
// back where they showed and move to their new places together; views whose elements left stay,
// fading (deleted) or sliding out of view, until finishLeaving.
bool UICollectionView::applyUpdates(bool* consistent, bool animate) {
    // Taken out before anything else runs, so that each way out of this method leaves pending_
    // empty, and changes recorded by a callback below start a new list.
    UIListUpdates updates = std::move(pending_);
    pending_ = {};
    lastUpdateError_.clear();
    setTouchHighlight(std::nullopt);
    // With a reload due, counts_ is stale and gives no base to compare with. The batch can be
    // dropped, because the coming load reads counts that already include its changes.
    if (needsReload_) {
        setNeedsLayout();
        return false;
    }
    std::vector<int64_t> newCounts;
    if (auto ds = dataSource()) {
        const int64_t n = std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(this));
        for (int64_t s = 0; s < n; ++s) newCounts.push_back(std::max<int64_t>(0, ds->collectionView_numberOfItemsInSection(this, s)));
    }
    // counts_ still holds the state before the batch, and the data source answers for the state
    // after it. As in UIKit the two must agree with the changes: a section of 3 items with 2
    // inserted and 1 deleted has to report 4.
    UIListMapping mapping = UIListMapUpdates(counts_, newCounts, updates);
    if (!mapping.error.empty()) {
        lastUpdateError_ = "Invalid batch updates: " + mapping.error;
        NSLog("UICollectionView: %@; reloading the collection instead", lastUpdateError_);
        // Null for changes made outside a batch, which have no completion to tell.
        if (consistent) *consistent = false;
        reloadData();
        // Laid out now, so that the caller finds views that match the data on return, as after a
        // successful update.
        layoutIfNeeded();
        return false;
    }
    // A collection view not held by a shared pointer cannot be told when its animation ends.
    animate = animate && UIView::areAnimationsEnabled() && !weak_from_this().expired();

    // Where every element was before the batch: items coming into view start from there.
    std::map<Key, CGRect> before;
    if (animate) {
        // Must come before counts_ is replaced further down, while the layout can still be
        // prepared for the old data.
        ensurePrepared();
        const CGSize content = layout_->collectionViewContentSize();
        // The bounds are joined in because they can reach past the content, for instance when
        // scrolled into an inset.
        const CGRect all = CGRectUnion(bounds(), CGRectMake(0, 0, content.width, content.height));
        for (const auto& a : layout_->layoutAttributesForElementsInRect(all)) {
            if (a && a->representedElementCategory() != UICollectionElementCategoryDecorationView) {
                before[Key{a->representedElementCategory(), a->representedElementKind(), a->indexPath()}] = a->frame();
            }
        }
    }
    std::vector<NSIndexPath> refreshed = mapping.refreshed;
    // Sorted for the binary searches below. These are paths after the batch, so they are compared
    // with mapped paths and not with the old ones.
    std::sort(refreshed.begin(), refreshed.end());
    // Gives the new index of an old section. Out of range gives -1, and the loop below treats a
    // negative result as a section that is gone.
    auto newSection = [&mapping](int64_t s) -> int64_t {
        return s >= 0 && s < int64_t(mapping.sections.size()) ? mapping.sections[size_t(s)] : -1;
    };
    std::vector<std::pair<Key, UICollectionReusableViewRef>> gone;
    OtherViews keptOthers;
    if (!animate) {
        // Supplementary views are not rekeyed here but recycled, and the pass below asks the data
        // source for them again. keptOthers stays empty in this case.
        recycleAll(true);
    } else {
        // Supplementary views follow their sections; decorations are the layout's and come again.
        auto others = std::move(others_);
        others_.clear();
        for (auto& [key, entry] : others) {
            const int64_t to = newSection(key.path.section);
            if (key.category != UICollectionElementCategorySupplementaryView) {
                recycle(key, entry.view);
            } else if (to < 0) {
                gone.emplace_back(key, std::move(entry.view));
            } else {
                // The entry moves to its new section with its row unchanged. When section 0 is
                // deleted, the header of section 2 is filed under section 1.
                keptOthers.emplace(Key{key.category, key.kind, {to, key.path.row}}, std::move(entry));
            }
        }
        // The decorations the loop has just recycled are dropped here, so that the pass below gets
        // new ones from the layout.
        queue_.clear([](const std::string& key) {
            return !key.empty() && key[0] == char('0' + int(UICollectionElementCategoryDecorationView));
        });
    }
    // Rekeying needs a second map, because old and new paths overlap. With one item inserted at
    // row 0, row 0 becomes 1 while the old row 1 is still waiting to become 2.
    std::unordered_map<NSIndexPath, Entry> kept;
    auto cells = std::move(cells_);
    cells_.clear();
    for (auto& [path, entry] : cells) {
        const auto to = mapping.map(path);
        // A reloaded item has a new path but its view is treated like that of a deleted one. The
        // path is then missing from cells_, which makes the layout pass ask the data source for a
        // new cell.
        if (!to || std::binary_search(refreshed.begin(), refreshed.end(), *to)) {
            if (animate) gone.emplace_back(Key{UICollectionElementCategoryCell, {}, path}, std::move(entry.view));
            else recycle(Key{UICollectionElementCategoryCell, {}, path}, entry.view);
            continue;
        }
        // The whole entry moves, with the attributes last applied to it, so apply() can still tell
        // what changed for this cell.
        kept.emplace(*to, std::move(entry));
    }
    cells_ = std::move(kept);
    others_ = std::move(keptOthers);
    std::vector<NSIndexPath> selected;
    for (const auto& p : selected_) {
        // Selection follows its items and is dropped for deleted ones. A reloaded item stays
        // selected, and makeView marks its new cell accordingly.
        if (auto to = mapping.map(p)) selected.push_back(*to);
    }
    selected_ = std::move(selected);
    // From here on counts_, the view maps and the selection all speak of the new data. They have
    // to change together before the layout is prepared again, since the layout reads the counts.
    counts_ = std::move(newCounts);
    layoutPrepared_ = false;
    if (!animate) {
        setNeedsLayout();
        layoutIfNeeded();
        return false;
    }

    std::vector<UIViewAnimationStep> steps;
    // Incremented before use, so this batch has a number of its own and 0 stays free for
    // finishLeaving's meaning of all batches.
    const uint64_t batch = ++batch_;
    // Turns a view that has been taken out of the maps into an animation out. A step holds the
    // view, its start and end frames and its start and end alpha. The step keeps a raw pointer, so
    // leaving_ holds the reference that keeps the view alive. Interaction is off, so a fading view
    // takes no touches.
    auto leave = [&](const Key& key, const UICollectionReusableViewRef& view, CGRect to, CGFloat toAlpha) {
        view->setUserInteractionEnabled(false);
        steps.push_back({view.get(), view->frame(), to, view->alpha(), toAlpha});
        leaving_.push_back({key, view, batch});
    };
    // Deleted and reloaded elements fade out where they are.
    for (auto& [key, view] : gone) leave(key, view, view->frame(), 0);
    // Elements that stay but move out of view slide to their new place before they go.
    ensurePrepared();
    const CGRect visibleRect = bounds();
    // Cells that moved out of view are removed here, before layoutSubviews runs, because that pass
    // would recycle and hide them at once, with nothing left to animate. A cell for which the
    // layout has no attributes fades where it is.
    for (auto it = cells_.begin(); it != cells_.end();) {
        auto a = layout_->layoutAttributesForItemAtIndexPath(it->first);
        if (a && a->frameIntersectsRect(visibleRect)) {
            ++it;
            continue;
        }
        auto view = std::move(it->second.view);
        // This key carries the path after the batch, as cells_ is already rekeyed, while views in
        // gone kept their old path. The delegate later gets that same path in didEndDisplaying.
        const Key key{UICollectionElementCategoryCell, {}, it->first};
        it = cells_.erase(it);
        leave(key, view, a ? a->frame() : view->frame(), a ? view->alpha() : 0);
    }
    for (auto it = others_.begin(); it != others_.end();) {
        // The decorations were recycled above, so others_ holds just supplementary views at this
        // point and the supplementary lookup fits each of them.
        auto a = layout_->layoutAttributesForSupplementaryViewOfKind_atIndexPath(it->first.kind, it->first.path);
        if (a && a->frameIntersectsRect(visibleRect)) {
            ++it;
            continue;
        }
        // The iterator moves on before its node is taken out, so the loop can continue. The node
        // keeps key and view alive until leave() has copied them.
        auto node = others_.extract(it++);
        leave(node.key(), node.mapped().view, a ? a->frame() : node.mapped().view->frame(), a ? node.mapped().view->alpha() : 0);
    }
    // The new state, laid out at once; then each view is put back where it starts from.
    std::map<const UIView*, CGRect> was;
    // Start frames have to be noted before the layout pass below overwrites them. They are filed
    // by view, so arrive() can tell a view that was already showing from one that has just come
    // in.
    for (auto& [path, entry] : cells_) was[entry.view.get()] = entry.view->frame();
    for (auto& [key, entry] : others_) was[entry.view.get()] = entry.view->frame();
    // Any animation in force is suspended, because arrive() reads the resulting frames as end
    // points and they must be in place at once.
    UIView::performWithoutAnimation([this] {
        setNeedsLayout();
        layoutIfNeeded();
    });
    const std::map<NSIndexPath, NSIndexPath> newToOld = mapping.newToOld();
    const std::map<int64_t, int64_t> newToOldSection = mapping.newToOldSections();
    // An element already shown moves from there; one new to the data fades in at its place; one that
    // only came into view moves from where it was before the batch.
    auto arrive = [&](UIView* view, std::optional<Key> oldKey, bool fresh) {
        // The layout pass has already put the view at its end place. A cell that showed at y 100
        // and now sits at y 144 gets a step from 100 to 144 with its alpha unchanged; one that did
        // not move gets no step.
        const CGRect to = view->frame();
        const CGFloat alpha = view->alpha();
        if (auto w = was.find(view); w != was.end()) {
            if (w->second != to) steps.push_back({view, w->second, to, alpha, alpha});
        } else if (fresh || !oldKey) {
            // A reloaded element has an old key too, but is passed as fresh, so its new view fades
            // in while the old one fades out at its former place.
            steps.push_back({view, to, to, 0, alpha});
        } else if (auto b = before.find(*oldKey); b != before.end() && b->second != to) {
            // Reached for elements that were in the data but had no view. One with no recorded
            // frame, or with the same frame as before, gets no step and simply appears.
            steps.push_back({view, b->second, to, alpha, alpha});
        }
    };
    for (auto& [path, entry] : cells_) {
        std::optional<Key> oldKey;
        // An inserted item has no old path, so its key stays empty and arrive() fades it in.
        if (auto old = newToOld.find(path); old != newToOld.end()) oldKey = Key{UICollectionElementCategoryCell, {}, old->second};
        arrive(entry.view.get(), oldKey, std::binary_search(refreshed.begin(), refreshed.end(), path));
    }
    for (auto& [key, entry] : others_) {
        if (key.category != UICollectionElementCategorySupplementaryView) continue;
        std::optional<Key> oldKey;
        if (auto old = newToOldSection.find(key.path.section); old != newToOldSection.end()) {
            // Just the section is mapped back, which mirrors how supplementary keys were carried
            // forward above.
            oldKey = Key{key.category, key.kind, {old->second, key.path.row}};
        }
        arrive(entry.view.get(), oldKey, false);
    }
    UIViewRunAnimationSteps(steps, kBatchAnimationDuration);
    // Tells performBatchUpdates to hold back the completion, and the recycling of the leaving
    // views, until the animation's duration has passed.
    return true;
}

// Views whose elements left go back to their queues once their animation is over (batch 0: all now).
void UICollectionView::finishLeaving(uint64_t batch) {
    for (auto& l : UITakeLeavingViewsOfBatch(leaving_, batch)) {
        // Undoes what leave() switched off, as the view may be reused. An alpha faded to 0 needs
        // no reset here: a reused view gets a new entry, and its first apply() sets the alpha.
        l.view->setUserInteractionEnabled(true);
        recycle(l.key, l.view);
    }
}

// ---- Elements

UICollectionViewLayoutAttributesRef UICollectionView::layoutAttributesForItemAtIndexPath(const NSIndexPath& path) {
    ensurePrepared();
    return layout_->layoutAttributesForItemAtIndexPath(path);
}

UICollectionViewLayoutAttributesRef UICollectionView::layoutAttributesForSupplementaryElementOfKind_atIndexPath(
    const std::string& kind, const NSIndexPath& path) {
    ensurePrepared();
    return layout_->layoutAttributesForSupplementaryViewOfKind_atIndexPath(kind, path);
}

std::optional<NSIndexPath> UICollectionView::indexPathForItemAtPoint(CGPoint point) {
    ensurePrepared();
    std::optional<NSIndexPath> found;
    long z = 0;
    // Asks the layout for candidates in a 1 by 1 square around the point, then tests each frame
    // exactly. For x 10 the square runs from 9.5 to 10.5, so a cell starting at 10.3 may be
    // answered and is rejected below.
    for (const auto& a : layout_->layoutAttributesForElementsInRect(CGRectMake(point.x - 0.5, point.y - 0.5, 1, 1))) {
        if (a->representedElementCategory() != UICollectionElementCategoryCell || a->isHidden()) continue;
        if (!CGRectContainsPoint(a->frame(), point)) continue;
        // The highest zIndex wins, and on a tie the later one in the layout's order. The test of
        // found lets a first cell with a negative zIndex count although z starts at 0.
        if (!found || a->zIndex() >= z) found = a->indexPath(), z = a->zIndex();
    }
    return found;
}

// Finds the cell by its address among those in use. A cell waiting in a queue or still animating
// out has no path and gives nullopt.
std::optional<NSIndexPath> UICollectionView::indexPathForCell(const UICollectionViewCell* cell) {
    layoutIfNeeded();
    for (const auto& [path, entry] : cells_) {
        if (entry.view.get() == cell) return path;
    }
    return std::nullopt;
}

UICollectionViewCellRef UICollectionView::cellForItemAtIndexPath(const NSIndexPath& path) {
    // Pending changes are laid out first, so this can call the data source. An item out of view
    // has no cell and gives null.
    layoutIfNeeded();
    auto it = cells_.find(path);
    return it != cells_.end() ? std::static_pointer_cast<UICollectionViewCell>(it->second.view) : nullptr;
}

std::vector<UICollectionViewCellRef> UICollectionView::visibleCells() {
    std::vector<UICollectionViewCellRef> cells;
    // The paths were taken from cells_ just now and nothing lays out in between, so at() finds
    // each one.
    for (const auto& path : indexPathsForVisibleItems()) {
        cells.push_back(std::static_pointer_cast<UICollectionViewCell>(cells_.at(path).view));
    }
    return cells;
}

std::vector<NSIndexPath> UICollectionView::indexPathsForVisibleItems() {
    layoutIfNeeded();
    std::vector<NSIndexPath> paths;
    paths.reserve(cells_.size());
    for (const auto& [path, entry] : cells_) paths.push_back(path);
    // cells_ is a hash map with no useful order, so the paths are sorted here; visibleCells takes
    // its order from this too.
    std::sort(paths.begin(), paths.end());
    return paths;
}

UICollectionReusableViewRef UICollectionView::supplementaryViewForElementKind_atIndexPath(const std::string& kind,
                                                                                         const NSIndexPath& path) {
    layoutIfNeeded();
    auto it = others_.find(Key{UICollectionElementCategorySupplementaryView, kind, path});
    return it != others_.end() ? it->second.view : nullptr;
}

std::vector<UICollectionReusableViewRef> UICollectionView::visibleSupplementaryViewsOfKind(const std::string& kind) {
    layoutIfNeeded();
    std::vector<UICollectionReusableViewRef> views;
    for (const auto& [key, entry] : others_) {
        if (key.category == UICollectionElementCategorySupplementaryView && key.kind == kind) views.push_back(entry.view);
    }
    return views;
}

std::vector<UICollectionReusableViewRef> UICollectionView::visibleDecorationViewsOfKind(const std::string& kind) {
    layoutIfNeeded();
    std::vector<UICollectionReusableViewRef> views;
    for (const auto& [key, entry] : others_) {
        if (key.category == UICollectionElementCategoryDecorationView && key.kind == kind) views.push_back(entry.view);
    }
    return views;
}

// Works on the views as they are, with no layout pass, and leaves out decorations. The pointers
// are borrowed and last as long as the views stay in use.
std::vector<const UICollectionReusableView*> UICollectionView::viewsInElementOrder() const {
    struct Placed {
        int64_t section;
        int rank;  // headers, items, then the other supplementary views of the section
        int64_t item;
        const UICollectionReusableView* view;
    };
    std::vector<Placed> placed;
    placed.reserve(cells_.size() + others_.size());
    for (const auto& [path, entry] : cells_) placed.push_back({path.section, 1, path.item(), entry.view.get()});
    for (const auto& [key, entry] : others_) {
        if (key.category != UICollectionElementCategorySupplementaryView) continue;
        placed.push_back({key.path.section, key.kind == UICollectionElementKindSectionHeader ? 0 : 2, key.path.item(), entry.view.get()});
    }
    // For a section with a header, two items and a footer the ranks are 0, 1, 1 and 2.
    // Supplementary views of different kinds can tie on section, rank and item; the stable sort
    // keeps those in the order they were gathered.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.section != b.section) return a.section < b.section;
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.item < b.item;
    });
    std::vector<const UICollectionReusableView*> views;
    views.reserve(placed.size());
    for (const auto& p : placed) views.push_back(p.view);
    return views;
}

void UICollectionView::scrollToItemAtIndexPath_atScrollPosition_animated(const NSIndexPath& path,
                                                                        UICollectionViewScrollPosition position,
                                                                        bool animated) {
    ensurePrepared();
    auto a = layout_->layoutAttributesForItemAtIndexPath(path);
    if (!a) {
        NSLog("UICollectionView: cannot scroll to item %ld of section %ld, which does not exist", long(path.row), long(path.section));
        return;
    }
    const CGRect r = a->frame();
    const CGRect b = bounds();
    const UIEdgeInsets in = contentInset();
    CGPoint offset = contentOffset();
    const CGFloat visibleW = b.size.width - in.left - in.right, visibleH = b.size.height - in.top - in.bottom;
    // Places the item within the area left free by the insets. With bounds 600 high, a top inset
    // of 64, no bottom inset and an item at y 1000 that is 100 high, top gives 936, centered gives
    // 1050 - 64 - 268 = 718 and bottom gives 1100 - 600 = 500. Vertical and horizontal flags are
    // handled apart, so one of each can be combined.
    if (position & UICollectionViewScrollPositionTop) offset.y = r.origin.y - in.top;
    else if (position & UICollectionViewScrollPositionCenteredVertically) offset.y = CGRectGetMidY(r) - in.top - visibleH / 2;
    else if (position & UICollectionViewScrollPositionBottom) offset.y = CGRectGetMaxY(r) - b.size.height + in.bottom;
    if (position & UICollectionViewScrollPositionLeft) offset.x = r.origin.x - in.left;
    else if (position & UICollectionViewScrollPositionCenteredHorizontally) offset.x = CGRectGetMidX(r) - in.left - visibleW / 2;
    else if (position & UICollectionViewScrollPositionRight) offset.x = CGRectGetMaxX(r) - b.size.width + in.right;
    if (position == UICollectionViewScrollPositionNone) {
        // The least move that shows the item.
        if (r.origin.y < offset.y + in.top) offset.y = r.origin.y - in.top;
        else if (CGRectGetMaxY(r) > offset.y + b.size.height - in.bottom) offset.y = CGRectGetMaxY(r) - b.size.height + in.bottom;
        // The horizontal axis follows the same rule: an item already in full view on an axis
        // leaves that axis alone.
        if (r.origin.x < offset.x + in.left) offset.x = r.origin.x - in.left;
        else if (CGRectGetMaxX(r) > offset.x + b.size.width - in.right) offset.x = CGRectGetMaxX(r) - b.size.width + in.right;
    }
    const CGPoint lo = minimumContentOffset(), hi = maximumContentOffset();
    // Keeps an item near the end from scrolling the content too far: if the greatest y offset is
    // 600, the 936 of a top alignment becomes 600.
    offset = {std::clamp(offset.x, lo.x, hi.x), std::clamp(offset.y, lo.y, hi.y)};
    setContentOffset_animated(offset, animated);
    // Without animation the offset is final, so the cells around the target exist when this
    // returns.
    if (!animated) layoutIfNeeded();
}

// ---- Selection

std::vector<NSIndexPath> UICollectionView::indexPathsForSelectedItems() const {
    std::vector<NSIndexPath> s = selected_;
    // selected_ is kept in the order of selection; callers get the order of the paths.
    std::sort(s.begin(), s.end());
    return s;
}

void UICollectionView::selectItemAtIndexPath_animated_scrollPosition(const std::optional<NSIndexPath>& path, bool animated,
                                                                     UICollectionViewScrollPosition position) {
    ensureLoaded();
    if (!path || !allowsMultipleSelection_) {
        // Iterates over a copy, since deselecting erases from selected_. An empty path clears the
        // selection, also when multiple selection is allowed. The delegate is not told of
        // selections made through this method, unlike in userSelect.
        for (auto p : std::vector<NSIndexPath>(selected_)) {
            if (!path || p != *path) deselectItemAtIndexPath_animated(p, animated);
        }
    }
    // A path that does not exist ends here, but with single selection the earlier items have been
    // deselected by then.
    if (!path || !validPath(*path)) return;
    // Recorded before the cell is asked for, because that can run a layout pass and makeView reads
    // selected_ for a new cell. The search keeps the list free of duplicates, which deselecting
    // relies on, as it erases one entry.
    if (std::find(selected_.begin(), selected_.end(), *path) == selected_.end()) selected_.push_back(*path);
    if (auto cell = cellForItemAtIndexPath(*path)) cell->setSelected(true);
    if (position != UICollectionViewScrollPositionNone) scrollToItemAtIndexPath_atScrollPosition_animated(*path, position, animated);
}

void UICollectionView::deselectItemAtIndexPath_animated(const NSIndexPath& path, bool) {
    auto it = std::find(selected_.begin(), selected_.end(), path);
    if (it == selected_.end()) return;
    selected_.erase(it);
    // Looked up without laying out. An item out of view has no cell to change, and makeView sets
    // the state when it comes back.
    auto v = cells_.find(path);
    if (v != cells_.end()) static_cast<UICollectionViewCell*>(v->second.view.get())->setSelected(false);
}

void UICollectionView::handleTap(UIGestureRecognizer& tap) {
    if (tap.state() != UIGestureRecognizerStateEnded) return;
    if (auto path = indexPathForItemAtPoint(tap.locationInView(this))) userSelect(*path);
}

// A tap selects its item when the delegate agrees; with multiple selection a tap on a selected item
// deselects it (when the delegate agrees), with single selection the previous item is deselected.
void UICollectionView::userSelect(const NSIndexPath& path) {
    if (!allowsSelection_) return;
    auto d = delegate();
    // An item that may not be highlighted cannot be selected by a tap either.
    if (d && !d->collectionView_shouldHighlightItemAtIndexPath(this, path)) return;
    const bool already = std::find(selected_.begin(), selected_.end(), path) != selected_.end();
    if (already && allowsMultipleSelection_) {
        if (d && !d->collectionView_shouldDeselectItemAtIndexPath(this, path)) return;
        deselectItemAtIndexPath_animated(path, false);
        if (d) d->collectionView_didDeselectItemAtIndexPath(this, path);
        return;
    }
    // With single selection a tap on the selected item does not toggle it. The delegate is asked
    // and told again, and just the adding to selected_ is skipped.
    if (d && !d->collectionView_shouldSelectItemAtIndexPath(this, path)) return;
    if (!allowsMultipleSelection_) {
        // A copy again, as the loop erases from selected_ and calls the delegate. Each item is
        // deselected before its delegate call, so the delegate finds the new state, and these
        // calls come before the one for the new selection.
        for (auto p : std::vector<NSIndexPath>(selected_)) {
            if (p == path) continue;
            deselectItemAtIndexPath_animated(p, false);
            if (d) d->collectionView_didDeselectItemAtIndexPath(this, p);
        }
    }
    if (!already) selected_.push_back(path);
    if (auto cell = cellForItemAtIndexPath(path)) cell->setSelected(true);
    if (d) d->collectionView_didSelectItemAtIndexPath(this, path);
}

// ---- Highlight while touched

namespace {
constexpr CGFloat kHighlightSlop = 10; // a finger moving further is scrolling, not choosing
} // namespace

// Keeps at most one item highlighted: the old one is switched off and reported before the new one
// is switched on. Whether an item may be highlighted is asked in touchesBegan, not here.
void UICollectionView::setTouchHighlight(const std::optional<NSIndexPath>& path) {
    if (touchHighlight_ == path) return;
    auto d = delegate();
    if (touchHighlight_) {
        const NSIndexPath old = *touchHighlight_;
        // Reset before the delegate is called, so a reload started from that call finds no
        // highlight and returns at the first test.
        touchHighlight_.reset();
        // The cells shown now, without laying out (this runs inside updates and scrolling).
        if (auto it = cells_.find(old); it != cells_.end()) static_cast<UICollectionViewCell*>(it->second.view.get())->setHighlighted(false);
        if (d) d->collectionView_didUnhighlightItemAtIndexPath(this, old);
    }
    if (path) {
        touchHighlight_ = path;
        if (auto it = cells_.find(*path); it != cells_.end()) static_cast<UICollectionViewCell*>(it->second.view.get())->setHighlighted(true);
        if (d) d->collectionView_didHighlightItemAtIndexPath(this, *path);
    }
}

void UICollectionView::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    // A touch with several fingers, or one arriving while an item is highlighted, starts no
    // highlight. The touch still goes on to the scroll view.
    if (touches.size() == 1 && !touchHighlight_ && allowsSelection_) {
        touchStart_ = touches.front()->locationInView(this);
        const auto path = indexPathForItemAtPoint(touchStart_);
        auto d = delegate();
        if (path && (!d || d->collectionView_shouldHighlightItemAtIndexPath(this, *path))) setTouchHighlight(path);
    }
    UIScrollView::touchesBegan_withEvent(touches, event);
}

void UICollectionView::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (touchHighlight_ && !touches.empty()) {
        const CGPoint p = touches.front()->locationInView(this);
        // A finger moved by (6, 7) is about 9.2 away and keeps the highlight; by (8, 8) it is
        // about 11.3 away and loses it. Moving back does not restore it, as highlights start in
        // touchesBegan.
        if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > kHighlightSlop) setTouchHighlight(std::nullopt);
    }
    UIScrollView::touchesMoved_withEvent(touches, event);
}

void UICollectionView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    // Ends just the highlight; the selection is made by the tap recognizer through handleTap.
    setTouchHighlight(std::nullopt);
    UIScrollView::touchesEnded_withEvent(touches, event);
}

void UICollectionView::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) {
    setTouchHighlight(std::nullopt);
    UIScrollView::touchesCancelled_withEvent(touches, event);
}

// ---- Layout

void UICollectionView::setBounds(CGRect b) {
    const CGRect old = bounds();
    if (old == b) return;
    // Scrolling changes the origin of the bounds, so a highlight ends as soon as the content
    // moves, whatever caused it.
    if (old.origin != b.origin) setTouchHighlight(std::nullopt);
    // Asked before the base class stores the new bounds, so the layout can compare them with the
    // current ones. An unprepared layout is not asked, as it will be prepared anyway.
    if (layout_ && layoutPrepared_ && layout_->shouldInvalidateLayoutForBoundsChange(b)) layoutPrepared_ = false;
    UIScrollView::setBounds(b);
    // Needed at each scroll step, even with the layout still valid, because other elements may now
    // be in view.
    setNeedsLayout();
}

void UICollectionView::setFrame(CGRect f) {
    const CGRect old = frame();
    if (old == f) return;
    // A change of origin alone moves the view within its parent and leaves the size the layout
    // works with, so just a new size is put to the layout.
    if (layout_ && layoutPrepared_ && f.size != old.size &&
        layout_->shouldInvalidateLayoutForBoundsChange({bounds().origin, f.size})) {
        layoutPrepared_ = false;
    }
    UIScrollView::setFrame(f);
    setNeedsLayout();
}

// Gets the view for an element entering the bounds. For a cell the result is not null, since an
// empty one stands in; for the other categories it can be null, and layoutSubviews then shows
// nothing for the element.
UICollectionReusableViewRef UICollectionView::makeView(const UICollectionViewLayoutAttributes& a) {
    const NSIndexPath& path = a.indexPath();
    switch (a.representedElementCategory()) {
    case UICollectionElementCategoryCell: {
        auto ds = dataSource();
        UICollectionViewCellRef cell = ds ? ds->collectionView_cellForItemAtIndexPath(this, path) : nullptr;
        if (!cell) {
            NSLog("UICollectionView: the data source answered no cell for item %ld of section %ld; showing an empty one",
                  long(path.row), long(path.section));
            cell = std::make_shared<UICollectionViewCell>(CGRectZero);
        }
        // A reused cell may still carry the state of its former item, so the flag is set in both
        // directions from selected_.
        const bool selected = std::find(selected_.begin(), selected_.end(), path) != selected_.end();
        if (cell->isSelected() != selected) cell->setSelected(selected);
        return cell;
    }
    case UICollectionElementCategorySupplementaryView: {
        auto ds = dataSource();
        return ds ? ds->collectionView_viewForSupplementaryElementOfKind_atIndexPath(this, a.representedElementKind(), path) : nullptr;
    }
    case UICollectionElementCategoryDecorationView: {
        // The identifier is empty, matching the key recycle() uses for decorations. The layout is
        // asked to make a new view when none is waiting.
        if (auto view = queue_.dequeueWaiting(queueKey(UICollectionElementCategoryDecorationView, a.representedElementKind(), {}))) {
            return view;
        }
        return layout_->makeDecorationViewOfKind(a.representedElementKind());
    }
    }
    return nullptr;
}

void UICollectionView::apply(Entry& entry, const UICollectionViewLayoutAttributes& a) {
    // The comparison is with what was last applied, not with the view itself, so a cell whose
    // attributes are unchanged costs a few comparisons per scroll step. It also means that a value
    // set directly on the view stays until that attribute changes.
    Applied& last = entry.applied;
    const CGPoint center = a.center();
    const CGSize size = a.size();
    const CGAffineTransform transform = a.transform();
    if (last.valid && last.center == center && last.size == size && last.alpha == a.alpha() && last.hidden == a.isHidden() &&
        last.zIndex == a.zIndex() && sameTransform(last.transform, transform)) {
        return;
    }
    UICollectionReusableView* view = entry.view.get();
    // Size and center are set instead of the frame, which in UIKit is not meaningful under a
    // transform other than identity. The origin of the bounds is kept, as it belongs to the view's
    // own content.
    if (!last.valid || last.size != size) view->setBounds({view->bounds().origin, size});
    if (!last.valid || last.center != center) view->setCenter(center);
    if (!last.valid || !sameTransform(last.transform, transform)) view->setTransform(transform);
    if (!last.valid || last.alpha != a.alpha()) view->setAlpha(a.alpha());
    if (!last.valid || last.hidden != a.isHidden()) view->setHidden(a.isHidden());
    if (!last.valid || last.zIndex != a.zIndex()) view->layer()->setZPosition(CGFloat(a.zIndex()));
    // valid turns true here. Until then an entry has had nothing applied, and each property is set
    // whatever the view held before, which clears the hidden state and alpha left from an earlier
    // use.
    last = {center, size, transform, a.alpha(), a.zIndex(), a.isHidden(), true};
    view->applyLayoutAttributes(a);
}

// A new view for an element: placed, announced and added.
void UICollectionView::show(Entry& entry, const Key& key, const UICollectionViewLayoutAttributes& a) {
    // Applied before the view is added, so it enters the view tree at its final place and size.
    apply(entry, a);
    UICollectionReusableView* view = entry.view.get();
    if (auto d = delegate()) {
        if (key.category == UICollectionElementCategoryCell) {
            d->collectionView_willDisplayCell_forItemAtIndexPath(this, static_cast<UICollectionViewCell*>(view), key.path);
        } else if (key.category == UICollectionElementCategorySupplementaryView) {
            d->collectionView_willDisplaySupplementaryView_forElementKind_atIndexPath(this, view, key.kind, key.path);
        }
    }
    // A reused cell was left hidden inside this view by recycle() and needs no adding.
    if (view->superview() != this) {
        // Decorations behind the cells, the rest in front of the background.
        if (key.category == UICollectionElementCategoryDecorationView) insertSubview_atIndex(entry.view, backgroundView_ ? 1 : 0);
        else addSubview(entry.view);
    }
}

// Shows exactly the elements whose layout frames meet the bounds: existing views are placed again
// (when their attributes changed), missing ones come from the data source (cells, supplementary
// views) or the layout's registrations (decorations), and views no longer in view return to their
// queues.
void UICollectionView::layoutSubviews() {
    // A data source or delegate that causes a layout from inside the pass returns here, so the
    // maps are not walked by two passes at once.
    if (inLayout_) return;
    inLayout_ = true;
    ensurePrepared();
    const CGRect visibleRect = bounds();
    if (backgroundView_) backgroundView_->setFrame(visibleRect);
    // pass_ is raised twice per run. An entry whose seen equals the first number is in view; one
    // that equals the second, placed, has been handled. Numbers from earlier runs are smaller, so
    // no entry needs resetting.
    const uint64_t pass = ++pass_;
    // Held for the whole pass: the attributes stay alive even if a data source or delegate call
    // below makes the layout prepare again.
    const auto inRect = layout_->sharedLayoutAttributesForElementsInRect(visibleRect);
    std::vector<const UICollectionViewLayoutAttributes*> visible;
    visible.reserve(inRect->size());
    // A layout may answer more than was asked for, so frames are tested again. Empty attributes
    // are skipped.
    for (const auto& a : *inRect)
        if (a && a->frameIntersectsRect(visibleRect)) visible.push_back(a.get());
    // Views that stay are marked first and those that left go back to their queues before any
    // new one is asked for, so that what enters reuses what left. Asking first would make a new
    // view for each one entering whenever the queue is short (a jump makes every view new at once)
    // and leave the views that left waiting beside them: more views every time, and with cells
    // laid out by constraints, more constraints in the window's layout for every later pass.
    // Each staying view is looked up once, in this first walk: the entries of the views that stay
    // keep their places while others are removed and added.
    std::vector<Entry*> staying(visible.size(), nullptr);
    // Pointers into cells_ can be kept because std::unordered_map leaves its elements where they
    // are when it rehashes; that would invalidate iterators, but not references.
    for (size_t i = 0; i < visible.size(); ++i) {
        const UICollectionViewLayoutAttributes& a = *visible[i];
        Entry* entry = nullptr;
        if (a.representedElementCategory() == UICollectionElementCategoryCell) {
            if (auto it = cells_.find(a.indexPath()); it != cells_.end()) entry = &it->second;
        } else if (auto it = others_.find(KeyRef{a.representedElementCategory(), a.representedElementKind(), a.indexPath()});
                   it != others_.end()) {
            entry = &it->second;
        }
        if (entry) entry->seen = pass;
        staying[i] = entry;
    }
    for (auto it = cells_.begin(); it != cells_.end();) {
        if (it->second.seen == pass) {
            ++it;
            continue;
        }
        // View and path are taken out before the erase destroys the entry, and recycle() runs
        // after it, so the delegate finds cells_ without the cell that left.
        auto view = std::move(it->second.view);
        const NSIndexPath path = it->first;
        it = cells_.erase(it);
        recycle(Key{UICollectionElementCategoryCell, {}, path}, view);
    }
    for (auto it = others_.begin(); it != others_.end();) {
        if (it->second.seen == pass) {
            ++it;
            continue;
        }
        auto node = others_.extract(it++);
        recycle(node.key(), node.mapped().view);
    }
    // Then the staying views take their attributes and the entering ones are made, once each.
    const uint64_t placed = ++pass_;
    for (size_t i = 0; i < visible.size(); ++i) {
        const UICollectionViewLayoutAttributes& a = *visible[i];
        if (Entry* entry = staying[i]) {
            // An element the layout lists twice is placed by its first attributes; the second time
            // seen already equals placed.
            if (entry->seen != placed) apply(*entry, a);
            entry->seen = placed;
            continue;
        }
        if (a.representedElementCategory() == UICollectionElementCategoryCell) {
            // An entering cell listed twice finds its own entry on the second round and is
            // skipped, so the data source is asked for it once.
            auto [it, isNew] = cells_.try_emplace(a.indexPath());
            Entry& entry = it->second;
            if (entry.seen == placed) continue;
            entry.seen = placed;
            if (!isNew) {
                apply(entry, a);
                continue;
            }
            entry.view = makeView(a);
            show(entry, Key{UICollectionElementCategoryCell, {}, a.indexPath()}, a);
            continue;
        }
        Key key{a.representedElementCategory(), a.representedElementKind(), a.indexPath()};
        auto it = others_.find(key);
        if (it != others_.end()) {
            if (it->second.seen != placed) apply(it->second, a);
            it->second.seen = placed;
            continue;
        }
        Entry entry;
        entry.view = makeView(a);
        // Other views are filed after they exist, since there may be none. No entry is kept for a
        // missing view, so it is asked for again on the next pass.
        if (!entry.view) continue;
        entry.seen = placed;
        show(entry, key, a);
        // Comes last, because show() still needs the key and the entry that are moved away here.
        others_.emplace(std::move(key), std::move(entry));
    }
    inLayout_ = false;
}
