/*
 * Shows groups of filter names as a table with a single checkmark and announces a new pick through
 * the notification center. filterGroups_ supplies the rows and previousIndexPath_ remembers the
 * marked one; the cell, selection and update methods all work from these two. A mark is a position
 * and not a name, so the groups have to be set before setCheckedFilter can find anything.
 */
#include "FilterViewController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "GenreSelectionViewController.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"

OBJC_REGISTER_CLASS(FilterViewController, UITableViewController);

FilterViewController::FilterViewController() : UITableViewController(UITableViewStyleGrouped) {}

void FilterViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    setEdgesForExtendedLayout(UIRectEdgeAll);
    PJStyleFilterList(*this);
    setTitle(NSLocalizedString("SelectGenre"));
}

void FilterViewController::viewWillLayoutSubviews() {
    UITableViewController::viewWillLayoutSubviews();
    PJInsetFilterListBelowNavigationBar(*this);
}

void FilterViewController::updateFilterWithGroups(std::vector<std::vector<std::string>> groups) {
    filterGroups_ = std::move(groups);
    // A checkmark on a row the new groups no longer have would mark nothing.
    if (previousIndexPath_ && !nameAt(*previousIndexPath_)) previousIndexPath_.reset();
    // A view that is not loaded needs no reload, because its table reads the groups when it first
    // asks for rows.
    if (isViewLoaded()) tableView()->reloadData();
}

// A name found in no group leaves the present checkmark where it is. Nothing is posted from here,
// so a caller can bring the list in line with a choice made elsewhere without announcing it again.
void FilterViewController::setCheckedFilter(const std::string& name) {
    for (size_t section = 0; section < filterGroups_.size(); ++section) {
        for (size_t row = 0; row < filterGroups_[section].size(); ++row) {
            if (filterGroups_[section][row] != name) continue;
            previousIndexPath_ = NSIndexPath::indexPathForRow_inSection(static_cast<int64_t>(row), static_cast<int64_t>(section));
            if (isViewLoaded()) tableView()->reloadData();
            return;
        }
    }
}

// Returns a pointer into filterGroups_, valid only until the groups are replaced, or null for a
// path outside them. With groups of 2 and 9 names, section 1 row 8 is the last name and row 9
// gives null.
const std::string* FilterViewController::nameAt(const NSIndexPath& path) const {
    if (path.section < 0 || static_cast<size_t>(path.section) >= filterGroups_.size()) return nullptr;
    const auto& group = filterGroups_[static_cast<size_t>(path.section)];
    if (path.row < 0 || static_cast<size_t>(path.row) >= group.size()) return nullptr;
    return &group[static_cast<size_t>(path.row)];
}

int64_t FilterViewController::tableView_numberOfRowsInSection(UITableView*, int64_t section) {
    if (section < 0 || static_cast<size_t>(section) >= filterGroups_.size()) return 0;
    return static_cast<int64_t>(filterGroups_[static_cast<size_t>(section)].size());
}

UITableViewCellRef FilterViewController::tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) {
    auto cell = tableView->dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, kCellIdentifier);
    const std::string* name = nameAt(path);
    cell->textLabel()->setText(name ? *name : std::string());
    PJStyleFilterCell(*cell);
    // Until a filter is picked, the first one is the one in use.
    if (!previousIndexPath_ && path.section == 0 && path.row == 0) previousIndexPath_ = path;
    // The accessory is set in both cases because a reused cell still carries the checkmark of the
    // row it showed before.
    const bool checked = previousIndexPath_ && *previousIndexPath_ == path;
    cell->setAccessoryType(checked ? UITableViewCellAccessoryCheckmark : UITableViewCellAccessoryNone);
    return cell;
}

std::optional<NSIndexPath> FilterViewController::tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) {
    // Answering nullopt refuses the selection, so the table does not go on to the method below and
    // the same filter is not posted twice in a row.
    if (previousIndexPath_ && *previousIndexPath_ == path) return std::nullopt;
    return path;
}

void FilterViewController::tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) {
    const std::string* name = nameAt(path);
    if (!name) return;
    const std::string chosen = *name;
    if (tableView) {
        // The table has cells only for rows on screen. A row that is scrolled away gets the right
        // accessory from tableView_cellForRowAtIndexPath when it comes back.
        if (auto cell = tableView->cellForRowAtIndexPath(path)) cell->setAccessoryType(UITableViewCellAccessoryCheckmark);
        if (previousIndexPath_) {
            if (auto cell = tableView->cellForRowAtIndexPath(*previousIndexPath_)) cell->setAccessoryType(UITableViewCellAccessoryNone);
        }
    }
    // Stored before posting, so an observer that reads previousIndexPath() during the notification
    // already sees the new row.
    previousIndexPath_ = path;
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kFilterChosenNotification, nullptr,
                                                                                Value::dictionary({{kFilterNameKey, chosen}}));
}
