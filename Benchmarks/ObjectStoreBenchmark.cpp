// The object store beside bare SQLite on the same file layout:
// - fetching 10,000 of 100,000 rows with a two-term predicate and one sort into objects, beside the
//   same SELECT through a prepared statement into plain structs (goal: within 2x);
// - saving 10,000 new objects, beside one bare transaction of the same inserts (goal: within 2x).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkRuns.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "System/TemporaryFolder.h"

namespace {

// The bare statements below name this entity and its attributes as their table and columns, so a
// rename here has to be made in that SQL too.
NSManagedObjectModelRef model() {
    return std::make_shared<NSManagedObjectModel>(std::vector<NSEntityDescriptionRef>{std::make_shared<NSEntityDescription>(
        "Movie", std::vector<NSAttributeDescription>{NSAttributeDescription::attribute("title", NSStringAttributeType),
                                                     NSAttributeDescription::attribute("year", NSInteger64AttributeType, 0),
                                                     NSAttributeDescription::attribute("rating", NSDoubleAttributeType, 0.0),
                                                     NSAttributeDescription::attribute("genre", NSStringAttributeType)})});
}

// Both sides of a pair start from this fixture, so they work on a table laid out by the store
// itself. The folder is declared first because the path is taken from it, and it is therefore
// destroyed last.
struct Fixture {
    TemporaryFolder folder{"objectstore-bench"};
    std::string path = folder.pathFor("Movies.sqlite");
    NSPersistentStoreCoordinatorRef coordinator;
    Fixture(int rows) {
        coordinator = std::make_shared<NSPersistentStoreCoordinator>(model());
        coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", path, {}, nullptr);
        auto context = newContext();
        // All rows go into one context and reach the file in the single save after the loop. With
        // 0 rows the store is still added and an empty context saved.
        for (int i = 0; i < rows; ++i) insert(*context, i);
        context->save(nullptr);
    }
    ~Fixture() {
        // The fixture lets go of the coordinator before the folder member is destroyed.
        coordinator.reset();
    }
    NSManagedObjectContextRef newContext() const {
        auto context = std::make_shared<NSManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }
    // Each value follows from i alone, so the matching rows can be counted in advance: i = 55
    // gives "Movie 55", 1955 + 50 = 2005, rating 5.5 and Drama. BM_SaveBareSQLite repeats these
    // formulas and has to change with them.
    static void insert(NSManagedObjectContext& context, int i) {
        auto m = context.insertNewObjectForEntityForName("Movie");
        m->setValue_forKey("Movie " + std::to_string(i), "title");
        m->setValue_forKey(1950 + i % 70, "year");
        m->setValue_forKey(double(i % 100) / 10.0, "rating");
        m->setValue_forKey(i % 5 == 0 ? "Drama" : "Comedy", "genre");
    }
};

// genre == Drama (1 in 5) and rating >= 5 (1 in 2): 10,000 of 100,000.
// Run once, 5,000 rows (500 fetched) and 500 saved: every statement still runs over many pages.
const int kRows = BenchmarkRuns::workload(100000, 5000);
// In each hundred rows, the multiples of 5 from 50 to 95 match, which is 10 rows; 50 counts
// because its rating is exactly 5.0. The tenth is exact only while kRows is a multiple of 100.
const int kFetched = kRows / 10;
const int kSaved = BenchmarkRuns::workload(10000, 500);
// BM_FetchBareSQLite binds the same genre and rating by hand, so a change here belongs there as
// well.
constexpr char kFormat[] = "genre == 'Drama' AND rating >= 5.0";

void BM_FetchIntoObjects(benchmark::State& state) {
    Fixture fixture(kRows);
    NSFetchRequest request("Movie");
    request.setPredicate(NSPredicate::predicateWithFormat(kFormat));
    request.setSortDescriptors({{"title", true}});
    // Without this the fetch could hand back unfilled faults, while the bare side reads every
    // column.
    request.setReturnsObjectsAsFaults(false);
    for (auto _ : state) {
        // A new context for each pass keeps objects registered by the previous pass from serving
        // this one. Creating and releasing it is part of the measured time.
        auto context = fixture.newContext();
        auto objects = context->executeFetchRequest_error(request, nullptr);
        if (!objects || objects->size() != static_cast<size_t>(kFetched)) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(BM_FetchIntoObjects)->Unit(benchmark::kMillisecond);

struct PlainMovie {
    int64_t key, year;
    std::string title, genre;
    double rating;
};

void BM_FetchBareSQLite(benchmark::State& state) {
    Fixture fixture(kRows);
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture.path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT Z_PK, title, year, rating, genre FROM Movie WHERE genre = ? AND rating >= ? ORDER BY title, Z_PK", -1,
                       &statement, nullptr);
    for (auto _ : state) {
        // A statement that has been stepped must be reset before it takes new bindings; on the
        // first pass this changes nothing.
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, "Drama", -1, SQLITE_STATIC);
        sqlite3_bind_double(statement, 2, 5.0);
        std::vector<PlainMovie> movies;
        // The text SQLite returns lasts only until the next step, so each row copies it into its
        // own strings. The struct's order differs from the SELECT's, hence the column indexes 0,
        // 2, 1, 4, 3.
        while (sqlite3_step(statement) == SQLITE_ROW)
            movies.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 2),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 4)), sqlite3_column_double(statement, 3)});
        if (movies.size() != static_cast<size_t>(kFetched)) state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(movies);
    }
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_FetchBareSQLite)->Unit(benchmark::kMillisecond);

void BM_SaveNewObjects(benchmark::State& state) {
    Fixture fixture(0);
    // The count runs on across passes, so titles stay distinct while the table grows by kSaved
    // rows each time.
    int next = 0;
    for (auto _ : state) {
        auto context = fixture.newContext();
        for (int i = 0; i < kSaved; ++i) Fixture::insert(*context, next++);
        if (!context->save(nullptr)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveNewObjects)->Unit(benchmark::kMillisecond);

void BM_SaveBareSQLite(benchmark::State& state) {
    Fixture fixture(0);
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    // The synchronous setting belongs to a connection, not to the file, so it has to be made on
    // this one. In WAL mode, NORMAL spares a sync of the log at each commit.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Movie (title, year, rating, genre) VALUES (?, ?, ?, ?)", -1, &statement, nullptr);
    int next = 0;
    for (auto _ : state) {
        // One transaction spans all kSaved inserts; without it every insert would commit on its
        // own. IMMEDIATE takes the write lock here instead of at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < kSaved; ++i, ++next) {
            const std::string title = "Movie " + std::to_string(next);
            sqlite3_reset(statement);
            // SQLite copies the title, because the string dies at the end of this turn while the
            // binding stays until the next one. The genre literals live as long as the program and
            // need no copy.
            sqlite3_bind_text(statement, 1, title.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(statement, 2, 1950 + next % 70);
            sqlite3_bind_double(statement, 3, double(next % 100) / 10.0);
            sqlite3_bind_text(statement, 4, next % 5 == 0 ? "Drama" : "Comedy", -1, SQLITE_STATIC);
            sqlite3_step(statement);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_SaveBareSQLite)->Unit(benchmark::kMillisecond);

}  // namespace
