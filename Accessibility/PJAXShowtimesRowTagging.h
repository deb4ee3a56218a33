#pragma once

#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "ShowtimesView.h"

// Tags every row a list of a movie's theaters hands out, so the rows' timelines and labels are read
// in lines even where they overlap a little. The phone and tablet lists answer their rows themselves,
// so each class's category installs it.
inline void PJAXTagShowtimesRows(QVSafeCategoryBuilder& category) {
    const ObjCClass* holder = category.holder();
    category.method<&ShowtimesView::tableView_cellForRowAtIndexPath>(
        "tableView:cellForRowAtIndexPath:", [holder](ShowtimesView& list, UITableView* table, const NSIndexPath& path) {
            auto cell = objc::callSuper<&ShowtimesView::tableView_cellForRowAtIndexPath>(holder, "tableView:cellForRowAtIndexPath:",
                                                                                         list, table, path);
            if (cell) qvaxSetIdentification(cell.get(), "ShowtimesCell");
            return cell;
        });
}
