/*
 * Checks that a store file survives being written by several processes, and by one killed at work.
 * The parent tests start this same test program again as a child, which runs only the writer test
 * and takes its orders from environment variables. Both sides rely on the batch size: the child
 * saves that many movies at a time, and the parent counts rows in multiples of it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Platform/CoreData/StoreFixture.h"
#include "Support/TestChildProcess.h"

using namespace store_tests;

namespace {

constexpr int kBatch = 500;

// The child's side: opens the store named by the environment and saves movies, each save a batch
// of kBatch titled "<prefix><n>", `MB_STORE_CHILD_SAVES` times (0: until killed).
class StoreChild : public StoreTest {};

// The first argument is the fixture and test name of the writer below, so renaming either there
// must be matched here.
std::unique_ptr<TestChildProcess> startChild(const std::string& path, const std::string& prefix, int saves) {
    return std::make_unique<TestChildProcess>(
        "StoreChild.WriterWhenStartedByAProcessTest",
        std::vector<std::string>{"MB_STORE_CHILD_PATH=" + path, "MB_STORE_CHILD_PREFIX=" + prefix,
                                 "MB_STORE_CHILD_SAVES=" + std::to_string(saves)});
}

// An empty format counts every movie.
uint64_t countIn(const NSManagedObjectContextRef& context, const std::string& format = "") {
    NSFetchRequest request("Movie");
    if (!format.empty()) request.setPredicate(NSPredicate::predicateWithFormat(format));
    return context->countForFetchRequest_error(request, nullptr);
}

}  // namespace

TEST_F(StoreChild, WriterWhenStartedByAProcessTest) {
    // In an ordinary run of the test program the variable is unset and the writer is skipped.
    // startChild sets all three variables together.
    const char* path = std::getenv("MB_STORE_CHILD_PATH");
    if (!path) GTEST_SKIP() << "runs as a child of the two-process tests";
    const std::string prefix = std::getenv("MB_STORE_CHILD_PREFIX");
    const int saves = std::atoi(std::getenv("MB_STORE_CHILD_SAVES"));
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(movieModel());
    NSError error;
    bool ok = coordinator->addPersistentStoreWithType_configuration_URL_options_error(NSSQLiteStoreType, "", path, {}, &error) != nullptr;
    auto context = contextOn(coordinator);
    // With saves at 0 only a failed save, or being killed, ends the loop.
    for (int s = 0; ok && (saves == 0 || s < saves); ++s) {
        // Titles are numbered on across saves: i = 7 in save 2 gives prefix plus 1007.
        for (int i = 0; i < kBatch; ++i) insertMovie(context, prefix + std::to_string(s * kBatch + i), s);
        ok = context->save(&error);
        // Lets go of the saved batch, so that an endless run does not gather objects.
        context->reset();
    }
    if (!ok) std::fprintf(stderr, "child failed: %s\n", error.localizedDescription().c_str());
    std::fflush(nullptr);
    // Leaves at once, without destructors or exit handlers, which is why the streams are flushed
    // by hand before. The exit code is what the parent gets from wait().
    std::_Exit(ok ? 0 : 1);
}

using StoreProcesses = StoreTest;

// Each child makes 4 saves of 500, so 2000 titles with each prefix must be there; fewer would mean
// a save was lost.
TEST_F(StoreProcesses, TwoProcessesSavingToOneFileLoseNothing) {
    openContext();  // creates the file first, so that the two children only open it
    constexpr int kSaves = 4;
    auto first = startChild(storePath(), "first-", kSaves);
    auto second = startChild(storePath(), "second-", kSaves);
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(second->started());
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(second->wait(), 0);
    auto context = openContext();
    EXPECT_EQ(countIn(context, "title BEGINSWITH 'first-'"), uint64_t(kSaves * kBatch));
    EXPECT_EQ(countIn(context, "title BEGINSWITH 'second-'"), uint64_t(kSaves * kBatch));
}

TEST_F(StoreProcesses, AProcessKilledInTheMiddleOfSavingLeavesTheLastSavedState) {
    {
        auto context = openContext();
        insertMovie(context, "before", -1);
        ASSERT_TRUE(context->save(nullptr));
    }
    auto child = startChild(storePath(), "busy-", 0);
    ASSERT_TRUE(child->started());
    // Let it commit a few batches, then kill it wherever it is.
    auto reader = openContext();
    // The time limit keeps a child that never saves from hanging the test; the count check further
    // down then fails instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for the first movie and three whole batches, 1501 rows.
    while (countIn(reader) < 1 + 3 * kBatch && std::chrono::steady_clock::now() < deadline) {
        reader->reset();
        std::this_thread::yield();
    }
    ASSERT_TRUE(child->kill());

    auto context = openContext();
    const uint64_t total = countIn(context);
    EXPECT_GE(total, uint64_t(1 + 3 * kBatch));
    // Taking off the movie saved beforehand leaves whole batches only: 2001 rows give 2000 % 500 =
    // 0, while a part-saved 2100 would give 99.
    EXPECT_EQ((total - 1) % kBatch, 0u) << "every save is whole or absent";
    EXPECT_EQ(countIn(context, "title == 'before'"), 1u);
    // And the file still takes saves.
    insertMovie(context, "after", 0);
    EXPECT_TRUE(context->save(nullptr));
}
