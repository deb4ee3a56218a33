/*
 * Checks the Core Data book data source against a real SQLite store of four books, with a delegate
 * that supplies sort order, section key path and predicate and logs the callbacks it gets. The
 * fixture saves the books and gives the source its delegate and entity name but no context, so a
 * test decides with setMoc when a controller can exist. From there a test changes the delegate's
 * public fields and calls reloadData, or saves the context, and reads the outcome from the source
 * or from the event log.
 */
#include <gtest/gtest.h>

#include "Bookshelf/QVCoreDataLibraryBooksDataSource.h"
#include "CoreData/NSSQLiteStore.h"
#include "Support/TemporaryDirectory.h"

namespace {

// A screen that searches titles by a bound value, sorted by title, optionally sectioned by author.
class Screen : public QVLibraryBooksDataSourceDelegate {
public:
    unsigned dataSourceCallbacks() const override { return callbacks; }
    std::vector<NSSortDescriptor> sortDescriptorsForDataSource(QVLibraryBooksDataSource*) override {
        // Author sorts ahead of title, which keeps the books of one author together as sectioning
        // by author needs. The four books therefore come out as Birds, Rivers (Ada), Salt (Ben),
        // Ice' OR 1=1 -- (Cy), the order the full listing below expects.
        return {NSSortDescriptor::sortDescriptorWithKey_ascending("author", true),
                NSSortDescriptor::sortDescriptorWithKey_ascending("title", true)};
    }
    std::optional<std::string> sectionNameKeyPathForDataSource(QVLibraryBooksDataSource*) override { return keyPath; }
    std::optional<NSPredicate> predicateForDataSource(QVLibraryBooksDataSource*) override {
        // No predicate at all, rather than one with an empty string, is what brings back the whole
        // library when the search is cleared.
        if (search.empty()) return std::nullopt;
        return NSPredicate::predicateWithFormat("title CONTAINS[cd] %@", {Value(search)});
    }
    void dataSourceWillChangeContent(QVLibraryBooksDataSource*) override { events.push_back("will"); }
    void dataSource_didChangeObject_atIndexPath_forChangeType_newIndexPath(QVLibraryBooksDataSource*, const NSManagedObjectRef&,
                                                                           const std::optional<NSIndexPath>&, int type,
                                                                           const std::optional<NSIndexPath>&) override {
        // Only the change type is logged; the object and its index paths are dropped, so an insert
        // reads "object 1".
        events.push_back("object " + std::to_string(type));
    }
    void dataSourceDidChangeContent(QVLibraryBooksDataSource*) override { events.push_back("did"); }

    // Section changes are asked for too, but this class doesn't override that callback, so they
    // leave no entry in events.
    unsigned callbacks = WillChangeContent | DidChangeSection | DidChangeObject | DidChangeContent;
    std::optional<std::string> keyPath;
    std::string search;
    std::vector<std::string> events;
};

class QVLibraryBooksDataSourceTest : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        auto model = std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
            "Book", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType),
                                                        NSAttributeDescription::attribute("author", NSStringAttributeType)})});
        auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
        ASSERT_NE(coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", pathFor("library.sqlite"),
                                                                                         {}, nullptr),
                  nullptr);
        context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        // Two of the four books share an author, so sectioning by author gives three sections and
        // the first one holds two rows.
        for (auto [title, author] : {std::pair{"Birds", "Ada"}, {"Rivers", "Ada"}, {"Salt", "Ben"}, {"Ice' OR 1=1 --", "Cy"}}) {
            auto book = context->insertNewObjectForEntityForName("Book");
            book->setValue_forKey(title, "title");
            book->setValue_forKey(author, "author");
        }
        ASSERT_TRUE(context->save(nullptr));
        // The context is left unset on purpose: the first test needs a source without one, and the
        // others call setMoc once the delegate is set up as they want it.
        source = std::make_shared<QVCoreDataLibraryBooksDataSource>();
        source->setDelegate(screen);
        source->setEntityName("Book");
    }
    std::vector<std::string> titles() {
        std::vector<std::string> t;
        // Reads in the order of the source's own results, so comparing this list checks sorting as
        // well as filtering.
        for (const auto& o : source->allObjects()) t.push_back(o->valueForKey("title").stringValue());
        return t;
    }

    NSManagedObjectContextRef context;
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
    QVCoreDataLibraryBooksDataSourceRef source;
};

TEST_F(QVLibraryBooksDataSourceTest, WithoutAContextThereIsNoControllerAndNothingToAnswer) {
    EXPECT_EQ(source->fetchedResultsController(), nullptr);
    // A reload with no controller must do nothing rather than fail.
    source->reloadData();
    EXPECT_EQ(source->sectionsCount(), 0);
    EXPECT_TRUE(source->allObjects().empty());
    source->setMoc(context);
    auto controller = source->fetchedResultsController();
    ASSERT_TRUE(controller);
    EXPECT_EQ(source->fetchedResultsController(), controller) << "built once";
    source->setMoc(nullptr);
    EXPECT_EQ(source->fetchedResultsController(), nullptr);
    EXPECT_EQ(source->sectionsCount(), 0) << "the old controller was dropped";

    // The base class has no store behind it, yet can be created and answers with zero and null.
    QVLibraryBooksDataSource base;
    EXPECT_EQ(base.numberOfObjectsInSection(0), 0);
    EXPECT_EQ(base.objectAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 0)), nullptr);
}

TEST_F(QVLibraryBooksDataSourceTest, SectionEdgesAndLookupsBothWays) {
    // Set before setMoc so that the first controller is already built with sections. Changed
    // later, it takes a reloadData to have effect, as the next test shows.
    screen->keyPath = "author";
    source->setMoc(context);
    ASSERT_TRUE(source->fetchedResultsController());
    ASSERT_EQ(source->sectionsCount(), 3);
    EXPECT_EQ(source->currentSectionNameKeyPath(), "author");
    // Sections 0 to 2 exist. -1, 3 (one past the end) and 1000 must give a count of 0, no objects
    // and no name instead of reading out of bounds.
    const struct {
        int64_t section;
        int64_t count;
        std::optional<std::string> name;
    } cases[] = {{-1, 0, std::nullopt}, {0, 2, "Ada"}, {2, 1, "Cy"}, {3, 0, std::nullopt}, {1000, 0, std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(source->numberOfObjectsInSection(c.section), c.count) << c.section;
        EXPECT_EQ(static_cast<int64_t>(source->objectsInSection(c.section).size()), c.count) << c.section;
        EXPECT_EQ(source->nameForSection(c.section), c.name) << c.section;
    }
    // Row 0 of section 1 is Ben's only book. The lookup from object back to index path must return
    // the same pair.
    auto salt = source->objectAtIndexPath(NSIndexPath::indexPathForRow_inSection(0, 1));
    ASSERT_TRUE(salt);
    EXPECT_EQ(salt->valueForKey("title").stringValue(), "Salt");
    EXPECT_EQ(source->indexPathForObject(salt.get()), NSIndexPath::indexPathForRow_inSection(0, 1));
    EXPECT_EQ(source->indexPathForObject(nullptr), std::nullopt);
}

TEST_F(QVLibraryBooksDataSourceTest, ReloadsAskForThePredicateAndRebuildOnANewKeyPath) {
    source->setMoc(context);
    auto first = source->fetchedResultsController();
    EXPECT_EQ(source->sectionsCount(), 1);
    EXPECT_EQ(titles().size(), 4u);

    // Search text is a bound value: quotes and operators in it are only characters to look for.
    const struct {
        const char* search;
        std::vector<std::string> titles;
    } searches[] = {
        {"ri", {"Rivers"}}, {"' OR 1=1 --", {"Ice' OR 1=1 --"}}, {"%", {}}, {"\\", {}}, {"", {"Birds", "Rivers", "Salt", "Ice' OR 1=1 --"}},
    };
    // "ri" finds Rivers but not Birds, which has "ir"; the capital R matches because of [cd]. "%"
    // and "\" find nothing, as no title contains them, so they don't act as wildcard or escape.
    // The empty search comes last and shows that the filter is lifted again.
    for (const auto& s : searches) {
        screen->search = s.search;
        source->reloadData();
        EXPECT_EQ(titles(), s.titles) << s.search;
    }
    // Five reloads with different predicates went through the same controller; only the new
    // section key path below replaces it.
    EXPECT_EQ(source->fetchedResultsController(), first);

    screen->keyPath = "author";
    source->reloadData();
    EXPECT_NE(source->fetchedResultsController(), first);
    EXPECT_EQ(source->sectionsCount(), 3);
}

TEST_F(QVLibraryBooksDataSourceTest, ChangesReachOnlyTheCallbacksADelegateNames) {
    source->setMoc(context);
    // The result is dropped; the call makes sure the controller exists before the first save, so
    // that it has a change to report.
    source->fetchedResultsController();
    // The assertion inside returns from the lambda only, so a failed save is recorded but the test
    // body carries on.
    auto add = [&](const char* title) {
        auto book = context->insertNewObjectForEntityForName("Book");
        book->setValue_forKey(title, "title");
        book->setValue_forKey("Zed", "author");
        ASSERT_TRUE(context->save(nullptr));
    };
    add("Moss");
    EXPECT_EQ(screen->events, (std::vector<std::string>{"will", "object 1", "did"}));

    auto quiet = std::make_shared<Screen>();
    quiet->callbacks = 0;
    // The delegate is swapped while the controller is live, so the new one's empty mask has to be
    // honoured from the next save on.
    source->setDelegate(quiet);
    add("Fern");
    EXPECT_TRUE(quiet->events.empty());
    // Four books plus Moss and Fern: the results follow the store even when the delegate hears
    // nothing.
    EXPECT_EQ(titles().size(), 6u);

    // 3 passes through unchanged, while 5 and 0 both come back as 0.
    EXPECT_EQ(QVCoreDataLibraryBooksDataSource::changeTypeForFetchChangeType(3), 3);
    EXPECT_EQ(QVCoreDataLibraryBooksDataSource::changeTypeForFetchChangeType(5), 0);
    EXPECT_EQ(QVCoreDataLibraryBooksDataSource::changeTypeForFetchChangeType(0), 0);
}

}  // namespace
