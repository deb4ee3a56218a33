#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Foundation/NSString.h"
#include "Bookshelf/QVCellRotationContainer.h"
#include "Bookshelf/QVGridViewUpdateItem.h"
#include "UIKit/UIScrollView.h"

class QVGridView;
class QVGridViewCell;
using QVGridViewCellRef = std::shared_ptr<QVGridViewCell>;

// A cell's view tag is its current position plus this offset.
inline constexpr int QVGridViewCellTagOffset = 10000;

class QVGridViewDataSource {
public:
    virtual ~QVGridViewDataSource() = default;
    virtual int32_t numberOfCellsInGridView(QVGridView* gridView) = 0;
    // Expected to come from dequeueReusableCell when the grid has one.
    virtual QVGridViewCellRef gridView_cellForIndex(QVGridView* gridView, int32_t index) = 0;
};

// Every operation is optional: a delegate names the ones it implements in gridViewDelegateOperations(),
// read once when the delegate is set (the column override is asked each time, when named).
class QVGridViewDelegate : public UIScrollViewDelegate {
public:
    enum Operation : unsigned {
        WillDisplayCellForIndex = 1u << 0,
        WillSelectItemAtIndex = 1u << 1,
        DidSelectItemAtIndex = 1u << 2,
        UpdateSelectedCell = 1u << 3,
        MoveCell = 1u << 4,
        GrabCell = 1u << 5,
        DeleteItemAtIndex = 1u << 6,
        CanDeleteCellAtIndex = 1u << 7,
        CanMoveCellAtIndex = 1u << 8,
        NumberOfColumns = 1u << 9,
    };
    virtual unsigned gridViewDelegateOperations() const { return 0; }

    virtual void gridView_willDisplayCell_forItemAtIndex(QVGridView*, QVGridViewCell*, int32_t) {}
    // Another index redirects the touch; QVGridView::NotFound refuses it.
    virtual int32_t gridView_willSelectItemAtIndex(QVGridView*, int32_t index) { return index; }
    virtual void gridView_didSelectItemAtIndex(QVGridView*, int32_t) {}
    virtual void gridView_updateSelectedCell(QVGridView*, QVGridViewCell*) {}
    virtual bool gridView_canDeleteCellAtIndex(QVGridView*, int32_t) { return false; }
    virtual bool gridView_canMoveCellAtIndex(QVGridView*, int32_t) { return true; }
    // A drag ended at a new place: the moment to reorder the data.
    virtual void gridView_moveCellAtIndex_toIndex(QVGridView*, int32_t, int32_t) {}
    virtual void gridView_willGrabCell(QVGridView*, QVGridViewCell*) {}
    // The close box of a cell was pressed: delete the item, then call deleteCellAtIndex_animated.
    virtual void gridView_shouldDeleteItemAtIndex(QVGridView*, uint32_t) {}
    // Columns for an interface orientation (1, 2 portrait; 3, 4 landscape).
    virtual int32_t gridView_numberOfColumnsFor(QVGridView*, int32_t /*orientation*/) { return 0; }
};

// A vertically scrolling grid of equally sized cells. It asks its data source for the item count and
// each visible cell, lays them out in rows (columns from the width, the spacing and the cell size, the
// leftover width spread between columns), keeps only the cells of the visible rows as subviews and
// recycles the rest, and applies batched inserts, deletes (a 0.2 s shrink, then a 0.3 s close-up) and
// reloads. Touches select a cell through the delegate; while editing (or always, with
// tapAndHoldToReorder) holding a cell lifts it to be dragged elsewhere, the grid scrolling by itself
// near its top and bottom edges; a cell's close box asks the delegate to delete the item.
// A grid narrower than one cell has no columns: no rows, no visible range, CGRectNull rectangles.
// Main thread only.
class QVGridView : public UIScrollView {
public:
    static constexpr int32_t NotFound = -1;

    QVGridView() : QVGridView(CGRectZero) {}
    explicit QVGridView(CGRect frame);
    ~QVGridView() override;

    // Held weakly; setting another one reads the item count again at the next layout pass.
    std::shared_ptr<QVGridViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<QVGridViewDataSource>& dataSource);
    // The scroll view's own delegate; its optional operations are read here, once.
    void setDelegate(const std::shared_ptr<QVGridViewDelegate>& delegate);
    std::shared_ptr<QVGridViewDelegate> gridDelegate() const;

    CGSize cellSize() const { return cellSize_; }
    void setCellSize(CGSize s) { cellSize_ = s; }
    // Width: the smallest gap between columns (finds the column count); height: the gap between rows.
    CGSize minimumGridSpacing() const { return minimumGridSpacing_; }
    void setMinimumGridSpacing(CGSize s) { minimumGridSpacing_ = s; }
    UIEdgeInsets gridInset() const { return gridInset_; }
    void setGridInset(UIEdgeInsets i) { gridInset_ = i; }
    // Only top and bottom count: they shrink the region whose rows are installed.
    UIEdgeInsets visibleRegionInsets() const { return visibleRegionInsets_; }
    void setVisibleRegionInsets(UIEdgeInsets i) { visibleRegionInsets_ = i; }
    int32_t orientation() const { return orientation_; }
    void setOrientation(int32_t o) { orientation_ = o; }
    // 0 left to right, 1 right to left.
    int32_t layoutDirection() const { return layoutDirection_; }
    void setLayoutDirection(int32_t d) { layoutDirection_ = d; }
    bool holdOnToOldCells() const { return holdOnToOldCells_; }
    void setHoldOnToOldCells(bool h) { holdOnToOldCells_ = h; }
    bool tapAndHoldToReorder() const { return tapAndHoldToReorder_; }
    void setTapAndHoldToReorder(bool t) { tapAndHoldToReorder_ = t; }
    bool jiggleWhenEditing() const { return jiggleWhenEditing_; }
    void setJiggleWhenEditing(bool j) { jiggleWhenEditing_ = j; }
    double grabTimerDelayEditing() const { return grabTimerDelayEditing_; }
    void setGrabTimerDelayEditing(double d) { grabTimerDelayEditing_ = d; }
    double grabTimerDelayNotEditing() const { return grabTimerDelayNotEditing_; }
    void setGrabTimerDelayNotEditing(double d) { grabTimerDelayNotEditing_ = d; }
    const UIViewRef& gridViewHeader() const { return header_; }
    // The grid does not place the header: its owner leaves room through gridInset.
    void setGridViewHeader(const UIViewRef& header);
    int32_t numberOfItems() const { return numberOfItems_; }
    const QVGridViewCellRef& grabbedCell() const { return grabbedCell_; }
    const QVGridViewCellRef& selectedCell() const { return selectedCell_; }
    int32_t grabIndex() const { return grabIndex_; }
    float autoscrollDistance() const { return autoscrollDistance_; }
    const std::vector<QVGridViewCellRef>& visibleCells() const { return visibleCells_; }
    const std::vector<QVGridViewCellRef>& reusableCells() const { return reusableCells_; }

    // --- Geometry ---
    int32_t numberOfColumns() const;
    int32_t numberOfColumnsForSize(CGSize size) const;
    int32_t numberOfRows() const;
    int32_t numberOfRowsForSize(CGSize size) const;
    CGSize cellSpacing() const;
    NSRange rangeOfVisibleCells() const;
    CGRect rectForCellAtIndex(int32_t index) const;
    CGSize calculatedContentSize() const;
    void updateContentSize();
    // The older name of updateContentSize, kept for callers that still use it.
    void updateConetentSize() { updateContentSize(); }
    // Rounds to the main screen's pixels (its scale read once per process).
    static CGFloat roundToPixels(CGFloat v);

    // --- Cells ---
    QVGridViewCell* visibleCellForIndex(int32_t index) const;
    // Lays out first; nullptr for NotFound or a position with no cell.
    QVGridViewCell* cellForIndex(int32_t index);
    static int32_t indexForCell(const QVGridViewCell* cell);
    QVGridViewCellRef dequeueReusableCell();
    void reuseCell(const QVGridViewCellRef& cell);
    bool canDeleteCellAtIndex(int32_t index) const;
    void arrangeVisibleCells();

    // --- Data ---
    void reloadData();
    void scrollToCellAtIndex_animated(int32_t index, bool animated);

    // --- Batched updates ---
    void beginUpdates();
    void endUpdates();
    void insertCellAtIndex_animated(uint32_t index, bool animated);
    void deleteCellAtIndex_animated(uint32_t index, bool animated);
    void reloadCellAtIndex(uint32_t index);

    // --- Touches and modes ---
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    bool tapToSelectMode() const { return tapToSelectMode_; }
    void setTapToSelectMode(bool mode);
    QVGridViewCell* cellAtPoint(CGPoint p);
    void selectCell(const QVGridViewCellRef& cell);
    // A cell's close box was pressed.
    void animateDeletionOfCell(QVGridViewCell* cell);
    // Every grab and drop goes through here (the accessibility layer announces them).
    virtual void setGrabbedCell(const QVGridViewCellRef& cell);
    virtual void _swapGrabbedCell_withOtherCell(QVGridViewCell* grabbed, QVGridViewCell* other);
    // Points per autoscroll tick for a finger `d` points inside a 40-point edge zone.
    static float autoscrollDistanceForProximityToEdge(float d);

    // --- Rotation: the owner calls prepareToRotateToInterfaceOrientation when a rotation is
    // announced, then setOrientation and performRotationWithDuration inside the rotation's animation,
    // then cleanupAfterRotation when it has finished. Pictures of the cells crossfade from their old
    // places to their new ones (at most 6 rows); layout passes wait meanwhile. Skipped while the
    // grid decelerates.
    void prepareToRotateToInterfaceOrientation(int32_t orientation);
    void performRotationWithDuration(double duration);
    void cleanupAfterRotation();
    bool isRotating() const { return rotating_; }
    int32_t cellColumnsForInterfaceOrientation(int32_t orientation) const;
    int32_t indexForX_Y_forOrientation(int32_t x, int32_t y, int32_t orientation) const;
    CGPoint originForCellAtX_Y(int32_t x, int32_t y) const;
    int32_t rowRangeStart() const;
    const std::vector<std::vector<QVCellRotationContainerRef>>& rotationContainers() const { return cellContainerMatrix_; }

    void touchesBegan_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded_withEvent(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled_withEvent(const UITouchSet& touches, UIEvent* event) override;

    void setBounds(CGRect bounds) override;
    void setFrame(CGRect frame) override;
    void layoutSubviews() override;

private:
    friend struct QVGridViewRegistration;
    // Everything a cell's rectangle depends on, worked out once for a pass over the cells (the
    // column count may come from the delegate) rather than once per cell.
    struct Placement {
        int32_t columns = 0;
        CGSize gap{};
        CGSize cellSize{};
        UIEdgeInsets inset{};
        CGFloat width = 0;
        int32_t direction = 0;
        bool operator==(const Placement&) const = default;
    };
    Placement placement() const;
    CGSize spacingForColumns(int32_t columns) const;
    static CGRect rectForCell(const Placement& p, int32_t index);
    NSRange rangeOfVisibleCells(const Placement& p) const;
    void updateContentSize(const Placement& p);
    void placeCells(const Placement& p, NSRange range);
    // Cells may have moved or changed places other than through a layout pass: the next pass
    // places every cell again.
    void invalidatePlacement() { cellsPlaced_ = false; }
    QVGridViewCell* installNewCellAtIndex(int32_t position, const Placement& p);
    void suspendReloads() { ++reloadSuspendedCount_; }
    void resumeReloads();
    void updateItemAtIndex(uint32_t index, int32_t action);
    void endCellAnimations();
    void deleteCellDidAnimate();
    // The close-up after deletes has ended: what waited for it is applied.
    void layoutAfterDeleteDidAnimate_finished_context(const std::string& animationID, bool finished, void* context);
    // A dropped cell has settled: it goes back to its plane, unhighlighted, and scrolling resumes.
    void ungrabAnimation_didFinish_grabbedCell(const std::string& animationID, bool finished, const QVGridViewCellRef& cell);
    void handleCellSelection();
    void dropSelectedCell(bool unhighlight);
    void grabTimerFired();
    void cancelGrabTimer();
    void updateGrabbedCellLocation(CGPoint p);
    void autoscrollForCell(QVGridViewCell* cell);
    void legalizeAutoscrollDistance();
    void scheduleAutoscrollTick();
    void autoscrollTimerFired();
    void cancelAutoscrollTimer();
    void makeRotationContainers();
    bool responds(unsigned op) const { return (delegateOperations_ & op) != 0; }
    std::shared_ptr<QVGridView> self() { return std::static_pointer_cast<QVGridView>(shared_from_this()); }

    std::weak_ptr<QVGridViewDataSource> dataSource_;
    CGSize cellSize_{75, 75};
    int32_t numberOfItems_ = 0;
    CGSize minimumGridSpacing_{4, 4};
    int32_t layoutDirection_ = 0;
    std::vector<QVGridViewCellRef> visibleCells_, reusableCells_;
    QVGridViewCellRef selectedCell_, grabbedCell_;
    int32_t orientation_ = 1;
    int32_t grabIndex_ = 0;
    CGPoint grabPoint_{};
    uint64_t grabTimer_ = 0;
    double grabTimerDelayEditing_ = 0.08, grabTimerDelayNotEditing_ = 0.4;
    int32_t updateCount_ = 0;
    int32_t reloadSuspendedCount_ = 0;
    uint64_t autoscrollTimer_ = 0;
    float autoscrollDistance_ = 0;
    std::vector<QVGridViewUpdateItem> insertItems_, deleteItems_, reloadItems_, cellsToDelete_;
    int32_t deleteAnimationCount_ = 0;
    bool holdOnToOldCells_ = false;
    bool tapAndHoldToReorder_ = false;
    bool jiggleWhenEditing_ = false;
    UIEdgeInsets gridInset_{};
    UIViewRef header_;
    unsigned delegateOperations_ = 0;
    bool needsReload_ = true, editing_ = false, reloadSkippedDuringSuspension_ = false, tapToSelectMode_ = false;
    UIEdgeInsets visibleRegionInsets_{};
    CGPoint oldContentOffset_{};
    std::vector<std::vector<QVCellRotationContainerRef>> cellContainerMatrix_;
    bool rotating_ = false;
    // What the visible cells were last placed for. While it still holds, a pass (scrolling calls two
    // a frame) places only the cells it installs: the others' rectangles do not depend on the offset.
    Placement placed_{};
    bool cellsPlaced_ = false;
    std::vector<char> present_;
};
using QVGridViewRef = std::shared_ptr<QVGridView>;
