#pragma once

#include <memory>

#include "UIKit/UIView.h"

class QVGridViewCell;

// One grid position during a rotation: a picture of the cell that was there (start) crossfading to a
// picture of the cell that goes there (end). Pictures include what sticks out of a cell (its badge).
class QVCellRotationContainer : public UIView {
public:
    explicit QVCellRotationContainer(CGRect frame) : UIView(frame) {}

    const std::shared_ptr<QVGridViewCell>& startCell() const { return startCell_; }
    // Takes a picture of the cell (the cell stays where it is; the grid hides it meanwhile).
    void setStartCell(const std::shared_ptr<QVGridViewCell>& cell);
    const std::shared_ptr<QVGridViewCell>& endCell() const { return endCell_; }
    void setEndCell(const std::shared_ptr<QVGridViewCell>& cell);
    // The end cell was made for the rotation and is not one of the grid's cells.
    bool cellNotVisible() const { return cellNotVisible_; }
    void setCellNotVisible(bool v) { cellNotVisible_ = v; }
    const UIViewRef& startSnapshot() const { return startSnapshot_; }
    const UIViewRef& endSnapshot() const { return endSnapshot_; }

    void setOrigin(CGPoint p);
    void prepareToCrossfade();
    // Start picture out, end picture in, over `duration`; a position with nothing to show afterwards
    // fades out in half the time.
    void crossfadeWithDuration(double duration);
    // A view showing a picture of the cell, placed relative to the cell's own frame.
    static UIViewRef copySnapshot(const std::shared_ptr<QVGridViewCell>& cell);

private:
    void setCell(std::shared_ptr<QVGridViewCell>& slot, UIViewRef& snapshot, const std::shared_ptr<QVGridViewCell>& cell);

    UIViewRef startSnapshot_, endSnapshot_;
    std::shared_ptr<QVGridViewCell> endCell_, startCell_;
    bool cellNotVisible_ = false;
};
using QVCellRotationContainerRef = std::shared_ptr<QVCellRotationContainer>;
