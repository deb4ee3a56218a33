// QVGridView: lifting a book announces which book moves; each step of the drag announces the place
// it would land in, as a row and column counted from 1, after the reorder sound.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Foundation/NSString.h"

namespace {

constexpr char kQVAXReorderSound[] = "AXAnnouncementTypeReorderSound";

QVGridViewCellRef qvaxGrabbedCell(const QVGridView& grid) {
    // The ivar lookup yields a pointer to the field, so a missing field and an empty one both come
    // back as a null cell.
    const auto* cell = qvaxIvarForKey<QVGridViewCellRef>(&grid, "_grabbedCell");
    return cell ? *cell : nullptr;
}

}  // namespace

QVAX_SAFE_CATEGORY(QVGridViewAccessibility, "QVGridView") {
    const ObjCClass* holder = category.holder();
    category.method<&QVGridView::setGrabbedCell>("setGrabbedCell:", [holder](QVGridView& grid, const QVGridViewCellRef& cell) {
        // Taken before the original setter runs, because that call replaces the value this one is
        // compared with.
        const QVGridViewCellRef old = qvaxGrabbedCell(grid);
        objc::callSuper<&QVGridView::setGrabbedCell>(holder, "setGrabbedCell:", grid, cell);
        // Letting go of a book (null) and setting the same cell again are both silent; only a
        // newly lifted book is announced.
        if (!cell || cell == old) return;
        if (auto format = QVAXLocString("started.moving.book")) {
            UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification,
                                            Value(NSString::stringWithFormat(*format, cell->accessibilityLabel())));
        }
    });
    category.method<&QVGridView::_swapGrabbedCell_withOtherCell>(
        "_swapGrabbedCell:withOtherCell:", [holder](QVGridView& grid, QVGridViewCell* grabbed, QVGridViewCell* other) {
            objc::callSuper<&QVGridView::_swapGrabbedCell_withOtherCell>(holder, "_swapGrabbedCell:withOtherCell:", grid,
                                                                          grabbed, other);
            // Grabbed cell and tag are read after the original swap, so the place announced is the
            // one the book has moved to.
            const QVGridViewCellRef cell = qvaxGrabbedCell(grid);
            const int64_t columns = qvaxValueForKey(&grid, "numberOfColumns").integerValue();
            // Besides skipping a grid with no grabbed cell, this keeps the divisions below from
            // dividing by zero.
            if (!cell || columns < 1) return;
            // Cell tags start at an offset; taking it away leaves an index counted from 0.
            const int64_t index = cell->tag() - QVGridViewCellTagOffset;
            UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, Value(std::string(kQVAXReorderSound)));
            // A missing string drops only the spoken place; the sound has already been posted.
            if (auto format = QVAXLocString("finished.moving.book")) {
                // With 3 columns, index 7 gives row 7 / 3 + 1 = 3 and column 7 % 3 + 1 = 2.
                UIAccessibilityPostNotification(
                    UIAccessibilityAnnouncementNotification,
                    Value(NSString::stringWithFormat(*format, QVAccessibilityLocalizedNumber(static_cast<double>(index / columns + 1)),
                                                     QVAccessibilityLocalizedNumber(static_cast<double>(index % columns + 1)))));
            }
        });
}
