/*
 * Tests the library screen as a whole: a container with a toolbar that swaps a shelf grid and a
 * list table over one data source and shares search text, edit mode and selection with them. The
 * fixture stores five books, and show() puts the screen in a window and fetches. Tests then call
 * button handlers and grid delegate methods directly, stepping the animation clock or running the
 * main loop where the effect comes later. The chosen view type lives in the standard user defaults
 * and the device idiom in QVDeviceSettings, both outside the fixture, so tests set the type they
 * start from and TearDown resets the idiom.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "Bookshelf/QVLibraryViewController.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/NSValue.h"
#include "UIKit/UIKeyboard.h"
#include "Support/RunLoopTestSupport.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// Counts the fetches: every reload of the data source fetches again.
class CountingDataSource : public QVCoreDataLibraryBooksDataSource {
public:
    void reloadData() override {
        // Counted here in the override, so a reload is seen whether the screen or one of its
        // children asked for it.
        ++reloads;
        QVCoreDataLibraryBooksDataSource::reloadData();
    }
    int reloads = 0;
};

// A library screen over a store of five books, ordered by position, searched by title and author.
class Library : public QVLibraryViewController {
public:
    void configureChild(QVLibraryBooksViewController* child) override {
        // Sorting by position makes a grid index equal to the order in which the books were
        // inserted, which the tests rely on when they pick books by index.
        child->setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("position", true)});
        child->setSearchKeyPaths({"title", "author"});
        // Only the shelf draws shelf images; for the list the cast gives null and the directory is
        // skipped.
        if (auto* shelf = dynamic_cast<QVLibraryBookshelfViewController*>(child)) shelf->setShelfImageDirectory(imageDirectory);
    }
    // Keeps the set it is handed instead of warning or deleting, so a test can see which books
    // were about to go and the store stays as it was.
    void deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) override { deleted = books; }
    UIBarButtonItemRef storeBarButtonItem() override { return store; }
    void updateNonEditingToolbarItems(bool animated) override {
        // Counted before the base class does the work; the test of background saves waits for this
        // number to rise.
        ++toolbarRefreshes;
        QVLibraryViewController::updateNonEditingToolbarItems(animated);
    }
    std::string imageDirectory;
    std::set<NSManagedObjectRef> deleted;
    // A single instance kept for the screen's lifetime, because the toolbar tests compare items by
    // pointer.
    UIBarButtonItemRef store = std::make_shared<UIBarButtonItem>("Store", UIBarButtonItemStyleBordered, nullptr, nullptr);
    // Atomic because the refresh is set off by a notification posted on another thread, while the
    // test reads the count on its own.
    std::atomic<int> toolbarRefreshes{0};
};

class QVLibraryViewControllerTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        // Set before the screen is created, as the arrangement of its toolbars depends on the
        // idiom.
        QVDeviceSettings::setIdiom(QVDeviceIdiom::Phone);
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Book", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("author", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("position", NSInteger64AttributeType)})});
        auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("l.sqlite"), {}, nullptr);
        context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        int64_t i = 0;
        // Positions run from 0 to 4: Birds 0, Rivers 1, Salt 2, Moss 3, Fern 4. They share the
        // author Ada, whose name has no "i", so a search for that letter is decided by titles
        // alone.
        for (const char* title : {"Birds", "Rivers", "Salt", "Moss", "Fern"}) {
            auto book = context->insertNewObjectForEntityForName("Book");
            book->setValue_forKey(title, "title");
            book->setValue_forKey("Ada", "author");
            book->setValue_forKey(Value(i++), "position");
        }
        ASSERT_TRUE(context->save(nullptr));
        library = QVViewController::create<Library>();
        library->imageDirectory = pathFor("shelves");
        std::filesystem::create_directories(library->imageDirectory);
        counting = std::make_shared<CountingDataSource>();
        // Swapped in before the context and entity name are set, since both calls below go to
        // whichever data source the screen holds at that moment.
        library->setDataSource(counting);
        library->dataSource()->setMoc(context);
        library->dataSource()->setEntityName("Book");
    }
    void TearDown() override { QVDeviceSettings::reset(); }
    // Brings the screen up by hand. It goes into the window and gets its size first, then appears;
    // the fetch has to come before repopulateDisplay, which needs results to show, and the final
    // layout gives the grid its cells, without which cellForIndex would have nothing to return.
    void show() {
        f.window->setRootViewController(library);
        library->view()->setFrame(f.window->bounds());
        library->viewWillAppear(false);
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        f.window->layoutIfNeeded();
    }

    void addBooks(int count) {
        for (int i = 0; i < count; ++i) {
            auto book = context->insertNewObjectForEntityForName("Book");
            book->setValue_forKey("Extra " + std::to_string(i), "title");
            // Positions from 100 up put the new books behind the fixture's 0 to 4, so existing
            // indexes don't shift. With 40 added, the last book is at index 5 + 40 - 1 = 44.
            book->setValue_forKey(Value(int64_t{100 + i}), "position");
        }
        ASSERT_TRUE(context->save(nullptr));
        // Moves the animation clock on so that the views have taken in the inserts before the test
        // looks at them.
        CAMediaClock::step(1);
    }

    // The window's 320 by 480 size is what the keyboard frames further down are laid out against.
    ViewFixture f{CGSizeMake(320, 480), 1};
    NSManagedObjectContextRef context;
    std::shared_ptr<Library> library;
    std::shared_ptr<CountingDataSource> counting;
};

TEST_F(QVLibraryViewControllerTest, ViewTypeIsKeptAndCarriesTheSearchText) {
    // Taking the key out, rather than writing 0, is what stands for a first launch.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVLibraryViewControllerObjectViewTypeKey);
    show();
    EXPECT_EQ(library->viewType(), 0) << "a fresh install shows the shelf";
    EXPECT_EQ(library->topViewController(), library->shelfViewController());
    auto shelf = library->shelfViewController();
    EXPECT_EQ(shelf->gridView()->numberOfItems(), 5);

    shelf->setSearchText("I");
    EXPECT_EQ(shelf->allObjects().size(), 2u) << "Birds and Rivers";
    EXPECT_EQ(library->searchText(), "I");
    EXPECT_FALSE(shelf->gridView_canMoveCellAtIndex(shelf->gridView().get(), 0)) << "no reordering while searching";
    // Only indexes 0 and 1 exist while two books match, so a tap on index 2 is refused by
    // returning NotFound.
    EXPECT_EQ(shelf->gridView_willSelectItemAtIndex(shelf->gridView().get(), 2), QVGridView::NotFound);

    library->setViewType(1);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(QVLibraryViewControllerObjectViewTypeKey), 1);
    EXPECT_EQ(library->topViewController(), library->listViewController());
    EXPECT_EQ(library->listViewController()->searchText(), "I");
    EXPECT_FALSE(shelf->viewIfLoaded()->superview()) << "the shelf left the screen";

    // A second screen (the next launch) opens the list.
    auto again = QVViewController::create<Library>();
    again->dataSource()->setMoc(context);
    again->dataSource()->setEntityName("Book");
    // Loading the view is enough to make the screen read the stored type; it needs no window.
    again->view();
    EXPECT_EQ(again->topViewController(), again->listViewController());
    library->setViewType(0);

    // A view shown unkept is shown as a choice is (its switch too) and leaves the choice stored; the
    // next choice is kept again.
    auto* defaults = NSUserDefaults::standardUserDefaults().get();
    library->showViewTypeUnkept(1);
    EXPECT_EQ(library->topViewController(), library->listViewController());
    EXPECT_EQ(library->viewType(), 1);
    EXPECT_EQ(defaults->integerForKey(QVLibraryViewControllerObjectViewTypeKey), 0);
    library->setViewType(0);
    EXPECT_EQ(library->topViewController(), library->shelfViewController());
    // The type kept in the defaults is 0 while the list is on screen. Choosing the list now
    // changes nothing visible but must still be stored, so setViewType can't return early just
    // because the type is already showing.
    library->showViewTypeUnkept(1);
    library->setViewType(1);
    EXPECT_EQ(defaults->integerForKey(QVLibraryViewControllerObjectViewTypeKey), 1);
    library->setViewType(0);
}

TEST_F(QVLibraryViewControllerTest, EditModeSelectsAndOffersDeletion) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
    const auto& toolbar = library->toolbar();
    ASSERT_TRUE(toolbar);
    // Outside edit mode a phone's left side holds the Edit button alone.
    EXPECT_EQ(toolbar->leftItems(), std::vector<UIBarButtonItemRef>{library->editBarButtonItem()});

    library->editButtonPressed();
    EXPECT_TRUE(library->isEditing());
    EXPECT_TRUE(shelf->isMultiselectEnabled());
    EXPECT_TRUE(shelf->gridView()->isEditing());
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled()) << "nothing selected";

    // Goes through the grid's delegate method, as a tap would. Index 1 is Rivers and index 3 is
    // Moss.
    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 1);
    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 3);
    EXPECT_EQ(library->bookEditingSet().size(), 2u);
    EXPECT_TRUE(library->deleteBarButtonItem()->isEnabled());
    EXPECT_FALSE(toolbar->titleView()) << "a phone's bar has no room for the count";
    ASSERT_TRUE(shelf->gridView()->cellForIndex(1));
    EXPECT_TRUE(shelf->gridView()->cellForIndex(1)->isSelected()) << "the selection shows on the cell";
    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 3);
    EXPECT_EQ(library->bookEditingSet().size(), 1u) << "a second tap deselects";

    // With Moss deselected, only Rivers is passed on. Edit mode stays on afterwards, which the
    // Select All step needs.
    library->deleteButtonPressed();
    ASSERT_EQ(library->deleted.size(), 1u);
    EXPECT_EQ((*library->deleted.begin())->valueForKey("title").stringValue(), "Rivers");

    library->selectAllButtonPressed();
    EXPECT_TRUE(library->isEveryBookSelected());
    library->doneButtonPressed();
    EXPECT_FALSE(library->isEditing());
    EXPECT_FALSE(shelf->isMultiselectEnabled());
    // Having no editing set differs from having an empty one: Done removes the set, and
    // isBookSelected must then answer false without it. The last part of this test shows the set
    // present but empty.
    EXPECT_FALSE(library->hasBookEditingSet());
    EXPECT_FALSE(library->isBookSelected(shelf->assetAtIndex(1)));

    // Select All with nothing to select leaves an empty set.
    library->editButtonPressed();
    shelf->setSearchText("nothing like this");
    library->selectAllButtonPressed();
    EXPECT_TRUE(library->bookEditingSet().empty());
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled());
    // Leaving the foreground ends edit mode just as Done does.
    library->applicationWillResignActive();
    EXPECT_FALSE(library->isEditing());
}

TEST_F(QVLibraryViewControllerTest, ShelfFollowsStoreChangesAndKeepsItsOffsetInRange) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
    // Saved without a call to the screen: the grid has to learn of the sixth book from the store's
    // change alone, and likewise of its removal.
    auto book = context->insertNewObjectForEntityForName("Book");
    book->setValue_forKey("Zinc", "title");
    book->setValue_forKey(Value(int64_t{99}), "position");
    ASSERT_TRUE(context->save(nullptr));
    CAMediaClock::step(1);
    EXPECT_EQ(shelf->gridView()->numberOfItems(), 6);
    context->deleteObject(book);
    ASSERT_TRUE(context->save(nullptr));
    CAMediaClock::step(1);
    EXPECT_EQ(shelf->gridView()->numberOfItems(), 5);

    // Back on the shelf with far fewer books than when it left: no further than the content's end.
    shelf->setOldContentOffset(CGPointMake(0, 5000));
    // Appearing again puts the remembered offset back. 5000 lies far beyond what five books fill,
    // so it must be cut down; the test checks bounds only, as the exact end depends on the layout.
    shelf->viewWillAppear(false);
    EXPECT_GE(shelf->gridView()->contentOffset().y, 0);
    EXPECT_LT(shelf->gridView()->contentOffset().y, 5000);
    // The shelves follow the books.
    shelf->gridView()->setContentOffset(CGPointMake(0, 40));
    shelf->updateBackground();
    // The background's offset is the grid's minus the height of the embedded toolbar, so the
    // shelves line up with the books beneath the bar. Without a bar the two are equal, here 40;
    // with one 44 high it would be -4.
    const CGFloat toolbar = shelf->embeddedToolbar() ? shelf->embeddedToolbar()->frame().size.height : 0;
    EXPECT_EQ(shelf->background()->offset().y, 40 - toolbar);
}

TEST_F(QVLibraryViewControllerTest, SwitchingInAWindowTellsEachChildOnceAndFetchesTwice) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
    auto list = library->listViewController();
    ASSERT_TRUE(library->isVisible());
    ASSERT_TRUE(shelf->viewIfLoaded()->window());
    EXPECT_TRUE(shelf->isAppearedOrAppearing());

    // Going to the list, back and to the list again covers the list's first appearance, the
    // shelf's return and a repeat visit.
    for (const int type : {1, 0, 1}) {
        // Compared as a difference because show() and earlier rounds have already added to the
        // count.
        const int before = counting->reloads;
        library->setViewType(type);
        // Both branches are converted to the base class reference so that the conditional has one
        // type; the const reference keeps the resulting temporary alive until the end of the
        // round.
        const auto& shown = type == 1 ? QVLibraryBooksViewControllerRef(list) : QVLibraryBooksViewControllerRef(shelf);
        const auto& hidden = type == 1 ? QVLibraryBooksViewControllerRef(shelf) : QVLibraryBooksViewControllerRef(list);
        // A third fetch would mean that the child was told twice that it appears, once by the
        // screen and once through the window.
        EXPECT_EQ(counting->reloads - before, 2) << "the switch and the child's one appearance, to view type " << type;
        EXPECT_TRUE(shown->isVisible());
        EXPECT_TRUE(shown->isAppearedOrAppearing());
        EXPECT_FALSE(hidden->isVisible());
        EXPECT_FALSE(hidden->isAppearedOrAppearing());
    }
    library->setViewType(0);
}

TEST_F(QVLibraryViewControllerTest, AChildLeavingEditModeTakesTheScreenOutOfIt) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
    library->editButtonPressed();
    library->toggleBookEditing(shelf->assetAtIndex(0));
    ASSERT_TRUE(library->isEditing());

    // Another controller's editing is not followed.
    auto list = library->listViewController();
    // The list isn't the top controller here, so its turning editing on and off must leave both
    // the screen's edit mode and the selected book alone.
    list->setEditing(true);
    list->setEditing(false);
    EXPECT_TRUE(library->isEditing());
    EXPECT_EQ(library->bookEditingSet().size(), 1u);

    shelf->setEditing(false);  // as when it leaves the screen
    EXPECT_FALSE(library->isEditing());
    EXPECT_FALSE(library->hasBookEditingSet()) << "the selection goes with edit mode";
    EXPECT_FALSE(shelf->isMultiselectEnabled());
    EXPECT_FALSE(shelf->gridView()->isEditing());
    // The Edit button is back, so the toolbar was rebuilt too and not just the editing flag
    // cleared.
    EXPECT_EQ(library->toolbar()->leftItems(), std::vector<UIBarButtonItemRef>{library->editBarButtonItem()});
}

TEST_F(QVLibraryViewControllerTest, TheToolbarOnEachDevice) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    const struct {
        QVDeviceIdiom idiom;
        CGFloat width;
        // On a phone the two segments' contents move one point apart from each other sideways and
        // one point up; on a tablet they only move up.
        CGSize offset0, offset1;
    } devices[] = {{QVDeviceIdiom::Phone, 320, {-1, -1}, {1, -1}}, {QVDeviceIdiom::Tablet, 768, {0, -1}, {0, -1}}};
    for (const auto& d : devices) {
        SCOPED_TRACE(d.width);
        QVDeviceSettings::setIdiom(d.idiom);
        // Replaces the fixture's screen, which was made for a phone. The new one uses its own data
        // source, not the counting one, so context and entity name have to be set again.
        library = QVViewController::create<Library>();
        library->imageDirectory = pathFor("shelves");
        library->dataSource()->setMoc(context);
        library->dataSource()->setEntityName("Book");
        library->view()->setFrame(CGRectMake(0, 0, d.width, 600));
        // Called once the frame is set, because the search field's width is worked out from the
        // width of the view.
        library->updateToolbarItems(false);
        const auto& toolbar = library->toolbar();
        ASSERT_TRUE(toolbar);
        const auto& viewType = library->viewTypeBarButtonItem();
        const auto& search = library->topViewController()->searchBarItem();
        const auto& embedded = library->topViewController()->embeddedToolbarItems();

        // The bar item and the switch inside it must agree on 81, the width that the phone's
        // search field leaves free below.
        EXPECT_EQ(viewType->width(), 81);
        EXPECT_EQ(library->viewTypeSwitch()->frame().size.width, 81);
        EXPECT_EQ(library->viewTypeSwitch()->contentOffsetForSegmentAtIndex(0), d.offset0);
        EXPECT_EQ(library->viewTypeSwitch()->contentOffsetForSegmentAtIndex(1), d.offset1);
        EXPECT_TRUE(toolbar->shadowImage()) << "the bar's edge is drawn";
        {
            // The bar looks the same in any host: the screen's own white shows through it.
            CGFloat r = 0, g = 0, b = 0, a = 0;
            const auto& background = library->view()->backgroundColor();
            ASSERT_TRUE(background && background->getRed_green_blue_alpha(&r, &g, &b, &a));
            EXPECT_EQ(std::vector<CGFloat>({r, g, b, a}), std::vector<CGFloat>({1, 1, 1, 1}));
        }
        // The screen answers for both bars: its own is attached to the top, while the child's
        // embedded one gets no particular position.
        EXPECT_EQ(library->positionForBar(toolbar.get()), UIBarPositionTopAttached);
        EXPECT_EQ(library->positionForBar(library->topViewController()->embeddedToolbar().get()), UIBarPositionAny);

        if (d.idiom == QVDeviceIdiom::Tablet) {
            EXPECT_EQ(toolbar->leftItems(), std::vector<UIBarButtonItemRef>{library->store});
            // A tablet has room for the view type and Edit buttons on the right and a title in the
            // middle, which leaves only the search field between two other items in the embedded
            // bar.
            EXPECT_EQ(toolbar->rightItems(), (std::vector<UIBarButtonItemRef>{viewType, library->editBarButtonItem()}));
            ASSERT_EQ(toolbar->titleView(), library->appTitleLabel());
            EXPECT_EQ(library->appTitleLabel()->text(), NSLocalizedString("Library_Title"));
            ASSERT_EQ(embedded.size(), 3u);
            EXPECT_EQ(embedded[1], search);
            // A third of the width, rounded down: 768 / 3 = 256.
            EXPECT_EQ(search->width(), std::floor(d.width / 3));
        } else {
            // A phone moves Edit to the left, gives the right side to the store button and puts
            // the view type in the embedded bar.
            EXPECT_EQ(toolbar->leftItems(), std::vector<UIBarButtonItemRef>{library->editBarButtonItem()});
            EXPECT_EQ(toolbar->rightItems(), std::vector<UIBarButtonItemRef>{library->store});
            EXPECT_FALSE(toolbar->titleView());
            ASSERT_EQ(embedded.size(), 4u);
            EXPECT_EQ(embedded[0]->width(), 14);
            EXPECT_EQ(embedded[1], search);
            EXPECT_EQ(embedded[2], viewType) << "the view type sits beside the search field";
            EXPECT_EQ(embedded[3]->width(), 12);
            // The field takes what is left of 320 once the fixed parts are gone: 26, the 14 and 12
            // of the two outer items, the padding and the 81 of the switch. That makes 187 -
            // QVToolbarItemPadding, so a change to any of these widths has to be made here too.
            EXPECT_EQ(search->width(), d.width - 26 - 14 - 12 - QVToolbarItemPadding - 81);
        }

        // The edit title wears the bar's style on a tablet; a phone has none.
        library->editButtonPressed();
        if (d.idiom == QVDeviceIdiom::Tablet) {
            const auto& title = library->appTitleLabel();
            EXPECT_EQ(toolbar->titleView(), title);
            EXPECT_EQ(title->text(), "Select Items");
            CGFloat r = 0, g = 0, b = 0, a = 0;
            ASSERT_TRUE(title->textColor() && title->textColor()->getRed_green_blue_alpha(&r, &g, &b, &a));
            // Colour components run from 0 to 1; scaled to 255 and compared within half a step,
            // they survive floating-point rounding.
            EXPECT_NEAR(r * 255, 98, 0.5);
            EXPECT_NEAR(g * 255, 40, 0.5);
            EXPECT_NEAR(b * 255, 0, 0.5);
            ASSERT_TRUE(title->shadowColor() && title->shadowColor()->getRed_green_blue_alpha(&r, &g, &b, &a));
            EXPECT_NEAR(r * 255, 228, 0.5);
            EXPECT_NEAR(g * 255, 200, 0.5);
            EXPECT_NEAR(b * 255, 158, 0.5);
            EXPECT_EQ(title->shadowOffset(), CGSizeMake(0, 1));
        } else {
            EXPECT_FALSE(toolbar->titleView());
        }
        // In edit mode Done stands alone on the right on both devices, replacing whatever was
        // there.
        EXPECT_EQ(toolbar->rightItems(), std::vector<UIBarButtonItemRef>{library->doneBarButtonItem()});
        library->doneButtonPressed();
    }
}

TEST_F(QVLibraryViewControllerTest, ASaveOnAnotherThreadRefreshesTheToolbarOnTheMainOne) {
    show();
    // Read after show(), which refreshes the toolbar itself, so that only a later refresh can
    // satisfy the wait.
    const int before = library->toolbarRefreshes;
    std::thread saver([] {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(NSManagedObjectContextDidSaveNotification, nullptr);
    });
    // Joined before the wait, so the post is over by then; a refresh that was handed to the main
    // thread comes through only when the main loop is run below.
    saver.join();
    EXPECT_TRUE(runMainLoopUntil([&] { return library->toolbarRefreshes > before; }));
}

TEST_F(QVLibraryViewControllerTest, ABookPartlyScrolledOutIsNotFullyVisible) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    addBooks(40);
    auto shelf = library->shelfViewController();
    const auto& grid = shelf->gridView();
    grid->setContentOffset(CGPointZero);
    grid->layoutIfNeeded();
    // Five books plus 40 make 45, so index 44 is the last.
    const auto first = shelf->assetAtIndex(0), last = shelf->assetAtIndex(44);
    const CGRect firstRect = grid->rectForCellAtIndex(0);
    // Makes sure that the content is more than two screens tall; otherwise the last book might be
    // visible from the start and the checks below would prove nothing.
    ASSERT_GT(grid->contentSize().height, grid->bounds().size.height * 2);

    EXPECT_TRUE(shelf->isBookFullyVisible(first));
    EXPECT_FALSE(shelf->isBookFullyVisible(last)) << "far below the screen";
    // Scrolls until the top edge cuts the first cell through its middle: still partly on screen,
    // but no longer fully visible.
    grid->setContentOffset(CGPointMake(0, CGRectGetMidY(firstRect)));
    grid->layoutIfNeeded();
    EXPECT_FALSE(shelf->isBookFullyVisible(first)) << "half scrolled out of the top";
    EXPECT_FALSE(shelf->isBookFullyVisible(nullptr));

    // The screen passes the request to the shelf.
    library->scrollToMakeObjectVisible(last);
    grid->layoutIfNeeded();
    const NSRange visible = grid->rangeOfVisibleCells();
    // Together the two checks say that index 44 lies in the visible range, whose end is exclusive.
    // The exact offset is left open.
    EXPECT_LE(visible.location, 44u);
    EXPECT_GT(visible.location + visible.length, 44u);
    // Even for a book just scrolled into view, the screen reports an empty cover rectangle and no
    // cover image.
    EXPECT_EQ(library->coverRectForObject(last), CGRectZero);
    EXPECT_EQ(library->coverImageForObject(last), nullptr);
}

TEST_F(QVLibraryViewControllerTest, TheListOpensAtItsTopAndMakesRoomForTheKeyboard) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    addBooks(30);
    library->setViewType(1);  // the list's first appearance, in the window
    auto list = library->listViewController();
    ASSERT_EQ(library->topViewController(), list);
    const auto& table = list->tableView();
    EXPECT_TRUE(dynamic_cast<QVLibraryBooksListView*>(list->viewIfLoaded().get()));
    // The list has to be longer than the table, or there would be no room to scroll the search
    // field out of sight.
    ASSERT_GT(table->contentSize().height, table->bounds().size.height);
    EXPECT_EQ(table->contentOffset(), list->contentOffsetForTop()) << "the search field starts tucked under the bar";
    EXPECT_GT(list->contentOffsetForTop().y, 0);

    // Converting to a null view gives window coordinates, the ones in which the keyboard frames
    // below are given.
    const CGRect tableInWindow = table->convertRect_toView(table->bounds(), nullptr);
    auto post = [&](const char* name, CGRect keyboard) {
        NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
            name, nullptr, Value(Value::Dictionary{{UIKeyboardFrameEndUserInfoKey, Value(NSValue::valueWithCGRect(keyboard))}}));
        // The condition is never met, so the loop runs for its full 0.05 limit and gives the table
        // time to adjust its insets.
        runMainLoopUntil([] { return false; }, 0.05);
    };
    const struct {
        const char* name;
        CGRect keyboard;
        CGFloat bottom;
    } cases[] = {
        {UIKeyboardWillShowNotification, {0, 264, 320, 216}, CGRectGetMaxY(tableInWindow) - 264},
        {UIKeyboardWillShowNotification, {0, 480, 320, 216}, 0},  // below the table: no cover
        {UIKeyboardWillShowNotification, {0, 300, 320, 216}, CGRectGetMaxY(tableInWindow) - 300},
        {UIKeyboardWillHideNotification, {0, 480, 320, 216}, 0},
    };
    // The bottom inset is the part of the table the keyboard covers: if the table ended at 480, a
    // keyboard with its top at 264 would give 216 and one at 300 would give 180. The order
    // matters: the second case must clear the first one's inset, and the third sets a new one so
    // that the hide has something to remove.
    for (const auto& c : cases) {
        post(c.name, c.keyboard);
        EXPECT_EQ(table->contentInset().bottom, c.bottom) << c.name << " at " << c.keyboard.origin.y;
        // The scroll indicator has to stop at the same height as the content, or it would run on
        // behind the keyboard.
        EXPECT_EQ(table->scrollIndicatorInsets().bottom, c.bottom);
    }
    // The last case left the inset at 0, so a keyboard that would otherwise cover the table must
    // now leave it there.
    list->setAutomaticallyAdjustsTableViewForKeyboard(false);
    post(UIKeyboardWillShowNotification, {0, 264, 320, 216});
    EXPECT_EQ(table->contentInset().bottom, 0) << "left alone when asked";
    // Puts the stored type back to the shelf, as the choice outlasts this test.
    library->setViewType(0);
}

TEST(QVCollectionChangeParametersTest, MakesItsImageViewFromItsImageAndDescribesItself) {
    auto parameters = std::make_shared<QVCollectionChangeParameters>();
    // The null answer isn't remembered: once an image is set, the same call makes the view.
    EXPECT_EQ(parameters->imageView(), nullptr) << "no image, no image view";
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 6), true, 1);
    // The image must be taken while the context is still open; the end call then balances the
    // begin.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    parameters->setImage(image);
    parameters->setPrimaryView(std::make_shared<UIView>(CGRectMake(1, 2, 30, 40)));
    parameters->setIndexPath(NSIndexPath::indexPathForRow_inSection(3, 0));
    const auto view = parameters->imageView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->image(), image);
    EXPECT_EQ(parameters->imageView(), view) << "made once";
    const std::string text = parameters->description();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix and leaves what follows it open.
    EXPECT_EQ(text.rfind("<QVCollectionChangeParameters: ", 0), 0u) << text;
    // The rectangle comes from the primary view's frame (1, 2, 30, 40) and is written with one
    // decimal.
    EXPECT_NE(text.find("_rect:[origin:[1.0,2.0], size:[30.0,40.0]]"), std::string::npos) << text;
}

}  // namespace
