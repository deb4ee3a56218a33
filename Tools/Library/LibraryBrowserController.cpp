#include "Library/LibraryBrowserController.h"

#include <filesystem>
#include <map>

#include "DefaultCovers/QVGenericBookCover.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"

namespace {

// Drawn covers by identifier and size, for the process's life (a shelf redraws cells as it scrolls).
UIImageRef coverFor(const std::string& identifier, const std::string& title, const std::string& author, CGSize points) {
    static auto* covers = new std::map<std::string, UIImageRef>();
    const std::string key = identifier + "|" + std::to_string(points.width) + "x" + std::to_string(points.height);
    if (auto it = covers->find(key); it != covers->end()) return it->second;
    const CGFloat scale = UIScreen::mainScreen()->scale();
    UIImageRef image = QVGenericBookCoverCreateImageWithItemID(title, author.empty() ? std::nullopt : std::optional(author),
                                                               CGSizeMake(points.width * scale, points.height * scale), false,
                                                               identifier);
    if (image) image = UIImage::imageWithCGImage_scale_orientation(image->CGImage(), scale, UIImageOrientationUp);
    if (covers->size() > 512) covers->clear();
    (*covers)[key] = image;
    return image;
}

}  // namespace

LibraryBrowserController::LibraryBrowserController(std::shared_ptr<LibraryStore> store, std::string shelfImageDirectory)
    : store_(std::move(store)), shelfImageDirectory_(std::move(shelfImageDirectory)) {
    dataSource()->setMoc(store_->context());
    dataSource()->setEntityName("Book");
}

CGSize LibraryBrowserController::coverSize(CGSize cell) { return QVGenericBookCover::SizeThatFits(cell); }

void LibraryBrowserController::configureChild(QVLibraryBooksViewController* child) {
    child->setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("position", true)});
    child->setSearchKeyPaths({"title", "author"});
    auto* shelf = dynamic_cast<QVLibraryBookshelfViewController*>(child);
    if (!shelf) return;
    shelf->setShelfImageDirectory(shelfImageDirectory_);
    if (shelfConfiguration_) shelf->setBookshelfImageConfiguration(shelfConfiguration_);
    const CGSize cell = shelf->coverArtDesiredSize();
    shelf->setCellConfigurator([cell](QVGridViewCell* c, const NSManagedObjectRef& book) {
        const std::string title = book->valueForKey("title").stringValue();
        const std::string author = book->valueForKey("author").stringValue();
        c->setImage(coverFor(book->valueForKey("identifier").stringValue(), title, author, coverSize(cell)));
        c->setTitle(title);
        c->setAccessibilityLabel(author.empty() ? title : title + ", " + author);
    });
}

void LibraryBrowserController::deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) {
    store_->remove(books);
    clearBookEditingSet();
    updateToolbarItems(true);
}

void LibraryBrowserController::libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*,
                                                                                             const NSIndexPath& from,
                                                                                             const NSIndexPath& to) {
    store_->move(static_cast<size_t>(from.row), static_cast<size_t>(to.row));
}

std::string LibraryBrowserController::titleBarText() const {
    return title_.empty() ? std::filesystem::path(store_->folder()).filename().string() : title_;
}
