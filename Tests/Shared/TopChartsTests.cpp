/*
 * Runs the chart screens for phone and tablet from incoming chart data to segments, lists and
 * store taps. The first test shows each screen and turns the main loop until its charts arrive;
 * the others take a screen off the Manager's observers and hand it a notification themselves, so
 * that they decide what the answer holds. The locale decides whether the store list exists, so it
 * is set before a screen is made. Locale and application delegate are shared by the whole process
 * and must not outlive the test that set them.
 */
#include <gtest/gtest.h>

#include "AppDelegate_iPhone.h"
#include "BasicDetails.h"
#include "BrowsingScreenTestSupport.h"
#include "Foundation/NSLocale.h"
#include "Foundation/ValueObject.h"
#include "Manager.h"
#include "MostPopularViewController_iPad.h"
#include "MostPopularViewController_iPhone.h"
#include "MovieSummary.h"
#include "UIKit/UISegmentedControl.h"

namespace {

// The longest wait in seconds; the wait ends as soon as the charts are there.
constexpr double kChartsWait = 30;

// Records the store pages asked for.
class StoreRecordingDelegate : public AppDelegate_iPhone {
public:
    // A null address is recorded as an empty string, so a request without a page still adds an
    // entry and shows in the count.
    void openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string& title) override {
        opened.emplace_back(url ? url->absoluteString() : "", title);
    }
    std::vector<std::pair<std::string, std::string>> opened;
};

class TopCharts : public BrowsingScreenTest {
protected:
    // The locale is replaced before the base class tears down, so one test's choice does not carry
    // over to the next.
    void TearDown() override {
        NSLocale::setCurrentLocaleIdentifier("");
        BrowsingScreenTest::TearDown();
    }
    // Watches the most popular list alone and returns false when the time runs out. The first test
    // checks the other lists straight afterwards without waiting again, so they must be filled by
    // the time this one is.
    static bool chartsArrive(MostPopularViewController& screen) {
        return runMainLoopUntil([&] { return !screen.mostPopular()->collectionView()->movieSummaries().empty(); }, kChartsWait);
    }
};

TEST_F(TopCharts, SegmentsAndListsWithTheStoreOnAndOff) {
    struct Case {
        const char* locale;
        UIUserInterfaceIdiom idiom;
        std::vector<std::string> segments;
        // A storeOptions of 0 means that no store list is expected at all.
        MovieSummaryCollectionViewOptions chartOptions, storeOptions;
    };
    // The store list's options differ from the charts' in bit 0x20: the phone drops it (0x7C to
    // 0x5C) and the tablet adds it (0x18 to 0x38).
    const Case cases[] = {
        {"en_US", UIUserInterfaceIdiomPhone, {"Popular", "Box Office", "Top Reviewed", "On Brivo"}, 0x7C, 0x5C},
        {"en_US", UIUserInterfaceIdiomPad, {"Most Popular", "Box Office", "Top Reviewed", "On Brivo"}, 0x18, 0x38},
        {"fr_FR", UIUserInterfaceIdiomPhone, {"Popular", "Box Office", "Top Reviewed"}, 0x7C, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale + std::string(c.idiom == UIUserInterfaceIdiomPad ? " tablet" : " phone"));
        NSLocale::setCurrentLocaleIdentifier(c.locale);
        std::shared_ptr<MostPopularViewController> screen;
        if (c.idiom == UIUserInterfaceIdiomPad) screen = std::make_shared<MostPopularViewController_iPad>();
        else screen = std::make_shared<MostPopularViewController_iPhone>();
        show(c.idiom, screen);
        ASSERT_TRUE(chartsArrive(*screen));
        const auto control = screen->segmentedControl();
        ASSERT_TRUE(control);
        // Comparing the whole vector checks the number and order of the segments as well as their
        // titles.
        std::vector<std::string> titles;
        for (long i = 0; i < control->numberOfSegments(); ++i) titles.push_back(control->titleForSegmentAtIndex(i));
        EXPECT_EQ(titles, c.segments);
        EXPECT_EQ(screen->currentViewController(), std::static_pointer_cast<UIViewController>(screen->mostPopular()));
        EXPECT_EQ(screen->boxOffice()->collectionView()->options(), c.chartOptions);
        for (const auto& chart : {screen->mostPopular(), screen->boxOffice(), screen->rottenTomatoes()})
            EXPECT_FALSE(chart->collectionView()->movieSummaries().empty());
        if (c.storeOptions) {
            ASSERT_TRUE(screen->onBrivo());
            EXPECT_EQ(screen->onBrivo()->collectionView()->options(), c.storeOptions);
            EXPECT_FALSE(screen->onBrivo()->collectionView()->movieSummaries().empty());
        } else {
            EXPECT_FALSE(screen->onBrivo());
        }
        // On a tablet the critics scores come with the first choice of the segment.
        control->setSelectedSegmentIndex(1);
        // Setting the index in code sends no change event in UIKit, so the handler is called by
        // hand.
        screen->segmentSelectionChange();
        EXPECT_EQ(screen->currentViewController(), std::static_pointer_cast<UIViewController>(screen->boxOffice()));
        // The tablet's options gain bit 0x04 here, 0x18 becoming 0x1C. The phone's 0x7C already
        // contains that bit and stays as it was.
        EXPECT_EQ(screen->boxOffice()->collectionView()->options(), c.idiom == UIUserInterfaceIdiomPad ? 0x1C : c.chartOptions);
    }
}

TEST_F(TopCharts, AMissingCategoryLeavesItsListEmptyAndStoreTapsOpenTheStore) {
    NSLocale::setCurrentLocaleIdentifier("en_US");
    auto delegate = std::make_shared<StoreRecordingDelegate>();
    UIApplication::sharedApplication()->setDelegate(delegate);
    auto screen = std::make_shared<MostPopularViewController_iPhone>();
    show(UIUserInterfaceIdiomPhone, screen);
    ASSERT_TRUE(chartsArrive(*screen));
    // The lists of this screen are read by reference below, so a later answer must not replace
    // them in the meantime.
    Manager::removeObserver_withName(screen.get(), "");
    auto fresh = std::make_shared<MostPopularViewController_iPhone>();
    fresh->loadViewIfNeeded();
    // Comes after loading the view, so that an observer added while loading is removed too.
    Manager::removeObserver_withName(fresh.get(), "");

    // Only two categories, one of them unknown.
    const auto& sample = screen->boxOffice()->collectionView()->movieSummaries();
    // Both categories carry the same movies. Only the box office list may fill, to the size of the
    // sample; the unknown category must not spill its movies into another list.
    Value::Array content;
    for (const auto& movie : sample) content.push_back(Value(movie));
    const Value charts = Value::array({Value::dictionary({{"category", Value("Weekend Box Office")}, {"content", Value(content)}}),
                                       Value::dictionary({{"category", Value("Coming Soon")}, {"content", Value(content)}})});
    fresh->retrieved(NSNotification("Most Popular Thumbs", ValueObject::objectForValue(charts)));
    EXPECT_EQ(fresh->boxOffice()->collectionView()->movieSummaries().size(), sample.size());
    EXPECT_TRUE(fresh->mostPopular()->collectionView()->movieSummaries().empty());
    EXPECT_TRUE(fresh->onBrivo()->collectionView()->movieSummaries().empty());
    // The selected list stays selected even though it received nothing.
    EXPECT_EQ(fresh->currentViewController(), std::static_pointer_cast<UIViewController>(fresh->mostPopular()));

    // A store movie opens its store page; one without a store address opens nothing.
    auto store = screen->onBrivo()->collectionView();
    ASSERT_FALSE(store->movieSummaries().empty());
    auto withLink = store->movieSummaries().front();
    // The address is dereferenced further down, so a movie without details or without a link has
    // to stop the test here.
    ASSERT_TRUE(withLink->details() && withLink->details()->RodudIrl());
    const size_t before = navigation_->viewControllers().size();
    screen->collectionView_didSelectMovie(store.get(), withLink);
    auto bare = std::make_shared<MovieSummary>();
    bare->setTitle("No store");
    screen->collectionView_didSelectMovie(store.get(), bare);
    // One entry after two taps shows that the bare movie, which has no details, never reached the
    // delegate. The check also guards the index 0 used next.
    ASSERT_EQ(delegate->opened.size(), 1u);
    EXPECT_EQ(delegate->opened[0].first, withLink->details()->RodudIrl()->absoluteString());
    EXPECT_EQ(delegate->opened[0].second, withLink->title());
    EXPECT_EQ(navigation_->viewControllers().size(), before) << "no movie page for a store movie";
    // The application object outlives this test, so the recording delegate is taken off it.
    UIApplication::sharedApplication()->setDelegate(nullptr);
}

// A failed fetch (no chart at all, or no answer) leaves no list spinning on: each says it could not
// be loaded, and the selected one is installed with its message.
TEST_F(TopCharts, AFailedFetchStopsEverySpinnerAndSaysSo) {
    NSLocale::setCurrentLocaleIdentifier("en_US");
    for (const Value& failed : {Value(), Value(Value::Array())}) {
        auto screen = std::make_shared<MostPopularViewController_iPhone>();
        screen->loadViewIfNeeded();
        Manager::removeObserver_withName(screen.get(), "");
        // The first round passes a null object, as when no answer came; the second passes an array
        // with no charts in it.
        screen->retrieved(NSNotification("Most Popular Thumbs", failed.isNull() ? nullptr : ValueObject::objectForValue(failed)));
        for (const auto& chart : {screen->mostPopular(), screen->boxOffice(), screen->rottenTomatoes(), screen->onBrivo()}) {
            if (!chart) continue;  // the store list, with the store features off
            EXPECT_FALSE(chart->loadingIndicator()->willOrIsAnimating());
            EXPECT_TRUE(chart->collectionView()->isEmpty());
            EXPECT_EQ(chart->collectionView()->emptyMessage(), "The charts could not be loaded.");
        }
        EXPECT_EQ(screen->currentViewController(), std::static_pointer_cast<UIViewController>(screen->mostPopular()));
    }
}

}  // namespace
