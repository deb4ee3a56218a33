#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Bookshelf/QVCoreDataLibraryBooksDataSource.h"
#include "Bookshelf/QVLibraryBooksListViewController.h"
#include "Bookshelf/QVLibraryBookshelfViewController.h"
#include "UIKit/UIBarItem.h"
#include "UIKit/UILabel.h"
#include "UIKit/UISegmentedControl.h"
#include "ViewControllers/QVViewController.h"
#include "Views/QVToolbar.h"

// The user-defaults key of the library's view type (0 the shelf, 1 the list).
inline constexpr const char* QVLibraryViewControllerObjectViewTypeKey = "QVLibraryViewControllerObjectViewTypeKey";
inline constexpr int QVLibraryCenterToolbarItemWidth = 250;
inline constexpr int QVLibraryCenterToolbarItem_EditingWidth = 560;
inline constexpr int QVLibraryCenterToolbarItem_NonEditingWidth = 700;
// What a bar takes around its items beyond their widths (its edges and the gaps between items), so a
// row of fixed items fits when its widths add up to the bar's width less this.
inline constexpr CGFloat QVToolbarItemPadding = 22;

// The library screen: the books on a shelf or in a list (the choice kept in the user defaults),
// a toolbar on top (edit, done, delete, the view-type switch), a search field above the books, and
// an edit mode with multiple selection. It owns the data source both children share and is their
// delegate. Hooks (the context, the predicate, deleting, opening a book, the switch's segments)
// are for a concrete screen.
class QVLibraryViewController : public QVViewController, public QVLibraryBooksViewControllerDelegate {
public:
    QVLibraryViewController();
    ~QVLibraryViewController() override;
    void initCommon() override;

    // The view type's default (the shelf) is registered once per process.
    static void registerDefaults();
    // The view shown: the user's choice, kept in the user defaults, unless one is shown unkept.
    int viewType() const;
    void setViewType(int type);
    // Shows the view of `type` as a choice would, but keeps nothing: the user's choice stays stored as
    // it was (a run that takes pictures of each view leaves the settings untouched, even when a save
    // would fail half way). The next setViewType is kept again.
    void showViewTypeUnkept(int type);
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
    // The blurred backdrop behind the screen, while wantsBackdropView answers true.
    const UIViewRef& backdropView() const { return backdropView_; }
    bool storeButtonShouldBeDisabled() const { return storeButtonShouldBeDisabled_; }
    void setStoreButtonShouldBeDisabled(bool disabled) { storeButtonShouldBeDisabled_ = disabled; }

    // --- Hooks ---
    virtual bool wantsToolbar() const { return true; }
    virtual bool wantsBackdropView() const { return false; }
    virtual std::optional<NSPredicate> currentPredicate() { return std::nullopt; }
    virtual void updateSwitchForViewType() {}
    // The toolbar's title out of edit mode and search: the application's name.
    virtual std::string titleBarText() const;
    std::string searchTitleBarText() const;
    virtual bool canOpenBook(const NSManagedObjectRef&) { return true; }
    // Asked to delete the selected books (confirm, then delete); nothing in the base.
    virtual void deleteObjectsWarning(const std::set<NSManagedObjectRef>&) {}
    // The store's bar item (none in the base: its group of the toolbar stays empty) and its action.
    virtual UIBarButtonItemRef storeBarButtonItem() { return storeBarButtonItem_; }
    virtual void storeButtonPressed() {}
    virtual void moveButtonPressed() {}
    // The answer to the delete confirmation's buttons; nothing in the base.
    virtual void deleteObjectsAlertView_clickedButtonAtIndex(UIView*, long) {}
    // Runs once the screen has first appeared and the run loop has turned; nothing in the base.
    virtual void setDoneLaunching() {}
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
    // A copy of the selection, or nothing while none is selected.
    std::optional<std::set<NSManagedObjectRef>> bookDeletingSubset() const;
    void applicationWillResignActive() { setEditing_animated(false, false); }

    // --- Toolbar ---
    const UIBarButtonItemRef& doneBarButtonItem();
    const UIBarButtonItemRef& editBarButtonItem();
    const UIBarButtonItemRef& deleteBarButtonItem();
    const UIBarButtonItemRef& selectAllBarButtonItem();
    const UIBarButtonItemRef& viewTypeBarButtonItem();
    const std::shared_ptr<UISegmentedControl>& viewTypeSwitch() const { return viewTypeSwitch_; }
    // A turning activity indicator on a bar button's face, in the edit item's place.
    const UIBarButtonItemRef& loadingBarButtonItem();
    // The toolbar's title on a tablet; its text follows the mode (edit, search, neither).
    const std::shared_ptr<UILabel>& appTitleLabel();
    std::optional<std::string> editModeTitleBarText() const;
    // The row above the books: the search field, and on a phone the view-type switch beside it.
    std::vector<UIBarButtonItemRef> embeddedToolbarItems();
    void updateToolbarItems(bool animated);
    // The toolbar in edit mode (select all, delete, done) and out of it (store, view type, edit).
    virtual void updateEditingToolbarItems(bool animated);
    virtual void updateNonEditingToolbarItems(bool animated);
    // Draws the toolbar's edge, once.
    void updateToolbarShadowForViewType();
    void updateViewTypeSwitch();
    void updateFrames();
    // The toolbar hangs from the top of the screen; any other bar goes where it likes.
    UIBarPosition positionForBar(const UIView* bar) const;

    // --- Forwarded to the books shown ---
    UIImageRef coverImageForObject(const NSManagedObjectRef& object);
    CGRect coverRectForObject(const NSManagedObjectRef& object);
    CGRect coverRectForObject_generic(const NSManagedObjectRef& object, bool generic);
    CGRect shadowRectForObject(const NSManagedObjectRef& object);
    void setEmptySpot_forObject(bool empty, const NSManagedObjectRef& object);
    void scrollToMakeObjectVisible(const NSManagedObjectRef& object);

    // A save of any object context (from any thread) refreshes the toolbar on the main thread.
    void managedObjectContextDidSave();
    void updateForLibraryLoadChange();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewWillTransitionToSize_duration(CGSize size, double duration) override;
    void viewDidLayoutSubviews() override { updateFrames(); }
    void releaseViews() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    void willAnimateFirstHalfOfRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration);
    void didAnimateFirstHalfOfRotationToInterfaceOrientation(UIInterfaceOrientation orientation);
    void willAnimateSecondHalfOfRotationFromInterfaceOrientation_duration(UIInterfaceOrientation from, double duration);
    // The shown child's "editing": a child leaving edit mode by itself takes the screen out of it.
    void observeValueForKeyPath_ofObject_change_context(const std::string& keyPath, NSObject* object, const Value& change,
                                                        void* context) override;

    void libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef&) override;
    bool libraryBooksViewController_isObjectSelected(QVLibraryBooksViewController*, const NSManagedObjectRef&) override;
    void libraryBooksViewController_wasSwiped(QVLibraryBooksViewController*, unsigned) override {}
    void libraryBooksViewController_searchTextDidChange(QVLibraryBooksViewController*, const std::string& text) override;
    void libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*, const NSIndexPath&,
                                                                       const NSIndexPath&) override {}

protected:
    // Puts the bar's groups and title in place.
    void updateTopBarWithLeftItems_titleView_rightItems(std::vector<UIBarButtonItemRef> left, UIViewRef titleView,
                                                       std::vector<UIBarButtonItemRef> right, bool animated);

    bool storeButtonShouldBeDisabled_ = false;
    UIBarButtonItemRef storeBarButtonItem_;

private:
    void showViewType(int type);
    std::optional<int> unkeptViewType_;
    std::shared_ptr<QVLibraryBooksViewControllerDelegate> selfAsDelegate();
    void refreshSelectionDisplay();
    void stopObservingTopEditing();

    UIViewRef contentView_;
    std::shared_ptr<UILabel> appTitleLabel_;
    UIBarButtonItemRef deleteBarButtonItem_, viewTypeBarButtonItem_, doneBarButtonItem_, editBarButtonItem_, loadingBarButtonItem_,
        selectAllBarButtonItem_;
    std::shared_ptr<UISegmentedControl> viewTypeSwitch_;
    QVLibraryBooksViewControllerRef topViewController_;
    std::shared_ptr<QVLibraryBooksListViewController> bookListController_;
    std::shared_ptr<QVLibraryBookshelfViewController> bookshelfController_;
    std::unique_ptr<std::set<NSManagedObjectRef>> bookEditingSet_;
    QVCoreDataLibraryBooksDataSourceRef dataSource_;
    std::string searchText_;
    bool keepEmbeddedToolbar_ = false;  // while the search text changes
    std::shared_ptr<QVToolbar> toolbar_;
    UIViewRef backdropView_;
    std::shared_ptr<NSObject> resignObserver_, saveObserver_;
    // The child whose "editing" is observed (not owned).
    QVLibraryBooksViewController* observedEditing_ = nullptr;
};
