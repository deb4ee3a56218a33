/*
 * Exercises the table controllers against an in-memory store and a real table in a window. Scene
 * wires the parts together: the store feeds a context, Source tells the controller what to fetch,
 * and MovieTable turns the fetched movies into cells whose titles shown() reads back. The tests
 * change the context, the source or the store and then compare the visible titles, the fetch count
 * or the raised exception. Changes reach the table either through reloadData(), which fetches
 * again only when results are stale, or through pending changes turned into row and section
 * updates. The last test covers the plain table controller without any fetching.
 */
#include <gtest/gtest.h>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSException.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "UIKit/UINib.h"
#include "UIKit/UIScreen.h"
#include "ViewControllers/QVFRCTableViewController.h"

namespace {

// A store that fails its next `failures` reads.
class FlakyStore : public NSInMemoryStore {
public:
    using NSInMemoryStore::NSInMemoryStore;
    // Counts down by one per failed read; at 0 reads go to the in-memory store again, so a test
    // can set how many fetches fail before one succeeds.
    int failures = 0;
    std::optional<std::vector<NSManagedObjectRef>> objectsForEntityName(const std::string& entity, NSError* error) override {
        if (failures > 0) {
            --failures;
            if (error) *error = NSError::errorWithDescription(NSCocoaErrorDomain, 134000, "disk went away");
            // An empty optional means the read failed, which differs from a successful read that
            // finds no objects.
            return std::nullopt;
        }
        return NSInMemoryStore::objectsForEntityName(entity, error);
    }
};

// Movies sorted by genre, then title; sections by genre when asked.
class Source : public QVFRCTableViewControllerSetupSource {
public:
    NSManagedObjectContextRef context;
    // Left empty, this asks for no filter. Tests change it and sectionKeyPath between reloads to
    // see what the controller rebuilds.
    std::optional<NSPredicate> predicate;
    std::optional<std::string> sectionKeyPath = "genre";
    unsigned setupSourceOperations() const override {
        // Announces which optional questions this source answers. The entity name and the context
        // have no flag in this set.
        return PredicateForController | SortDescriptorsForController | SectionNameKeyPathForController;
    }
    std::string entityNameForController(QVFRCTableViewController*) override { return "Movie"; }
    NSManagedObjectContextRef managedObjectContextForController(QVFRCTableViewController*) override { return context; }
    std::optional<NSPredicate> predicateForController(QVFRCTableViewController*) override { return predicate; }
    std::vector<NSSortDescriptor> sortDescriptorsForController(QVFRCTableViewController*) override {
        // Genre has to be the first sort key because it is also the section key: the rows of a
        // section must be adjacent in the results.
        return {{"genre", true}, {"title", true}};
    }
    std::optional<std::string> sectionNameKeyPathForController(QVFRCTableViewController*) override { return sectionKeyPath; }
};

// Cells show the movie's title.
class MovieTable : public QVFRCTableViewController {
public:
    using QVFRCTableViewController::QVFRCTableViewController;
    // Counts configure calls, so a test can tell that a cell was refreshed even when its text
    // stays the same.
    int configured = 0;
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView* table, const NSIndexPath& path) override {
        auto cell = table->dequeueReusableCellWithIdentifier("Movie");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Movie");
        // Cells go through the same configure method whether new or reused, so a reused cell loses
        // its old title.
        configureCell_atIndexPath_withObject(cell.get(), path, fetchedResultsController()->objectAtIndexPath(path));
        return cell;
    }
    void configureCell_atIndexPath_withObject(UITableViewCell* cell, const NSIndexPath&, const NSManagedObjectRef& movie) override {
        ++configured;
        cell->textLabel()->setText(movie->valueForKey("title").stringValue());
    }
};

// Members are initialized in the order they are declared, so store has to stay above context,
// which is built from it.
struct Scene {
    ViewFixture f{{320, 480}};
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>(std::vector<std::string>{"Movie"});
    NSManagedObjectContextRef context = std::make_shared<NSManagedObjectContext>(store);
    std::shared_ptr<Source> source = std::make_shared<Source>();
    std::shared_ptr<MovieTable> table = std::make_shared<MovieTable>(UITableViewStylePlain);

    Scene() {
        source->context = context;
        for (auto [title, genre] : {std::pair{"Heat", "Crime"}, {"Ronin", "Crime"}, {"Alien", "Horror"}, {"Up", "Animation"}})
            add(title, genre);
        // Saved before the controller gets its source, so the tests start with four stored movies
        // and no pending changes.
        context->save(nullptr);
        table->setFrcTableViewControllerSetupSource(source);
    }
    NSManagedObjectRef add(const std::string& title, const std::string& genre) {
        auto movie = context->insertNewObjectForEntityForName("Movie");
        movie->setValue_forKey(Value(title), "title");
        movie->setValue_forKey(Value(genre), "genre");
        return movie;
    }
    void show() {
        // Putting the controller in the window and laying it out loads the table and causes the
        // first fetch.
        f.window->setRootViewController(table);
        f.window->layoutIfNeeded();
    }
    // The titles the table shows, section by section.
    std::vector<std::vector<std::string>> shown() {
        const UITableViewRef& t = table->tableView();
        t->layoutIfNeeded();
        std::vector<std::vector<std::string>> out;
        for (int64_t s = 0; s < t->numberOfSections(); ++s) {
            out.emplace_back();
            for (int64_t r = 0; r < t->numberOfRowsInSection(s); ++r) {
                auto cell = t->cellForRowAtIndexPath({s, r});
                // A row without a cell becomes "?", so it shows up as a mismatch instead of being
                // dropped from the list.
                out.back().push_back(cell ? cell->textLabel()->text() : "?");
            }
        }
        return out;
    }
};

using Shown = std::vector<std::vector<std::string>>;

TEST(QVFRCTableViewControllerTest, FetchesOncePerStaleness) {
    Scene s;
    s.show();
    // Sections follow the genre order Animation, Crime, Horror, not the order in which the movies
    // were added.
    EXPECT_EQ(s.shown(), (Shown{{"Up"}, {"Heat", "Ronin"}, {"Alien"}}));
    const auto frc = s.table->fetchedResultsController();
    ASSERT_NE(frc, nullptr);
    EXPECT_EQ(frc->fetchCount(), 1u);
    s.table->reloadData();
    s.table->reloadData();
    EXPECT_EQ(frc->fetchCount(), 1u) << "current results are not fetched again";

    s.context->save(nullptr);  // nothing to save: no notification
    EXPECT_TRUE(s.table->resultsAreCurrent());
    s.add("Saw", "Horror");
    s.context->save(nullptr);
    EXPECT_FALSE(s.table->resultsAreCurrent()) << "a save makes the results stale";
    // Read after the save, so the next check counts only the fetch made by the reload.
    const uint64_t afterSave = frc->fetchCount();
    s.table->reloadData();
    EXPECT_EQ(frc->fetchCount(), afterSave + 1);

    s.source->predicate = NSPredicate::comparison("genre", NSEqualToPredicateOperatorType, "Crime");
    s.table->reloadData();
    EXPECT_EQ(s.shown(), (Shown{{"Heat", "Ronin"}}));
    const uint64_t filtered = frc->fetchCount();
    // A separate predicate object with the same content: the comparison must go by value, or this
    // reload would fetch again.
    s.source->predicate = NSPredicate::comparison("genre", NSEqualToPredicateOperatorType, "Crime");  // equal, not the same
    s.table->reloadData();
    EXPECT_EQ(frc->fetchCount(), filtered) << "an equal predicate keeps the results";

    // Without a section key path the matching rows still appear, gathered in a single section.
    s.source->sectionKeyPath.reset();
    EXPECT_NE(s.table->fetchedResultsController(), frc) << "a new section key path builds a new controller";
    s.table->reloadData();
    EXPECT_EQ(s.shown(), (Shown{{"Heat", "Ronin"}}));
}

TEST(QVFRCTableViewControllerTest, ChangesBecomeTableUpdates) {
    Scene s;
    s.show();
    const UITableViewRef& t = s.table->tableView();
    // Crime is section 1, after Animation, and Heat sorts before Ronin, hence row 0. The steps
    // below keep using this object as it moves.
    auto heat = s.table->fetchedResultsController()->objectAtIndexPath({1, 0});
    ASSERT_EQ(heat->valueForKey("title").stringValue(), "Heat");

    // The steps are cumulative: each starts from the rows the previous one left, so their order
    // matters. Heat, for example, is renamed Thief in the third step, moves to Horror in the fifth
    // and is deleted in the sixth.
    const struct {
        const char* what;
        std::function<void()> change;
        Shown after;
    } steps[] = {
        {"insert", [&] { s.add("Collateral", "Crime"); }, {{"Up"}, {"Collateral", "Heat", "Ronin"}, {"Alien"}}},
        {"update in place", [&] { heat->setValue_forKey(Value("Heat"), "title"); }, {{"Up"}, {"Collateral", "Heat", "Ronin"}, {"Alien"}}},
        {"move within its section", [&] { heat->setValue_forKey(Value("Thief"), "title"); },
         {{"Up"}, {"Collateral", "Ronin", "Thief"}, {"Alien"}}},
        {"new section", [&] { s.add("Fargo", "Drama"); }, {{"Up"}, {"Collateral", "Ronin", "Thief"}, {"Fargo"}, {"Alien"}}},
        {"move to another section", [&] { heat->setValue_forKey(Value("Horror"), "genre"); },
         {{"Up"}, {"Collateral", "Ronin"}, {"Fargo"}, {"Alien", "Thief"}}},
        {"delete", [&] { s.context->deleteObject(heat); }, {{"Up"}, {"Collateral", "Ronin"}, {"Fargo"}, {"Alien"}}},
        {"last of its section", [&] {
             // By now section 2 is Drama and holds only Fargo, so deleting that row must remove
             // the section as well.
             s.context->deleteObject(s.table->fetchedResultsController()->objectAtIndexPath({2, 0}));
         }, {{"Up"}, {"Collateral", "Ronin"}, {"Alien"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the change, so only configure calls caused by this step are counted.
        const int configured = s.table->configured;
        step.change();
        // Delivers the change to the controller without a save, so these are incremental updates
        // and not a reload.
        s.context->processPendingChanges();
        EXPECT_EQ(t->lastUpdateError(), "") << "the reports add up";
        // Steps past the end of the row animation, so the titles are read from the settled table.
        CAMediaClock::step(UITableView::kRowAnimationDuration + 0.05);
        EXPECT_EQ(s.shown(), step.after);
        if (std::string(step.what) == "update in place") {
            EXPECT_GT(s.table->configured, configured) << "the cell is configured again";
        }
    }
}

TEST(QVFRCTableViewControllerTest, FailedFetchShowsNothingAndTriesAgain) {
    Scene s;
    // Set before show(), because that is where the first fetch happens and uses up the failure.
    s.store->failures = 1;
    s.show();
    EXPECT_FALSE(s.table->resultsAreCurrent());
    EXPECT_EQ(s.shown(), Shown{});
    // The failed fetch left the results marked as not current, so this reload reads the store
    // again and now succeeds.
    s.table->reloadData();
    EXPECT_TRUE(s.table->resultsAreCurrent());
    EXPECT_EQ(s.shown(), (Shown{{"Up"}, {"Heat", "Ronin"}, {"Alien"}}));
}

TEST(QVFRCTableViewControllerTest, RowIndexesAndProgrammingErrors) {
    Scene s;
    for (int i = 0; i < 3; ++i) s.add("Crime " + std::to_string(i), "Crime");  // Crime: 5 rows in section 1
    s.show();
    // The index runs across sections: one Animation row and five Crime rows come before the first
    // Horror row, giving 6. In the next check, row 2 of Crime has one row before its section,
    // giving 3.
    EXPECT_EQ(s.table->indexForIndexPath({2, 0}), 1 + 5);
    EXPECT_EQ(s.table->indexForIndexPath({1, 2}), 1 + 2);
    // Adds up 1 + 5 + 1. The three movies added here were not saved, yet they count.
    EXPECT_EQ(s.table->numberOfRows(), 7);
    // Turns a raised NSException into its reason text. The fallback matches none of the expected
    // reasons, so a call that raises nothing fails the comparison.
    auto reasonOf = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const NSException& e) {
            return e.reason();
        }
        return "nothing raised";
    };
    // The table has sections 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(reasonOf([&] { s.table->tableView_numberOfRowsInSection(s.table->tableView().get(), 3); }),
              "Invalid parameter not satisfying: section < self.fetchedResultsController.sections.count");
    // The base class itself, with neither a setup source nor overrides, so its entity name and
    // context methods have nothing to answer with and raise.
    QVFRCTableViewController plain(UITableViewStylePlain);
    EXPECT_EQ(reasonOf([&] { plain.entityNameForFRC(); }), "Subclass should override.");
    EXPECT_EQ(reasonOf([&] { plain.managedObjectContextForFRC(); }), "Subclass should override.");
    EXPECT_EQ(plain.tableView_numberOfRowsInSection(nullptr, 0), 0) << "no fetched results controller, no rows";
}

class Selectable : public QVTableViewController {
public:
    using QVTableViewController::QVTableViewController;
    // Three rows, so that row 1, which the test selects, exists.
    int64_t tableView_numberOfRowsInSection(UITableView*, int64_t) override { return 3; }
    UITableViewCellRef tableView_cellForRowAtIndexPath(UITableView*, const NSIndexPath&) override {
        return std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "Row");
    }
};

TEST(QVTableViewControllerTest, BuildsItsTableAndKeepsOrClearsTheSelection) {
    // Both settings run through the same steps, and only the state of the selection at the end may
    // differ.
    for (bool clears : {false, true}) {
        ViewFixture f({320, 480});
        auto controller = std::make_shared<Selectable>(UITableViewStyleGrouped);
        controller->setClearsSelectionOnViewWillAppear(clears);
        controller->loadViewIfNeeded();
        const UITableViewRef table = controller->tableView();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(controller->view(), table) << "the table is the view";
        EXPECT_EQ(table->frame(), UIScreen::mainScreen()->applicationFrame());
        EXPECT_EQ(table->style(), UITableViewStyleGrouped);
        EXPECT_EQ(table->dataSource(), controller);
        EXPECT_EQ(table->delegate(), controller);
        f.window->setRootViewController(controller);
        table->selectRowAtIndexPath_animated_scrollPosition(NSIndexPath{0, 1}, false, UITableViewScrollPositionNone);
        // Removing the controller and putting it back makes its view appear a second time. The
        // selection was made after the first appearance, so only this one can clear it.
        f.window->setRootViewController(nullptr);
        f.window->setRootViewController(controller);
        EXPECT_EQ(table->indexPathForSelectedRow().has_value(), !clears) << (clears ? "cleared" : "kept");
    }

    // The registered nib holds a plain UIView and no table, which is what makes loading fail
    // below.
    UINib::registerNibNamed("QVTableViewControllerTestNoTable", [](NSObject*, const Value&) {
        return std::vector<std::shared_ptr<NSObject>>{std::make_shared<UIView>()};
    });
    auto fromNib = std::make_shared<QVTableViewController>("QVTableViewControllerTestNoTable", nullptr);
    try {
        fromNib->loadViewIfNeeded();
        FAIL() << "nothing raised";
    } catch (const NSException& e) {
        EXPECT_EQ(e.name(), "NSInternalInconsistencyException");
        // The whole message is compared, including the nib name.
        EXPECT_EQ(e.reason(), "-[UITableViewController loadView] loaded the \"QVTableViewControllerTestNoTable\" nib but didn't get a UITableView.");
    }
}

}  // namespace
