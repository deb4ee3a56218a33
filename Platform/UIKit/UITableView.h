#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Foundation/NSIndexPath.h"
#include "UIKit/UIListUpdates.h"
#include "UIKit/UIReuseQueue.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"

class UITableView;

enum UITableViewStyle { UITableViewStylePlain, UITableViewStyleGrouped };

enum UITableViewScrollPosition {
    UITableViewScrollPositionNone,
    UITableViewScrollPositionTop,
    UITableViewScrollPositionMiddle,
    UITableViewScrollPositionBottom,
};

// How rows arrive and leave in an update: fading in place, sliding in from (out to) the right, left,
// top or bottom, growing from (shrinking to) their vertical middle while fading, or at once (None).
// Automatic is the fade. Rows that stay slide to their new places.
enum UITableViewRowAnimation {
    UITableViewRowAnimationFade,
    UITableViewRowAnimationRight,
    UITableViewRowAnimationLeft,
    UITableViewRowAnimationTop,
    UITableViewRowAnimationBottom,
    UITableViewRowAnimationNone,
    UITableViewRowAnimationMiddle,
    UITableViewRowAnimationAutomatic = 100,
};

// Answered for a height: "use the table's own value" (rowHeight, or the section header and footer
// heights, which then follow from the titles and views).
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int64_t tableView_numberOfRowsInSection(UITableView* tableView, int64_t section) = 0;
    // A nullptr cell is shown as an empty cell (and logged).
    virtual UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) = 0;
    virtual int64_t numberOfSectionsInTableView(UITableView*) { return 1; }
    // Empty: no title.
    virtual std::string tableView_titleForHeaderInSection(UITableView*, int64_t) { return {}; }
    virtual std::string tableView_titleForFooterInSection(UITableView*, int64_t) { return {}; }
    virtual bool tableView_canEditRowAtIndexPath(UITableView*, const NSIndexPath&) { return true; }
    virtual bool tableView_canMoveRowAtIndexPath(UITableView*, const NSIndexPath&) { return false; }
    // The section index down the right edge; empty: none.
    virtual std::vector<std::string> sectionIndexTitlesForTableView(UITableView*) { return {}; }
    virtual int64_t tableView_sectionForSectionIndexTitle_atIndex(UITableView*, const std::string&, int64_t index) {
        return index;
    }
    virtual void tableView_commitEditingStyle_forRowAtIndexPath(UITableView*, UITableViewCellEditingStyle,
                                                                const NSIndexPath&) {}
    virtual void tableView_moveRowAtIndexPath_toIndexPath(UITableView*, const NSIndexPath&, const NSIndexPath&) {}
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    // UITableViewAutomaticDimension: the table's rowHeight.
    virtual CGFloat tableView_heightForRowAtIndexPath(UITableView*, const NSIndexPath&) { return UITableViewAutomaticDimension; }
    // UITableViewAutomaticDimension: the table's section header (footer) height when set, else one
    // that fits the view or title (none without either in the plain style).
    virtual CGFloat tableView_heightForHeaderInSection(UITableView*, int64_t) { return UITableViewAutomaticDimension; }
    virtual CGFloat tableView_heightForFooterInSection(UITableView*, int64_t) { return UITableViewAutomaticDimension; }
    // A view of one's own for the header (footer); nullptr: a standard one showing the title, if any.
    virtual UIViewRef tableView_viewForHeaderInSection(UITableView*, int64_t) { return nullptr; }
    virtual UIViewRef tableView_viewForFooterInSection(UITableView*, int64_t) { return nullptr; }
    virtual void tableView_willDisplayCell_forRowAtIndexPath(UITableView*, UITableViewCell*, const NSIndexPath&) {}
    virtual void tableView_didEndDisplayingCell_forRowAtIndexPath(UITableView*, UITableViewCell*, const NSIndexPath&) {}
    virtual void tableView_willDisplayHeaderView_forSection(UITableView*, UIView*, int64_t) {}
    virtual void tableView_willDisplayFooterView_forSection(UITableView*, UIView*, int64_t) {}
    // A row is highlighted while a finger rests on it; a row that may not be highlighted is not
    // selected by a tap either.
    virtual bool tableView_shouldHighlightRowAtIndexPath(UITableView*, const NSIndexPath&) { return true; }
    virtual void tableView_didHighlightRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual void tableView_didUnhighlightRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    // The row to select instead, or none to select nothing.
    virtual std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& p) { return p; }
    virtual void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual std::optional<NSIndexPath> tableView_willDeselectRowAtIndexPath(UITableView*, const NSIndexPath& p) { return p; }
    virtual void tableView_didDeselectRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual void tableView_accessoryButtonTappedForRowWithIndexPath(UITableView*, const NSIndexPath&) {}
    virtual UITableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(UITableView*, const NSIndexPath&) {
        return UITableViewCellEditingStyleDelete;
    }
    virtual std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(UITableView*, const NSIndexPath&) {
        return "Delete";
    }
    virtual bool tableView_shouldIndentWhileEditingRowAtIndexPath(UITableView*, const NSIndexPath&) { return true; }
    virtual void tableView_willBeginEditingRowAtIndexPath(UITableView*, const NSIndexPath&) {}
    virtual void tableView_didEndEditingRowAtIndexPath(UITableView*, const std::optional<NSIndexPath>&) {}
    // While a row is dragged by its reorder control: where it may go instead of the proposed place
    // (both positions as they are after the move).
    virtual NSIndexPath tableView_targetIndexPathForMoveFromRowAtIndexPath_toProposedIndexPath(UITableView*, const NSIndexPath&,
                                                                                               const NSIndexPath& proposed) {
        return proposed;
    }
};

// A vertical list of sections of rows, in a scroll view. Only the rows (and section headers and
// footers) inside the bounds have views; the others' cells wait in reuse queues per identifier.
// Heights are asked for every row when the data is (re)loaded. In the plain style a section's
// header stays at the top while its section scrolls under it (its footer at the bottom); the
// grouped style scrolls them with the rows. Updates with a row animation run on the media clock
// (kRowAnimationDuration): the table's data, cells and rectangles take their new values at once, and
// only the cells' presentation moves; cells of rows that left stay in the view tree, out of the
// visible cells, until their animation ends. A finger on a row highlights it until it lifts (the tap
// then selects), moves away or scrolls the table. While editing, rows the data source lets move show
// a reorder control that drags them to a new place. Scrolling takes effect at once, animated or not.
// Main thread only.
class UITableView : public UIScrollView {
public:
    using CellFactory = std::function<UITableViewCellRef(const std::string& reuseIdentifier)>;
    using HeaderFooterFactory = std::function<UITableViewHeaderFooterViewRef(const std::string& reuseIdentifier)>;

    static constexpr double kRowAnimationDuration = 0.3;

    UITableView() : UITableView(CGRectZero) {}
    explicit UITableView(CGRect frame, UITableViewStyle style = UITableViewStylePlain);
    ~UITableView() override;

    UITableViewStyle style() const { return style_; }

    // Both held weakly. The delegate is also the scroll view's delegate.
    void setDataSource(const std::shared_ptr<UITableViewDataSource>& dataSource);
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDelegate(const std::shared_ptr<UITableViewDelegate>& delegate);
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }

    // --- Data ---
    // Asks the data source again for everything; visible cells go back to their reuse queues.
    // Subclasses that follow the row count override it and call this first.
    virtual void reloadData();
    void reloadSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    // Changes between beginUpdates and endUpdates apply together at the outermost endUpdates; alone,
    // each applies at once. A batch that disagrees with the data source's counts is logged and
    // answered by a full reload (lastUpdateError()).
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    void reloadRowsAtIndexPaths_withRowAnimation(const std::vector<NSIndexPath>& paths, UITableViewRowAnimation animation);
    // The data source has moved the row (the section) already; the rows between slide to make room.
    void moveRowAtIndexPath_toIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    void moveSection_toSection(int64_t section, int64_t newSection);
    void insertSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    void deleteSections_withRowAnimation(const std::vector<int64_t>& sections, UITableViewRowAnimation animation);
    // Why the last batch of updates was refused; empty when it applied.
    const std::string& lastUpdateError() const { return lastUpdateError_; }

    int64_t numberOfSections();
    int64_t numberOfRowsInSection(int64_t section);

    // --- Reuse ---
    template <class Cell>
    void registerClass_forCellReuseIdentifier(const std::string& identifier) {
        registerCellFactory_forCellReuseIdentifier(
            [](const std::string& id) { return std::make_shared<Cell>(UITableViewCellStyleDefault, id); }, identifier);
    }
    void registerCellFactory_forCellReuseIdentifier(CellFactory factory, const std::string& identifier);
    template <class View>
    void registerClass_forHeaderFooterViewReuseIdentifier(const std::string& identifier) {
        registerHeaderFooterFactory_forReuseIdentifier([](const std::string& id) { return std::make_shared<View>(id); },
                                                       identifier);
    }
    void registerHeaderFooterFactory_forReuseIdentifier(HeaderFooterFactory factory, const std::string& identifier);
    // A waiting cell (after its prepareForReuse), else a new one of the registered class, else nullptr.
    UITableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier);
    // As above, but raises NSInternalInconsistencyException when nothing is registered for the identifier.
    UITableViewCellRef dequeueReusableCellWithIdentifier_forIndexPath(const std::string& identifier, const NSIndexPath& path);
    UITableViewHeaderFooterViewRef dequeueReusableHeaderFooterViewWithIdentifier(const std::string& identifier);

    // --- Geometry and cells ---
    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat h);
    CGFloat estimatedRowHeight() const { return estimatedRowHeight_; }
    void setEstimatedRowHeight(CGFloat h) { estimatedRowHeight_ = h; }
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat h);
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat h);

    CGRect rectForSection(int64_t section);
    CGRect rectForHeaderInSection(int64_t section);
    CGRect rectForFooterInSection(int64_t section);
    CGRect rectForRowAtIndexPath(const NSIndexPath& path);
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    std::optional<NSIndexPath> indexPathForCell(const UITableViewCell* cell);
    std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect);
    // The visible cell of the row, or nullptr when the row is not on screen.
    UITableViewCellRef cellForRowAtIndexPath(const NSIndexPath& path);
    // In row order.
    std::vector<UITableViewCellRef> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    UIView* headerViewForSection(int64_t section);
    UIView* footerViewForSection(int64_t section);

    void scrollToRowAtIndexPath_atScrollPosition_animated(const NSIndexPath& path, UITableViewScrollPosition position,
                                                          bool animated);

    // --- Selection ---
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool a) { allowsSelection_ = a; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool a) { allowsMultipleSelection_ = a; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool a) { allowsSelectionDuringEditing_ = a; }
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    std::vector<NSIndexPath> indexPathsForSelectedRows() const;
    // Selects without asking the delegate (as the platform does), scrolling as asked.
    void selectRowAtIndexPath_animated_scrollPosition(const std::optional<NSIndexPath>& path, bool animated,
                                                      UITableViewScrollPosition position);
    void deselectRowAtIndexPath_animated(const NSIndexPath& path, bool animated);

    // --- Editing ---
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing_animated(editing, false); }
    virtual void setEditing_animated(bool editing, bool animated);

    // --- Look ---
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle s);
    const UIColorRef& separatorColor() const { return separatorColor_; }
    void setSeparatorColor(UIColorRef c);
    UIEdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(UIEdgeInsets i);
    const UIViewRef& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(UIViewRef view);
    const UIViewRef& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(UIViewRef view);
    const UIViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewRef view);
    // The section index titles as last read from the data source.
    const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
    // The section index shows when the table has at least this many rows.
    int64_t sectionIndexMinimumDisplayRowCount() const { return sectionIndexMinimumDisplayRowCount_; }
    void setSectionIndexMinimumDisplayRowCount(int64_t n);
    const UIColorRef& sectionIndexColor() const { return sectionIndexColor_; }
    void setSectionIndexColor(UIColorRef c);
    const UIColorRef& sectionIndexBackgroundColor() const { return sectionIndexBackgroundColor_; }
    void setSectionIndexBackgroundColor(UIColorRef c);
    // The view drawing the section index (a column of labels), or nullptr while none shows.
    UIView* sectionIndexView() const;

    void setBounds(CGRect bounds) override;
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;
    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

    // The row being dragged by its reorder control, while one is.
    std::optional<NSIndexPath> indexPathForReorderingRow() const;

    // --- For cells ---
    void commitEditing(UITableViewCell* cell, UITableViewCellEditingStyle style);
    std::string deleteConfirmationTitle(UITableViewCell* cell);
    // The reorder control's drag, in the table's coordinates.
    void reorderBegan(UITableViewCell* cell, CGPoint point);
    void reorderMoved(CGPoint point);
    void reorderEnded(bool cancelled);

private:
    struct Section {
        CGFloat top = 0, headerHeight = 0, footerHeight = 0;
        std::vector<CGFloat> rowTops; // rows + 1 edges, in content coordinates
        std::string headerTitle, footerTitle;
        int64_t rows() const { return int64_t(rowTops.size()) - 1; }
        CGFloat rowsTop() const { return rowTops.front(); }
        CGFloat rowsBottom() const { return rowTops.back(); }
        CGFloat bottom() const { return rowTops.back() + footerHeight; }
    };
    struct Supplement {
        UIViewRef view;
        bool standard = false; // made by the table for a title; reused
    };

    void ensureLoaded();
    void loadGeometry();
    CGFloat automaticHeaderFooterHeight(bool header, const std::string& title, const UIViewRef& view) const;
    // The animations asked for the changes of the pending batch.
    struct RowAnimations {
        std::map<NSIndexPath, UITableViewRowAnimation> inserted, deleted, reloaded; // new, old, old positions
        std::map<int64_t, UITableViewRowAnimation> insertedSections, deletedSections, reloadedSections;
        bool animated = false; // some change asked for one other than None
    };
    // A cell whose row left (or moved out of view), shown until its batch's animation ends.
    struct Leaving {
        UITableViewCellRef cell;
        NSIndexPath path;
        uint64_t batch = 0;
    };
    struct Reorder {
        NSIndexPath source, target;
        UITableViewCellRef cell;
        CGFloat grab = 0; // from the cell's top to the finger
    };

    void applyUpdates();
    void queueUpdate(const std::function<void(UIListUpdates&)>& change, bool animated = true);
    void noteAnimation(UITableViewRowAnimation animation);
    void finishLeaving(uint64_t batch);
    CGRect displayRectForRow(const NSIndexPath& path);
    void setTouchHighlight(const std::optional<NSIndexPath>& path);
    void layoutReorderedRows(bool animated);
    CGFloat reorderScrollSpeed() const;
    bool reorderAutoscroll(double now);
    void recycleCell(const NSIndexPath& path, const UITableViewCellRef& cell);
    void recycleSupplement(Supplement& s);
    void tileCells(CGRect visible);
    void tileSupplements(CGRect visible);
    void layoutIndex(CGRect visible);
    void configureCell(const NSIndexPath& path, UITableViewCell* cell, bool fresh);
    UIViewRef makeSupplement(int64_t section, bool header, bool& standard);
    void handleTap(UIGestureRecognizer& tap);
    std::optional<NSIndexPath> rowUnderFinger(CGPoint p);
    void userSelect(const NSIndexPath& path);
    void deselect(const NSIndexPath& path, bool tellDelegate);
    bool validPath(const NSIndexPath& p) const;
    void adjustSupplementOrder();

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;

    bool needsReload_ = true;
    std::vector<Section> sections_;
    CGFloat sectionsTop_ = 0;
    std::map<NSIndexPath, UITableViewCellRef> visible_;
    std::map<int64_t, Supplement> headers_, footers_;
    UIReuseQueue<UITableViewCell> cellQueue_;
    UIReuseQueue<UITableViewHeaderFooterView> headerQueue_;
    std::vector<NSIndexPath> selected_; // in selection order
    int updateDepth_ = 0;
    UIListUpdates pending_;
    RowAnimations pendingAnimations_;
    std::vector<Leaving> leaving_;
    uint64_t batch_ = 0;
    std::optional<NSIndexPath> touchHighlight_; // the row a finger rests on
    CGPoint touchStart_{};
    std::optional<Reorder> reorder_;
    CGFloat reorderFinger_ = 0; // the dragging finger's height in the visible area
    uint64_t reorderTicker_ = 0; // scrolling under a row dragged near an edge
    double reorderTickTime_ = 0;
    std::string lastUpdateError_;
    bool inLayout_ = false;

    CGFloat rowHeight_ = 44, estimatedRowHeight_ = 0;
    CGFloat sectionHeaderHeight_ = UITableViewAutomaticDimension, sectionFooterHeight_ = UITableViewAutomaticDimension;
    bool allowsSelection_ = true, allowsMultipleSelection_ = false, allowsSelectionDuringEditing_ = false;
    bool editing_ = false;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyleSingleLine;
    UIColorRef separatorColor_;
    UIEdgeInsets separatorInset_{0, 15, 0, 0};
    UIViewRef tableHeaderView_, tableFooterView_, backgroundView_;
    std::vector<std::string> indexTitles_;
    int64_t sectionIndexMinimumDisplayRowCount_ = 0;
    UIColorRef sectionIndexColor_, sectionIndexBackgroundColor_;
    UIViewRef indexView_;
    std::shared_ptr<UITapGestureRecognizer> tap_;
};
using UITableViewRef = std::shared_ptr<UITableView>;
