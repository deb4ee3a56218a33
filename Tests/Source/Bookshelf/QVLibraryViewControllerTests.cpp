#include <gtest/gtest.h>

#include <filesystem>

#include "Bookshelf/QVLibraryViewController.h"
#include "CoreData/NSSQLiteStore.h"
#include "Foundation/NSUserDefaults.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UILabel.h"
#include "Utilities/QVDeviceSettings.h"

namespace {

// A library screen over a store of five books, ordered by position, searched by title and author.
class Library : public QVLibraryViewController {
public:
    void configureChild(QVLibraryBooksViewController* child) override {
        child->setSortDescriptors({NSSortDescriptor::sortDescriptorWithKey_ascending("position", true)});
        child->setSearchKeyPaths({"title", "author"});
        if (auto* shelf = dynamic_cast<QVLibraryBookshelfViewController*>(child)) shelf->setShelfImageDirectory(imageDirectory);
    }
    void deleteObjectsWarning(const std::set<NSManagedObjectRef>& books) override { deleted = books; }
    std::string imageDirectory;
    std::set<NSManagedObjectRef> deleted;
};

class QVLibraryViewControllerTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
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
        library->dataSource()->setMoc(context);
        library->dataSource()->setEntityName("Book");
    }
    void TearDown() override { QVDeviceSettings::reset(); }
    void show() {
        f.window->setRootViewController(library);
        library->view()->setFrame(f.window->bounds());
        library->viewWillAppear(false);
        library->dataSource()->fetchedResultsController();
        library->topViewController()->repopulateDisplay();
        f.window->layoutIfNeeded();
    }

    ViewFixture f{CGSizeMake(320, 480), 1};
    NSManagedObjectContextRef context;
    std::shared_ptr<Library> library;
};

TEST_F(QVLibraryViewControllerTest, ViewTypeIsKeptAndCarriesTheSearchText) {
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
    again->view();
    EXPECT_EQ(again->topViewController(), again->listViewController());
    library->setViewType(0);
}

TEST_F(QVLibraryViewControllerTest, EditModeSelectsAndOffersDeletion) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
    const auto& toolbar = library->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->leftItems(), std::vector<UIBarButtonItemRef>{library->editBarButtonItem()});

    library->editButtonPressed();
    EXPECT_TRUE(library->isEditing());
    EXPECT_TRUE(shelf->isMultiselectEnabled());
    EXPECT_TRUE(shelf->gridView()->isEditing());
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled()) << "nothing selected";
    EXPECT_EQ(static_cast<UILabel&>(*toolbar->titleView()).text(), "Select Items");

    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 1);
    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 3);
    EXPECT_EQ(library->bookEditingSet().size(), 2u);
    EXPECT_TRUE(library->deleteBarButtonItem()->isEnabled());
    EXPECT_EQ(static_cast<UILabel&>(*toolbar->titleView()).text(), "2 Items Selected");
    ASSERT_TRUE(shelf->gridView()->cellForIndex(1));
    EXPECT_TRUE(shelf->gridView()->cellForIndex(1)->isSelected()) << "the selection shows on the cell";
    shelf->gridView_didSelectItemAtIndex(shelf->gridView().get(), 3);
    EXPECT_EQ(library->bookEditingSet().size(), 1u) << "a second tap deselects";

    library->deleteButtonPressed();
    ASSERT_EQ(library->deleted.size(), 1u);
    EXPECT_EQ((*library->deleted.begin())->valueForKey("title").stringValue(), "Rivers");

    library->selectAllButtonPressed();
    EXPECT_TRUE(library->isEveryBookSelected());
    library->doneButtonPressed();
    EXPECT_FALSE(library->isEditing());
    EXPECT_FALSE(shelf->isMultiselectEnabled());
    EXPECT_FALSE(library->hasBookEditingSet());
    EXPECT_FALSE(library->isBookSelected(shelf->assetAtIndex(1)));

    // Select All with nothing to select leaves an empty set.
    library->editButtonPressed();
    shelf->setSearchText("nothing like this");
    library->selectAllButtonPressed();
    EXPECT_TRUE(library->bookEditingSet().empty());
    EXPECT_FALSE(library->deleteBarButtonItem()->isEnabled());
    library->applicationWillResignActive();
    EXPECT_FALSE(library->isEditing());
}

TEST_F(QVLibraryViewControllerTest, ShelfFollowsStoreChangesAndKeepsItsOffsetInRange) {
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(0, QVLibraryViewControllerObjectViewTypeKey);
    show();
    auto shelf = library->shelfViewController();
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
    shelf->viewWillAppear(false);
    EXPECT_GE(shelf->gridView()->contentOffset().y, 0);
    EXPECT_LT(shelf->gridView()->contentOffset().y, 5000);
    // The shelves follow the books.
    shelf->gridView()->setContentOffset(CGPointMake(0, 40));
    shelf->updateBackground();
    const CGFloat toolbar = shelf->embeddedToolbar() ? shelf->embeddedToolbar()->frame().size.height : 0;
    EXPECT_EQ(shelf->background()->offset().y, 40 - toolbar);
}

}  // namespace
