/*
 * Shows the two qualities as table rows whose row number is the quality value. The check mark is
 * read from the stored value whenever a cell is made, so nothing here remembers the choice. A pick
 * goes to the picker's choose, after which the popover closes and the table reloads to move the
 * mark.
 */
#include "HDSDPickerTableViewController.h"

#include <algorithm>

#include "HDSDPicker.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/NSAttributedString.h"
#include "UIKit/NSStringDrawing.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

OBJC_REGISTER_CLASS(HDSDPickerTableViewController, UITableViewController);

HDSDPickerTableViewController::HDSDPickerTableViewController(const std::shared_ptr<HDSDPicker>& picker)
    : UITableViewController(UITableViewStylePlain), picker_(picker) {
    NSAttributes attributes;
    attributes.set(NSFontAttributeName, Value(UIFont::boldSystemFontOfSize(20)));
    // Measured in bold 20 though the cells draw in regular 17, which leaves some spare room.
    // Labels 150 and 120 wide give a content size of 250 x 88.
    const CGFloat widest = std::max(NSStringDrawing::sizeWithAttributes(HDSDPicker::hdSdLabelForValue(0), attributes).width,
                                    NSStringDrawing::sizeWithAttributes(HDSDPicker::hdSdLabelForValue(1), attributes).width);
    setPreferredContentSize(CGSizeMake(widest + 100, 88));
    setClearsSelectionOnViewWillAppear(false);
}

void HDSDPickerTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    tableView()->setScrollEnabled(false);
}

UITableViewCellRef HDSDPickerTableViewController::tableView_cellForRowAtIndexPath(UITableView* tableView,
                                                                                  const NSIndexPath& indexPath) {
    UITableViewCellRef cell = tableView->dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Cell");
    cell->textLabel()->setText(HDSDPicker::hdSdLabelForValue(static_cast<int>(indexPath.row)));
    cell->textLabel()->setFont(UIFont::systemFontOfSize(17));
    // Set in both cases, because a reused cell may still carry the mark from its earlier row.
    cell->setAccessoryType(indexPath.row == HDSDPicker::selectedValue() ? UITableViewCellAccessoryCheckmark
                                                                         : UITableViewCellAccessoryNone);
    return cell;
}

void HDSDPickerTableViewController::tableView_didSelectRowAtIndexPath(UITableView* tableView,
                                                                     const NSIndexPath& indexPath) {
    auto picker = hdSdPicker();
    const auto row = indexPath.row;
    // With 0 stored, row 1 goes on and row 0 returns here, leaving the popover open. The picker is
    // held weakly and may be gone.
    if (!picker || (row != 0 && row != 1) || row == HDSDPicker::selectedValue()) return;
    picker->choose(static_cast<int>(row), true);
    picker->popoverController()->dismissPopoverAnimated(true);
    // Has to follow choose: the cells read the stored value, and reloading earlier would draw the
    // old mark.
    tableView->reloadData();
}
