// The retrieval pipeline's shared state from several threads at once: transactions opened from
// worker threads while others are open, the movie cache's lists and movie pages written, read and
// cleared together, and the shared instances made by whichever thread comes first. Run under
// ThreadSanitizer in CI: the checks catch commands that join the wrong transaction, the sanitizer
// catches the races.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BuilderThread.h"
#include "CacheManager.h"
#include "DataRetrieverExecutive.h"
#include "MovieSummary.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "ThumbnailsSearchCommand.h"
#include "TransactionManager.h"

namespace {

constexpr int kRetrievalThreads = 6;

template <class Body>
void onRetrievalThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) threads.emplace_back([&body, t] { body(t); });
    for (auto& thread : threads) thread.join();
}

// Answers [tag, index]: which transaction it was put in, and where.
class TaggedCommand : public TransactionCommand {
public:
    TaggedCommand(std::string tag, int index) : tag_(std::move(tag)), index_(index) {}
    Value runCommandAndReturnContent() override { return Value::array({Value(tag_), Value(index_)}); }

private:
    std::string tag_;
    int index_;
};

}  // namespace

TEST(RetrievalStress, TransactionsFromManyThreadsKeepTheirOwnCommands) {
    constexpr int kTransactions = 25;
    constexpr int kCommands = 3;
    // Written and read on the main thread only (the deliveries).
    std::map<std::string, std::vector<int>> delivered;
    int wrong = 0;
    std::atomic<int> joinedOpenTransaction{0};
    std::atomic<bool> done{false};

    std::thread driver([&] {
        onRetrievalThreads(kRetrievalThreads, [&](int t) {
            auto transactions = TransactionManager::instance();
            for (int n = 0; n < kTransactions; ++n) {
                const std::string tag = std::to_string(t) + "/" + std::to_string(n);
                // Adding before opening never lands in another thread's open transaction.
                if (transactions->addCommand(std::make_shared<TaggedCommand>("stray", -1))) ++joinedOpenTransaction;
                EXPECT_TRUE(transactions->startTransaction());
                for (int i = 0; i < kCommands; ++i) transactions->addCommand(std::make_shared<TaggedCommand>(tag, i));
                EXPECT_TRUE(transactions->endTransactionWithCallback([&delivered, &wrong, tag](const Value& content) {
                    if (content.at(0) != Value(tag)) ++wrong;
                    delivered[std::string(*content.at(0).asString())].push_back(static_cast<int>(content.at(1).integerValue()));
                }));
            }
        });
        done = true;
    });
    const bool finished = runMainLoopUntil(
        [&] { return done && delivered.size() == static_cast<size_t>(kRetrievalThreads * kTransactions) &&
                     std::all_of(delivered.begin(), delivered.end(), [](const auto& e) { return e.second.size() == kCommands; }); },
        120);
    driver.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(joinedOpenTransaction.load(), 0);
    for (const auto& [tag, indices] : delivered) EXPECT_EQ(indices, (std::vector<int>{0, 1, 2})) << tag;
    EXPECT_EQ(delivered.count("stray"), 0u);
}

// Idle builder threads that give up almost at once, while transactions keep arriving: a thread is
// either handed a transaction or ends, never both and never neither.
TEST(RetrievalStress, IdleBuilderThreadsEndingWhileTransactionsArrive) {
    BuilderThread::setIdleSeconds(0.0005);
    constexpr int kTransactions = 60;
    int delivered = 0;  // main thread only
    std::atomic<bool> done{false};
    std::thread driver([&] {
        onRetrievalThreads(3, [&](int t) {
            auto transactions = TransactionManager::instance();
            for (int n = 0; n < kTransactions; ++n) {
                transactions->startTransaction();
                transactions->addCommand(std::make_shared<TaggedCommand>(std::to_string(t), n));
                transactions->endTransactionWithCallback([&delivered](const Value&) { ++delivered; });
                if (n % 7 == 0) std::this_thread::yield();
            }
        });
        done = true;
    });
    const bool finished = runMainLoopUntil([&] { return done && delivered == 3 * kTransactions; }, 120);
    driver.join();
    BuilderThread::setIdleSeconds(BuilderThread::kIdleSeconds);
    EXPECT_TRUE(finished) << delivered;
}

TEST(RetrievalStress, MovieCacheListsAndPagesUnderConcurrentUse) {
    TemporaryDirectory directory;
    auto cache = std::make_shared<CacheManager>();
    auto list = [](int n) {
        Value::Array movies;
        for (int i = 0; i < n; ++i) {
            auto summary = std::make_shared<MovieSummary>();
            summary->setUid("m" + std::to_string(i));
            movies.emplace_back(summary);
        }
        return Value(std::move(movies));
    };
    const Value exclusive = list(3);
    const Value genre = list(5);
    std::atomic<int> badReads{0};
    onRetrievalThreads(kRetrievalThreads, [&](int t) {
        for (int i = 0; i < 400; ++i) {
            switch ((t + i) % 6) {
                case 0: cache->featuredThumbnailsReceived_type(exclusive, "Exclusive Thumbs"); break;
                case 1: cache->featuredThumbnailsReceived_type(genre, "Genre ThumbsDrama"); break;
                case 2: cache->calendarThumbnailsReceived(list(1)); break;
                case 3: cache->setRelatedGenres(Value::array({Value(i)})); break;
                case 4: {
                    auto movie = std::make_shared<Movie>();
                    movie->setUid("u" + std::to_string(i % 7));
                    cache->movieCache().setObject_forKey(movie, "u" + std::to_string(i % 7));
                    break;
                }
                default:
                    if (i % 50 == 0) cache->clearCache();
                    cache->clearMemoryCaches();
                    break;
            }
            // A list read is whole: the one held is one of the two, never a mix.
            const Value held = cache->getFeaturedThumbnails("Exclusive Thumbs");
            if (!held.isNull() && held.count() != 3) ++badReads;
            const Value genreHeld = cache->getFeaturedThumbnails("Genre ThumbsDrama");
            if (!genreHeld.isNull() && genreHeld.count() != 5) ++badReads;
            (void)cache->hasFeaturedThumbnails("Genre ThumbsDrama");
            (void)cache->hasMovie("u1");
            (void)cache->relatedGenres();
            (void)cache->hasCalendarThumbnails();
            (void)cache->getMostRecentTime();
        }
    });
    EXPECT_EQ(badReads.load(), 0);
}

TEST(RetrievalStress, SharedInstancesAreMadeOnceWhoeverComesFirst) {
    TemporaryDirectory directory;
    std::vector<const void*> seen(kRetrievalThreads * 4);
    onRetrievalThreads(kRetrievalThreads, [&](int t) {
        seen[t * 4 + 0] = CacheManager::instance().get();
        seen[t * 4 + 1] = TransactionManager::instance().get();
        seen[t * 4 + 2] = DataRetrieverExecutive::instance().get();
        seen[t * 4 + 3] = ThumbnailsSearchCommand::sharedQueue().get();
    });
    for (int t = 1; t < kRetrievalThreads; ++t) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(seen[t * 4 + k], seen[k]);
    }
}
