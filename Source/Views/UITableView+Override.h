#pragma once

#include "UIKit/UITableView.h"

// Every table view of the process shows and hides its scroll indicators exactly as a plain scroll
// view does: the table keeps no indicator flag of its own that could override the caller's choice.
// Our table view inherits the scroll view's setters unchanged, so these only name that guarantee for
// callers that want to say so.
namespace UITableView_Override {

inline void setShowsHorizontalScrollIndicator(UITableView& table, bool shows) {
    table.UIScrollView::setShowsHorizontalScrollIndicator(shows);
}
inline void setShowsVerticalScrollIndicator(UITableView& table, bool shows) {
    table.UIScrollView::setShowsVerticalScrollIndicator(shows);
}
// The table's own refresh of its indicator flag: nothing to do.
inline void _updateShowScrollIndicatorsFlag(UITableView&) {}

}  // namespace UITableView_Override
