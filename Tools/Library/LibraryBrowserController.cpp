/*
 * Shows a library's books as a shelf of covers or as a sortable list, and carries out what the
 * reader does there: sorting, moving, deleting and opening. The constructor ties the data source
 * to the store's context; configureChild then gives each view its sort order, search keys and a
 * callback that fills a cell from a book. Those callbacks share one process-wide cover cache.
 * Moves and deletions go through store_, while the chosen list order lives in the user defaults. A
 * card over the books tells of an empty or still loading library, and its text, visibility and
 * place are refreshed separately.
 */
#include "Library/LibraryBrowserController.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "DefaultCovers/QVGenericBookCover.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Foundation/NSUserDefaults.h"
#include "Bookshelf/QVGridView.h"
#include "Foundation/NSRunLoop.h"
#include "QuartzCore/CALayer.h"
#include "System/ByteSize.h"
#include "System/RegularFile.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITableViewCell.h"
#include "Utilities/QVDevicePredicates.h"

namespace {

// A book's own cover image drawn to fill the cover's box (cut to it, centred); nullptr when the
// file is missing, too big or no picture.
UIImageRef ownCover(const std::string& path, CGSize points, CGFloat scale) {
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // The size is looked at before anything is decoded. The limit is 16 MiB (16,777,216 bytes),
    // and a file of exactly that size still passes.
    if (ec || bytes > (16u << 20)) return nullptr;
    UIImageRef image = UIImage::imageWithContentsOfFile(path);
    // A side of zero would be divided by just below, so such an image counts as no picture.
    if (!image || image->size().width <= 0 || image->size().height <= 0) return nullptr;
    const CGSize size = image->size();
    // The larger ratio covers the whole box and lets the other side run over. For a box of 100 x
    // 150 and an image of 200 x 200 the ratios are 0.5 and 0.75: the image is drawn 150 x 150 from
    // x = -25, so 25 points are cut off left and right.
    const CGFloat fill = std::max(points.width / size.width, points.height / size.height);
    UIGraphicsBeginImageContextWithOptions(points, true, scale);
    image->drawInRect(CGRectMake((points.width - size.width * fill) / 2, (points.height - size.height * fill) / 2, size.width * fill,
                                 size.height * fill));
    // This also ends the context begun above, so no return may come between the two calls.
    return UIGraphicsGetImageAndEndImageContext();
}

// Covers by identifier and size, for the process's life (a shelf redraws cells as it scrolls): the
// book's own picture where it has one, else a drawn cover.
UIImageRef coverFor(const NSManagedObjectRef& book, CGSize points) {
    // Allocated once and never deleted, so no destructor runs at exit while something may still
    // use the covers. The map has no lock: calls must come from one thread.
    static auto* covers = new std::map<std::string, UIImageRef>();
    const std::string identifier = book->valueForKey("identifier").stringValue();
    const std::string title = book->valueForKey("title").stringValue();
    const std::string author = book->valueForKey("author").stringValue();
    const std::string own = book->valueForKey("cover").stringValue();
    // The picture's path and the size are part of the key, so a book given another picture, or
    // drawn for both shelf and list, has an entry for each. The list's size reads
    // "32.000000x48.000000" here.
    const std::string key = identifier + "|" + own + "|" + std::to_string(points.width) + "x" + std::to_string(points.height);
    if (auto it = covers->find(key); it != covers->end()) return it->second;
    const CGFloat scale = UIScreen::mainScreen()->scale();
    UIImageRef image = own.empty() ? nullptr : ownCover(own, points, scale);
    if (!image) {
        // Reached for a book without a picture and for one whose picture could not be used. The
        // cover is drawn in pixels: 32 x 48 points at scale 2 make 64 x 96.
        image = QVGenericBookCoverCreateImageWithItemID(title, author.empty() ? std::nullopt : std::optional(author),
                                                        CGSizeMake(points.width * scale, points.height * scale), false, identifier);
        // Wrapping the pixels with the screen's scale brings the image back to its size in points
        // (64 x 96 at scale 2 is again 32 x 48), the same as ownCover answers.
        if (image) image = UIImage::imageWithCGImage_scale_orientation(image->CGImage(), scale, UIImageOrientationUp);
    }
    // The cache is emptied as a whole, not by age. The check comes before the insertion, so it
    // holds at most 513 entries. A null image is stored too: a cover that could not be made is not
    // tried again until the cache is emptied.
    if (covers->size() > 512) covers->clear();
    (*covers)[key] = image;
    return image;
}

// Later keys settle ties in earlier ones: two books by one author follow each other by title, and
// with equal titles by position. Order 0, like a number not listed here, is the shelf's own order.
// The numbers are those of the segments in configureList and of the saved setting.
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
// Must stay lower than kListRowHeight: 48 of the row's 60 points leaves 12 to spare.
constexpr CGSize kListCoverSize{32, 48};

}  // namespace

// The store is used at once and must not be null.
LibraryBrowserController::LibraryBrowserController(std::shared_ptr<LibraryStore> store, std::string shelfImageDirectory)
    : store_(std::move(store)), shelfImageDirectory_(std::move(shelfImageDirectory)) {
    dataSource()->setMoc(store_->context());
    dataSource()->setEntityName("Book");
}

// The box for both kinds of cover on the shelf, so a book's own picture takes the same room as a
// drawn one.
CGSize LibraryBrowserController::coverSize(CGSize cell) { return QVGenericBookCover::SizeThatFits(cell); }

// Sets what both views share first, then what only one needs. The shelf order given here stays for
// the shelf; configureList replaces it with the saved order. A child that is neither view keeps
// just the order and the search keys.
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
    // Read once and copied into the configurator, which therefore needs neither the shelf nor this
    // controller when it runs.
    const CGSize cell = shelf->coverArtDesiredSize();
    shelf->setCellConfigurator([cell](QVGridViewCell* c, const NSManagedObjectRef& book) {
        const std::string title = book->valueForKey("title").stringValue();
        const std::string author = book->valueForKey("author").stringValue();
        c->setImage(coverFor(book, coverSize(cell)));
        c->setTitle(title);
        c->setAccessibilityLabel(author.empty() ? title : title + ", " + author);
    });
}

void LibraryBrowserController::configureList(QVLibraryBooksListViewController* list) {
    list->setSortDescriptors(listSortDescriptors(listOrder()));
    list->setRowConfigurator([](UITableViewCell* cell, const NSManagedObjectRef& book) {
        const std::string title = book->valueForKey("title").stringValue();
        const std::string author = book->valueForKey("author").stringValue();
        cell->imageView()->setImage(coverFor(book, kListCoverSize));
        cell->setAccessibilityLabel(author.empty() ? title : title + ", " + author);
    });
    // The list stores the deleter, and a strong pointer in it would keep this controller alive.
    // The weak one is empty unless a shared_ptr already owns the controller, so this must not run
    // from the constructor: deleting would then do nothing.
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Goes straight to deleteBooks, without the question deleteObjectsWarning asks.
    list->setRowDeleter([weak](const NSManagedObjectRef& book) {
        if (auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock())) self->deleteBooks({book});
    });
    // Has to come before tableView() and sortingToolbar() are used below, as loading the view
    // makes them.
    list->view();  // the table and the sorting bar
    list->tableView()->setRowHeight(kListRowHeight);
    // The index of a segment is saved as the list order, so the segments must stand in the order
    // of the cases in listSortDescriptors: 0 shelf order, 1 title, 2 author.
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
    // View type 0 is the shelf and 1 the list. A swipe towards the view that already shows changes
    // nothing.
    if (direction == UISwipeGestureRecognizerDirectionLeft && viewType() == 0) setViewType(1);
    else if (direction == UISwipeGestureRecognizerDirectionRight && viewType() == 1) setViewType(0);
}

// A setting never saved reads as 0, the shelf order, and so does one out of range, such as 7. The
// range is checked before the cast to int, so a huge number cannot be cut down to a valid one.
int LibraryBrowserController::listOrder() {
    const auto order = NSUserDefaults::standardUserDefaults()->integerForKey(ListOrderKey);
    return order >= 0 && order <= 2 ? static_cast<int>(order) : 0;
}

// Brings the saved setting, the control and the list to the same order. A number out of range,
// such as -1 for no selected segment, counts as 0.
void LibraryBrowserController::setListOrder(int order) {
    if (order < 0 || order > 2) order = 0;
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(order, ListOrderKey);
    // The control is missing until configureList has run. It already shows the order when the call
    // came from its own action, and is set only when it differs.
    if (listOrderControl_ && listOrderControl_->selectedSegmentIndex() != order) listOrderControl_->setSelectedSegmentIndex(order);
    const auto& list = listViewController();
    // The list takes the new order even while the shelf shows, but its rows are refilled only when
    // it is the view on top.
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
    // The sheet has no title, so its button carries the wording with the number of books. The
    // alert has that wording as its title and a plain delete button.
    const bool sheet = !isPad();
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
        sheet ? std::string() : action, NSLocalizedString("Library_Delete_Message"),
        sheet ? UIAlertControllerStyleActionSheet : UIAlertControllerStyleAlert);
    std::weak_ptr<NSObject> weak = weak_from_this();
    // The handler holds its own copy of the set: the books deleted are the ones asked about, even
    // if the selection changes while the question stands.
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(
        sheet ? action : NSLocalizedString("Library_Delete"), UIAlertActionStyleDestructive, [weak, books](UIAlertAction&) {
            if (auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock())) self->deleteBooks(books);
        }));
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
    presentViewController_animated_completion(alert, true, nullptr);
}

// Both the confirmed question and the list's row deletion end here. The editing set is cleared
// after the removal so that it names no removed book, and the toolbar is updated last, when the
// selection is already empty.
void LibraryBrowserController::deleteBooks(const std::set<NSManagedObjectRef>& books) {
    store_->remove(books);
    clearBookEditingSet();
    updateToolbarItems(true);
}

void LibraryBrowserController::libraryBooksViewController_didMoveItemAtIndexPath_toIndexPath(QVLibraryBooksViewController*,
                                                                                             const NSIndexPath& from,
                                                                                             const NSIndexPath& to) {
    // Only the rows are passed on, not the sections. They must not be negative, as the cast would
    // turn -1 into a huge index.
    store_->move(static_cast<size_t>(from.row), static_cast<size_t>(to.row));
}

std::string LibraryBrowserController::titleBarText() const {
    // Without a title the last part of the folder's path is shown: "/home/books/Novels" gives
    // "Novels". A path ending in a slash has an empty last part.
    return title_.empty() ? std::filesystem::path(store_->folder()).filename().string() : title_;
}

// --- Opening a book ---

std::string LibraryBrowserController::detailsOfBook(const NSManagedObjectRef& book) const {
    const std::string file = book->valueForKey("file").stringValue();
    const std::string author = book->valueForKey("author").stringValue();
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::path(store_->folder()) / file;
    std::string size;
    if (std::filesystem::is_directory(path, ec)) {
        // An expanded book: what its files hold together.
        uintmax_t total = 0;
        // The overloads with an error code keep an unreadable folder from throwing: an error in
        // opening or stepping ends the walk. Links to folders are not entered, while a link to a
        // regular file counts with the size of its target.
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec); !ec && it != std::filesystem::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_regular_file(ec)) total += it->file_size(ec);
        }
        size = ByteSize::describeRounded(total);
    } else {
        const auto bytes = std::filesystem::file_size(path, ec);
        // The system's message stands in place of the size, so a missing or unreadable book still
        // gets its details shown.
        size = ec ? ec.message() : ByteSize::describeRounded(bytes);
    }
    return NSString::stringWithFormat(NSLocalizedString("Library_Book_Details"),
                                      author.empty() ? NSLocalizedString("Library_Unknown_Author") : author, file, size);
}

// Answers nothing when the file may be opened, else a sentence for the reader. The name is judged
// before a path is built from it: "sub/a.epub" and "../a.epub" are refused for their slash, and a
// limit of 0 from the scanner refuses the name as well.
std::optional<std::string> LibraryBrowserController::whyBookFileCannotBeOpened(const std::string& folder, const std::string& file) {
    const uint64_t limit = LibraryScanner::maximumBytesOfBookFile(file);
    // The library's own names are names of its folder; anything else is no book of it.
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == ".." || limit == 0)
        return NSString::stringWithFormat(NSLocalizedString("Library_Book_Not_A_File"), file);
    const auto verdict = RegularFile::check((std::filesystem::path(folder) / file).string(), limit);
    // There is no default case, so a compiler can warn when a new refusal is not handled. Too
    // large and unreadable leave the switch and share the message below, which adds the system's
    // text for the error.
    switch (verdict.refusal) {
    case RegularFile::Refusal::None: return std::nullopt;
    case RegularFile::Refusal::Missing: return NSString::stringWithFormat(NSLocalizedString("Library_Book_Gone"), file);
    case RegularFile::Refusal::NotRegular: return NSString::stringWithFormat(NSLocalizedString("Library_Book_Not_A_File"), file);
    case RegularFile::Refusal::TooLarge:
    case RegularFile::Refusal::Unreadable: break;
    }
    return NSString::stringWithFormat(NSLocalizedString("Library_Book_Unreadable"), file, std::string(std::strerror(verdict.error)));
}

// Shows the book's details with buttons to open and close. The answer true means that the details
// were shown, not that the book can be or was opened: its file is checked only when the open
// button is pressed.
bool LibraryBrowserController::canOpenBook(const NSManagedObjectRef& book) {
    if (!book) return false;
    const std::string folder = store_->folder();
    const std::string path = (std::filesystem::path(folder) / book->valueForKey("file").stringValue()).string();
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(book->valueForKey("title").stringValue(),
                                                                                    detailsOfBook(book), UIAlertControllerStyleAlert);
    std::weak_ptr<NSObject> weak = weak_from_this();
    const std::string file = book->valueForKey("file").stringValue();
    // Folder, path and file name are copied as text, so the press concerns the book that was shown
    // even if its record has changed since. Checking at the press, not before, takes the file as
    // it is then.
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(
        NSLocalizedString("Library_Open_Book"), UIAlertActionStyleDefault, [weak, folder, path, file](UIAlertAction&) {
            // Nothing opened the file: a press that did nothing would leave the reader guessing, so
            // the reason is said, whichever it is.
            const auto sayWhy = [weak](const std::string& message) {
                // With the controller gone there is nothing to show the message on, and it is
                // dropped.
                auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock());
                if (!self) return;
                auto failed = UIAlertController::alertControllerWithTitle_message_preferredStyle(NSLocalizedString("Library_Cannot_Open_Book"),
                                                                                                 message, UIAlertControllerStyleAlert);
                failed->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("OK"), UIAlertActionStyleCancel, nullptr));
                // A controller that already presents something cannot present a second thing, so
                // the message goes on the last one in the chain.
                UIViewController* top = self.get();
                while (top->presentedViewController()) top = top->presentedViewController().get();
                top->presentViewController_animated_completion(failed, true, nullptr);
            };
            // Only the book's own file goes to the desktop, which may run what it is given: a regular
            // file of its kind in the library folder, as the library read it.
            if (auto why = whyBookFileCannotBeOpened(folder, file)) return sayWhy(*why);
            // The completion holds its own copy of sayWhy and can run after this handler has
            // returned. A result other than the two below shows no message.
            UIApplication::sharedApplication()->openFile_completionHandler(path, [sayWhy, file](UIApplication::FileOpening result) {
                if (result == UIApplication::FileOpening::NoOpener)
                    sayWhy(NSString::stringWithFormat(NSLocalizedString("Library_No_Opener_For_Book"), file));
                else if (result == UIApplication::FileOpening::OpenerFailed)
                    sayWhy(NSString::stringWithFormat(NSLocalizedString("Library_No_Program_For_Book"), file));
            });
        }));
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Library_Close"), UIAlertActionStyleCancel, nullptr));
    presentViewController_animated_completion(alert, true, nullptr);
    return true;
}

void LibraryBrowserController::libraryBooksViewController_didSelectObject(QVLibraryBooksViewController* child,
                                                                          const NSManagedObjectRef& book) {
    QVLibraryViewController::libraryBooksViewController_didSelectObject(child, book);
    // The tap showed the book's details: its row does not stay highlighted behind them.
    if (isEditing()) return;
    // Only the list has a row to deselect, and only once its table exists. While editing, the
    // return above leaves the selection as it is.
    if (auto* list = dynamic_cast<QVLibraryBooksListViewController*>(child); list && list->tableView()) {
        if (const auto selected = list->tableView()->indexPathForSelectedRow()) list->tableView()->deselectRowAtIndexPath_animated(*selected, true);
    }
}

// --- Empty, loading and skipped ---

void LibraryBrowserController::viewDidLoad() {
    QVLibraryViewController::viewDidLoad();
    emptyLabel_ = std::make_shared<UILabel>(CGRectZero);
    // Zero means no limit on lines, so a long folder path wraps.
    emptyLabel_->setNumberOfLines(0);
    emptyLabel_->setTextAlignment(NSTextAlignmentCenter);
    emptyLabel_->setFont(UIFont::systemFontOfSize(isPad() ? 20 : 17));
    emptyLabel_->setTextColor(UIColor::darkGrayColor());
    // A card over the shelves, so that the text reads on the wood.
    emptyLabel_->setBackgroundColor(UIColor::colorWithWhite_alpha(1, 0.9));
    emptyLabel_->layer()->setCornerRadius(10);
    // Clips the background to the rounded corners.
    emptyLabel_->layer()->setMasksToBounds(true);
    emptyLabel_->setHidden(true);
    view()->addSubview(emptyLabel_);
    // The loading state may have been set before the view was loaded, when updateEmptyMessage had
    // no label to write to; this call catches up.
    updateEmptyMessage();
    revealSearchBarOnFirstAppearance();
}

void LibraryBrowserController::viewDidLayoutSubviews() {
    QVLibraryViewController::viewDidLayoutSubviews();
    if (emptyLabel_ && contentView()) {
        // A card below the search bar, across the books' area with a margin, as tall as its text.
        const CGRect content = contentView()->frame();
        // On a phone with content 320 points wide the margin is 24: the card starts 86 points
        // below the content's top and is 272 wide. Its text is measured at 248, and 32 points are
        // added to the height.
        const CGFloat margin = isPad() ? 80 : 24, top = content.origin.y + 62 + margin;
        const CGFloat width = std::max<CGFloat>(content.size.width - 2 * margin, 0);
        const CGFloat height = emptyLabel_->sizeThatFits(CGSizeMake(width - 24, 10000)).height + 32;
        emptyLabel_->setFrame(CGRectMake(content.origin.x + margin, top, width, height));
        // Views added after the label would otherwise lie over it.
        view()->bringSubviewToFront(emptyLabel_.get());
    }
    revealSearchBarOnFirstAppearance();
}

// The toolbar is rebuilt only when the state changes, but the message is refreshed at every call,
// as the store's books may have changed while the state did not.
void LibraryBrowserController::setLoading(bool loading) {
    if (loading_ != loading) {
        loading_ = loading;
        updateToolbarItems(true);
    }
    updateEmptyMessage();
}

void LibraryBrowserController::updateNonEditingToolbarItems(bool animated) {
    // The base class sets its items first, and the swap below works on that result. Once loading
    // is over they stay as the base class made them, edit item included.
    QVLibraryViewController::updateNonEditingToolbarItems(animated);
    if (!loading_ || !toolbar()) return;
    // Books are still arriving: a spinner stands in the edit item's place until they are all read.
    auto loadingInPlaceOfEdit = [this](std::vector<UIBarButtonItemRef> items) {
        // The edit item is found by identity, and both sides are searched, so it does not matter
        // on which one it stands. The other items keep their places.
        for (auto& item : items)
            if (item == editBarButtonItem()) item = loadingBarButtonItem();
        return items;
    };
    updateTopBarWithLeftItems_titleView_rightItems(loadingInPlaceOfEdit(toolbar()->leftItems()), toolbar()->titleView(),
                                                   loadingInPlaceOfEdit(toolbar()->rightItems()), animated);
}

void LibraryBrowserController::updateEmptyMessage() {
    // The label is made in viewDidLoad, so past this line the view is loaded, which the unchecked
    // use of viewIfLoaded() below relies on.
    if (!emptyLabel_) return;
    const bool empty = store_->books().empty();
    const std::string text = loading_ ? NSLocalizedString("Library_Reading_Books")
                                      : NSString::stringWithFormat(NSLocalizedString("Library_Empty"), store_->folder());
    emptyLabel_->setText(text);
    emptyLabel_->setAccessibilityLabel(text);
    emptyLabel_->setHidden(!empty);
    if (empty) viewIfLoaded()->setNeedsLayout();  // the card follows the text's height
}

std::string LibraryBrowserController::skippedMessage(const std::vector<LibraryScanner::Skipped>& skipped) {
    std::string message;
    // One line for each file, with breaks only between them: "a.epub: reason", a line break,
    // "b.epub: reason". An empty list gives an empty text.
    for (const auto& s : skipped) message += (message.empty() ? "" : "\n") + s.file + ": " + s.reason;
    return message;
}

void LibraryBrowserController::showSkipped(const std::vector<LibraryScanner::Skipped>& skipped) {
    // A scan that skipped nothing can be passed in too, and shows no alert.
    if (skipped.empty()) return;
    const std::string title = skipped.size() == 1
                                  ? NSLocalizedString("Library_Skipped_Single_Book")
                                  : NSString::stringWithFormat(NSLocalizedString("Library_Skipped_Multiple_Books"),
                                                               QVAccessibilityLocalizedNumber(static_cast<double>(skipped.size())));
    auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(title, skippedMessage(skipped),
                                                                                    UIAlertControllerStyleAlert);
    alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("OK"), UIAlertActionStyleCancel, nullptr));
    // Over whatever shows (the details of a book the user opened meanwhile).
    UIViewController* top = this;
    while (top->presentedViewController()) top = top->presentedViewController().get();
    top->presentViewController_animated_completion(alert, true, nullptr);
}

// Called when the view loads, at each layout and after a switch of views. Each of the two views
// has its own flag, and once it is set later layouts leave the reader's scrolling alone.
void LibraryBrowserController::revealSearchBarOnFirstAppearance() {
    const auto& top = topViewController();
    if (!top || !top->isViewLoaded()) return;
    auto* list = dynamic_cast<QVLibraryBooksListViewController*>(top.get());
    auto* shelf = dynamic_cast<QVLibraryBookshelfViewController*>(top.get());
    // A reference, so that the assignment at the end sets the member of the view that shows.
    bool& revealed = list ? listRevealed_ : shelfRevealed_;
    if (revealed) return;
    UIScrollView* scroller = list ? static_cast<UIScrollView*>(list->tableView().get())
                                  : shelf ? static_cast<UIScrollView*>(shelf->gridView().get()) : nullptr;
    // Without a table or grid yet the flag stays unset, and a later call tries again.
    if (!scroller) return;
    scroller->setContentOffset(CGPointZero);
    // A view scrolls its search bar away on its first appearance with one: until that has
    // happened, the bar is shown again at every chance.
    revealed = top->repeatAppearance();
}

void LibraryBrowserController::updateSwitchForViewType() {
    // The other view shows right after this; its search bar is shown once it has appeared.
    std::weak_ptr<NSObject> weak = weak_from_this();
    // Run at once, this could still find the view being left on top. The block waits for the main
    // run loop and does nothing if the controller is gone by then.
    NSRunLoop::mainRunLoop()->performBlock([weak] {
        if (auto self = std::dynamic_pointer_cast<LibraryBrowserController>(weak.lock())) self->revealSearchBarOnFirstAppearance();
    });
}
