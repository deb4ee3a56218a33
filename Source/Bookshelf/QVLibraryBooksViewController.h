#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bookshelf/QVCollectionChangeParameters.h"
#include "Bookshelf/QVGridView.h"
#include "Bookshelf/QVGridViewCell.h"
#include "Bookshelf/QVLibraryBooksDataSource.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITextField.h"
#include "ViewControllers/QVViewController.h"
#include "Views/QVToolbar.h"

class QVLibraryBooksViewController;

// The library screen that hosts a books controller hears of its selections, searches and moves.
class QVLibraryBooksViewControllerDelegate {
public:
    virtual ~QVLibraryBooksViewControllerDelegate() = default;
    virtual void libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef&) = 0;
    virtual bool libraryBooksViewController_isObjectSelected(QVLibraryBooksViewController*, const NSManagedObjectRef&) = 0;
    virtual void libraryBooksViewController_wasSwiped(QVLibraryBooksViewController*, unsigned direction) = 0;
    virtual void libraryBooksViewController_searchTextDidChange(QVLibraryBooksViewController*, const std::string&) = 0;
    virtual void libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*,
                                                                             const NSIndexPath& from, const NSIndexPath& to) = 0;
};

// What the shelf and the list of the library share: the data source (whose delegate it is), the
// main predicate and the search text, the delegate back to the library screen, the search field
// and its bar item, the embedded toolbar above the items, multiple selection, the grid cells' maker
// and the scroll offset kept between appearances.
//
// The data source's predicate is the main predicate AND, with search text, "any of the search key
// paths CONTAINS[cd] the text", the text always a bound argument of the predicate. Sort order and
// section key path are settable (none by default: a store then answers in its own order).
class QVLibraryBooksViewController : public QVViewController, public QVLibraryBooksDataSourceDelegate {
public:
    using CellMaker = std::function<QVGridViewCellRef(CGRect frame)>;

    std::shared_ptr<QVLibraryBooksViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVLibraryBooksViewControllerDelegate>& d) { delegate_ = d; }
    const std::optional<NSPredicate>& mainPredicate() const { return mainPredicate_; }
    void setMainPredicate(std::optional<NSPredicate> predicate);
    // A slot for a concrete screen's own combination of predicates; unused here.
    const std::optional<NSPredicate>& compoundPredicate() const { return compoundPredicate_; }
    void setCompoundPredicate(std::optional<NSPredicate> predicate) { compoundPredicate_ = std::move(predicate); }
    bool isMultiselectEnabled() const { return multiselectEnabled_; }
    virtual void setMultiselectEnabled(bool enabled) { multiselectEnabled_ = enabled; }
    const QVLibraryBooksDataSourceRef& dataSource() const { return dataSource_; }
    void setDataSource(QVLibraryBooksDataSourceRef d) { dataSource_ = std::move(d); }
    const std::string& hiddenObjectID() const { return hiddenObjectID_; }
    void setHiddenObjectID(std::string id) { hiddenObjectID_ = std::move(id); }
    CGPoint oldContentOffset() const { return oldContentOffset_; }
    void setOldContentOffset(CGPoint p) { oldContentOffset_ = p; }
    bool repeatAppearance() const { return repeatAppearance_; }
    // Makes the grid's cells; a plain grid cell when unset.
    const CellMaker& cellPrototype() const { return cellPrototype_; }
    void setCellPrototype(CellMaker maker) { cellPrototype_ = std::move(maker); }
    const std::vector<std::string>& searchKeyPaths() const { return searchKeyPaths_; }
    void setSearchKeyPaths(std::vector<std::string> keys) { searchKeyPaths_ = std::move(keys); }
    void setSortDescriptors(std::vector<NSSortDescriptor> s) { sortDescriptors_ = std::move(s); }
    void setSectionNameKeyPath(std::optional<std::string> k) { sectionNameKeyPath_ = std::move(k); }

    // --- Hooks ---
    virtual bool wantsCollectionAnimation() const { return true; }
    virtual bool wantsEmbeddedToolbar() const { return true; }
    virtual UIImageRef coverImageForObject(const NSManagedObjectRef&) { return nullptr; }
    virtual CGRect coverRectForObject(const NSManagedObjectRef& o) { return coverRectForObject_generic(o, false); }
    virtual CGRect coverRectForObject_generic(const NSManagedObjectRef&, bool) { return CGRectZero; }
    virtual CGRect shadowRectForObject(const NSManagedObjectRef&) { return CGRectZero; }
    virtual UIViewRef borderForObject(const NSManagedObjectRef&) { return nullptr; }
    virtual void setEmptySpot_forObject(bool, const NSManagedObjectRef&) {}
    virtual void resetSpotForObject(const NSManagedObjectRef&) {}
    // Where the objects sit on screen, for animating them into or out of the collection; none here.
    virtual QVCollectionChangeParametersRef collectionChangeParametersForObject_visibleOnly(const NSManagedObjectRef&, bool) {
        return nullptr;
    }
    virtual std::vector<QVCollectionChangeParametersRef> collectionChangeParametersForObjects(const std::vector<NSManagedObjectRef>&) {
        return {};
    }
    virtual bool isBookFullyVisible(const NSManagedObjectRef&) { return true; }
    virtual void scrollToMakeObjectVisible(const NSManagedObjectRef&) {}
    // The size of a cover cell; zero in the base.
    virtual CGSize coverArtDesiredSize() const { return CGSizeZero; }

    std::vector<NSManagedObjectRef> allObjects() const;
    // Hands the data source's callbacks back to this controller (after another took them).
    virtual void repopulateDisplay();
    CGPoint contentOffsetForTop();

    // --- Search ---
    // A search bar made on first use; typing in it fetches again.
    virtual const std::shared_ptr<UITextField>& searchField();
    std::string searchText();
    void setSearchText(const std::string& text);
    void setSearchTextWithoutSearching(const std::string& text);
    // The search field's editing-changed action: fetch again, show again, tell the delegate.
    void searchTextDidChange();
    const UIBarButtonItemRef& searchBarItem();

    // --- Embedded toolbar ---
    virtual const std::shared_ptr<QVToolbar>& embeddedToolbar();
    const std::vector<UIBarButtonItemRef>& embeddedToolbarItems() const { return embeddedToolbarItems_; }
    virtual void setEmbeddedToolbarItems(std::vector<UIBarButtonItemRef> items);

    void viewWillAppear(bool animated) override;
    void releaseViews() override;
    // The two halves of an old-style rotation, as the screen hosting the books tells them; nothing here.
    virtual void willAnimateFirstHalfOfRotationToInterfaceOrientation_duration(UIInterfaceOrientation, double) {}
    virtual void didAnimateFirstHalfOfRotationToInterfaceOrientation(UIInterfaceOrientation) {}
    virtual void willAnimateSecondHalfOfRotationFromInterfaceOrientation_duration(UIInterfaceOrientation, double) {}

    // --- Swipes ---
    // A sideways swipe over the items; the base tells the delegate its direction (a
    // UISwipeGestureRecognizerDirection), a subclass may use it first.
    virtual void leftSwipeGesture(UIGestureRecognizer& swipe);
    virtual void rightSwipeGesture(UIGestureRecognizer& swipe);
    const std::vector<std::shared_ptr<UISwipeGestureRecognizer>>& swipeGestureRecognizers() const { return swipes_; }

    // --- Data source delegate ---
    unsigned dataSourceCallbacks() const override;
    std::vector<NSSortDescriptor> sortDescriptorsForDataSource(QVLibraryBooksDataSource*) override { return sortDescriptors_; }
    std::optional<std::string> sectionNameKeyPathForDataSource(QVLibraryBooksDataSource*) override { return sectionNameKeyPath_; }
    std::optional<NSPredicate> predicateForDataSource(QVLibraryBooksDataSource*) override;

protected:
    std::shared_ptr<QVLibraryBooksDataSourceDelegate> selfAsDataSourceDelegate();
    // Enters or leaves edit mode through the base, announcing a change of "editing" to its
    // observers (the library screen follows it); `also` runs inside the announcement.
    void changeEditing(bool editing, bool animated, const std::function<void()>& also);
    void markFirstAppearanceHandled() { repeatAppearance_ = true; }
    // Adds the left and right swipe recognizers to the view showing the items; they cancel the
    // touches in the view (a swipe that starts on a book does not also select it).
    void setupSwipeGestureRecognizers(UIView* view);

    std::shared_ptr<UITextField> searchField_;
    std::shared_ptr<QVToolbar> embeddedToolbar_;

private:
    std::weak_ptr<QVLibraryBooksViewControllerDelegate> delegate_;
    std::optional<NSPredicate> mainPredicate_;
    std::optional<NSPredicate> compoundPredicate_;
    std::vector<UIBarButtonItemRef> embeddedToolbarItems_;
    bool repeatAppearance_ = false;
    UIBarButtonItemRef searchBarItem_;
    std::string hiddenObjectID_;
    bool multiselectEnabled_ = false;
    CellMaker cellPrototype_;
    QVLibraryBooksDataSourceRef dataSource_;
    CGPoint oldContentOffset_{};
    std::vector<std::string> searchKeyPaths_;
    std::vector<NSSortDescriptor> sortDescriptors_;
    std::optional<std::string> sectionNameKeyPath_;
    std::string pendingSearchText_;  // set before the field exists
    std::vector<std::shared_ptr<UISwipeGestureRecognizer>> swipes_;
};
using QVLibraryBooksViewControllerRef = std::shared_ptr<QVLibraryBooksViewController>;
