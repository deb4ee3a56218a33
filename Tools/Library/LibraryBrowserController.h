#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Bookshelf/QVLibraryViewController.h"
#include "Library/LibraryScanner.h"
#include "Library/LibraryStore.h"

class UILabel;

// The library screen of library-browser: a folder's books from its store, ordered as the user
// arranged them, searched by title and author, with generated covers; deleting removes the books
// from the store (their files stay, and the user confirms first) and a drop on the shelf stores the
// new order. The list shows small covers and can be ordered as the shelf, by title or by author.
class LibraryBrowserController : public QVLibraryViewController {
public:
    LibraryBrowserController(std::shared_ptr<LibraryStore> store, std::string shelfImageDirectory);

    void configureChild(QVLibraryBooksViewController* child) override;
    // Asks before deleting; deleteBooks does it (the files stay).
    void deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) override;
    void deleteBooks(const std::set<NSManagedObjectRef>& books);
    void libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*, const NSIndexPath& from,
                                                                       const NSIndexPath& to) override;
    std::string titleBarText() const override;
    void libraryBooksViewController_wasSwiped(QVLibraryBooksViewController*, unsigned direction) override;
    // The list's order: 0 as on the shelf, 1 by title, 2 by author (kept between runs).
    static constexpr const char* ListOrderKey = "LibraryBrowserListOrder";
    static int listOrder();
    void setListOrder(int order);
    const std::shared_ptr<UISegmentedControl>& listOrderControl() const { return listOrderControl_; }
    // The bar's title (the folder's name when empty) and the shelves' look (classic when unset).
    void setTitleText(std::string t) { title_ = std::move(t); }
    void setShelfConfiguration(QVBookshelfImageConfigurationRef c) { shelfConfiguration_ = std::move(c); }
    const std::shared_ptr<LibraryStore>& store() const { return store_; }

    // Points on the shelf, the size of a cover (2:3, inside the cell).
    static CGSize coverSize(CGSize cell);

    // A tap on a book out of edit mode shows its details (title, author, file and size) with Open,
    // which hands the file to the desktop's opener (UIApplication::openFile_completionHandler), and
    // Close. When nothing opens it, Open says why: the file is gone or no regular book file any more,
    // this computer has no desktop opener, or the opener found no program for it (or that failed).
    bool canOpenBook(const NSManagedObjectRef& book) override;
    // Why the book `file` of `folder` is not handed to the desktop: unless it is a regular file (a
    // link is followed) named as a PDF or EPUB book, in the folder, within the limit of its kind.
    static std::optional<std::string> whyBookFileCannotBeOpened(const std::string& folder, const std::string& file);
    // "Author: ...\nFile: ...\nSize: ..." for the details.
    std::string detailsOfBook(const NSManagedObjectRef& book) const;

    // While the folder's books are being read, an empty library says so, and the toolbar shows the
    // loading item (a turning spinner) in the edit item's place; once read, the label says where books
    // belong and Edit is back. The label covers the books' area and shows only while there are none.
    void setLoading(bool loading);
    bool isLoading() const { return loading_; }
    void updateEmptyMessage();
    const std::shared_ptr<UILabel>& emptyLabel() const { return emptyLabel_; }
    // Says in the window which books were skipped and why (an alert; nothing when none were).
    void showSkipped(const std::vector<LibraryScanner::Skipped>& skipped);
    static std::string skippedMessage(const std::vector<LibraryScanner::Skipped>& skipped);

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void updateSwitchForViewType() override;
    void updateNonEditingToolbarItems(bool animated) override;
    void libraryBooksViewController_didSelectObject(QVLibraryBooksViewController*, const NSManagedObjectRef&) override;

private:
    void configureList(QVLibraryBooksListViewController* list);
    // Shows the search bar above the books the first time a view appears (instead of scrolling it
    // out of sight above them).
    void revealSearchBarOnFirstAppearance();

    std::shared_ptr<LibraryStore> store_;
    std::string shelfImageDirectory_;
    std::string title_;
    QVBookshelfImageConfigurationRef shelfConfiguration_;
    std::shared_ptr<UISegmentedControl> listOrderControl_;
    std::shared_ptr<UILabel> emptyLabel_;
    bool loading_ = false;
    bool shelfRevealed_ = false, listRevealed_ = false;
};
