/*
 * Works out where a cell's editing control and content view start and end as editing changes. Each
 * starting rectangle is the ending one for the opposite state, so a subclass that overrides only
 * the ending methods gets matching starts.
 */
#include "UIKit/UITableViewCellLayoutManager.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UITableViewCell.h"

OBJC_REGISTER_CLASS(UITableViewCellLayoutManager, NSObject);

CGRect UITableViewCellLayoutManager::editControlEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) {
    const CGFloat h = cell.bounds().size.height;
    const CGFloat w = UITableViewCell::kEditingControlSlotWidth;
    // The slot is 38 wide: x is 0 while editing and -38 otherwise, just outside the left edge.
    return CGRectMake(editing ? 0 : -w, 0, w, h);
}

CGRect UITableViewCellLayoutManager::editControlStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) {
    return editControlEndingRectForCell_forNewEditingState(cell, !editing);
}

CGRect UITableViewCellLayoutManager::contentEndingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) {
    return cell.standardContentRectForEditing(editing);
}

CGRect UITableViewCellLayoutManager::contentStartingRectForCell_forNewEditingState(UITableViewCell& cell, bool editing) {
    return contentEndingRectForCell_forNewEditingState(cell, !editing);
}
