#include "Bookshelf/QVGridViewCell.h"

#include "Bookshelf/QVGridView.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVGridViewCell, UIView);

QVGridViewCell::QVGridViewCell(CGRect frame) : QVGridCellBehaviour(frame) { prepareForReuse(); }

QVGridView* QVGridViewCell::gridView() const { return dynamic_cast<QVGridView*>(superview()); }

void QVGridViewCell::deleteConfirmationControlWasClicked() {
    if (QVGridView* grid = gridView()) grid->animateDeletionOfCell(this);
}
