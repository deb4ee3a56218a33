#pragma once

#include <memory>
#include <string>

#include "Bookshelf/QVLibraryViewController.h"
#include "Library/LibraryStore.h"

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

private:
    void configureList(QVLibraryBooksListViewController* list);

    std::shared_ptr<LibraryStore> store_;
    std::string shelfImageDirectory_;
    std::string title_;
    QVBookshelfImageConfigurationRef shelfConfiguration_;
    std::shared_ptr<UISegmentedControl> listOrderControl_;
};
