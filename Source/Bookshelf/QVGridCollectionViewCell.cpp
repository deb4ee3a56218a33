/*
 * Starts a collection-view grid cell in its reusable plain state and passes close-box presses to
 * its delegate while that delegate still exists.
 */
#include "Bookshelf/QVGridCollectionViewCell.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVGridCollectionViewCell, UICollectionViewCell);

QVGridCollectionViewCell::QVGridCollectionViewCell(CGRect frame) : QVGridCellBehaviour(frame) { prepareForReuse(); }

void QVGridCollectionViewCell::deleteConfirmationControlWasClicked() {
    if (auto d = delegate_.lock()) d->gridCollectionViewCellDeleteConfirmationPressed(this);
}
