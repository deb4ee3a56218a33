// A movie's theaters and their showtimes: every row it hands out is tagged, so the
// rows' timelines and labels are read in lines even where they overlap a little.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "ShowtimesView.h"

QVAX_SAFE_CATEGORY(ShowtimesViewAccessibility, "ShowtimesView") {
    const ObjCClass* holder = category.holder();
    category.method<&ShowtimesView::tableView_cellForRowAtIndexPath>(
        "tableView:cellForRowAtIndexPath:", [holder](ShowtimesView& list, UITableView* table, const NSIndexPath& path) {
            auto cell = objc::callSuper<&ShowtimesView::tableView_cellForRowAtIndexPath>(holder, "tableView:cellForRowAtIndexPath:",
                                                                                         list, table, path);
            if (cell) qvaxSetIdentification(cell.get(), "ShowtimesCell");
            return cell;
        });
}
