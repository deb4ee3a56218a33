/*
 * Lays out a scrolling list of sections and rows, keeping cells just for the rows in view and
 * reusing them. Counts, titles and heights are read once into sections_ as running y positions,
 * and the lookups by rectangle, point or path work from that cache. reloadData marks the cache
 * stale and the next layout or query refills it through ensureLoaded. Scrolling changes the
 * bounds, which asks for a layout, and layoutSubviews then tiles cells, headers and footers, and
 * the index in that order. Row and section changes gather in pending_ until applyUpdates maps old
 * paths to new ones and animates the difference. Taps, touch highlights and row drags work on the
 * same visible_ map, so paths there must match sections_.
 */
#include "UIKit/UITableView.h"

#include <algorithm>
#include <cmath>

#include "Foundation/NSException.h"
#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewAnimationSteps.h"

OBJC_REGISTER_CLASS(UITableView, UIScrollView);

namespace {
// Used for titled plain headers and footers, and in both styles for a delegate's view whose own
// frame has no height.
constexpr CGFloat kPlainHeaderHeight = 28;
constexpr CGFloat kGroupedTitledHeight = 38;
constexpr CGFloat kGroupedSpacing = 18;
constexpr CGFloat kIndexWidth = 15;
// Title-only headers and footers share headerQueue_ with the views an app registers, so this key
// has to differ from the app's own identifiers; the leading control character makes a clash
// unlikely.
const char* const kStandardHeaderIdentifier = "\x01standard";

// The section index: a column of titles down the right edge; a tap (the table's) scrolls to the
// title's section.
class SectionIndexView : public UIView {
public:
    // The table owns this view through indexView_, so the plain pointer back to it avoids an
    // ownership cycle.
    explicit SectionIndexView(UITableView* table) : table_(table) { setOpaque(false); }
    void setTitles(const std::vector<std::string>& titles, const UIColorRef& color) {
        // Each layout of the table calls this, so unchanged titles and colour must return early or
        // the labels would be rebuilt at every scroll step.
        if (titles == titles_ && color == color_) return;
        titles_ = titles;
        color_ = color;
        for (auto& l : labels_) l->removeFromSuperview();
        labels_.clear();
        for (const auto& t : titles_) {
            auto l = std::make_shared<UILabel>();
            l->setText(t);
            l->setFont(UIFont::boldSystemFontOfSize(11));
            l->setTextAlignment(NSTextAlignmentCenter);
            // Without a colour of its own the label takes the tint as it is at this moment, when
            // the labels are built.
            l->setTextColor(color_ ? color_ : tintColor());
            l->setBackgroundColor(UIColor::clearColor());
            l->setOpaque(false);
            addSubview(l);
            labels_.push_back(l);
        }
        setNeedsLayout();
    }
    void layoutSubviews() override {
        if (labels_.empty()) return;
        const CGRect b = bounds();
        // Labels are at most 14 points high and shrink to fit. With 26 titles in 400 points each
        // gets 14 and the column starts at round((400 - 364) / 2) = 18; in 260 points each gets 10
        // and it starts at 0.
        const CGFloat h = std::min<CGFloat>(14, b.size.height / CGFloat(labels_.size()));
        CGFloat y = std::round((b.size.height - h * CGFloat(labels_.size())) / 2);
        for (auto& l : labels_) {
            l->setFrame(CGRectMake(0, y, b.size.width, h));
            y += h;
        }
    }
    const std::vector<std::string>& titles() const { return titles_; }

    void tapped(CGPoint p) {
        // The point is in this view's own coordinates and just its height matters. Label spans are
        // half open, so a point on a shared edge belongs to the lower label, and one above or
        // below the column does nothing.
        for (size_t i = 0; i < labels_.size(); ++i) {
            const CGRect f = labels_[i]->frame();
            if (p.y >= f.origin.y && p.y < CGRectGetMaxY(f)) {
                auto ds = table_->dataSource();
                // The data source may send a title to any section, as titles need not match
                // sections one to one; without a data source the title's position is taken as the
                // section.
                const int64_t section = ds ? ds->tableView_sectionForSectionIndexTitle_atIndex(table_, titles_[i], int64_t(i))
                                           : int64_t(i);
                // The answer comes from outside, so a section that does not exist is ignored.
                if (section >= 0 && section < table_->numberOfSections()) {
                    const CGRect r = table_->rectForSection(section);
                    // Puts the section's top just under the top inset: a section at 500 with an
                    // inset of 64 gives offset 436. The clamp below stops the last sections from
                    // scrolling past the end of the content.
                    CGPoint offset{table_->contentOffset().x, r.origin.y - table_->contentInset().top};
                    offset.y = std::clamp(offset.y, table_->minimumContentOffset().y, table_->maximumContentOffset().y);
                    table_->setContentOffset(offset);
                }
                return;
            }
        }
    }

private:
    UITableView* table_;
    std::vector<std::string> titles_;
    UIColorRef color_;
    std::vector<std::shared_ptr<UILabel>> labels_;
};

// Moves a row's frame and alpha from where it rests to where it is out of sight for the animation:
// where an arriving row starts, or where a leaving one ends.
void rowAnimationAway(UITableViewRowAnimation animation, CGFloat width, CGRect& frame, CGFloat& alpha) {
    // For a row at y 88 and 44 high, Top gives y 44, Bottom gives 132, and Middle gives a frame of
    // no height at 110. The sliding kinds leave alpha alone, so those rows stay as opaque as they
    // were.
    switch (animation) {
    case UITableViewRowAnimationNone: break;
    case UITableViewRowAnimationRight: frame.origin.x += width; break;
    case UITableViewRowAnimationLeft: frame.origin.x -= width; break;
    case UITableViewRowAnimationTop: frame.origin.y -= frame.size.height; break;
    case UITableViewRowAnimationBottom: frame.origin.y += frame.size.height; break;
    case UITableViewRowAnimationMiddle:
        frame = CGRectMake(frame.origin.x, CGRectGetMidY(frame), frame.size.width, 0);
        alpha = 0;
        break;
    default: alpha = 0; break; // fade, automatic
    }
}

template <class T>
void eraseValue(std::vector<T>& v, const T& value) {
    // std::remove only shifts the kept values forward and returns the new end; the erase cuts off
    // the leftover tail, so every equal value goes.
    v.erase(std::remove(v.begin(), v.end(), value), v.end());
}
} // namespace

UITableView::UITableView(CGRect frame, UITableViewStyle style) : UIScrollView(frame), style_(style) {
    setBackgroundColor(style == UITableViewStyleGrouped ? UIColor::colorWithWhite_alpha(0.94, 1) : UIColor::whiteColor());
    separatorColor_ = UIColor::colorWithWhite_alpha(0.78, 1);
    setAlwaysBounceVertical(true);
    // The handler captures the table as a plain pointer, which is why the destructor takes the
    // target off again.
    tap_ = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer& g) { handleTap(g); });
    // Cells and their subviews still see their touches.
    tap_->setCancelsTouchesInView(false);
    tap_->setStandsForViewTouches(true);
    addGestureRecognizer(tap_);
}

UITableView::~UITableView() {
    // The ticker, the recognizer and the cells can each be held by someone else beyond the table's
    // life, so every link back to the table is cut here.
    if (reorderTicker_) CAMediaClock::removeTicker(reorderTicker_);
    tap_->removeTarget_action(this);
    for (auto& [path, cell] : visible_) cell->table_ = nullptr;
}

void UITableView::setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource) {
    // Counts and titles of the old source no longer apply, so everything shown is dropped and read
    // again at the next layout.
    dataSource_ = dataSource;
    reloadData();
}

void UITableView::setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate) {
    delegate_ = delegate;
    // The base class gets the same object, so scrolling callbacks reach it too. The reload is
    // needed because heights and header views come from the delegate.
    UIScrollView::setDelegate(delegate);
    reloadData();
}

// ---- Loading

void UITableView::reloadData() {
    // Throws away what is shown and marks the geometry stale without asking the data source for
    // anything yet. The drag, the highlight and the leaving cells are settled first, while
    // visible_ still holds the cells they refer to.
    if (reorder_) reorderEnded(true);
    setTouchHighlight(std::nullopt);
    // Batch 0 takes back all cells still animating out, whichever update they came from.
    finishLeaving(0);
    for (auto it = visible_.begin(); it != visible_.end();) {
        // A copy of the pair, because the erase destroys the map's entry while recycleCell still
        // needs path and cell. Erasing first also means the delegate, told from recycleCell, no
        // longer finds the cell in the table.
        auto [path, cell] = *it;
        it = visible_.erase(it);
        recycleCell(path, cell);
    }
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, sup] : *m) recycleSupplement(sup);
        m->clear();
    }
    // Queued changes are numbered against the rows being discarded, so they cannot be applied
    // after this.
    pending_ = {};
    needsReload_ = true;
    setNeedsLayout();
}

void UITableView::ensureLoaded() {
    // The flag is cleared before loading because the data source and delegate may ask the table
    // for counts or rectangles while they are being read; with the flag still set that would start
    // the load again without end.
    if (!needsReload_) return;
    needsReload_ = false;
    loadGeometry();
    // Selections outside the new data go.
    std::erase_if(selected_, [this](const NSIndexPath& p) { return !validPath(p); });
}

CGFloat UITableView::automaticHeaderFooterHeight(bool header, const std::string& title, const UIViewRef& view) const {
    // The first answer wins: the height set on the table (0 counts as set), then the view's own
    // height, then the title. With nothing set and no view, a plain section without a title gets 0
    // and a grouped one 18, or 38 with a title.
    const CGFloat set = header ? sectionHeaderHeight_ : sectionFooterHeight_;
    if (set >= 0) return set;
    if (view) return view->frame().size.height > 0 ? view->frame().size.height : kPlainHeaderHeight;
    if (style_ == UITableViewStylePlain) return title.empty() ? 0 : kPlainHeaderHeight;
    return title.empty() ? kGroupedSpacing : kGroupedTitledHeight;
}

// Reads the counts, titles and heights of every section and row, and sets the content size.
void UITableView::loadGeometry() {
    // A single y runs down the table and each part adds its height, so one pass fixes the position
    // of everything. Scrolling never measures rows again; a changed height needs a reload or an
    // update to show.
    auto ds = dataSource();
    auto d = delegate();
    // Without a data source the count is 0 and the loop does not run, which is why ds is used
    // unchecked inside it. Negative counts are taken as 0.
    const int64_t count = ds ? std::max<int64_t>(0, ds->numberOfSectionsInTableView(this)) : 0;
    sections_.assign(size_t(count), Section{});
    CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    // Remembered for a table with no sections, whose footer view goes right here.
    sectionsTop_ = y;
    for (int64_t s = 0; s < count; ++s) {
        Section& sec = sections_[size_t(s)];
        sec.top = y;
        sec.headerTitle = ds->tableView_titleForHeaderInSection(this, s);
        sec.footerTitle = ds->tableView_titleForFooterInSection(this, s);
        CGFloat h = d ? d->tableView_heightForHeaderInSection(this, s) : UITableViewAutomaticDimension;
        if (h < 0) {
            // The delegate's own view (asked again when it shows) decides an automatic height.
            UIViewRef view = d ? d->tableView_viewForHeaderInSection(this, s) : nullptr;
            h = automaticHeaderFooterHeight(true, sec.headerTitle, view);
        }
        sec.headerHeight = h;
        y += h;
        const int64_t rows = std::max<int64_t>(0, ds->tableView_numberOfRowsInSection(this, s));
        // One entry more than there are rows: row r spans rowTops[r] to rowTops[r + 1], and the
        // last entry is where the footer starts. With rows starting at 78 and two rows of 44 it
        // holds 78, 122, 166. An empty section still has one entry, which the binary searches
        // count on.
        sec.rowTops.resize(size_t(rows) + 1);
        sec.rowTops[0] = y;
        for (int64_t r = 0; r < rows; ++r) {
            CGFloat rh = d ? d->tableView_heightForRowAtIndexPath(this, {s, r}) : UITableViewAutomaticDimension;
            // A negative height asks for the table's row height. Infinite or not-a-number values
            // get it too, since one of them would spoil the position of every row after it.
            if (rh < 0 || !std::isfinite(rh)) rh = rowHeight_;
            y += rh;
            sec.rowTops[size_t(r) + 1] = y;
        }
        CGFloat f = d ? d->tableView_heightForFooterInSection(this, s) : UITableViewAutomaticDimension;
        if (f < 0) {
            UIViewRef view = d ? d->tableView_viewForFooterInSection(this, s) : nullptr;
            f = automaticHeaderFooterHeight(false, sec.footerTitle, view);
        }
        sec.footerHeight = f;
        y += f;
    }
    if (tableFooterView_) y += tableFooterView_->frame().size.height;
    // The height covers the table's header view, all sections and the table's footer view. The
    // width is brought up to date again in layoutSubviews.
    setContentSize({bounds().size.width, y});
    indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(this) : std::vector<std::string>{};
}

int64_t UITableView::numberOfSections() {
    ensureLoaded();
    return int64_t(sections_.size());
}

int64_t UITableView::numberOfRowsInSection(int64_t section) {
    ensureLoaded();
    // A section that does not exist has no rows rather than being an error.
    if (section < 0 || section >= int64_t(sections_.size())) return 0;
    return sections_[size_t(section)].rows();
}

bool UITableView::validPath(const NSIndexPath& p) const {
    // Being const, this cannot load the geometry; it judges by what sections_ holds. Code that may
    // run before the first layout calls ensureLoaded beforehand.
    return p.section >= 0 && p.section < int64_t(sections_.size()) && p.row >= 0 &&
           p.row < sections_[size_t(p.section)].rows();
}

// ---- Updates

void UITableView::beginUpdates() { ++updateDepth_; }

void UITableView::endUpdates() {
    // An end without a matching begin is ignored. With nested pairs the changes wait for the
    // outermost end.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ == 0) applyUpdates();
}

void UITableView::queueUpdate(const std::function<void(UIListUpdates&)>& change, bool animated) {
    // Outside a begin and end pair the change is applied at once, so the data source must already
    // hold the new state when an insert, delete or move is called on its own.
    change(pending_);
    if (animated) pendingAnimations_.animated = true;
    if (updateDepth_ == 0) applyUpdates();
}

void UITableView::noteAnimation(UITableViewRowAnimation animation) {
    // One row with a real animation makes the whole batch animate; rows given None in that batch
    // still change without motion, as applyUpdates looks up each row's own kind.
    if (animation != UITableViewRowAnimationNone) pendingAnimations_.animated = true;
}

void UITableView::insertRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    // The animations must be recorded before queueUpdate, which may apply the batch straight away
    // and take them with it. Paths here are positions after the update; if one is named twice, the
    // later animation holds.
    noteAnimation(animation);
    for (const auto& p : paths) pendingAnimations_.inserted[p] = animation;
    queueUpdate([&](UIListUpdates& u) { u.insertedItems.insert(u.insertedItems.end(), paths.begin(), paths.end()); }, false);
}

void UITableView::deleteRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    // Unlike the inserted ones, these paths are positions before the update, and applyUpdates
    // looks them up by the cell's old path.
    noteAnimation(animation);
    for (const auto& p : paths) pendingAnimations_.deleted[p] = animation;
    queueUpdate([&](UIListUpdates& u) { u.deletedItems.insert(u.deletedItems.end(), paths.begin(), paths.end()); }, false);
}

void UITableView::reloadRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation) {
    // The paths are positions before the update; applyUpdates works out where each row ends up.
    noteAnimation(animation);
    for (const auto& p : paths) pendingAnimations_.reloaded[p] = animation;
    queueUpdate([&](UIListUpdates& u) { u.reloadedItems.insert(u.reloadedItems.end(), paths.begin(), paths.end()); }, false);
}

void UITableView::moveRowAtIndexPath_toIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
    // A move has no animation kind of its own, so unlike the calls above it leaves the animated
    // argument at its default instead of noting an animation.
    queueUpdate([&](UIListUpdates& u) { u.movedItems.emplace_back(from, to); });
}

void UITableView::moveSection_toSection(int64_t section, int64_t newSection) {
    queueUpdate([&](UIListUpdates& u) { u.movedSections.emplace_back(section, newSection); });
}

void UITableView::insertSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation) {
    noteAnimation(animation);
    for (int64_t s : sections) pendingAnimations_.insertedSections[s] = animation;
    queueUpdate([&](UIListUpdates& u) { u.insertedSections.insert(u.insertedSections.end(), sections.begin(), sections.end()); }, false);
}

void UITableView::deleteSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation) {
    noteAnimation(animation);
    for (int64_t s : sections) pendingAnimations_.deletedSections[s] = animation;
    queueUpdate([&](UIListUpdates& u) { u.deletedSections.insert(u.deletedSections.end(), sections.begin(), sections.end()); }, false);
}

void UITableView::reloadSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation) {
    noteAnimation(animation);
    for (int64_t s : sections) pendingAnimations_.reloadedSections[s] = animation;
    queueUpdate([&](UIListUpdates& u) { u.reloadedSections.insert(u.reloadedSections.end(), sections.begin(), sections.end()); }, false);
}

void UITableView::applyUpdates() {
    // The batch is taken out of the members before any callback runs, so changes queued by a data
    // source or delegate meanwhile begin a new batch instead of mixing with this one.
    UIListUpdates updates = std::move(pending_);
    pending_ = {};
    RowAnimations animations = std::move(pendingAnimations_);
    pendingAnimations_ = {};
    lastUpdateError_.clear();
    setTouchHighlight(std::nullopt);
    // Changes from elsewhere end a drag under way; its rows take their new places.
    reorder_.reset();
    if (needsReload_) {
        // Nothing was shown yet: the data source's present state is all there is.
        setNeedsLayout();
        return;
    }
    // The old counts come from the cached geometry, the new ones from the data source, and the
    // mapping checks that the batch explains the difference. So the data source has to be changed
    // before the batch ends, and sections_ must not be reloaded before this point.
    std::vector<int64_t> oldCounts;
    for (const auto& s : sections_) oldCounts.push_back(s.rows());
    std::vector<int64_t> newCounts;
    if (auto ds = dataSource()) {
        const int64_t n = std::max<int64_t>(0, ds->numberOfSectionsInTableView(this));
        for (int64_t s = 0; s < n; ++s) newCounts.push_back(std::max<int64_t>(0, ds->tableView_numberOfRowsInSection(this, s)));
    }
    UIListMapping mapping = UIListMapUpdates(oldCounts, newCounts, updates);
    if (!mapping.error.empty()) {
        // Changes that do not add up are logged and kept in lastUpdateError_ instead of raised;
        // the full reload then shows the data source's state without animation.
        lastUpdateError_ = "Invalid update: " + mapping.error;
        NSLog("UITableView: %@; reloading the table instead", lastUpdateError_);
        reloadData();
        layoutIfNeeded();
        return;
    }
    // A table not held by a shared pointer cannot be told when its animation ends.
    std::weak_ptr<NSObject> weakSelf = weak_from_this();
    const bool animated = animations.animated && UIView::areAnimationsEnabled() && !weakSelf.expired();

    // Cells follow their rows; cells of deleted or reloaded rows leave.
    std::map<NSIndexPath, UITableViewCellRef> moved;
    // Cells here keep their old path, while those in moved are filed under the new one. Deleting
    // row 1 of four visible rows puts its cell here, leaves row 0 in place and files the cells of
    // rows 2 and 3 under 1 and 2.
    std::vector<std::pair<NSIndexPath, UITableViewCellRef>> gone;
    std::vector<NSIndexPath> refreshed = mapping.refreshed;
    // Sorted because it is searched by bisection here and again when rows arrive. It holds
    // positions after the update, so it is compared with mapped paths.
    std::sort(refreshed.begin(), refreshed.end());
    for (auto& [path, cell] : visible_) {
        const auto to = mapping.map(path);
        if (!to || std::binary_search(refreshed.begin(), refreshed.end(), *to)) {
            gone.emplace_back(path, cell);
        } else {
            moved.emplace(*to, cell);
        }
    }
    // The new map is built apart and then swapped in; renaming keys in place would collide, for
    // instance when two rows change places.
    visible_ = std::move(moved);
    // Selection belongs to the row, not the position: it follows a moved row and ends with a
    // deleted one.
    std::vector<NSIndexPath> selected;
    for (const auto& p : selected_) {
        if (auto to = mapping.map(p)) selected.push_back(*to);
    }
    selected_ = std::move(selected);
    std::map<std::pair<bool, int64_t>, CGRect> oldSupplements; // (header, old section): where it showed
    for (bool header : {true, false}) {
        auto& map = header ? headers_ : footers_;
        for (auto& [section, sup] : map) {
            // All headers and footers are recycled and made again by the layout, as their titles
            // and section numbers may have changed. The old frames are kept so that the new views
            // can slide from there.
            if (sup.view) oldSupplements[{header, section}] = sup.view->frame();
            recycleSupplement(sup);
        }
        map.clear();
    }
    // loadGeometry overwrites sections_, so the old positions are copied first. They serve as
    // starting points for rows that scroll into view, which a batch without animation does not
    // need.
    const std::vector<Section> oldSections = animated ? sections_ : std::vector<Section>{};
    loadGeometry();
    if (!animated) {
        // Recycled before the layout, so these cells can serve the new rows in the same pass.
        for (auto& [path, cell] : gone) recycleCell(path, cell);
        setNeedsLayout();
        layoutIfNeeded();
        return;
    }

    // Reloaded rows leave with their animation and arrive with it at their new place.
    for (const auto& [p, a] : animations.reloaded) {
        // A reload is treated as a delete at the old place plus an insert at the new one. emplace
        // leaves an existing entry alone, so an animation given explicitly for the same path keeps
        // priority.
        animations.deleted.emplace(p, a);
        if (auto to = mapping.map(p)) animations.inserted.emplace(*to, a);
    }
    for (const auto& [s, a] : animations.reloadedSections) {
        animations.deletedSections.emplace(s, a);
        // The table is indexed by old section; a negative entry means the section has no place in
        // the new state, so nothing arrives for it.
        if (s >= 0 && s < int64_t(mapping.sections.size()) && mapping.sections[size_t(s)] >= 0)
            animations.insertedSections.emplace(mapping.sections[size_t(s)], a);
    }
    auto animationFor = [](const std::map<NSIndexPath, UITableViewRowAnimation>& rows,
                           const std::map<int64_t, UITableViewRowAnimation>& sections, const NSIndexPath& p) {
        // An animation named for the row beats the one for its section. With neither it is
        // Automatic, which rowAnimationAway shows as a fade.
        if (auto it = rows.find(p); it != rows.end()) return it->second;
        if (auto it = sections.find(p.section); it != sections.end()) return it->second;
        return UITableViewRowAnimationAutomatic;
    };

    std::vector<UIViewAnimationStep> steps;
    // A further update may start while this one still moves. The number lets the completion
    // handler take back just the cells that left in this batch.
    const uint64_t batch = ++batch_;
    const CGFloat width = bounds().size.width;
    auto leave = [&](const NSIndexPath& path, const UITableViewCellRef& cell, CGRect to, CGFloat toAlpha) {
        // The cell stays a subview while it animates but no longer belongs to the table and takes
        // no touches. leaving_ holds it, as the step itself carries just a plain pointer, until
        // finishLeaving recycles it.
        cell->table_ = nullptr;
        cell->setUserInteractionEnabled(false);
        steps.push_back({cell.get(), cell->frame(), to, cell->alpha(), toAlpha});
        leaving_.push_back({cell, path, batch});
    };
    for (auto& [path, cell] : gone) {
        const UITableViewRowAnimation a = animationFor(animations.deleted, animations.deletedSections, path);
        if (a == UITableViewRowAnimationNone) {
            recycleCell(path, cell);
            continue;
        }
        CGRect to = cell->frame();
        CGFloat alpha = cell->alpha();
        rowAnimationAway(a, width, to, alpha);
        leave(path, cell, to, alpha);
    }
    // Rows moving out of view slide there before they go.
    const std::vector<NSIndexPath> wanted = indexPathsForRowsInRect(bounds());
    // This has to come before the layout below: tileCells would recycle these cells at once, as
    // their rows are out of bounds, and nothing would be left to slide. Their keys are already new
    // paths, so rectForRowAtIndexPath gives the place they move to.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            ++it;
            continue;
        }
        auto [path, cell] = *it;
        it = visible_.erase(it);
        leave(path, cell, rectForRowAtIndexPath(path), cell->alpha());
    }
    // The new state, laid out at once; then each cell is put back where it starts from.
    std::map<const UITableViewCell*, CGRect> was;
    // Keyed by cell because the paths have already changed. The frames are still the old ones
    // here, as nothing has been laid out since the update.
    for (auto& [path, cell] : visible_) was[cell.get()] = cell->frame();
    UIView::performWithoutAnimation([this] {
        setNeedsLayout();
        layoutIfNeeded();
    });
    const std::map<NSIndexPath, NSIndexPath> newToOld = mapping.newToOld();
    // A visible cell is one of three cases: it was on screen before and slides, its row is new or
    // reloaded and arrives with its animation, or its row existed out of view and slides in. A
    // cell matching none simply stands in its place.
    for (auto& [path, cell] : visible_) {
        const CGRect to = cell->frame();
        const CGFloat alpha = cell->alpha();
        if (auto w = was.find(cell.get()); w != was.end()) {
            // A cell whose frame did not change needs no step.
            if (w->second != to) steps.push_back({cell.get(), w->second, to, alpha, alpha});
        } else if (std::binary_search(refreshed.begin(), refreshed.end(), path)) {
            const UITableViewRowAnimation a = animationFor(animations.inserted, animations.insertedSections, path);
            if (a == UITableViewRowAnimationNone) continue;
            CGRect from = to;
            CGFloat fromAlpha = alpha;
            rowAnimationAway(a, width, from, fromAlpha);
            steps.push_back({cell.get(), from, to, fromAlpha, alpha});
        } else if (auto old = newToOld.find(path); old != newToOld.end()) {
            // Came into view from where its row was before.
            const Section& sec = oldSections[size_t(old->second.section)];
            // Suppose rows are 44 high, the view is 440 high and row 0 is deleted. Old row 10 is
            // now row 9 at y 396 and had no cell before; its old top, 440, makes it rise from the
            // lower edge along with the others.
            const CGFloat top = sec.rowTops[size_t(old->second.row)], bottom = sec.rowTops[size_t(old->second.row) + 1];
            steps.push_back({cell.get(), CGRectMake(to.origin.x, top, to.size.width, bottom - top), to, alpha, alpha});
        }
    }
    // Headers and footers slide from where their section's showed; those of new sections fade in.
    const std::map<int64_t, int64_t> newToOldSection = mapping.newToOldSections();
    for (bool header : {true, false}) {
        for (auto& [section, sup] : header ? headers_ : footers_) {
            if (!sup.view) continue;
            const CGRect to = sup.view->frame();
            const CGFloat alpha = sup.view->alpha();
            auto old = newToOldSection.find(section);
            // The old section number finds the frame to slide from. A section that existed but
            // whose header or footer was not showing has no such frame and gets no step: its view
            // appears in place.
            auto shown = old == newToOldSection.end() ? oldSupplements.end() : oldSupplements.find({header, old->second});
            if (shown != oldSupplements.end()) {
                if (shown->second != to) steps.push_back({sup.view.get(), shown->second, to, alpha, alpha});
            } else if (old == newToOldSection.end()) {
                steps.push_back({sup.view.get(), to, to, 0, alpha});
            }
        }
    }
    // The handler holds the table weakly, so the animation does not keep the table alive and does
    // nothing if it has gone by the end.
    UIViewRunAnimationSteps(steps, kRowAnimationDuration, [weakSelf, batch](bool) {
        if (auto self = weakSelf.lock()) static_cast<UITableView*>(self.get())->finishLeaving(batch);
    });
}

// Cells of rows that left go back to their queues once their animation is over (batch 0: all now).
void UITableView::finishLeaving(uint64_t batch) {
    for (auto& l : UITakeLeavingViewsOfBatch(leaving_, batch)) {
        // Undoes what leave switched off; without it a cell taken from the queue later would
        // ignore touches in its new row.
        l.cell->setUserInteractionEnabled(true);
        recycleCell(l.path, l.cell);
    }
}

// ---- Reuse

void UITableView::registerCellFactory_forCellReuseIdentifier(CellFactory factory, const std::string& identifier) {
    UIReuseQueue<UITableViewCell>::Factory make;
    // The wrapper binds the identifier, so the queue can call it without arguments. A null factory
    // is passed on as an empty function, not wrapped, as calling the wrapper would then throw.
    if (factory) make = [factory, identifier] { return factory(identifier); };
    cellQueue_.registerFactory(identifier, std::move(make));
}

void UITableView::registerHeaderFooterFactory_forReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier) {
    UIReuseQueue<UITableViewHeaderFooterView>::Factory make;
    if (factory) make = [factory, identifier] { return factory(identifier); };
    headerQueue_.registerFactory(identifier, std::move(make));
}

UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    return cellQueue_.dequeue(identifier);
}

UITableViewCellRef UITableView::dequeueReusableCellWithIdentifier_forIndexPath(const std::string& identifier,
                                                                               const NSIndexPath&) {
    // The path is not used. What differs from the call without a path is that a missing cell
    // raises an exception instead of answering null.
    UITableViewCellRef cell = dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        NSException::raise(NSInternalInconsistencyException,
                           "unable to dequeue a cell with identifier " + identifier +
                               " - register a class for the identifier first");
    }
    return cell;
}

UITableViewHeaderFooterViewRef UITableView::dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier) {
    return headerQueue_.dequeue(identifier);
}

void UITableView::recycleCell(const NSIndexPath& path, const UITableViewCellRef& cell) {
    // A cell reused mid-animation must not carry the old row's motion to its new one.
    cell->layer()->removeAllAnimations();
    // The cell is detached before the delegate hears of it, and queued only afterwards, so the
    // delegate cannot be handed this same cell by a dequeue call made inside the callback.
    cell->removeFromSuperview();
    cell->table_ = nullptr;
    if (auto d = delegate()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(this, cell.get(), path);
    // A cell without an identifier cannot be asked for again, so it is let go here; the delegate
    // has been told in either case.
    if (cell->reuseIdentifier().empty()) return;
    cellQueue_.enqueue(cell->reuseIdentifier(), cell);
}

void UITableView::recycleSupplement(Supplement& s) {
    if (!s.view) return;
    s.view->layer()->removeAllAnimations();
    s.view->removeFromSuperview();
    // A delegate may return any kind of view as header or footer. Just the header/footer class
    // with an identifier goes to the queue; for others the table merely gives up its reference.
    auto hf = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(s.view);
    if (hf && !hf->reuseIdentifier().empty()) headerQueue_.enqueue(hf->reuseIdentifier(), hf);
    s.view.reset();
}

// ---- Geometry

void UITableView::setRowHeight(CGFloat h) {
    // Heights are baked into the cached positions, so a new default needs the whole geometry read
    // again. The same holds for the header and footer heights below.
    rowHeight_ = h;
    reloadData();
}

void UITableView::setSectionHeaderHeight(CGFloat h) {
    sectionHeaderHeight_ = h;
    reloadData();
}

void UITableView::setSectionFooterHeight(CGFloat h) {
    sectionFooterHeight_ = h;
    reloadData();
}

CGRect UITableView::rectForSection(int64_t section) {
    ensureLoaded();
    // An unknown section answers CGRectZero, which a caller cannot tell from an empty section at
    // the top by size alone. Rectangles are in content coordinates and do not move with scrolling.
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    const Section& s = sections_[size_t(section)];
    return CGRectMake(0, s.top, bounds().size.width, s.bottom() - s.top);
}

CGRect UITableView::rectForHeaderInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    const Section& s = sections_[size_t(section)];
    // The resting place under the section's top. In the plain style the header view itself may
    // show elsewhere while pinned, as tileSupplements decides.
    return CGRectMake(0, s.top, bounds().size.width, s.headerHeight);
}

CGRect UITableView::rectForFooterInSection(int64_t section) {
    ensureLoaded();
    if (section < 0 || section >= int64_t(sections_.size())) return CGRectZero;
    const Section& s = sections_[size_t(section)];
    return CGRectMake(0, s.rowsBottom(), bounds().size.width, s.footerHeight);
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& p) {
    ensureLoaded();
    if (!validPath(p)) return CGRectZero;
    const Section& s = sections_[size_t(p.section)];
    const CGFloat top = s.rowTops[size_t(p.row)];
    // The height is the distance to the next top, so the row heights themselves need not be
    // stored.
    return CGRectMake(0, top, bounds().size.width, s.rowTops[size_t(p.row) + 1] - top);
}

std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) {
    // The result is in ascending order by section and row. tileCells and applyUpdates search it by
    // bisection, so that order must be kept.
    ensureLoaded();
    std::vector<NSIndexPath> paths;
    if (CGRectIsEmpty(rect)) return paths;
    const CGFloat top = rect.origin.y, bottom = CGRectGetMaxY(rect);
    // The first section reaching into the rectangle, by binary search over section bottoms.
    auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                  [](CGFloat y, const Section& s) { return y < s.bottom(); });
    // Sections follow one another downwards, so the walk ends at the first one starting at or
    // below the rectangle's bottom. A section whose bottom is exactly the rectangle's top was
    // already left out by the search.
    for (auto it = first; it != sections_.end() && it->top < bottom; ++it) {
        const int64_t section = it - sections_.begin();
        const auto& tops = it->rowTops;
        // Rows whose span [top, next top) meets [top, bottom).
        auto r = std::upper_bound(tops.begin(), tops.end() - 1, top);
        // With tops 28, 72, 116, 160 and a rectangle starting at 100, the search stops at 116 and
        // one step back gives row 1, spanning 72 to 116. For a start at 10 the step back would
        // give -1, so it is raised to row 0.
        int64_t row = std::max<int64_t>(0, (r - tops.begin()) - 1);
        for (; row < it->rows() && tops[size_t(row)] < bottom; ++row) {
            // A row of no height lying exactly on the rectangle's top edge fails the first test
            // and is let in by the second.
            if (tops[size_t(row) + 1] > top || (tops[size_t(row) + 1] == tops[size_t(row)] && tops[size_t(row)] >= top)) {
                paths.push_back({section, row});
            }
        }
    }
    return paths;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    ensureLoaded();
    if (point.x < 0 || point.x >= bounds().size.width) return std::nullopt;
    // A sliver of a rectangle reuses the bisection. The check below is still needed, as a row
    // starting just beneath the point can touch the sliver, and a row of no height contains no
    // point.
    auto paths = indexPathsForRowsInRect(CGRectMake(0, point.y, bounds().size.width, 1e-6));
    for (const auto& p : paths) {
        const CGRect r = rectForRowAtIndexPath(p);
        if (point.y >= r.origin.y && point.y < CGRectGetMaxY(r)) return p;
    }
    return std::nullopt;
}

std::optional<NSIndexPath> UITableView::indexPathForCell(const UITableViewCell* cell) {
    // A pending layout is done first, so the visible cells match the current data and scroll
    // position. Cells of rows that are leaving are no longer in the map and answer none.
    layoutIfNeeded();
    for (const auto& [path, c] : visible_) {
        if (c.get() == cell) return path;
    }
    return std::nullopt;
}

UITableViewCellRef UITableView::cellForRowAtIndexPath(const NSIndexPath& path) {
    layoutIfNeeded();
    // A row that exists but is out of view has no cell, so this answers null for it.
    auto it = visible_.find(path);
    return it != visible_.end() ? it->second : nullptr;
}

std::vector<UITableViewCellRef> UITableView::visibleCells() {
    layoutIfNeeded();
    // The map is ordered by path, so the cells come out from top to bottom.
    std::vector<UITableViewCellRef> cells;
    for (const auto& [path, c] : visible_) cells.push_back(c);
    return cells;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    layoutIfNeeded();
    std::vector<NSIndexPath> paths;
    for (const auto& [path, c] : visible_) paths.push_back(path);
    return paths;
}

UIView* UITableView::headerViewForSection(int64_t section) {
    layoutIfNeeded();
    auto it = headers_.find(section);
    return it != headers_.end() ? it->second.view.get() : nullptr;
}

UIView* UITableView::footerViewForSection(int64_t section) {
    layoutIfNeeded();
    auto it = footers_.find(section);
    return it != footers_.end() ? it->second.view.get() : nullptr;
}

void UITableView::scrollToRowAtIndexPath_atScrollPosition_animated(const NSIndexPath& path,
                                                                  UITableViewScrollPosition position, bool animated) {
    ensureLoaded();
    if (!validPath(path)) {
        NSLog("UITableView: cannot scroll to row %ld of section %ld, which does not exist", long(path.row), long(path.section));
        return;
    }
    CGRect r = rectForRowAtIndexPath(path);
    const UIEdgeInsets inset = contentInset();
    const CGFloat visibleHeight = bounds().size.height - inset.top - inset.bottom;
    // In the plain style the section's header stays on top: a row scrolled to the top goes under it.
    const CGFloat pinned = style_ == UITableViewStylePlain ? sections_[size_t(path.section)].headerHeight : 0;
    CGFloat y = contentOffset().y;
    switch (position) {
    case UITableViewScrollPositionNone: {
        // Moves as little as possible. With a view 480 high, no insets, a header of 28 and offset
        // 100, the free area is 128 to 580: a row from 560 to 604 gives offset 604 - 480 = 124,
        // one starting at 110 gives 110 - 28 = 82, and one inside stays.
        const CGFloat top = y + inset.top + pinned, bottom = y + bounds().size.height - inset.bottom;
        if (r.origin.y < top) y = r.origin.y - inset.top - pinned;
        else if (CGRectGetMaxY(r) > bottom) y = CGRectGetMaxY(r) - bounds().size.height + inset.bottom;
        break;
    }
    case UITableViewScrollPositionTop: y = r.origin.y - inset.top - pinned; break;
    case UITableViewScrollPositionMiddle: y = CGRectGetMidY(r) - inset.top - visibleHeight / 2; break;
    case UITableViewScrollPositionBottom: y = CGRectGetMaxY(r) - bounds().size.height + inset.bottom; break;
    }
    // Rows near either end cannot reach the asked position without showing space beyond the
    // content, so they stop at the limit.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset_animated({contentOffset().x, y}, animated);
    // Without animation the cells for the new position exist on return, so a caller can ask for
    // the row's cell straight away.
    if (!animated) layoutIfNeeded();
}

// ---- Selection

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    if (selected_.empty()) return std::nullopt;
    // selected_ is in the order of selection, so the topmost row has to be searched for.
    return *std::min_element(selected_.begin(), selected_.end());
}

std::vector<NSIndexPath> UITableView::indexPathsForSelectedRows() const {
    std::vector<NSIndexPath> s = selected_;
    std::sort(s.begin(), s.end());
    return s;
}

void UITableView::selectRowAtIndexPath_animated_scrollPosition(const std::optional<NSIndexPath>& path, bool animated,
                                                                UITableViewScrollPosition position) {
    ensureLoaded();
    if (!path) {
        // The loop runs over a copy, because deselect removes entries from selected_. Changes made
        // by this method do not call the delegate's selection methods; userSelect does that for
        // taps.
        for (auto p : std::vector<NSIndexPath>(selected_)) deselect(p, false);
        return;
    }
    if (!validPath(*path)) return;
    if (!allowsMultipleSelection_) {
        for (auto p : std::vector<NSIndexPath>(selected_)) {
            if (p != *path) deselect(p, false);
        }
    }
    // A path is kept once at most, so selecting a selected row again adds nothing.
    if (std::find(selected_.begin(), selected_.end(), *path) == selected_.end()) selected_.push_back(*path);
    // Just a visible cell can be told now; a row out of view gets its selected state from
    // tileCells when it scrolls in.
    if (auto it = visible_.find(*path); it != visible_.end()) it->second->setSelected_animated(true, animated);
    if (position != UITableViewScrollPositionNone) scrollToRowAtIndexPath_atScrollPosition_animated(*path, position, animated);
}

void UITableView::deselectRowAtIndexPath_animated(const NSIndexPath& path, bool animated) {
    if (std::find(selected_.begin(), selected_.end(), path) == selected_.end()) return;
    // The path must not refer to an element of selected_ itself, as removing shifts the elements
    // while still comparing against it. The loops elsewhere pass copies for this reason.
    eraseValue(selected_, path);
    if (auto it = visible_.find(path); it != visible_.end()) it->second->setSelected_animated(false, animated);
}

void UITableView::deselect(const NSIndexPath& path, bool tellDelegate) {
    auto d = tellDelegate ? delegate() : nullptr;
    std::optional<NSIndexPath> target = path;
    // The delegate may name another row to deselect or answer none, in which case the row stays
    // selected. Without a delegate, or when it is not to be told, the path is taken as given.
    if (d) target = d->tableView_willDeselectRowAtIndexPath(this, path);
    if (!target) return;
    deselectRowAtIndexPath_animated(*target, false);
    if (d) d->tableView_didDeselectRowAtIndexPath(this, *target);
}

// A tap selects its row (the delegate may redirect or veto it); with multiple selection a tap on a
// selected row deselects it. While a row offers its delete button, a tap elsewhere only hides it.
void UITableView::handleTap(UIGestureRecognizer& tap) {
    if (tap.state() != UIGestureRecognizerStateEnded) return;
    const CGPoint p = tap.locationInView(this);
    // The order of the checks decides who gets the tap: an open delete button first, then the
    // section index, then the accessory view, and last the row.
    for (auto& [path, cell] : visible_) {
        if (cell->showingDeleteConfirmation()) {
            cell->showDeleteConfirmation(false);
            return;
        }
    }
    if (indexView_ && indexView_->superview() == this && CGRectContainsPoint(indexView_->frame(), p)) {
        // The cast holds because layoutIndex is the one place that fills indexView_, with this
        // type.
        static_cast<SectionIndexView*>(indexView_.get())->tapped(indexView_->convertPoint_fromView(p, this));
        return;
    }
    const auto path = rowUnderFinger(p);
    if (!path) return;
    if (auto cell = cellForRowAtIndexPath(*path)) {
        // An accessory that takes touches uses up the tap without selecting the row; one that does
        // not lets it go through to the selection.
        if (UIView* acc = cell->currentAccessoryView(); acc && acc->isUserInteractionEnabled() &&
                                                         CGRectContainsPoint(acc->bounds(), acc->convertPoint_fromView(p, this))) {
            if (auto d = delegate()) d->tableView_accessoryButtonTappedForRowWithIndexPath(this, *path);
            return;
        }
    }
    userSelect(*path);
}

// The row a finger at the point means: none on the section index or on a header or footer (which
// cover the rows under them).
std::optional<NSIndexPath> UITableView::rowUnderFinger(CGPoint p) {
    if (indexView_ && indexView_->superview() == this && CGRectContainsPoint(indexView_->frame(), p)) return std::nullopt;
    // Pinned headers lie over rows in the plain style, so geometry alone would name the hidden row
    // beneath. The views' actual frames are tested for that reason.
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, sup] : *m) {
            if (sup.view && CGRectContainsPoint(sup.view->frame(), p)) return std::nullopt;
        }
    }
    return indexPathForRowAtPoint(p);
}

void UITableView::userSelect(const NSIndexPath& path) {
    // While editing, a separate switch decides whether rows can be selected, and the ordinary one
    // is not looked at.
    if (editing_ ? !allowsSelectionDuringEditing_ : !allowsSelection_) return;
    auto d = delegate();
    // A row the delegate does not let highlight cannot be selected by a tap either.
    if (d && !d->tableView_shouldHighlightRowAtIndexPath(this, path)) return;
    std::optional<NSIndexPath> target = path;
    if (d) target = d->tableView_willSelectRowAtIndexPath(this, path);
    // The delegate may redirect to any path, so the result is checked against the table before
    // use.
    if (!target || !validPath(*target)) return;
    const bool already = std::find(selected_.begin(), selected_.end(), *target) != selected_.end();
    if (allowsMultipleSelection_) {
        // In this mode the other selected rows are left alone, and a second tap on the same row
        // takes it back through the delegate's deselect methods.
        if (already) {
            deselect(*target, true);
            return;
        }
    } else {
        // Other rows go first, each through the delegate, over a copy as selected_ shrinks. A row
        // whose deselection the delegate refuses stays selected beside the new one.
        for (auto p : std::vector<NSIndexPath>(selected_)) {
            if (p != *target) deselect(p, true);
        }
    }
    if (!already) selected_.push_back(*target);
    if (auto it = visible_.find(*target); it != visible_.end()) it->second->setSelected_animated(true, false);
    // Tapping a row that is already selected in single selection still reports it, so the delegate
    // hears each tap.
    if (d) d->tableView_didSelectRowAtIndexPath(this, *target);
}

// ---- Highlight while touched

namespace {
constexpr CGFloat kRowHighlightSlop = 10; // a finger moving further is scrolling, not choosing
} // namespace

void UITableView::setTouchHighlight(const std::optional<NSIndexPath>& path) {
    // Same state, no work: callers can clear the highlight freely, and the delegate hears of real
    // changes alone.
    if (touchHighlight_ == path) return;
    auto d = delegate();
    if (touchHighlight_) {
        const NSIndexPath old = *touchHighlight_;
        // Cleared before the cell and the delegate are told, so a call back into the table, such
        // as a reload, finds no highlight and does not report it a second time.
        touchHighlight_.reset();
        if (auto it = visible_.find(old); it != visible_.end()) it->second->setHighlighted_animated(false, true);
        if (d) d->tableView_didUnhighlightRowAtIndexPath(this, old);
    }
    if (path) {
        touchHighlight_ = path;
        if (auto it = visible_.find(*path); it != visible_.end()) it->second->setHighlighted_animated(true, false);
        if (d) d->tableView_didHighlightRowAtIndexPath(this, *path);
    }
}

// A finger coming down on a row that could be selected highlights it at once.
void UITableView::touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (touches.size() == 1 && !touchHighlight_ && !reorder_ && (editing_ ? allowsSelectionDuringEditing_ : allowsSelection_)) {
        const CGPoint p = touches.front()->locationInView(this);
        touchStart_ = p;
        // While a delete button is open the next tap merely hides it, so the row under the finger
        // must not light up as if it would be chosen.
        bool offering = false;
        for (auto& [path, cell] : visible_) offering = offering || cell->showingDeleteConfirmation();
        const auto path = offering ? std::nullopt : rowUnderFinger(p);
        auto d = delegate();
        if (path && visible_.count(*path) && (!d || d->tableView_shouldHighlightRowAtIndexPath(this, *path))) {
            setTouchHighlight(path);
        }
    }
    // The base class gets the touch in every case, highlighted or not, since its handling must not
    // depend on whether a row can be selected.
    UIScrollView::touchesBegan_withEvent(touches, event);
}

void UITableView::touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) {
    if (touchHighlight_ && !touches.empty()) {
        const CGPoint p = touches.front()->locationInView(this);
        // The distance is straight from where the finger came down: 6 across and 8 down is exactly
        // 10 and keeps the highlight, anything more ends it.
        if (std::hypot(p.x - touchStart_.x, p.y - touchStart_.y) > kRowHighlightSlop) setTouchHighlight(std::nullopt);
    }
    UIScrollView::touchesMoved_withEvent(touches, event);
}

void UITableView::touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) {
    // Ends the highlight alone; the selection itself comes from the tap recognizer through
    // handleTap.
    setTouchHighlight(std::nullopt);
    UIScrollView::touchesEnded_withEvent(touches, event);
}

void UITableView::touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) {
    setTouchHighlight(std::nullopt);
    UIScrollView::touchesCancelled_withEvent(touches, event);
}

// ---- Reordering

std::optional<NSIndexPath> UITableView::indexPathForReorderingRow() const {
    if (!reorder_) return std::nullopt;
    // The position the row had when the drag began, which is still its place in the data source
    // until the drop.
    return reorder_->source;
}

// Where a row shows: its rectangle, or while a row is dragged, shifted to make room at the target.
CGRect UITableView::displayRectForRow(const NSIndexPath& path) {
    CGRect rect = rectForRowAtIndexPath(path);
    // The dragged row gets its resting place here; reorderMoved sets its real frame from the
    // finger.
    if (!reorder_ || path == reorder_->source) return rect;
    const NSIndexPath& from = reorder_->source;
    const NSIndexPath& to = reorder_->target;
    // The other rows shift by the dragged row's height, which closes the gap it left and opens one
    // of the same size at the target.
    const CGFloat h = rectForRowAtIndexPath(from).size.height;
    // Dragging row 1 to 3 in one section moves rows 2 and 3 up. Into a later section at row 2, the
    // rest of the first section and rows 0 and 1 of the later one move up, while its row 2 stays
    // and the gap opens above it: there the dragged row is an addition, so the test is strict.
    if (from < to) {
        // Rows after the source up to the target's place move up.
        const bool shifts = from < path && (path.section < to.section ||
                                            (path.section == to.section &&
                                             (from.section == to.section ? path.row <= to.row : path.row < to.row)));
        if (shifts) rect.origin.y -= h;
    } else if (to < from) {
        // Rows from the target's place up to the source move down.
        const bool shifts = path < from && (path.section > to.section || (path.section == to.section && path.row >= to.row));
        if (shifts) rect.origin.y += h;
    }
    return rect;
}

void UITableView::layoutReorderedRows(bool animated) {
    UIView::animateWithDuration_animations(animated ? 0.2 : 0, [this] {
        for (auto& [path, cell] : visible_) {
            // The dragged cell follows the finger and must not be pulled to a resting place.
            if (reorder_ && cell == reorder_->cell) continue;
            const CGRect f = displayRectForRow(path);
            if (cell->frame() != f) cell->setFrame(f);
        }
    });
}

void UITableView::reorderBegan(UITableViewCell* cell, CGPoint point) {
    const auto path = indexPathForCell(cell);
    // A drag needs a visible row and editing mode, and a second one cannot start while one is
    // under way.
    if (!path || reorder_ || !editing_) return;
    setTouchHighlight(std::nullopt);
    // The target starts as the source, so a drop without movement changes nothing. The last value
    // is how far below the cell's top the finger took hold: a cell at 88 taken at 100 gives 12,
    // and the cell keeps that distance.
    reorder_ = Reorder{*path, *path, std::static_pointer_cast<UITableViewCell>(cell->sharedView()), point.y - cell->frame().origin.y};
    // Above the other rows while it moves.
    bringSubviewToFront(cell);
    // Bringing the cell forward also put it above the headers, footers and index, so those are
    // raised again.
    adjustSupplementOrder();
}

void UITableView::reorderMoved(CGPoint point) {
    if (!reorder_) return;
    // Kept relative to the visible area: a point at 500 with offset 300 gives 200. While the table
    // scrolls by itself this stays the same, and adding the new offset gives the content position
    // under the still finger.
    reorderFinger_ = point.y - contentOffset().y;
    // One ticker at a time. It holds the table weakly and answers false once the table has gone,
    // which ends it.
    if (!reorderTicker_ && reorderScrollSpeed() != 0) {
        std::weak_ptr<NSObject> weakSelf = weak_from_this();
        reorderTickTime_ = CAMediaClock::now();
        reorderTicker_ = CAMediaClock::addTicker([weakSelf](CFTimeInterval now) {
            auto self = weakSelf.lock();
            return self && static_cast<UITableView*>(self.get())->reorderAutoscroll(now);
        });
    }
    UITableViewCell* cell = reorder_->cell.get();
    const NSIndexPath source = reorder_->source;
    CGRect f = cell->frame();
    // The row stays within the rows of the table.
    CGFloat top = 0, bottom = 0;
    bool any = false;
    for (const auto& sec : sections_) {
        // Empty sections have no rows to stay within, so the first and last sections with rows set
        // the limits.
        if (sec.rows() == 0) continue;
        if (!any) top = sec.rowsTop();
        bottom = sec.rowsBottom();
        any = true;
    }
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow.
    f.origin.y = std::clamp(point.y - reorder_->grab, top, std::max(top, bottom - f.size.height));
    UIView::performWithoutAnimation([&] { cell->setFrame(f); });

    // The place under the row's middle, as positions read after the move.
    const CGFloat y = CGRectGetMidY(f);
    NSIndexPath proposed = source;
    for (int64_t s = 0; s < int64_t(sections_.size()); ++s) {
        const Section& sec = sections_[size_t(s)];
        // The last section also takes any point below it, so the loop finds a place whenever there
        // are sections.
        if (y >= sec.bottom() && s + 1 < int64_t(sections_.size())) continue;
        // Positions count as if the row had already been taken out. With 4 rows in each section,
        // the source section offers 0 to 3 and another one 0 to 4, where 4 means after its last
        // row.
        const int64_t limit = s == source.section ? sec.rows() - 1 : sec.rows();
        int64_t row = 0;
        // Over a footer the row goes last, over a header it stays 0. Among rows the bisection
        // finds the one under the point: tops 28, 72, 116, 160 and y 100 give index 2, less one,
        // so row 1.
        if (y >= sec.rowsBottom()) row = limit;
        else if (y >= sec.rowsTop()) row = int64_t(std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), y) - sec.rowTops.begin()) - 1;
        proposed = {s, std::clamp<int64_t>(row, 0, std::max<int64_t>(0, limit))};
        break;
    }
    NSIndexPath target = proposed;
    if (auto d = delegate()) target = d->tableView_targetIndexPathForMoveFromRowAtIndexPath_toProposedIndexPath(this, source, proposed);
    // A target outside the table after the move keeps the row where it was.
    const bool valid = target.section >= 0 && target.section < int64_t(sections_.size()) && target.row >= 0 &&
                       target.row <= sections_[size_t(target.section)].rows() - (target.section == source.section ? 1 : 0);
    if (!valid) target = source;
    // Moves within the same place need no new arrangement, so the other rows animate just when the
    // gap changes position.
    if (target != reorder_->target) {
        reorder_->target = target;
        layoutReorderedRows(true);
    }
}

// Points a second the table scrolls by itself while a dragged row's finger is near its top or
// bottom edge (faster nearer the edge); 0 elsewhere.
CGFloat UITableView::reorderScrollSpeed() const {
    constexpr CGFloat kEdge = 40, kFastest = 600;
    const UIEdgeInsets inset = contentInset();
    const CGFloat top = inset.top, bottom = bounds().size.height - inset.bottom;
    // With no inset, a finger at 10 gives -600 * 30 / 40 = -450, at 0 the full 600 upwards, and
    // further out no more than that. At the end of the content the answer is 0, so the ticker
    // stops there.
    if (reorderFinger_ < top + kEdge && contentOffset().y > minimumContentOffset().y) {
        return -kFastest * std::min<CGFloat>(1, (top + kEdge - reorderFinger_) / kEdge);
    }
    if (reorderFinger_ > bottom - kEdge && contentOffset().y < maximumContentOffset().y) {
        return kFastest * std::min<CGFloat>(1, (reorderFinger_ - bottom + kEdge) / kEdge);
    }
    return 0;
}

// One tick of scrolling under a dragged row; false (the ticker stops) once there is nothing to do.
bool UITableView::reorderAutoscroll(CFTimeInterval now) {
    const CFTimeInterval elapsed = std::max<CFTimeInterval>(0, now - reorderTickTime_);
    // Distance is speed times the time since the last tick, so the pace does not depend on the
    // tick rate: at 600 points a second, a tick of 1/60 second moves 10 points.
    reorderTickTime_ = now;
    const CGFloat speed = reorder_ ? reorderScrollSpeed() : 0;
    if (speed == 0) {
        // The number is cleared as the ticker ends, so reorderMoved can start a new one when the
        // finger comes back to an edge.
        reorderTicker_ = 0;
        return false;
    }
    CGPoint offset = contentOffset();
    offset.y = std::clamp(offset.y + speed * CGFloat(elapsed), minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(offset);
    // The row rides along under the still finger.
    reorderMoved({0, offset.y + reorderFinger_});
    // Brings in cells for the rows scrolled into view before the next tick.
    layoutIfNeeded();
    return true;
}

// The drop: the data source moves the row and the table follows; without a move the rows slide back.
void UITableView::reorderEnded(bool cancelled) {
    if (reorderTicker_) CAMediaClock::removeTicker(reorderTicker_);
    reorderTicker_ = 0;
    if (!reorder_) return;
    // The drag is copied and ended first, so the rectangles computed below and any call back from
    // the data source see a table without a drag.
    const Reorder r = *reorder_;
    reorder_.reset();
    auto ds = dataSource();
    if (cancelled || r.target == r.source || !ds) {
        // All visible cells, the dragged one included, go back to the places given by the
        // unchanged geometry.
        UIView::animateWithDuration_animations(0.2, [this] {
            for (auto& [path, cell] : visible_) {
                const CGRect f = rectForRowAtIndexPath(path);
                if (cell->frame() != f) cell->setFrame(f);
            }
        });
        return;
    }
    // The data source has to move its row before the table does, because the update compares the
    // source's new counts with the old ones. The dropped cell then slides from where the finger
    // left it, as the update starts from its present frame.
    ds->tableView_moveRowAtIndexPath_toIndexPath(this, r.source, r.target);
    moveRowAtIndexPath_toIndexPath(r.source, r.target);
}

// ---- Editing

void UITableView::setEditing_animated(bool editing, bool animated) {
    if (editing == editing_) return;
    // Dragging belongs to editing mode, so a change of mode cancels it and the rows go back.
    if (reorder_) reorderEnded(true);
    editing_ = editing;
    // Cells out of view need nothing: configureCell runs for each one when it comes in.
    for (auto& [path, cell] : visible_) configureCell(path, cell.get(), false);
    (void)animated;
    setNeedsLayout();
}

void UITableView::commitEditing(UITableViewCell* cell, UITableViewCellEditingStyle style) {
    // The path is looked up before anything changes, as the data source needs the row's present
    // position. The table's own rows change when the data source then calls an update method such
    // as deleteRowsAtIndexPaths_withRowAnimation.
    const auto path = indexPathForCell(cell);
    if (!path) return;
    auto keep = cell->sharedView(); // the data source may delete the row and recycle the cell
    cell->showDeleteConfirmation(false);
    if (auto ds = dataSource()) ds->tableView_commitEditingStyle_forRowAtIndexPath(this, style, *path);
}

std::string UITableView::deleteConfirmationTitle(UITableViewCell* cell) {
    const auto path = indexPathForCell(cell);
    auto d = delegate();
    // The fixed title is used without a delegate, and also for a cell that no longer shows a row.
    return d && path ? d->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(this, *path) : "Delete";
}

// ---- Look

void UITableView::setSeparatorStyle(UITableViewCellSeparatorStyle s) {
    separatorStyle_ = s;
    // The separator is drawn by each cell, so the visible ones are set up again here; cells made
    // later read the members in configureCell. The colour and inset setters work the same way.
    for (auto& [path, cell] : visible_) configureCell(path, cell.get(), false);
}

void UITableView::setSeparatorColor(UIColorRef c) {
    separatorColor_ = std::move(c);
    for (auto& [path, cell] : visible_) configureCell(path, cell.get(), false);
}

void UITableView::setSeparatorInset(UIEdgeInsets i) {
    separatorInset_ = i;
    for (auto& [path, cell] : visible_) configureCell(path, cell.get(), false);
}

void UITableView::setTableHeaderView(UIViewRef view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // The view's height shifts every section, so the cached positions must be read again. A later
    // change of its frame height alone does not do that.
    reloadData();
}

void UITableView::setTableFooterView(UIViewRef view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    // The sections keep their places, but the content height includes this view.
    reloadData();
}

void UITableView::setBackgroundView(UIViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // It has to be the backmost subview: tileCells inserts new cells at index 1 when there is a
    // background view.
    if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UITableView::setSectionIndexMinimumDisplayRowCount(int64_t n) {
    sectionIndexMinimumDisplayRowCount_ = n;
    setNeedsLayout();
}

void UITableView::setSectionIndexColor(UIColorRef c) {
    sectionIndexColor_ = std::move(c);
    setNeedsLayout();
}

void UITableView::setSectionIndexBackgroundColor(UIColorRef c) {
    sectionIndexBackgroundColor_ = std::move(c);
    setNeedsLayout();
}

UIView* UITableView::sectionIndexView() const {
    // Answers the view only while it really shows; layoutIndex keeps the object after taking it
    // off the table.
    return indexView_ && !indexView_->isHidden() && indexView_->superview() ? indexView_.get() : nullptr;
}

// ---- Layout

void UITableView::setBounds(CGRect b) {
    const CGRect old = bounds();
    UIScrollView::setBounds(b);
    // Scrolling moves the origin of the bounds, so this is what tiles new rows as the table
    // scrolls. The comparison reads back what the base class stored, not the value passed in.
    if (old != bounds()) setNeedsLayout();
    // A finger that scrolls the table is not choosing a row.
    if (old.origin != bounds().origin) setTouchHighlight(std::nullopt);
}

void UITableView::setFrame(CGRect f) {
    const CGRect old = bounds();
    UIScrollView::setFrame(f);
    // A new size changes which rows fit and how wide they are, while a mere change of position
    // leaves the bounds as they were and needs no layout.
    if (old != bounds()) setNeedsLayout();
}

void UITableView::configureCell(const NSIndexPath& path, UITableViewCell* cell, bool fresh) {
    auto ds = dataSource();
    auto d = delegate();
    const bool canEdit = ds && ds->tableView_canEditRowAtIndexPath(this, path);
    const UITableViewCellEditingStyle es =
        canEdit ? (d ? d->tableView_editingStyleForRowAtIndexPath(this, path) : UITableViewCellEditingStyleDelete)
                : UITableViewCellEditingStyleNone;
    // A fresh cell may come from the queue with the same style but another row's control, so it is
    // set even when nothing seems to change.
    if (cell->editingStyle() != es || fresh) {
        cell->setEditingStyleFromTable(es);
        if (cell->isEditing()) cell->updateEditingControl();
    }
    cell->setShouldIndentWhileEditing(!d || d->tableView_shouldIndentWhileEditingRowAtIndexPath(this, path));
    cell->setEditing_animated(editing_ && canEdit, false);
    // canEdit is true just when there is a data source, so ds needs no check of its own here. A
    // row that cannot be edited cannot be dragged either.
    cell->setMovableFromTable(canEdit && ds->tableView_canMoveRowAtIndexPath(this, path));
    // The dragged cell's frame belongs to the finger, so setting it here would make it jump.
    const bool dragged = reorder_ && reorder_->cell.get() == cell;
    const CGRect frame = displayRectForRow(path);
    if (!dragged && cell->frame() != frame) cell->setFrame(frame);
    // The last row of a grouped section draws no separator of its own.
    const bool lastGrouped = style_ == UITableViewStyleGrouped && path.row == sections_[size_t(path.section)].rows() - 1;
    cell->applySeparator(separatorStyle_, separatorColor_, separatorInset_, UIScreen::mainScreen()->scale(), lastGrouped);
}

void UITableView::tileCells(CGRect visibleRect) {
    const std::vector<NSIndexPath> wanted = indexPathsForRowsInRect(visibleRect);
    // Cells going out are recycled before new ones are asked for, so the data source can dequeue
    // them in the same pass and scrolling keeps reusing a small set.
    for (auto it = visible_.begin(); it != visible_.end();) {
        // The dragged row stays under the finger whatever its place.
        const bool dragged = reorder_ && it->second == reorder_->cell;
        if (!dragged && !std::binary_search(wanted.begin(), wanted.end(), it->first)) {
            auto [path, cell] = *it;
            it = visible_.erase(it);
            recycleCell(path, cell);
        } else {
            ++it;
        }
    }
    auto ds = dataSource();
    auto d = delegate();
    for (const auto& path : wanted) {
        auto it = visible_.find(path);
        if (it != visible_.end()) {
            const CGRect frame = displayRectForRow(path);
            // Rows that stayed are touched just when their frame changed, for example after a
            // change of width, which keeps an ordinary scroll step cheap.
            if (it->second->frame() != frame && !(reorder_ && reorder_->cell == it->second)) {
                it->second->setFrame(frame);
                configureCell(path, it->second.get(), false);
            }
            continue;
        }
        UITableViewCellRef cell = ds ? ds->tableView_cellForRowAtIndexPath(this, path) : nullptr;
        if (!cell) {
            NSLog("UITableView: the data source answered no cell for row %ld of section %ld; showing an empty one",
                  long(path.row), long(path.section));
            cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, std::string());
        }
        cell->table_ = this;
        const bool selected = std::find(selected_.begin(), selected_.end(), path) != selected_.end();
        // A reused cell still carries the state of its former row, so both flags are set from the
        // table's record, which also restores them for a row scrolling back in.
        if (cell->isSelected() != selected) cell->setSelected_animated(selected, false);
        if (cell->isHighlighted() != (touchHighlight_ == path)) cell->setHighlighted_animated(touchHighlight_ == path, false);
        configureCell(path, cell.get(), true);
        // The delegate gets the cell after it is set up, so its own changes last. The cell is not
        // in visible_ yet, so looking up its path during this call or while it is being made finds
        // nothing.
        if (d) d->tableView_willDisplayCell_forRowAtIndexPath(this, cell.get(), path);
        if (cell->superview() != this) {
            // Below the headers, footers and index, above the background.
            insertSubview_atIndex(cell, backgroundView_ ? 1 : 0);
        }
        visible_.emplace(path, std::move(cell));
    }
}

UIViewRef UITableView::makeSupplement(int64_t section, bool header, bool& standard) {
    standard = false;
    auto d = delegate();
    // The delegate's view comes first, then a standard view with the data source's title. With
    // neither the answer is null, and any height the section reserves stays blank.
    UIViewRef view = d ? (header ? d->tableView_viewForHeaderInSection(this, section) : d->tableView_viewForFooterInSection(this, section))
                       : nullptr;
    if (view) return view;
    const Section& s = sections_[size_t(section)];
    const std::string& title = header ? s.headerTitle : s.footerTitle;
    if (title.empty()) return nullptr;
    auto hf = dequeueReusableHeaderFooterViewWithIdentifier(kStandardHeaderIdentifier);
    if (!hf) hf = std::make_shared<UITableViewHeaderFooterView>(kStandardHeaderIdentifier);
    // Titles of grouped headers are shown in capitals; footers and the plain style keep the text
    // as given. It is set each time, as a view from the queue holds an old title.
    hf->textLabel()->setText(style_ == UITableViewStyleGrouped && header ? NSString::uppercaseString(title) : title);
    if (style_ == UITableViewStyleGrouped) hf->setBackgroundColor(UIColor::clearColor());
    standard = true;
    return hf;
}

// Headers and footers of the sections in view; in the plain style a header sticks to the top of the
// visible area while its section passes under it (pushed up by the section's end), a footer to the bottom.
void UITableView::tileSupplements(CGRect visibleRect) {
    const UIEdgeInsets inset = contentInset();
    const CGFloat viewTop = visibleRect.origin.y + inset.top, viewBottom = CGRectGetMaxY(visibleRect) - inset.bottom;
    const CGFloat width = bounds().size.width;
    auto d = delegate();
    bool added = false;
    for (bool header : {true, false}) {
        auto& map = header ? headers_ : footers_;
        std::map<int64_t, CGRect> wanted;
        for (int64_t s = 0; s < int64_t(sections_.size()); ++s) {
            const Section& sec = sections_[size_t(s)];
            // Sections are in order from top to bottom, so none after this one can be in view.
            if (sec.top >= CGRectGetMaxY(visibleRect)) break;
            if (sec.bottom() <= visibleRect.origin.y) continue;
            const CGFloat h = header ? sec.headerHeight : sec.footerHeight;
            if (h <= 0) continue;
            CGFloat y = header ? sec.top : sec.rowsBottom();
            // A plain footer rests at the end of its rows but rises to stay in view. Resting at
            // 380, 20 high, with the visible bottom at 300, it shows at 280; it does not rise
            // above the bottom of its section's header.
            if (style_ == UITableViewStylePlain) {
                // For a section from 100 to 400 with a header of 28: a visible top of 50 leaves it
                // at 100, a top of 250 pins it at 250, and a top of 390 holds it at 372, so the
                // section's end pushes it out.
                if (header) y = std::max(y, std::min(viewTop, sec.bottom() - h));
                else y = std::min(y, std::max(viewBottom - h, sec.top + sec.headerHeight));
            }
            const CGRect frame = CGRectMake(0, y, width, h);
            if (CGRectIntersectsRect(frame, visibleRect)) wanted[s] = frame;
        }
        for (auto it = map.begin(); it != map.end();) {
            if (!wanted.count(it->first)) {
                recycleSupplement(it->second);
                it = map.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& [s, frame] : wanted) {
            auto it = map.find(s);
            if (it == map.end()) {
                Supplement sup;
                sup.view = makeSupplement(s, header, sup.standard);
                // A missing view is not stored, so the delegate and title are asked again at the
                // next layout.
                if (!sup.view) continue;
                if (d) {
                    if (header) d->tableView_willDisplayHeaderView_forSection(this, sup.view.get(), s);
                    else d->tableView_willDisplayFooterView_forSection(this, sup.view.get(), s);
                }
                addSubview(sup.view);
                added = true;
                it = map.emplace(s, std::move(sup)).first;
            }
            // Pinned views change position with each scroll step, so kept ones get their new frame
            // here too.
            if (it->second.view->frame() != frame) it->second.view->setFrame(frame);
        }
    }
    if (added || style_ == UITableViewStylePlain) adjustSupplementOrder();
}

// Pinned headers and footers draw above the rows; the section index above everything.
void UITableView::adjustSupplementOrder() {
    for (auto* m : {&headers_, &footers_}) {
        for (auto& [s, sup] : *m) {
            // The check saves the reordering when the view is already in front.
            if (sup.view && subviews().back() != sup.view) bringSubviewToFront(sup.view.get());
        }
    }
    // This comes last, or a header or footer raised above would cover the index.
    if (indexView_ && indexView_->superview() == this && subviews().back() != indexView_) bringSubviewToFront(indexView_.get());
}

void UITableView::layoutIndex(CGRect visibleRect) {
    int64_t rows = 0;
    for (const auto& s : sections_) rows += s.rows();
    // The number of rows in all sections decides, not the number of sections, so a short table can
    // go without an index although the data source gives titles.
    const bool show = !indexTitles_.empty() && rows >= sectionIndexMinimumDisplayRowCount_;
    if (!show) {
        if (indexView_) indexView_->removeFromSuperview();
        return;
    }
    if (!indexView_) indexView_ = std::make_shared<SectionIndexView>(this);
    auto* index = static_cast<SectionIndexView*>(indexView_.get());
    index->setTitles(indexTitles_, sectionIndexColor_);
    index->setBackgroundColor(sectionIndexBackgroundColor_ ? sectionIndexBackgroundColor_ : UIColor::clearColor());
    const UIEdgeInsets inset = contentInset();
    // The frame is taken from the visible area, so it moves with the offset and the index seems to
    // stand still. With bounds 320 by 480 at y 500 and a top inset of 64, it lies at x 305, y 564
    // and is 416 high.
    const CGRect frame = CGRectMake(CGRectGetMaxX(visibleRect) - kIndexWidth, visibleRect.origin.y + inset.top, kIndexWidth,
                                    std::max<CGFloat>(0, visibleRect.size.height - inset.top - inset.bottom));
    if (index->frame() != frame) index->setFrame(frame);
    if (index->superview() != this) addSubview(indexView_);
}

void UITableView::layoutSubviews() {
    // Data source and delegate calls made below may ask for cells, which calls layoutIfNeeded;
    // without this guard the tiling would start again while its maps are being changed.
    if (inLayout_) return;
    inLayout_ = true;
    ensureLoaded();
    const CGRect visibleRect = bounds();
    // A change of width alone does not reload the geometry, so the content width is corrected here
    // and the height is kept.
    if (contentSize().width != visibleRect.size.width) setContentSize({visibleRect.size.width, contentSize().height});
    if (backgroundView_) backgroundView_->setFrame(visibleRect);
    if (tableHeaderView_) {
        const CGRect f = CGRectMake(0, 0, visibleRect.size.width, tableHeaderView_->frame().size.height);
        if (tableHeaderView_->frame() != f) tableHeaderView_->setFrame(f);
    }
    if (tableFooterView_) {
        // The view follows the last section, or takes the place where sections would start if
        // there are none.
        const CGFloat y = sections_.empty() ? sectionsTop_ : sections_.back().bottom();
        const CGRect f = CGRectMake(0, y, visibleRect.size.width, tableFooterView_->frame().size.height);
        if (tableFooterView_->frame() != f) tableFooterView_->setFrame(f);
    }
    // Cells go in at the back and the headers, footers and index are placed over them afterwards.
    // All three steps get the same rectangle, so they agree on what is in view.
    tileCells(visibleRect);
    tileSupplements(visibleRect);
    layoutIndex(visibleRect);
    inLayout_ = false;
}
