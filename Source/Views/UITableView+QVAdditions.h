#pragma once

#include "UIKit/UITableView.h"

namespace UITableView_QVAdditions {

// Deselects the selected row (animated or not); nothing when no row is selected.
void deselectSelectedCell(UITableView& table, bool animated);

}  // namespace UITableView_QVAdditions
