/*
 * Checks a folder-backed book library from its files up to its screen: sample books are written to
 * a temporary folder, scanned into entries, merged into a store kept in a separate stores folder,
 * and shown by a controller in a 320 by 480 window. The plain fixture serves the tests of scanner
 * and store; the screen fixture builds that whole chain before each of its tests. Idiom, user
 * defaults and the application object are shared by the process, so what a test sets there is put
 * back at its end. Animations are passed by stepping the media clock or by letting a headless host
 * settle.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "Foundation/NSURL.h"
#include "Foundation/NSUserDefaults.h"
#include "Hosts/HeadlessHost.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UILabel.h"
#include "UIKit/UITextField.h"
#include "Library/LibraryBrowserController.h"
#include "Library/LibraryScanner.h"
#include "Library/LibraryStore.h"
#include "Library/SampleBooks.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/StandInOpener.h"
#include "Support/FailingFileCalls.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITouchSynthesizer.h"
#include "Utilities/QVDeviceSettings.h"

namespace fs = std::filesystem;

namespace {

class LibraryBrowserTest : public TemporaryDirectoryTest {
protected:
    // Reads the titles in the store's own order, without sorting, so two results can be compared
    // to show that an order was kept or changed.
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
    // The path climbs two levels from the book's root: books/escape.epub/../../secret.opf is
    // secret.opf beside the books folder. That is the very path looked for at the end of the test,
    // and the scan must refuse it with a reason instead of following it.
    std::ofstream(pathFor("books/escape.epub/META-INF/container.xml"))
        << R"(<container xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
           R"(<rootfile full-path="../../secret.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)";
    std::ofstream(pathFor("books/broken.epub")) << "not a zip";
    // A file of another kind is neither a book nor a skipped one: with it in the folder the scan
    // still gives 12 found and 2 skipped.
    std::ofstream(pathFor("books/notes.txt")) << "ignored";

    std::vector<LibraryScanner::Skipped> skipped;
    const auto found = LibraryScanner::scan(pathFor("books"), pathFor("expanded"), &skipped);
    ASSERT_EQ(found.size(), 12u);
    ASSERT_EQ(skipped.size(), 2u);
    // The checks go by position, so they also hold the scan to reporting skipped files in name
    // order, broken.epub before escape.epub.
    EXPECT_EQ(skipped[0].file, "broken.epub");
    // rfind with position 0 finds only a match at the very start, so this asks whether the reason
    // begins with these words and leaves the detail after them free.
    EXPECT_EQ(skipped[0].reason.rfind("not a zip archive", 0), 0u) << skipped[0].reason;
    EXPECT_EQ(skipped[1], (LibraryScanner::Skipped{"escape.epub", "its container names no package document that is a file inside the book"}));
    std::map<std::string, LibraryStore::Entry> byFile;
    // Keyed by file name, so the checks below do not depend on the order of the scan. Looking up a
    // name that was not found inserts an empty entry, which then fails the comparison instead of
    // ending the run.
    for (const auto& e : found) byFile[e.file] = e;
    EXPECT_EQ(byFile["lantern-keeper.epub"].identifier, "urn:uuid:library-browser-sample-0") << "made by our authoring tool";
    EXPECT_EQ(byFile["northbound.epub"].identifier.size(), 32u) << "others by their package's digest";
    EXPECT_EQ(byFile["northbound.epub"].title, "Northbound");
    EXPECT_EQ(byFile["northbound.epub"].author, "Lena Brandt");
    EXPECT_EQ(byFile["small-hours.pdf"].title, "Small Hours");
    EXPECT_EQ(byFile["small-hours.pdf"].author, "June Ashby");
    // Nothing in the test creates this file, so finding it would mean that the scan had written
    // outside the book.
    EXPECT_FALSE(fs::exists(pathFor("secret.opf")));
}

// A sample book that could not be written whole (a full disk) is said, never left cut short for the
// scan to take for a damaged book.
TEST_F(LibraryBrowserTest, ASampleBookThatCouldNotBeWrittenIsSaid) {
    // The two names cover a book that is a single file and a document that is one part of a book.
    // Both rounds write into the same folder, so the second runs over whatever the first one left
    // there.
    for (const char* file : {"small-hours.pdf", "content.opf"}) {
        SCOPED_TRACE(file);
        std::string error;
        int written = 0;
        {
            // The callback answers with the error a call is to fail with: ENOSPC for a write to a
            // path ending in this round's name, 0 for everything else. The inner block ends the
            // object's life before the checks, so only the writing of the samples runs under it.
            FailingFileCalls failing([&](FileCall call, const std::string& path) {
                return call == FileCall::Write && path.ends_with(file) ? ENOSPC : 0;
            });
            written = SampleBooks::write(pathFor("books"), &error);
        }
        // The count starts at 0, so -1 can only have come from the call itself: one failed write
        // makes the whole result a failure, not a smaller number of books.
        EXPECT_EQ(written, -1);
        EXPECT_NE(error.find(file), std::string::npos) << error;
    }
}

TEST_F(LibraryBrowserTest, DeletingKeepsTheFileAndLaterScansLeaveTheBookOut) {
    std::string error;
    ASSERT_GT(SampleBooks::write(pathFor("books"), &error), 0);
    auto store = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    ASSERT_TRUE(store) << error;
    const auto found = LibraryScanner::scan(store->folder(), pathFor("expanded"));
    // merge returns how many books were new to the store. The same 12 entries give 12 the first
    // time and 0 the second, so a repeated scan makes no duplicates.
    EXPECT_EQ(store->merge(found), 12u);
    EXPECT_EQ(store->merge(found), 0u) << "a second scan adds nothing";

    auto books = store->books();
    // File and title are taken before the removal, as the checks after it need them to look for
    // the file on disk and for the title among the books left.
    const std::string file = books[1]->valueForKey("file").stringValue();
    const std::string title = books[1]->valueForKey("title").stringValue();
    store->remove({books[1]});
    EXPECT_TRUE(fs::exists(pathFor("books/" + file))) << "the file stays";
    // The file is still in the folder, so this scan meets the deleted book again. The store has to
    // remember the deletion to stay at 11 books; comparing the scan with the books it now holds
    // would bring the book back.
    store->merge(LibraryScanner::scan(store->folder(), pathFor("expanded")));
    EXPECT_EQ(store->books().size(), 11u);
    const auto left = titles(*store);
    EXPECT_EQ(std::count(left.begin(), left.end(), title), 0);

    // Moves keep every book and put the moved one where it was dropped.
    const auto before = titles(*store);
    // The second number is the place the book has after the move. Moving 0 to 3 turns A B C D into
    // B C D A, so the old first title stands at 3 and the old second one at 0.
    store->move(0, 3);
    const auto after = titles(*store);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[3], before[0]);
    EXPECT_EQ(after[0], before[1]);
    // With 11 books the places run from 0 to 10. A move to 99 leaves the order as it was; it is
    // not cut down to the last place.
    store->move(0, 99);
    EXPECT_EQ(titles(*store), after) << "a place beyond the shelf is refused";

    // Another open of the same folder sees the same store.
    auto again = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
    // The first store is still open here, so the deletion and the new order must already be where
    // a second open of the folder can read them, without the first being closed.
    ASSERT_TRUE(again);
    EXPECT_EQ(titles(*again), after);
    EXPECT_FALSE(LibraryStore::open(pathFor("nowhere"), pathFor("stores"), &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos);
}

// The library screen of the program on a phone over the twelve sample books.
class LibraryBrowserScreenTest : public LibraryBrowserTest {
protected:
    // The order matters: idiom and defaults are set before the controller is created, and the
    // store is filled before the view first loads, so each test starts as a phone with 12 books on
    // the shelf. A failed ASSERT here keeps the test's body from running, but TearDown still runs.
    void SetUp() override {
        QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
        std::string error;
        ASSERT_EQ(SampleBooks::write(pathFor("books"), &error), 12) << error;
        store = LibraryStore::open(pathFor("books"), pathFor("stores"), &error);
        ASSERT_TRUE(store) << error;
        store->merge(LibraryScanner::scan(store->folder(), pathFor("expanded")));
        auto& defaults = *NSUserDefaults::standardUserDefaults();
        // View type 0 is the shelf and 1 the list; list order 0 is the shelf's own order. Both are
        // written out so that a choice stored by an earlier test cannot decide how this one
        // starts.
        defaults.setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
        defaults.setInteger_forKey(0, LibraryBrowserController::ListOrderKey);
        std::filesystem::create_directories(pathFor("shelves"));
        library = QVViewController::create<LibraryBrowserController>(store, pathFor("shelves"));
        f.window->setRootViewController(library);
        library->view()->setFrame(f.window->bounds());
        library->viewWillAppear(false);
        // Called for its effect, as the result is dropped: the results controller is asked for
        // first, then the display is filled again, then the window is laid out, so that tests find
        // the books in place.
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        f.window->layoutIfNeeded();
    }
    // The defaults object is shared by the whole process and the sorting test stores a choice in
    // it, so both keys are removed and the idiom is reset for the tests that follow.
    void TearDown() override {
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVLibraryViewControllerObjectViewTypeKey);
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(LibraryBrowserController::ListOrderKey);
        QVDeviceSettings::reset();
    }
    // Gives the titles as the list orders them, with its sorting applied, whereas titles() gives
    // the order of the store. Comparing the two shows that sorting the list leaves the shelf
    // alone.
    std::vector<std::string> listTitles() {
        std::vector<std::string> t;
        for (const auto& b : library->listViewController()->allObjects()) t.push_back(b->valueForKey("title").stringValue());
        return t;
    }
    // Null when nothing is presented and also when what is presented is no alert, so callers
    // assert the result before they use it.
    std::shared_ptr<UIAlertController> shownAlert() {
        return std::dynamic_pointer_cast<UIAlertController>(library->presentedViewController());
    }
    // A quick sideways stroke across the middle of the screen, at height y.
    void swipe(CGFloat y, bool left) {
        // The stroke runs 200 points between x = 60 and x = 260, inside the 320 point wide window.
        // Its height does not change, which keeps it a sideways stroke and on one row when it
        // starts over the list.
        UITouchSynthesizer(f.window).dragFrom(CGPointMake(left ? 260 : 60, y), CGPointMake(left ? 60 : 260, y));
        f.window->layoutIfNeeded();
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the handles to
    // the controller and the store are released while the window still exists.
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
    // Setting the index in code sends no action, as in UIKit, so the value-changed event is sent
    // by hand to stand for the user's tap. Without it the list would not be told to sort.
    control->setSelectedSegmentIndex(1);
    control->sendActionsForControlEvents(UIControlEventValueChanged);
    auto sorted = shelfOrder;
    // The expected order is a plain comparison of the title strings, so the list's ordering by
    // title has to agree with that for the sample titles.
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
    // The first call for a book selects it, a second would unselect it. Two different books are
    // chosen so that the button must count them: "Delete 2 Books".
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
    // Steps the media clock just past the length of the presentation, so the sheet has finished
    // arriving before it is answered. The same step after the answer lets it leave, so that the
    // next one can be presented.
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 12u) << "nothing before the answer";
    EXPECT_TRUE(sheet->tapActionWithTitle("Cancel"));
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 12u);
    // A cancel must not clear the selection: the second press of the delete button below relies on
    // the same two books and selects nothing anew.
    EXPECT_EQ(library->bookEditingSet().size(), 2u) << "the selection stays after a cancel";

    library->deleteButtonPressed();
    sheet = shownAlert();
    ASSERT_TRUE(sheet);
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_TRUE(sheet->tapActionWithTitle("Delete 2 Books"));
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    EXPECT_EQ(store->books().size(), 10u);
    EXPECT_TRUE(fs::exists(pathFor("books/" + books[5]->valueForKey("file").stringValue()))) << "the file stays";
    // The deleted books were the whole selection, so nothing is left for the button to act on.
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled());

    // A tablet asks in an alert titled with what will happen.
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Tablet);
    // Asks for one book directly, without going through the selection. The title then names a
    // single book without a number, and the idiom alone makes this an alert and not a sheet.
    library->deleteObjectsWarning({library->topViewController()->allObjects().front()});
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyleAlert);
    EXPECT_EQ(alert->title(), "Delete Book");
    EXPECT_EQ(alert->actions()[0]->title(), "Delete");
}

// In the list's edit mode every chosen book's row shows as chosen, not only the last one tapped.
TEST_F(LibraryBrowserScreenTest, EveryBookChosenInTheListShowsAsChosen) {
    HeadlessHost host;
    library->setViewType(1);
    ASSERT_TRUE(host.settle());
    library->editButtonPressed();
    ASSERT_TRUE(host.settle());
    const auto books = library->listViewController()->allObjects();
    ASSERT_GE(books.size(), 5u);
    const auto table = library->listViewController()->tableView();
    // Finds the row by its spoken label, "title, author", and not by coordinates. The index goes
    // into the list of books taken when edit mode began, whose order matches the rows of the
    // table.
    auto tap = [&](size_t i) {
        HostScriptError error;
        const std::string label = books[i]->valueForKey("title").stringValue() + ", " + books[i]->valueForKey("author").stringValue();
        EXPECT_TRUE(host.runScript("tap \"" + label + "\"; wait", &error)) << error.description();
    };
    // Collects the rows the table holds as selected and checks on the way that each one on screen
    // also looks selected. A row scrolled out of view has no cell and is only counted. Sorting
    // makes the result independent of the order of the taps.
    auto chosenRows = [&] {
        std::vector<int64_t> rows;
        for (const auto& path : table->indexPathsForSelectedRows()) {
            rows.push_back(path.row);
            // A row on screen shows it: selected, with its checkmark.
            if (const auto cell = table->cellForRowAtIndexPath(path)) {
                EXPECT_TRUE(cell->isSelected() && cell->accessoryType() == UITableViewCellAccessoryCheckmark) << "row " << path.row;
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    for (size_t i : {0, 2, 4}) tap(i);
    EXPECT_EQ(library->bookEditingSet().size(), 3u);
    EXPECT_EQ(chosenRows(), (std::vector<int64_t>{0, 2, 4}));
    tap(2);
    EXPECT_EQ(library->bookEditingSet().size(), 2u) << "a second tap unchooses the book";
    EXPECT_EQ(chosenRows(), (std::vector<int64_t>{0, 4}));
    library->selectAllButtonPressed();
    EXPECT_EQ(chosenRows().size(), books.size());
    library->deselectAllButtonPressed();
    EXPECT_TRUE(chosenRows().empty());
    // Chooses a row once more after the deselection, so that leaving edit mode has something to
    // clear.
    tap(1);
    library->doneButtonPressed();
    EXPECT_TRUE(chosenRows().empty()) << "no row stays chosen after edit mode";
}

// While the folder is read, a turning spinner stands in the edit item's place; then Edit is back.
TEST_F(LibraryBrowserScreenTest, TheLoadingItemStandsInForEditWhileTheBooksAreRead) {
    const auto toolbar = library->toolbar();
    ASSERT_TRUE(toolbar);
    // Compares the item pointers, so it asks for this very item and not for one that looks the
    // same.
    auto has = [](const std::vector<UIBarButtonItemRef>& items, const UIBarButtonItemRef& item) {
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    ASSERT_TRUE(has(toolbar->leftItems(), library->editBarButtonItem())) << "a phone's Edit is on the left";
    library->setLoading(true);
    const auto& loading = library->loadingBarButtonItem();
    EXPECT_TRUE(has(toolbar->leftItems(), loading));
    EXPECT_FALSE(has(toolbar->leftItems(), library->editBarButtonItem()));
    ASSERT_TRUE(loading->customView());
    std::shared_ptr<UIActivityIndicatorView> spinner;
    // Searches only the direct subviews of the custom view, so the spinner has to sit right inside
    // it for the test to find it.
    for (const auto& view : loading->customView()->subviews())
        if (auto found = std::dynamic_pointer_cast<UIActivityIndicatorView>(view)) spinner = found;
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    f.window->layoutIfNeeded();
    // A view has a window only while it hangs in that window's tree. The layout pass comes first,
    // so that the toolbar has had its chance to place the new item's view.
    EXPECT_TRUE(loading->customView()->window()) << "the spinner is on screen";

    library->setLoading(false);
    EXPECT_TRUE(has(toolbar->leftItems(), library->editBarButtonItem()));
    EXPECT_FALSE(has(toolbar->leftItems(), loading));
}

TEST_F(LibraryBrowserScreenTest, SwipesSwitchViewsAndDeleteARow) {
    swipe(300, true);
    EXPECT_EQ(library->viewType(), 1) << "a swipe to the left on the shelf shows the list";
    auto list = library->listViewController();
    auto table = list->tableView();
    f.window->layoutIfNeeded();

    // A swipe to the left over a row offers its Delete button; a tap elsewhere withdraws it.
    const NSIndexPath second = NSIndexPath::indexPathForRow_inSection(1, 0);
    // The row's rectangle is in the table's coordinates while touches are given in the window's,
    // hence the conversion. The height found here serves the later strokes too: after one deletion
    // a row still lies there.
    const CGRect rect = table->convertRect_toView(table->rectForRowAtIndexPath(second), f.window.get());
    const CGFloat y = CGRectGetMidY(rect);
    swipe(y, true);
    ASSERT_EQ(list->rowOfferingDelete(), second);
    EXPECT_EQ(library->viewType(), 1);
    auto button = std::dynamic_pointer_cast<UIButton>(table->cellForRowAtIndexPath(second)->accessoryView());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->accessibilityLabel(), "Delete");
    // x = 100 lies on the same row but away from the button. The tap is used up by withdrawing the
    // offer: no book is deleted.
    UITouchSynthesizer(f.window).tap(CGPointMake(100, y));
    EXPECT_FALSE(list->rowOfferingDelete()) << "a tap only withdraws the offer";
    EXPECT_FALSE(table->cellForRowAtIndexPath(second)->accessoryView());

    swipe(y, true);
    ASSERT_EQ(list->rowOfferingDelete(), second);
    f.window->layoutIfNeeded();
    // The button is fetched again because the first offer's button went away with the tap, and the
    // layout pass before it gives the new one its place for the conversion below.
    button = std::dynamic_pointer_cast<UIButton>(table->cellForRowAtIndexPath(second)->accessoryView());
    ASSERT_TRUE(button);
    // Read before the tap, since once the row is deleted this index path stands for another book.
    const std::string file = list->assetAtIndexPath(second)->valueForKey("file").stringValue();
    UITouchSynthesizer(f.window).tap(button->convertPoint_toView(CGPointMake(10, 10), f.window.get()));
    EXPECT_EQ(store->books().size(), 11u) << "the offer was the confirmation";
    EXPECT_TRUE(fs::exists(pathFor("books/" + file)));
    EXPECT_FALSE(list->rowOfferingDelete());

    // In edit mode a swipe neither offers nor switches; out of it, a swipe to the right shows the shelf.
    library->editButtonPressed();
    // Both directions are tried, as outside edit mode each does something of its own: left offers
    // Delete, right goes back to the shelf.
    swipe(y, true);
    swipe(y, false);
    EXPECT_FALSE(list->rowOfferingDelete());
    EXPECT_EQ(library->viewType(), 1);
    library->doneButtonPressed();
    swipe(y, false);
    EXPECT_EQ(library->viewType(), 0);
}

// The search bar shows above the books, on the shelf and on the list the switch opens, and a word
// typed into it stays whole: the field keeps the keyboard from letter to letter.
TEST_F(LibraryBrowserScreenTest, AWholeWordIsTypedIntoTheSearch) {
    HeadlessHost host;
    for (int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "shelf" : "list");
        library->setViewType(type);
        ASSERT_TRUE(host.settle());
        const auto& top = library->topViewController();
        auto field = top->searchField();
        ASSERT_TRUE(field && field->window()) << "the search bar is in the window";
        // Measured against the content view: a negative y would mean that the bar exists in the
        // window's tree but has been scrolled out above the visible part.
        const CGRect inContent = field->convertRect_toView(field->bounds(), library->contentView().get());
        EXPECT_GE(inContent.origin.y, 0) << "the search bar is in view, not scrolled away above the books";
        const CGRect rect = field->convertRect_toView(field->bounds(), f.window.get());
        const std::string script = "tap " + std::to_string(CGRectGetMidX(rect)) + "," + std::to_string(CGRectGetMidY(rect)) +
                                   "; type \"har\"";
        HostScriptError error;
        ASSERT_TRUE(host.runScript(script, &error)) << error.description();
        EXPECT_EQ(field->text(), "har");
        EXPECT_TRUE(field->isFirstResponder());
        std::vector<std::string> found;
        for (const auto& b : top->allObjects()) found.push_back(b->valueForKey("title").stringValue());
        std::sort(found.begin(), found.end());
        // "har" is found inside words and without regard to case: Harbour, Orchard. The title
        // Winter Almanac does not contain it, so the search also looks at something other than the
        // title.
        EXPECT_EQ(found, (std::vector<std::string>{"Harbour Lights", "The Quiet Orchard", "Winter Almanac"}));
        // One backspace for each typed letter empties the field, and all 12 books must return. The
        // field then gives up the keyboard, so the next round starts without a focused field.
        ASSERT_TRUE(host.runScript("key backspace; key backspace; key backspace", &error)) << error.description();
        EXPECT_EQ(top->allObjects().size(), 12u);
        field->resignFirstResponder();
    }
}

// A book's size is said in the units its limits are said in (a megabyte of 2^20 bytes: "larger than
// 512 MB, the limit for an EPUB book"), rounded as a person reads it; a size of whole units reads as
// the limit of that size does. It was said in units of 10^6 bytes ("1.6 MB" for 1.5 MB).
TEST_F(LibraryBrowserScreenTest, ABooksSizeIsSaidInTheUnitsOfItsLimits) {
    const auto book = store->books().front();
    const std::string path = store->folder() + "/" + book->valueForKey("file").stringValue();
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    // The rounding shows at the edges. 2^20 - 1 bytes would round to 1024 KB, so it moves up and
    // reads "1.0 MB"; the decimal marks a rounded size, while exactly 2 MB has none. 2^30 less a
    // tenth of a megabyte is 1023.9 MB and stays in megabytes, as it does not round to 1024.
    const std::pair<uintmax_t, const char*> cases[] = {
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {340 * 1024 + 100, "340 KB"},
        {(1u << 20) - 1, "1.0 MB"},
        {3 * (1u << 19), "1.5 MB"},
        {2u << 20, "2 MB"},
        {(uintmax_t{512} << 20), "512 MB"},
        {(uintmax_t{3} << 29), "1.5 GB"},
        // Rounded up to a whole gigabyte: said in gigabytes, as a kilobyte short of a megabyte is "1.0 MB".
        {(uintmax_t{1} << 30) - 1, "1.0 GB"},
        {(uintmax_t{1} << 30) - (uintmax_t{1} << 20) / 10, "1023.9 MB"},
    };
    for (const auto& [bytes, said] : cases) {
        SCOPED_TRACE(bytes);
        std::filesystem::resize_file(path, bytes);  // sparse: only its size is read
        const std::string details = library->detailsOfBook(book);
        // The size is the last line of the details, so the text after the last line break is
        // compared whole.
        EXPECT_EQ(details.substr(details.rfind('\n') + 1), std::string("Size: ") + said);
    }
}

// A tap on a book, on the shelf or in the list, shows its details, and the list's row does not
// stay selected behind them.
TEST_F(LibraryBrowserScreenTest, TappingABookShowsItsDetails) {
    HeadlessHost host;
    std::vector<std::string> opened;
    // The handler notes the path and returns true to say that it took the URL, so nothing is
    // handed to the desktop in the first part. It refers to a local variable and the application
    // object outlives the test, which is why it is unregistered before the second part.
    UIApplication::sharedApplication()->registerURLSchemeHandler("file", [&](const std::shared_ptr<NSURL>& url) {
        opened.push_back(url->path());
        return true;
    });
    const auto book = store->books().front();
    const std::string title = book->valueForKey("title").stringValue();
    const std::string label = title + ", " + book->valueForKey("author").stringValue();
    const std::string file = book->valueForKey("file").stringValue();
    for (int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "shelf" : "list");
        library->setViewType(type);
        ASSERT_TRUE(host.settle());
        HostScriptError error;
        ASSERT_TRUE(host.runScript("tap \"" + label + "\"; wait", &error)) << error.description();
        auto alert = shownAlert();
        ASSERT_TRUE(alert) << "the tap shows the book";
        EXPECT_EQ(alert->title(), title);
        EXPECT_EQ(alert->message().rfind("Author: " + book->valueForKey("author").stringValue() + "\nFile: " + file + "\nSize: ", 0), 0u)
            << alert->message();
        if (type == 1) {
            EXPECT_FALSE(library->listViewController()->tableView()->indexPathForSelectedRow()) << "no row stays highlighted";
        }
        // The shelf round answers Open and the list round Close, so exactly one path must have
        // been noted after both.
        ASSERT_TRUE(alert->tapActionWithTitle(type == 0 ? "Open" : "Close"));
        ASSERT_TRUE(host.settle());
        EXPECT_FALSE(library->presentedViewController());
    }
    EXPECT_EQ(opened, (std::vector<std::string>{store->folder() + "/" + file})) << "Open hands the file to the desktop's viewer";
    UIApplication::sharedApplication()->registerURLSchemeHandler("file", nullptr);

    // Without a handler of its own, Open hands the file to the desktop's opener (a stand-in of the
    // test's own, never the machine's), as its one argument, and says the true reason when nothing
    // opened it: the opener found no program, there is no opener, the file is no regular file any
    // more, or it is gone. It said "No program on this computer opens ..." without asking the opener.
    library->setViewType(0);
    ASSERT_TRUE(host.settle());
    const std::string path = store->folder() + "/" + file;
    struct Case {
        const char* name;
        int openerStatus;  // -1: no opener
        std::function<void()> change;  // of the book's file
        std::string said;  // empty: opened
    };
    // The order of the cases matters, as changes to the file last: the first three need the real
    // book. The fourth moves it away and puts a pipe under its name, and the fifth removes that
    // pipe, leaving nothing at the path.
    const Case cases[] = {
        {"an opener takes it", 0, nullptr, ""},
        {"the opener finds no program", 3, nullptr, "The desktop could not open " + file + ": it has no program for such a file, or the program failed."},
        {"no opener", -1, nullptr, "This computer has no program to hand " + file + " to: the desktop's opener (xdg-open or gio) is missing."},
        {"a pipe in its place", 0,
         [&] {
             std::filesystem::rename(path, pathFor("kept.pdf"));
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         file + " is not a regular book file."},
        {"gone", 0, [&] { std::filesystem::remove(path); }, file + " is no longer in the library folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory openers;
        if (c.openerStatus >= 0) writeStandInOpener(openers.path(), "xdg-open", c.openerStatus);
        UIApplication::sharedApplication()->setDesktopOpenerSearchPath(openers.path());
        if (c.change) c.change();
        HostScriptError error;
        ASSERT_TRUE(host.runScript("tap \"" + label + "\"; wait", &error)) << error.description();
        ASSERT_TRUE(shownAlert());
        ASSERT_TRUE(shownAlert()->tapActionWithTitle("Open"));
        ASSERT_TRUE(host.settle());
        const std::string given = openers.pathFor("opened.txt");
        if (c.said.empty()) {
            // The opener runs as a process of its own, so its record appears some time after the
            // tap. The record is the number of arguments followed by the argument, so "1" and the
            // file's URL show that nothing else was passed.
            ASSERT_TRUE(runMainLoopUntil([&] { return std::filesystem::exists(given); }));
            std::ifstream in(given);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1\n" + NSURL::fileURLWithPath(path)->absoluteString() + "\n");
            // The opener's end is heard, and it says nothing.
            EXPECT_FALSE(runMainLoopUntil([&] { return library->presentedViewController() != nullptr; }, 2));
            continue;
        }
        // The title is checked and not just the presence of an alert, since the alert with the
        // book's details may still be showing when the wait begins.
        ASSERT_TRUE(runMainLoopUntil([&] {
            auto shown = shownAlert();
            return shown && shown->title() == "The Book Cannot Be Opened";
        }));
        ASSERT_TRUE(host.settle());
        auto failed = shownAlert();
        EXPECT_EQ(failed->message(), c.said);
        // In both of these cases an opener that would succeed is present, so the missing record
        // shows that the file was checked before any opener was started.
        if (c.change) {
            EXPECT_FALSE(std::filesystem::exists(given)) << "nothing but a regular book file goes to the desktop";
        }
        ASSERT_TRUE(failed->tapActionWithTitle("OK"));
        ASSERT_TRUE(host.settle());
        EXPECT_FALSE(library->presentedViewController());
    }
    // The application object is shared, so the search path is emptied again; the last case's
    // folder is already gone.
    UIApplication::sharedApplication()->setDesktopOpenerSearchPath({});
}

// A folder without books says where books belong; while the books are still being read, it says
// so instead; skipped books are named, with their reasons.
TEST_F(LibraryBrowserTest, AnEmptyLibrarySaysSoAndSkippedBooksAreNamed) {
    QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
    ViewFixture f(CGSizeMake(320, 480), 1);
    std::filesystem::create_directories(pathFor("empty"));
    std::string error;
    std::shared_ptr<LibraryStore> store = LibraryStore::open(pathFor("empty"), pathFor("stores"), &error);
    ASSERT_TRUE(store) << error;
    auto library = QVViewController::create<LibraryBrowserController>(store, pathFor("shelves"));
    f.window->setRootViewController(library);
    library->view()->setFrame(f.window->bounds());
    library->viewWillAppear(false);
    f.window->layoutIfNeeded();
    auto label = library->emptyLabel();
    ASSERT_TRUE(label);
    library->setLoading(true);
    EXPECT_FALSE(label->isHidden());
    // The store is empty in both states, so only the loading flag decides between the two texts.
    // Calling it empty during the reading would be premature.
    EXPECT_EQ(label->text(), "Reading the books…");
    library->setLoading(false);
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), "No books in " + store->folder() + ". Put EPUB or PDF files there and open the library again.");
    EXPECT_GT(label->frame().size.height, 0);
    EXPECT_TRUE(HeadlessHost::findViewWithAccessibilityLabel(f.window.get(), label->text())) << "a screen reader reads it";

    // The alert's title counts the files and its message has one line for each, name and reason,
    // in the order given. A reason may contain a colon itself and is shown unchanged.
    library->showSkipped({{"broken.epub", "not a zip archive: truncated"}, {"fake.pdf", "not a PDF file (no %PDF- header)"}});
    auto alert = std::dynamic_pointer_cast<UIAlertController>(library->presentedViewController());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "2 Files Were Skipped");
    EXPECT_EQ(alert->message(), "broken.epub: not a zip archive: truncated\nfake.pdf: not a PDF file (no %PDF- header)");
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);
    alert->tapActionWithTitle("OK");
    CAMediaClock::step(UIViewController::kPresentationDuration + 0.01);

    // Once a book arrives, the message goes.
    std::ofstream(pathFor("empty/a.pdf")) << "%PDF-1.4\ntrailer << /Root 1 0 R >>\n";
    store->add(LibraryScanner::scan(store->folder(), pathFor("expanded")));
    // The message is brought up to date by this call after the book is added; the label checked is
    // the same one that showed the texts above.
    library->updateEmptyMessage();
    EXPECT_TRUE(label->isHidden());
    QVDeviceSettings::reset();
}

}  // namespace
