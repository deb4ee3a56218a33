/*
 * Checks how lists move from arrival through the memory cache to the archive files. Each test
 * hands lists to a cache of its own and reads them back from that cache or from the shared file
 * manager, which sees the same archives. Empty lists must not overwrite good archives, and reading
 * an archive also fills the memory slot. The last test holds a retrieval open on purpose to show
 * that archive writing does not wait for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CacheManager.h"
#include "DataRetrieverExecutive.h"
#include "FeaturedThumbnail.h"
#include "Foundation/NSDate.h"
#include "MovieSummary.h"
#include "PersistentCacheManager.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UnfinishedRetrievals.h"

namespace {

// Builds new objects on each call, so comparing a stored list with a second call tests equality by
// content, not by pointer.
Value summaries(std::initializer_list<const char*> uids) {
    Value::Array list;
    for (const char* uid : uids) {
        auto summary = std::make_shared<MovieSummary>();
        summary->setUid(std::string(uid));
        list.emplace_back(summary);
    }
    return Value(std::move(list));
}

// Uids run from s0, so slides(3) starts with the same uids as slides(2) and differs by its added
// s2.
Value slides(int n) {
    Value::Array list;
    for (int i = 0; i < n; ++i) {
        auto slide = std::make_shared<FeaturedThumbnail>();
        slide->setUid("s" + std::to_string(i));
        list.emplace_back(slide);
    }
    return Value(std::move(list));
}

// The lists the managers hand over, on a cache of the test's own, with the archives in a temporary folder.
class CacheManagerLists : public TemporaryDirectoryTest {
protected:
    void SetUp() override {
        // A fixed clock makes the stored timestamps exact, so they can be compared without a
        // tolerance.
        NSDate::setClock([] { return 800000000.0; });
    }
    // The clock is shared by the whole process; the override must go or later tests would run at
    // the fixed time.
    void TearDown() override { NSDate::setClock(nullptr); }
    std::shared_ptr<CacheManager> cache_ = std::make_shared<CacheManager>();
    std::shared_ptr<PersistentCacheManager> files_ = PersistentCacheManager::sharedInstance();
};

TEST_F(CacheManagerLists, TheThumbnailListHeldIsTheOneReceivedLastAndOnlyJustAddedIsArchived) {
    // Zero means that no thumbnail list has been received yet.
    EXPECT_EQ(cache_->getMostRecentTime(), 0);
    cache_->featuredThumbnailsReceived_type(summaries({"a", "b"}), "Just Added Thumbs");
    EXPECT_TRUE(cache_->hasFeaturedThumbnails("Just Added Thumbs"));
    EXPECT_TRUE(cache_->hasFeaturedThumbnailsArchive());
    EXPECT_EQ(cache_->getMostRecentTime(), 800000000.0);

    cache_->featuredThumbnailsReceived_type(summaries({"c"}), "Exclusive Thumbs");
    // There is one slot for thumbnails, whatever their type: the exclusive list has pushed out the
    // just-added one.
    EXPECT_FALSE(cache_->hasFeaturedThumbnails("Just Added Thumbs"));
    EXPECT_TRUE(cache_->hasFeaturedThumbnails("Exclusive Thumbs"));
    // Still the two entries a and b; had the exclusive list been archived, the count would be 1.
    EXPECT_EQ(files_->archivedArrayForFilename("Thumbnail.archive").count(), 2u);

    cache_->featuredThumbnailsReceived_type(summaries({"d"}), "Genre ThumbsComedy");
    EXPECT_TRUE(cache_->hasFeaturedThumbnails("Genre ThumbsComedy"));
    // The type is compared as a whole string, so a single extra space makes it another list.
    EXPECT_FALSE(cache_->hasFeaturedThumbnails("Genre Thumbs Comedy"));

    // An empty just-added list (an unusable feed) is held but never replaces the archive.
    cache_->featuredThumbnailsReceived_type(Value(Value::Array()), "Just Added Thumbs");
    // The type matches here, yet an empty list does not count as having thumbnails.
    EXPECT_FALSE(cache_->hasFeaturedThumbnails("Just Added Thumbs"));
    const Value archived = cache_->getFeaturedThumbnailsArchive();
    EXPECT_EQ(archived, summaries({"a", "b"}));  // equal by uid
    EXPECT_TRUE(cache_->hasFeaturedThumbnails("Just Added Thumbs"));  // reading it makes it the list held
    EXPECT_FALSE(cache_->areFeaturedThumbsDifferentFromArchive(archived));
    EXPECT_TRUE(cache_->areFeaturedThumbsDifferentFromArchive(summaries({"a"})));
}

TEST_F(CacheManagerLists, AnEmptySlideshowLeavesThePreviousOne) {
    cache_->featuredSlideshowReceived(slides(2));
    // Kept to show later that an ignored slideshow does not renew the time either.
    const double stored = cache_->featuredSlideshowTimestamp();
    ASSERT_TRUE(cache_->hasFeaturedSlideshow());
    // Moves time on by 100 seconds; without this a wrongly renewed timestamp would equal the old
    // one and go unnoticed.
    NSDate::setClock([] { return 800000100.0; });
    // Three shapes of nothing: an empty list, a pair of empty lists as a tablet slideshow has for
    // its two orientations, and a null value.
    for (const Value& empty : {Value(Value::Array()), Value::array({Value(Value::Array()), Value(Value::Array())}), Value()}) {
        cache_->featuredSlideshowReceived(empty);
        EXPECT_EQ(cache_->getFeaturedSlideshow(), slides(2));
        EXPECT_EQ(cache_->featuredSlideshowTimestamp(), stored);
        EXPECT_EQ(cache_->getFeaturedSlideshowArchive().count(), 2u);
    }
    // A tablet slideshow with slides in one orientation counts.
    cache_->featuredSlideshowReceived(Value::array({slides(1), Value(Value::Array())}));
    // The count is that of the outer pair, one list per orientation, not of the slides: there is
    // just one slide here.
    EXPECT_EQ(cache_->getFeaturedSlideshow().count(), 2u);
    // The accepted slideshow has reached the archive as well, replacing the two slides stored
    // before.
    EXPECT_FALSE(cache_->isFeaturedSlideshowDifferentFromArchive(cache_->getFeaturedSlideshow()));
}

TEST_F(CacheManagerLists, ChartCalendarFiltersAndClearing) {
    // A chart is a list of dictionaries, each naming a category and holding its movies under
    // content.
    const Value chart = Value::array({Value::dictionary({{"category", "Most Popular Trailers"}, {"content", summaries({"a"})}})});
    cache_->mostPopularThumbnailsReceived(chart);
    EXPECT_TRUE(cache_->hasMostPopularThumbnails());
    EXPECT_TRUE(cache_->hasMostPopularArchive());
    // Empties the memory slot alone, so the next read has to come from the archive.
    cache_->setMostPopularThumbnails(Value());
    EXPECT_EQ(cache_->getMostPopularArchive(), chart);
    // Reading the archive has put the chart back in memory, as it does for the thumbnails.
    EXPECT_EQ(cache_->getMostPopularThumbnails(), chart);

    EXPECT_FALSE(cache_->hasCalendarThumbnails());
    // One calendar group is a pair of a date and its movies, so this payload counts as one entry.
    cache_->calendarThumbnailsReceived(Value::array({Value::array({Value(NSDate(1.0)), summaries({"a"})})}));
    EXPECT_TRUE(cache_->hasCalendarThumbnails());
    EXPECT_EQ(cache_->getCalendarThumbnails().count(), 1u);

    const auto calendarFilters = cache_->retrieveCalendarFilters();
    // The calendar filters come as a list of sections; the size is asserted before indexing
    // because a missing section would be read out of bounds.
    ASSERT_EQ(calendarFilters.size(), 1u);
    ASSERT_EQ(calendarFilters[0].size(), 10u);
    EXPECT_EQ(calendarFilters[0][0], "All");
    EXPECT_EQ(cache_->retrieveFilters().size(), 11u);
    EXPECT_EQ(cache_->retrieveFilterCategories()[0], (std::vector<std::string>{"All", "Exclusive"}));

    // Fills the remaining kinds of state, so that the checks after the clearing do not pass merely
    // because nothing was set.
    cache_->setRelatedGenres(Value::array({Value("x")}));
    auto movie = std::make_shared<Movie>();
    movie->setUid("42");
    cache_->setCurrentMovie(movie);
    cache_->poolMovie(movie);
    EXPECT_EQ(cache_->pooledMovie("42"), movie);
    cache_->clearCache();
    EXPECT_FALSE(cache_->hasMostPopularThumbnails());
    EXPECT_FALSE(cache_->hasCalendarThumbnails());
    EXPECT_TRUE(cache_->relatedGenres().isNull());
    EXPECT_EQ(cache_->currentMovie(), nullptr);
    EXPECT_EQ(cache_->pooledMovie("42"), nullptr);
    EXPECT_TRUE(cache_->hasMostPopularArchive());  // files stay
}

}  // namespace

// A list is archived when it arrives, also while other retrievals are still on their way, and the
// writes keep the order the lists came in.
TEST_F(CacheManagerLists, ArchivesAreWrittenWhenTheListsArriveInTheirOrder) {
    // Starts with no retrieval under way, so that the count of 1 below can only be the held
    // command.
    ASSERT_TRUE(finishUnfinishedRetrievals());
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    // Stands in for a slow retrieval: it stays unfinished until the test opens the gate.
    class HeldCommand : public TransactionCommand {
    public:
        explicit HeldCommand(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        Value runCommandAndReturnContent() override {
            std::unique_lock lock(gate_->mutex);
            // The predicate is checked under the mutex, so a gate opened before the wait starts is
            // not missed. The ten-second limit keeps a failed test from blocking the command
            // forever.
            gate_->changed.wait_for(lock, std::chrono::seconds(10), [this] { return gate_->open; });
            return Value();
        }

    private:
        // Shared ownership keeps the mutex and condition alive for the command even if the test
        // function returns early.
        std::shared_ptr<Gate> gate_;
    };
    const auto executive = DataRetrieverExecutive::instance();
    auto gate = std::make_shared<Gate>();
    executive->startQueue_withCallback({std::make_shared<HeldCommand>(gate)}, [](const Value&) {});
    ASSERT_EQ(executive->unfinishedTransactionCount(), 1u);

    // Two lists of each kind arrive in turn, interleaved; the later ones differ in size, so the
    // files tell which was written last.
    cache_->featuredSlideshowReceived(slides(2));
    cache_->featuredThumbnailsReceived_type(summaries({"a"}), "Just Added Thumbs");
    cache_->featuredThumbnailsReceived_type(summaries({"a", "b"}), "Just Added Thumbs");
    cache_->featuredSlideshowReceived(slides(3));
    // On disk without anyone reading them and with the retrieval still under way; the later list of
    // each kind is the one kept.
    EXPECT_TRUE(runMainLoopUntil([&] { return files_->archivedArrayForFilename("Slideshow.archive").count() == 3; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return files_->archivedArrayForFilename("Thumbnail.archive") == summaries({"a", "b"}); }));
    // The held command is still running, which proves that the writes did not wait for it.
    EXPECT_EQ(executive->unfinishedTransactionCount(), 1u);
    EXPECT_EQ(cache_->getFeaturedSlideshowArchive(), slides(3));

    {
        // The flag changes under the same mutex the waiting command checks it with, so the wake-up
        // cannot slip between its check and its wait.
        std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    // Lets the command finish before the fixture is torn down, so no work is left over for the
    // next test.
    ASSERT_TRUE(finishUnfinishedRetrievals(10));
}
