#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>

#include "Foundation/NSUserDefaults.h"
#include "Library/LibraryBrowserController.h"
#include "Library/LibraryScanner.h"
#include "Library/LibraryStore.h"
#include "Library/SampleBooks.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Utilities/QVDeviceSettings.h"

namespace fs = std::filesystem;

namespace {

class LibraryBrowserTest : public TemporaryDirectoryTest {
protected:
    std::vector<std::string> titles(const LibraryStore& store) {
        std::vector<std::string> t;
        for (const auto& b : store.books()) t.push_back(b->valueForKey("title").stringValue());
        return t;
    }
};

TEST_F(LibraryBrowserTest, SampleBooksAreScannedWithIdentifiersTitlesAndAuthors) {
    std::string error;
    ASSERT_EQ(SampleBooks::write(pathFor("books"), &error), 12) << error;
    // A hostile book beside them: its package path leaves the book; and a file that is no book.
    fs::create_directories(pathFor("books/escape.epub/META-INF"));
    std::ofstream(pathFor("books/escape.epub/META-INF/container.xml"))
        << R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
           R"(<rootfile full-path="../../secret.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
    std::ofstream(pathFor("books/broken.epub")) << "not a zip";
    std::ofstream(pathFor("books/notes.txt")) << "ignored";

    std::vector<std::string> skipped;
    const auto found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(skipped, (std::vector<std::string>{"broken.epub", "escape.epub"}));
    std::map<std::string, LibraryStore::Entry> byFile;
    for (const auto& e : found) byFile[e.file] = e;
    EXPECT_EQ(byFile["lantern-keeper.epub"].identifier, "urn:uuid:library-browser-sample-0") << "made by our authoring tool";
    EXPECT_EQ(byFile["northbound.epub"].identifier.size(), 32u) << "others by their package's digest";
    EXPECT_EQ(byFile["northbound.epub"].title, "Northbound");
    EXPECT_EQ(byFile["northbound.epub"].author, "Lena Brandt");
    EXPECT_EQ(byFile["small-hours.pdf"].title, "Small Hours");
    EXPECT_EQ(byFile["small-hours.pdf"].author, "June Ashby");
    EXPECT_FALSE(fs::exists(pathFor("secret.opf")));
}

TEST_F(LibraryBrowserTest, DeletingKeepsTheFileAndLaterScansLeaveTheBookOut) {
    std::string error;
    ASSERT_GT(SampleBooks::write(pathFor("books"), &error), 0);
    auto store = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    ASSERT_TRUE(store) << error;
    const auto found = LibraryScanner::scan(store->folder(), pathFor("expanded"));
    EXPECT_EQ(store->merge(found), 12u);
    EXPECT_EQ(store->merge(found), 0u) << "a second scan adds nothing";

    auto books = store->books();
    const std::string file = books[1]->valueForKey("file").stringValue();
    const std::string title = books[1]->valueForKey("title").stringValue();
    store->remove({books[1]});
    EXPECT_TRUE(fs::exists(pathFor("books/" + file))) << "the file stays";
    store->merge(LibraryScanner::scan(store->folder(), pathFor("expanded")));
    EXPECT_EQ(store->books().size(), 11u);
    const auto left = titles(*store);
    EXPECT_EQ(std::count(left.begin(), left.end(), title), 0);

    // Moves keep every book and put the moved one where it was dropped.
    const auto before = titles(*store);
    store->move(0, 3);
    const auto after = titles(*store);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[3], before[0]);
    EXPECT_EQ(after[0], before[1]);
    store->move(0, 99);
    EXPECT_EQ(titles(*store), after) << "a place beyond the shelf is refused";

    // Another open of the same folder sees the same store.
    auto again = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    ASSERT_TRUE(again);
    EXPECT_EQ(titles(*again), after);
    EXPECT_FALSE(LibraryStore::open(pathFor("nowhere"), pathFor("stores"), &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
}

// The library screen of the program on a phone over the twelve sample books.
class LibraryBrowserScreenTest : public LibraryBrowserTest {
protected:
    void SetUp() override {
        QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
        std::string error;
        ASSERT_EQ(SampleBooks::write(pathFor("books"), &error), 12) << error;
        store = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
        ASSERT_TRUE(store) << error;
        store->merge(LibraryScanner::scan(store->folder(), pathFor("expanded")));
        auto& defaults = *NSUserDefaults::standardUserDefaults();
        defaults.setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
        defaults.setInteger_forKey(0, LibraryBrowserController::ListOrderKey);
        std::filesystem::create_directories(pathFor("shelves"));
        library = QVViewController::create<LibraryBrowserController>(store, pathFor("shelves"));
        f.window->setRootViewController(library);
        library->view()->setFrame(f.window->bounds());
        library->viewWillAppear(false);
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        f.window->layoutIfNeeded();
    }
    void TearDown() override {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVLibraryViewControllerObjectViewTypeKey);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(LibraryBrowserController::ListOrderKey);
        QVDeviceSettings::reset();
    }
    std::vector<std::string> listTitles() {
        std::vector<std::string> t;
        for (const auto& b : library->listViewController()->allObjects()) t.push_back(b->valueForKey("title").stringValue());
        return t;
    }
    std::shared_ptr<UIAlertController> shownAlert() {
        return std::dynamic_pointer_cast<UIAlertController>(library->presentedViewController());
    }
    // A quick sideways stroke across the middle of the screen, at height y.
    void swipe(CGFloat y, bool left) {
        UITouchSynthesizer(f.window).dragFrom(CGPointMake(left ? 260 : 60, y), CGPointMake(left ? 60 : 260, y));
        f.window->layoutIfNeeded();
    }

    ViewFixture f{CGSizeMake(320, 480), 1};
    std::shared_ptr<LibraryStore> store;
    std::shared_ptr<LibraryBrowserController> library;
};

TEST_F(LibraryBrowserScreenTest, TheListShowsCoversAndSortsByItsBar) {
    library->setViewType(1);
    auto list = library->listViewController();
    auto table = list->tableView();
    ASSERT_TRUE(table);
    f.window->layoutIfNeeded();
    auto row = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0));
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->imageView()->image()) << "a cover beside the title";
    EXPECT_EQ(row->imageView()->image()->size(), CGSizeMake(32, 48));
    EXPECT_FALSE(row->textLabel()->text().empty());

    // The bar at the bottom orders the rows; the shelf keeps its own order.
    auto control = library->listOrderControl();
    ASSERT_TRUE(control);
    EXPECT_EQ(list->sortingToolbar()->titleView(), control);
    ASSERT_EQ(control->numberOfSegments(), 3);
    EXPECT_EQ(control->titleForSegmentAtIndex(1), "Title");
    const auto shelfOrder = titles(*store);
    EXPECT_EQ(listTitles(), shelfOrder);
    control->setSelectedSegmentIndex(1);
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    auto sorted = shelfOrder;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listTitles(), sorted);
    EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0))->textLabel()->text(), sorted[0]);
    EXPECT_EQ(LibraryBrowserController::listOrder(), 1) << "kept for the next run";
    library->setViewType(0);
    EXPECT_EQ(titles(*store), shelfOrder);
    EXPECT_EQ(library->shelfViewController()->allObjects().front()->valueForKey("title").stringValue(), shelfOrder.front());
}

TEST_F(LibraryBrowserScreenTest, DeletingSelectedBooksAsksFirst) {
    library->editButtonPressed();
    const auto books = library->topViewController()->allObjects();
    ASSERT_EQ(books.size(), 12u);
    library->toggleBookEditing(books[0]);
    library->toggleBookEditing(books[5]);
    library->deleteButtonPressed();
    auto sheet = shownAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->preferredStyle(), UIAlertControllerStyleActionSheet);
    ASSERT_EQ(sheet->actions().size(), 2u);
    EXPECT_EQ(sheet->actions()[0]->title(), "Delete 2 Books");
    EXPECT_EQ(sheet->actions()[0]->style(), UIAlertActionStyleDestructive);
    EXPECT_EQ(sheet->message(), "The books leave the library. Their files stay in the folder.");
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 12u) << "nothing before the answer";
    EXPECT_TRUE(sheet->tapActionWithTitle("Cancel"));
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 12u);
    EXPECT_EQ(library->bookEditingSet().size(), 2u) << "the selection stays after a cancel";

    library->deleteButtonPressed();
    sheet = shownAlert();
    ASSERT_TRUE(sheet);
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_TRUE(sheet->tapActionWithTitle("Delete 2 Books"));
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 10u);
    EXPECT_TRUE(fs::exists(pathFor("books/" + books[5]->valueForKey("file").stringValue()))) << "the file stays";
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled());

    // A tablet asks in an alert titled with what will happen.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    library->deleteObjectsWarning({library->topViewController()->allObjects().front()});
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyleAlert);
    EXPECT_EQ(alert->title(), "Delete Book");
    EXPECT_EQ(alert->actions()[0]->title(), "Delete");
}

TEST_F(LibraryBrowserScreenTest, SwipesSwitchViewsAndDeleteARow) {
    swipe(300, true);
    EXPECT_EQ(library->viewType(), 1) << "a swipe to the left on the shelf shows the list";
    auto list = library->listViewController();
    auto table = list->tableView();
    f.window->layoutIfNeeded();

    // A swipe to the left over a row offers its Delete button; a tap elsewhere withdraws it.
    const NSIndexPath second = NSIndexPath::indexPathForRow_inSection(1, 0);
    const CGRect rect = table->convertRect_toView(table->rectForRowAtIndexPath(second), f.window.get());
    const CGFloat y = CGRectGetMidY(rect);
    swipe(y, true);
    ASSERT_EQ(list->rowOfferingDelete(), second);
    EXPECT_EQ(library->viewType(), 1);
    auto button = std::dynamic_pointer_cast<UIButton>(table->cellForRowAtIndexPath(second)->accessoryView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibilityLabel(), "Delete");
    UITouchSynthesizer(f.window).tap(CGPointMake(100, y));
    EXPECT_FALSE(list->rowOfferingDelete()) << "a tap only withdraws the offer";
    EXPECT_FALSE(table->cellForRowAtIndexPath(second)->accessoryView());

    swipe(y, true);
    ASSERT_EQ(list->rowOfferingDelete(), second);
    f.window->layoutIfNeeded();
    button = std::dynamic_pointer_cast<UIButton>(table->cellForRowAtIndexPath(second)->accessoryView());
    ASSERT_TRUE(button);
    const std::string file = list->assetAtIndexPath(second)->valueForKey("file").stringValue();
    UITouchSynthesizer(f.window).tap(button->convertPoint_toView(CGPointMake(10, 10), f.window.get()));
    EXPECT_EQ(store->books().size(), 11u) << "the offer was the confirmation";
    EXPECT_TRUE(fs::exists(pathFor("books/" + file)));
    EXPECT_FALSE(list->rowOfferingDelete());

    // In edit mode a swipe neither offers nor switches; out of it, a swipe to the right shows the shelf.
    library->editButtonPressed();
    swipe(y, true);
    swipe(y, false);
    EXPECT_FALSE(list->rowOfferingDelete());
    EXPECT_EQ(library->viewType(), 1);
    library->doneButtonPressed();
    swipe(y, false);
    EXPECT_EQ(library->viewType(), 0);
}

}  // namespace
