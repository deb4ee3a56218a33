/*
 * Builds a table fed by the controller itself, fills it on the first appearance and forwards
 * editing changes to it. The other methods reach the table through tableView(), a cast of the
 * current view, so they test it for null.
 */
#include "UIKit/UITableViewController.h"

#include "ObjC/ObjCClass.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(UITableViewController, UIViewController);

UITableViewController::UITableViewController(UITableViewStyle style) : style_(style) {}

std::shared_ptr<UITableView> UITableViewController::tableView() {
    return std::dynamic_pointer_cast<UITableView>(view());
}

void UITableViewController::setTableView(std::shared_ptr<UITableView> tableView) { setView(std::move(tableView)); }

void UITableViewController::loadView() {
    // With a nib name the base class makes the view, and the data source and delegate are not set
    // here.
    if (!nibName().empty()) {
        UIViewController::loadView();
        return;
    }
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->bounds(), style_);
    table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = sharedController();
    table->setDataSource(std::dynamic_pointer_cast<UITableViewDataSource>(self));
    table->setDelegate(std::dynamic_pointer_cast<UITableViewDelegate>(self));
    setView(table);
}

void UITableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    // The flag is set only once a table exists, so an appearance without one leaves the loading to
    // a later one. The appearance that loads does not also clear the selection.
    if (!loadedData_) {
        loadedData_ = true;
        table->reloadData();
    } else if (clearsSelection_) {
        for (const auto& path : table->indexPathsForSelectedRows()) table->deselectRowAtIndexPath_animated(path, animated);
    }
}

void UITableViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    if (auto table = tableView()) table->flashScrollIndicators();
}

void UITableViewController::setEditing_animated(bool editing, bool animated) {
    UIViewController::setEditing_animated(editing, animated);
    if (auto table = tableView()) table->setEditing_animated(editing, animated);
}
