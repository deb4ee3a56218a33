#pragma once

#include <memory>
#include <set>
#include <string>

#include "Bookshelf/QVCoreDataLibraryBooksDataSource.h"
#include "Bookshelf/QVLibraryBooksListViewController.h"
#include "Bookshelf/QVLibraryBookshelfViewController.h"
#include "UIKit/UISegmentedControl.h"
#include "ViewControllers/QVViewController.h"
#include "Views/QVToolbar.h"

// The user-defaults key of the library's view type (0 the shelf, 1 the list).
inline constexpr const char* QVLibraryViewControllerObjectViewTypeKey = "QVLibraryViewControllerObjectViewTypeKey";
inline constexpr int QVLibraryCenterToolbarItemWidth = 250;
inline constexpr int QVLibraryCenterToolbarItem_EditingWidth = 560;
inline constexpr int QVLibraryCenterToolbarItem_NonEditingWidth = 700;

// The library screen: the books on a shelf or in a list (the choice kept in the user defaults),
// a toolbar on top (edit, done, delete, the view-type switch), a search field above the books, and
// an edit mode with multiple selection. It owns the data source both children share and is their
// delegate. Hooks (the context, the predicate, deleting, opening a book, the switch's segments)
// are for a concrete screen.
class QVLibraryViewController : public QVViewController, public QVLibraryBooksViewControllerDelegate {
public:
    QVLibraryViewController();
    ~QVLibraryViewController() override;

    // The view type's default (the shelf) is registered once per process.
    static void registerDefaults();
    int viewType() const;
    void setViewType(int type);
    void toggleViewType() { setViewType(viewType() == 0 ? 1 : 0); }
    QVLibraryBooksViewControllerRef viewControllerForViewType(int type);
    const std::shared_ptr<QVLibraryBooksListViewController>& listViewController();
    const std::shared_ptr<QVLibraryBookshelfViewController>& shelfViewController();
    const QVLibraryBooksViewControllerRef& topViewController() const { return topViewController_; }
    void setTopViewController(const QVLibraryBooksViewControllerRef& controller);

    const QVCoreDataLibraryBooksDataSourceRef& dataSource() const { return dataSource_; }
    void setDataSource(QVCoreDataLibraryBooksDataSourceRef d) { dataSource_ = std::move(d); }
    const std::string& searchText() const { return searchText_; }
    const std::shared_ptr<QVToolbar>& toolbar() const { return toolbar_; }
    const UIViewRef& contentView() const { return contentView_; }

    // --- Hooks ---
    virtual bool wantsToolbar() const { return true; }
    virtual std::optional<NSPredicate> currentPredicate() { return std::nullopt; }
    virtual void updateSwitchForViewType() {}
    // The toolbar's title out of edit mode and search.
    virtual std::string titleBarText() const { return "Library"; }
    virtual bool canOpenBook(const NSManagedObjectRef&) { return true; }
    // Asked to delete the selected books (confirm, then delete); nothing in the base.
    virtual void deleteObjectsWarning(const std::set<NSManagedObjectRef>&) {}
    // Called once a child is made, before it is shown: a concrete screen sets it up.
    virtual void configureChild(QVLibraryBooksViewController*) {}

    // --- Edit mode and selection ---
    void setEditing_animated(bool editing, bool animated) override;
    bool shouldShowEditingControls() const;
    void editButtonPressed();
    void doneButtonPressed();
    void deleteButtonPressed();
    void selectAllButtonPressed();
    void deselectAllButtonPressed();
    const std::set<NSManagedObjectRef>& bookEditingSet();
    bool hasBookEditingSet() const { return bookEditingSet_ != nullptr; }
    void clearBookEditingSet() { bookEditingSet_.reset(); }
    bool isBookSelected(const NSManagedObjectRef& object) const;
    void toggleBookEditing(const NSManagedObjectRef& object);
    bool isEveryBookSelected() const;
    bool anyBooksDeletable() const { return bookEditingSet_ && !bookEditingSet_->empty(); }
    void applicationWillResignActive() { setEditing_animated(false, false); }

    // --- Toolbar ---
    const UIBarButtonItemRef& doneBarButtonItem();
    const UIBarButtonItemRef& editBarButtonItem();
    const UIBarButtonItemRef& deleteBarButtonItem();
    const UIBarButtonItemRef& selectAllBarButtonItem();
    const UIBarButtonItemRef& viewTypeBarButtonItem();
    const std::shared_ptr<UISegmentedControl>& viewTypeSwitch() const { return viewTypeSwitch_; }
    std::optional<std::string> editModeTitleBarText() const;
    void updateToolbarItems(bool animated);
    void updateFrames();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize_duration(CGSize size, double duration) override;
    void viewDidLayoutSubviews() override { updateFrames(); }
    void releaseViews() override;

    void libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef&) override;
    bool libraryBooksViewController_isObjectSelected(QVLibraryBooksViewController*, const NSManagedObjectRef&) override;
    void libraryBooksViewController_wasSwiped(QVLibraryBooksViewController*, unsigned) override {}
    void libraryBooksViewController_searchTextDidChange(QVLibraryBooksViewController*, const std::string& text) override;
    void libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*, const NSIndexPath&,
                                                                       const NSIndexPath&) override {}

private:
    std::shared_ptr<QVLibraryBooksViewControllerDelegate> selfAsDelegate();
    std::vector<UIBarButtonItemRef> embeddedToolbarItems();
    void refreshSelectionDisplay();

    UIViewRef contentView_;
    UIBarButtonItemRef deleteBarButtonItem_, viewTypeBarButtonItem_, doneBarButtonItem_, editBarButtonItem_, selectAllBarButtonItem_;
    std::shared_ptr<UISegmentedControl> viewTypeSwitch_;
    std::shared_ptr<UILabel> titleLabel_;
    QVLibraryBooksViewControllerRef topViewController_;
    std::shared_ptr<QVLibraryBooksListViewController> bookListController_;
    std::shared_ptr<QVLibraryBookshelfViewController> bookshelfController_;
    std::unique_ptr<std::set<NSManagedObjectRef>> bookEditingSet_;
    QVCoreDataLibraryBooksDataSourceRef dataSource_;
    std::string searchText_;
    bool keepEmbeddedToolbar_ = false;  // while the search text changes
    std::shared_ptr<QVToolbar> toolbar_;
    std::shared_ptr<NSObject> resignObserver_;
};
