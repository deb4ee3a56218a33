#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSIndexPath.h"
#include "UIKit/UITableViewController.h"

// The filters as a grouped list: one section per group, each name as it stands, a checkmark on the
// filter in use (the first row until another is picked). Picking another row moves the checkmark and
// posts "filterFeatured" with the name (a notification's object is an object: the name travels in
// its user info, under kFilterNameKey); the row in use cannot be picked again. Main thread only.
class FilterViewController : public UITableViewController {
public:
    static constexpr const char* kCellIdentifier = "Cell";
    static constexpr const char* kFilterChosenNotification = "filterFeatured";
    static constexpr const char* kFilterNameKey = "filter";

    FilterViewController();

    void viewDidLoad() override;
    void viewWillLayoutSubviews() override;
    // Stores the groups and reloads the table.
    void updateFilterWithGroups(std::vector<std::vector<std::string>> groups);
    const std::vector<std::vector<std::string>>& filterGroups() const { return filterGroups_; }
    const std::optional<NSIndexPath>& previousIndexPath() const { return previousIndexPath_; }
    // Puts the checkmark on the row of that name (the first row of that name), when there is one.
    void setCheckedFilter(const std::string& name);

    int64_t numberOfSectionsInTableView(UITableView*) override { return static_cast<int64_t>(filterGroups_.size()); }
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) override;
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& path) override;

private:
    const std::string* nameAt(const NSIndexPath& path) const;

    std::vector<std::vector<std::string>> filterGroups_;
    std::optional<NSIndexPath> previousIndexPath_;
};
