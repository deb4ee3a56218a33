#include "Library/LibraryBrowserController.h"

#include <filesystem>
#include <map>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "DefaultCovers/QVGenericBookCover.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableViewCell.h"
#include "Utilities/QVDevicePredicates.h"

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

std::vector<NSSortDescriptor> listSortDescriptors(int order) {
    const auto by = [](const char* key) { return NSSortDescriptor::sortDescriptorWithKey_ascending(key, true); };
    switch (order) {
    case 1: return {by("title"), by("position")};
    case 2: return {by("author"), by("title"), by("position")};
    default: return {by("position")};
    }
}

// The list's rows: a cover beside the title and author.
constexpr CGFloat kListRowHeight = 60;
constexpr CGSize kListCoverSize{32, 48};

}  // namespace

LibraryBrowserController::LibraryBrowserController(std::shared_ptr<LibraryStore> store, std::string shelfImageDirectory)
    : store_(std::move(store)), shelfImageDirectory_(std::move(shelfImageDirectory)) {
    dataSource()->setMoc(store_->context());
    dataSource()->setEntityName("Book");
}

CGSize LibraryBrowserController::coverSize(CGSize cell) { return QVGenericBookCover::SizeThatFits(cell); }

void LibraryBrowserController::configureChild(QVLibraryBooksViewController* child) {
    child->setSortDescriptors(listSortDescriptors(0));
    child->setSearchKeyPaths({"title", "author"});
    if (auto* list = dynamic_cast<QVLibraryBooksListViewController*>(child)) {
        configureList(list);
        return;
    }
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

void LibraryBrowserController::configureList(QVLibraryBooksListViewController* list) {
    list->setSortDescriptors(listSortDescriptors(listOrder()));
    list->setRowConfigurator([](UITableViewCell* cell, const NSManagedObjectRef& book) {
        const std::string title = book->valueForKey("title").stringValue();
        const std::string author = book->valueForKey("author").stringValue();
        cell->imageView()->setImage(coverFor(book->valueForKey("identifier").stringValue(), title, author, kListCoverSize));
        cell->setAccessibilityLabel(author.empty() ? title : title + ", " + author);
    });
    std::weak_ptr<NSObject> weak = weak_from_this();
    list->setRowDeleter([weak](const NSManagedObjectRef& book) {
        if (auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock())) self->deleteBooks({book});
    });
    list->view();  // the table and the sorting bar
    list->tableView()->setRowHeight(kListRowHeight);
    listOrderControl_ = std::make_shared<UISegmentedControl>(std::vector<Value>{
        Value(NSLocalizedString("Library_Sort_Shelf_Order")), Value(NSLocalizedString("Library_Sort_Title")),
        Value(NSLocalizedString("Library_Sort_Author"))});
    listOrderControl_->setFrame(CGRectMake(0, 0, isPad() ? 360 : 280, 30));
    listOrderControl_->setSelectedSegmentIndex(listOrder());
    listOrderControl_->addTarget_action_forControlEvents(
        this, "listOrderChanged:",
        [this](UIControl& sender, UIEvent*) { setListOrder(static_cast<int>(static_cast<UISegmentedControl&>(sender).selectedSegmentIndex())); },
        UIControlEventValueChanged);
    list->sortingToolbar()->setTitleView(listOrderControl_);
}

// The two views side by side, the shelf on the left: a swipe to the left shows the list, one to
// the right the shelf (not while editing, when the switch is hidden too).
void LibraryBrowserController::libraryBooksViewController_wasSwiped(QVLibraryBooksViewController*, unsigned direction) {
    if (isEditing()) return;
    if (direction == UISwipeGestureRecognizerDirectionLeft && viewType() == 0) setViewType(1);
    else if (direction == UISwipeGestureRecognizerDirectionRight && viewType() == 1) setViewType(0);
}

int LibraryBrowserController::listOrder() {
    const auto order = NSUserDefaults::standardUserDefaults()->integerForKey(ListOrderKey);
    return order >= 0 && order <= 2 ? static_cast<int>(order) : 0;
}

void LibraryBrowserController::setListOrder(int order) {
    if (order < 0 || order > 2) order = 0;
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(order, ListOrderKey);
    if (listOrderControl_ && listOrderControl_->selectedSegmentIndex() != order) listOrderControl_->setSelectedSegmentIndex(order);
    const auto& list = listViewController();
    list->setSortDescriptors(listSortDescriptors(order));
    if (topViewController() == list) list->repopulateDisplay();
}

// Deleting takes the books out of the library for good (later scans leave them out), so it asks
// first: an action sheet under the finger on a phone, an alert on a tablet.
void LibraryBrowserController::deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) {
    if (books.empty()) return;
    const std::string action =
        books.size() == 1 ? NSLocalizedString("Library_Delete_Single_Book")
                          : NSString::stringWithFormat(NSLocalizedString("Library_Delete_Multiple_Books"),
                                                       QVAccessibilityLocalizedNumber(static_cast<double>(books.size())));
    const bool sheet = !isPad();
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
        sheet ? std::string() : action, NSLocalizedString("Library_Delete_Message"),
        sheet ? UIAlertControllerStyleActionSheet : UIAlertControllerStyleAlert);
    std::weak_ptr<NSObject> weak = weak_from_this();
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(
        sheet ? action : NSLocalizedString("Library_Delete"), UIAlertActionStyleDestructive, [weak, books](UIAlertAction&) {
            if (auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock())) self->deleteBooks(books);
        }));
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
    presentViewController_animated_completion(alert, true, nullptr);
}

void LibraryBrowserController::deleteBooks(const std::set<NSManagedObjectRef>& books) {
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
