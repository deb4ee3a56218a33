// The phone movie page's two-row table (the control bar and the section below it): its rows get
// the trailer page's reading rules.
#include "Accessibility/QVAccessibilityHelpers.h"
#include "Accessibility/QVAccessibilitySafeCategory.h"
#include "ControlBarSplitViewController.h"
#include "UIKit/UITableViewCell.h"

// Identification tags are set at two moments: on the table once the controller's init has
// returned, and on each cell as the data source hands it out. Both replacements call through to
// the class's own method first and only add to its result.
QVAX_SAFE_CATEGORY(ControlBarSplitViewControllerAccessibility, "ControlBarSplitViewController") {
    const ObjCClass* holder = category.holder();
    category.hook("init", [holder](NSObject& controller) {
        objc::callSuperHook(holder, "init", controller);
        if (auto table = qvaxValueForKey(&controller, "tableView").asObject()) qvaxSetIdentification(table.get(), "TrailerDetailTableView");
    });
    category.method<&ControlBarSplitViewController::tableView_cellForRowAtIndexPath>(
        "tableView:cellForRowAtIndexPath:", [holder](ControlBarSplitViewController& controller, UITableView* table, const NSIndexPath& path) {
            auto cell = objc::callSuper<&ControlBarSplitViewController::tableView_cellForRowAtIndexPath>(
                holder, "tableView:cellForRowAtIndexPath:", controller, table, path);
            // Tagging on every request covers new and reused cells alike; a null cell is passed
            // back untouched.
            if (cell) qvaxSetIdentification(cell.get(), "MovieTrailerBottomCell");
            return cell;
        });
}
