#pragma once

#include <memory>
#include <string>

#include "Bookshelf/QVLibraryViewController.h"
#include "Library/LibraryStore.h"

// The library screen of library-browser: a folder's books from its store, ordered as the user
// arranged them, searched by title and author, with generated covers; deleting removes the books
// from the store (their files stay) and a drop on the shelf stores the new order.
class LibraryBrowserController : public QVLibraryViewController {
public:
    LibraryBrowserController(std::shared_ptr<LibraryStore> store, std::string shelfImageDirectory);

    void configureChild(QVLibraryBooksViewController* child) override;
    void deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) override;
    void libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*, const NSIndexPath& from,
                                                                       const NSIndexPath& to) override;
    std::string titleBarText() const override;
    // The bar's title (the folder's name when empty) and the shelves' look (classic when unset).
    void setTitleText(std::string t) { title_ = std::move(t); }
    void setShelfConfiguration(QVBookshelfImageConfigurationRef c) { shelfConfiguration_ = std::move(c); }
    const std::shared_ptr<LibraryStore>& store() const { return store_; }

    // Points on the shelf, the size of a cover (2:3, inside the cell).
    static CGSize coverSize(CGSize cell);

private:
    std::shared_ptr<LibraryStore> store_;
    std::string shelfImageDirectory_;
    std::string title_;
    QVBookshelfImageConfigurationRef shelfConfiguration_;
};
