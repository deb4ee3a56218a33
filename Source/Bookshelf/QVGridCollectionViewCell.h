#pragma once

#include <memory>

#include "Bookshelf/QVGridCellBehaviour.h"
#include "UIKit/UICollectionViewCell.h"

class QVGridCollectionViewCell;

class QVGridCollectionViewCellDelegate {
public:
    virtual ~QVGridCollectionViewCellDelegate() = default;
    // The close box of the cell was pressed.
    virtual void gridCollectionViewCellDeleteConfirmationPressed(QVGridCollectionViewCell*) {}
};

// The grid cell's look and behaviour on a collection view cell: the platform cell's content view
// holds the parts, a close-box press goes to the cell's delegate, and edit mode fades the close box
// only when asked to animate. Its highlight and selection are its own (the platform cell's are not
// touched), and deselecting a highlighted cell unhighlights it as the grid cell does.
class QVGridCollectionViewCell : public QVGridCellBehaviour<UICollectionViewCell> {
public:
    QVGridCollectionViewCell() : QVGridCollectionViewCell(CGRectZero) {}
    explicit QVGridCollectionViewCell(CGRect frame);

    // Held weakly.
    std::shared_ptr<QVGridCollectionViewCellDelegate> gridCellDelegate() const { return delegate_.lock(); }
    void setGridCellDelegate(const std::shared_ptr<QVGridCollectionViewCellDelegate>& d) { delegate_ = d; }
    void deleteConfirmationControlWasClicked() override;

protected:
    double closeBoxFadeDuration(bool animated) const override { return animated ? 0.2 : 0; }
    bool closeBoxAnimatesByDefault() const override { return false; }

private:
    std::weak_ptr<QVGridCollectionViewCellDelegate> delegate_;
};
