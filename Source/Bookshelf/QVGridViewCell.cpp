/*
 * Registers the cell class with its selection as a readable property, and finds the owning grid
 * through the superview whenever it is needed, so no back pointer has to be kept current.
 */
#include "Bookshelf/QVGridViewCell.h"

#include "Bookshelf/QVGridView.h"
#include "ObjC/ObjCClass.h"

// The accessibility layer reads the selection by name.
struct QVGridViewCellRegistration {
    static objc::ClassBuilder<QVGridViewCell> registerClass() {
        auto builder = objc::registerClass<QVGridViewCell, UIView>("QVGridViewCell");
        builder.property("isSelected", [](const QVGridViewCell& cell) { return Value(cell.isSelected()); });
        return builder;
    }
};
[[maybe_unused]] static const auto gridViewCellRegistration = QVGridViewCellRegistration::registerClass();

QVGridViewCell::QVGridViewCell(CGRect frame) : QVGridCellBehaviour(frame) { prepareForReuse(); }

QVGridView* QVGridViewCell::gridView() const { return dynamic_cast<QVGridView*>(superview()); }

void QVGridViewCell::deleteConfirmationControlWasClicked() {
    // A cell whose superview is not a grid ignores the press.
    if (QVGridView* grid = gridView()) grid->animateDeletionOfCell(this);
}
