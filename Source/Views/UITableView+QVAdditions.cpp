/*
 * Looks up the table's selected row and deselects that single row, if there is one.
 */
#include "Views/UITableView+QVAdditions.h"

namespace UITableView_QVAdditions {

void deselectSelectedCell(UITableView& table, bool animated) {
    if (auto selected = table.indexPathForSelectedRow()) table.deselectRowAtIndexPath_animated(*selected, animated);
}

}  // namespace UITableView_QVAdditions
