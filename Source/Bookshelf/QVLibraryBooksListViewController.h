#pragma once

#include <functional>
#include <memory>

#include "Bookshelf/QVLibraryBooksViewController.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UITableView.h"

// The list controller's root view; no behaviour of its own (it names the view in the tree).
class QVLibraryBooksListView : public UIView {
public:
    using UIView::UIView;
};

// The library's items as a table, one row per object, sectioned as the data source sections them,
// the embedded toolbar as the table's header and a sorting toolbar at the bottom. Rows look as a
// subclass makes them (the base makes plain rows with the object's "title" and "author").
// A row moved by the user is reported to the delegate and the table reloads when the data source
// has finished changing, without animating the changes it caused.
class QVLibraryBooksListViewController : public QVLibraryBooksViewController,
                                         public UITableViewDataSource,
                                         public UITableViewDelegate {
public:
    ~QVLibraryBooksListViewController() override;
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
    const std::shared_ptr<QVToolbar>& sortingToolbar() const { return sortingToolbar_; }
    bool changeIsUserDriven() const { return changeIsUserDriven_; }
    // A sectioned list only ends the updates it began.
    virtual bool isSectioned() const { return false; }
    bool wantsCollectionAnimation() const override { return false; }
    NSManagedObjectRef assetAtIndexPath(const NSIndexPath& path) const;
    // What a concrete screen adds to a row once its title and author are set (a cover, a label).
    using RowConfigurator = std::function<void(UITableViewCell*, const NSManagedObjectRef&)>;
    void setRowConfigurator(RowConfigurator c) { rowConfigurator_ = std::move(c); }
    // With a deleter, a left swipe over a row (out of edit mode) offers a Delete button at its end;
    // pressing it hands the row's object to the deleter. A right swipe, a tap, a scroll or edit mode
    // withdraws the offer. Without one, swipes go to the delegate.
    using RowDeleter = std::function<void(const NSManagedObjectRef&)>;
    void setRowDeleter(RowDeleter d) { rowDeleter_ = std::move(d); }
    const std::optional<NSIndexPath>& rowOfferingDelete() const { return deleteOffer_; }
    void offerDeleteForRow(const std::optional<NSIndexPath>& row);
    void leftSwipeGesture(UIGestureRecognizer& swipe) override;
    void rightSwipeGesture(UIGestureRecognizer& swipe) override;

    // While on screen, the keyboard's cover over the table becomes the table's bottom inset, so
    // every row can still be scrolled into view (on by default).
    bool automaticallyAdjustsTableViewForKeyboard() const { return automaticallyAdjustsTableViewForKeyboard_; }
    void setAutomaticallyAdjustsTableViewForKeyboard(bool adjusts) { automaticallyAdjustsTableViewForKeyboard_ = adjusts; }
    void keyboardWillShow(const NSNotification& notification);
    void keyboardWillHide(const NSNotification& notification);

    void loadView() override;
    void updateFrames();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void releaseViews() override;
    void setEditing_animated(bool editing, bool animated) override;
    void repopulateDisplay() override;
    void setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items) override;
    bool isBookFullyVisible(const NSManagedObjectRef& object) override;
    void scrollToMakeObjectVisible(const NSManagedObjectRef& object) override;
    void scrollViewWillBeginDragging(UIScrollView*) override;

    int64_t numberOfSectionsInTableView(UITableView*) override;
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t section) override;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    bool tableView_canMoveRowAtIndexPath(UITableView*, const NSIndexPath&) override { return false; }
    UITableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(UITableView*, const NSIndexPath&) override;
    bool tableView_shouldIndentWhileEditingRowAtIndexPath(UITableView*, const NSIndexPath&) override { return false; }
    std::optional<NSIndexPath> tableView_willSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    void tableView_didSelectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    void tableView_didDeselectRowAtIndexPath(UITableView*, const NSIndexPath& path) override;
    // With multiple selection the table holds selected exactly the rows whose objects the delegate
    // says are selected, so every chosen row shows as chosen; a tap on a chosen row unchooses it.
    void setMultiselectEnabled(bool enabled) override;
    // Selects the rows of the chosen objects, and only them (in edit mode).
    void showChosenRows();
    void tableView_commitEditingStyle_forRowAtIndexPath(UITableView*, UITableViewCellEditingStyle style, const NSIndexPath& path) override;
    void tableView_moveRowAtIndexPath_toIndexPath(UITableView*, const NSIndexPath& from, const NSIndexPath& to) override;

    void dataSourceWillChangeContent(QVLibraryBooksDataSource*) override;
    void dataSource_didChangeSectionAtIndex_forChangeType(QVLibraryBooksDataSource*, uint32_t index, int type) override;
    void dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(QVLibraryBooksDataSource*, const NSManagedObjectRef&,
                                                                           const std::optional<NSIndexPath>& indexPath, int type,
                                                                           const std::optional<NSIndexPath>& newIndexPath) override;
    void dataSourceDidChangeContent(QVLibraryBooksDataSource*) override;

private:
    void stopObservingKeyboard();

    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<QVToolbar> sortingToolbar_;
    bool changeIsUserDriven_ = false;
    bool updatesBegun_ = false;
    RowConfigurator rowConfigurator_;
    RowDeleter rowDeleter_;
    std::optional<NSIndexPath> deleteOffer_;
    bool automaticallyAdjustsTableViewForKeyboard_ = true;
    std::vector<std::shared_ptr<NSObject>> keyboardObservers_;
};
