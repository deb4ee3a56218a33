#pragma once

#include <memory>

#include "Bookshelf/QVGridCellBehaviour.h"

class QVGridView;

// The cell of a QVGridView (behaviour in QVGridCellBehaviour). The grid sets its tag (position plus
// QVGridViewCellTagOffset), editing state and canDelete; its owner fills in the cover, title and
// decorations. Its close box asks the grid to delete the item.
class QVGridViewCell : public QVGridCellBehaviour<QVGridCellPlainHost> {
public:
    QVGridViewCell() : QVGridViewCell(CGRectZero) {}
    explicit QVGridViewCell(CGRect frame);

    // Holds every part; made on first use, filling the cell.
    UIView* contentView() { return partsView(); }
    // The grid this cell is in, or nullptr.
    QVGridView* gridView() const;
    void deleteConfirmationControlWasClicked() override;
    // Around a rotation snapshot; nothing to do here.
    virtual void prepareForSnapshot() {}
    virtual void cleanupAfterSnapshot() {}

protected:
    double closeBoxFadeDuration(bool) const override { return 0.2; }
};
