#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CacheManager.h"
#include "CoreLocation/CLLocation.h"
#include "CoreLocation/CLPlacemark.h"
#include "Dispatch/WorkerPool.h"
#include "EventKit/EKEventStore.h"
#include "Foundation/NSCalendar.h"
#include "Foundation/NSLocale.h"
#include "LocationDateManager.h"
#include "Movie.h"
#include "MovieShowing.h"
#include "MovieShowtimeListItem.h"
#include "Platform/UIKit/ViewTestSupport.h"
#include "QuartzCore/CAMediaClock.h"
#include "ShowtimeEventEditViewController.h"
#include "ShowtimesView_iPhone.h"
#include "ShowtimesViewController_iPad.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "UIKit/UIDeviceSettings.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UITouchSynthesizer.h"
#include "WebServicesAdaptor.h"
#include "UnfinishedRetrievals.h"

namespace {

constexpr double kShowtimesHostWait = 30;

CGPoint centreOf(const UIView& view) {
    const CGRect r = view.convertRect_toView(view.bounds(), nullptr);
    return CGPointMake(CGRectGetMidX(r), CGRectGetMidY(r));
}

// A movie's showtimes fetched from the content host, with the place in use at the catalogue's
// first theater and today chosen.
class MovieShowtimesFromHost : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        if (HasFatalFailure()) return;  // no host to point at
        NSLocale::setCurrentLocaleIdentifier("en_US");
        UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPhone);
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        CacheManager::instance()->clearMemoryCaches();
        const CatalogueTheater& theater = host().catalogue().theaters().front();
        LocationDateManager::sharedInstance()->setPlacemark(std::make_shared<CLPlacemark>(
            CLLocation::initWithLatitude_longitude(theater.latitude, theater.longitude), CLPlacemark::Fields{}));
        LocationDateManager::sharedInstance()->setDate(NSCalendar::currentCalendar()->startOfDayForDate(NSDate::date()));
    }
    void TearDown() override {
        fixture_.reset();
        LocationDateManager::sharedInstance()->setPlacemark(nullptr);
        EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(20)));
        EXPECT_TRUE(finishUnfinishedRetrievals()) << "a retrieval was still unfinished when the test ended";
        CacheManager::instance()->clearMemoryCaches();
        EKEventStore::setAccessGranted(std::nullopt);
        NSLocale::setCurrentLocaleIdentifier("");
        UIDeviceSettings::reloadFromEnvironment();
        ContentHostTest::TearDown();
    }

    // A movie the first theater shows today, as the list knows it.
    std::shared_ptr<Movie> playingMovie() {
        const CatalogueMovie* playing = host().catalogue().programme(host().catalogue().theaters().front(), 0).front().movie;
        auto movie = std::make_shared<Movie>();
        movie->setUid(playing->uid);
        movie->setTitle(playing->title);
        return movie;
    }
    void failingHost(bool failing) {
        ContentHostOptions options = smallOptions();
        options.failRate = failing ? 1 : 0;
        startHost(options);
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
    }

    TemporaryDirectory home_;
    std::unique_ptr<ViewFixture> fixture_;
};

// The phone list fills itself from the host; a tap opens a theater's showtimes, and a showtime's
// Add to Calendar brings up the event editor for it.
TEST_F(MovieShowtimesFromHost, ThePhoneListFetchesThenAShowtimeGoesToTheCalendar) {
    EKEventStore::setAccessGranted(true);
    fixture_ = std::make_unique<ViewFixture>(CGSize{320, 568});
    auto root = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(root);
    fixture_->window->setRootViewController(navigation);
    fixture_->window->layoutIfNeeded();
    const auto movie = playingMovie();
    auto list = ShowtimesView::create<ShowtimesView_iPhone>(CGRectMake(0, 0, 320, 500), movie);
    list->setFrame(CGRectOffset(list->frame(), 0, 64));
    root->view()->addSubview(list);
    ASSERT_TRUE(runMainLoopUntil([&] { return list->theaters() && !list->theaters()->empty(); }, kShowtimesHostWait));
    fixture_->window->layoutIfNeeded();
    EXPECT_FALSE(list->loadFailed());
    EXPECT_EQ(list->theaters()->front()->uid(), host().catalogue().theaters().front().id);
    // The list is as tall as its rows (the page scrolls it).
    EXPECT_EQ(list->frame().size.height, std::max(list->contentSize().height, ShowtimesView_iPhone::kMinimumHeight));
    EXPECT_FALSE(list->datePicker()->isHidden());

    auto cell = std::dynamic_pointer_cast<TheaterTableViewCellWithShowtimes>(
        list->cellForRowAtIndexPath(NSIndexPath::indexPathForRow_inSection(1, 0)));
    ASSERT_NE(cell, nullptr);
    UITouchSynthesizer touch(fixture_->window);
    touch.tap(centreOf(*cell->showtimes()));
    ASSERT_TRUE(cell->disclosed());
    EXPECT_TRUE(list->theaterDisclosureMap().at(cell->theater()->uid()));
    ASSERT_FALSE(cell->showtimes()->showtimeListItems().empty());
    fixture_->window->layoutIfNeeded();
    touch.wait(1);
    const auto item = cell->showtimes()->showtimeListItems().front();
    touch.tap(centreOf(*item->addCalendarLabel()));
    std::shared_ptr<ShowtimeEventEditViewController> editor;
    ASSERT_TRUE(runMainLoopUntil([&] {
        editor = std::dynamic_pointer_cast<ShowtimeEventEditViewController>(navigation->presentedViewController());
        return editor != nullptr;
    }, kShowtimesHostWait));
    CAMediaClock::step(UIViewController::kPresentationDuration);
    EXPECT_EQ(editor->event()->title(), movie->title());
    EXPECT_EQ(editor->event()->startDate(), item->showtime()->time());
    editor->cancelEditing();
    CAMediaClock::step(UIViewController::kPresentationDuration);
}

// A host that does not answer: the spinner stops and the list says so; a tap on the text asks
// again, and once the host answers the theaters come.
TEST_F(MovieShowtimesFromHost, AFailedFetchSaysSoAndATapAsksAgain) {
    failingHost(true);
    fixture_ = std::make_unique<ViewFixture>(CGSize{320, 568});
    auto list = ShowtimesView::create<ShowtimesView_iPhone>(CGRectMake(0, 0, 320, 500), playingMovie());
    fixture_->window->addSubview(list);
    ASSERT_TRUE(runMainLoopUntil([&] { return list->loadFailed(); }, kShowtimesHostWait));
    fixture_->window->layoutIfNeeded();
    EXPECT_FALSE(list->loadingIndicator()->isAnimating());
    EXPECT_TRUE(list->noShowtimes()->isHidden());
    EXPECT_EQ(list->loadFailure()->text(), "Showtimes could not be loaded.");
    EXPECT_GT(list->loadFailure()->frame().origin.y, CGRectGetMaxY(list->datePicker()->frame()));

    failingHost(false);
    UITouchSynthesizer touch(fixture_->window);
    touch.tap(centreOf(*list->loadFailure()));
    ASSERT_TRUE(runMainLoopUntil([&] { return list->theaters() && !list->theaters()->empty(); }, kShowtimesHostWait));
    EXPECT_FALSE(list->loadFailed());
}

// The tablet screen: where and when on the left, the theaters on the right; a deep-linked theater
// comes from a worker and opens disclosed; the picker offers the days the movie runs.
TEST_F(MovieShowtimesFromHost, TheTabletScreenOpensTheLinkedTheater) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    fixture_ = std::make_unique<ViewFixture>(CGSize{1024, 768});
    const std::string linked = host().catalogue().theaters().front().id;
    auto screen = ShowtimesViewController_iPad::initWithMovie_andDisclosedTid(playingMovie(), linked);
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(screen));
    fixture_->window->layoutIfNeeded();
    auto list = screen->rightViewController()->showtimesView();
    ASSERT_TRUE(runMainLoopUntil([&] {
        const auto& open = list->theaterDisclosureMap();
        return list->theaters() && !list->theaters()->empty() && open.count(linked) && open.at(linked);
    }, kShowtimesHostWait));
    EXPECT_EQ(screen->viewControllers().size(), 2u);
    const auto picker = screen->leftViewController()->datePicker();
    EXPECT_TRUE(picker->isDateAvailable(LocationDateManager::sharedInstance()->date()));
    EXPECT_EQ(list->contentInset().top, 64);
    EXPECT_EQ(list->contentInset().bottom, 54);
    EXPECT_EQ(screen->leftViewController()->coverArt()->frame().size, CGSizeMake(290, 435));
}

// A screen reader reads the tablet screen a column at a time: the place, its Change button and the
// days in order on the left, then the theaters on the right (the tall list beside them must not
// draw the left column's lines into its own).
TEST_F(MovieShowtimesFromHost, TheTabletScreenIsReadAColumnAtATime) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    fixture_ = std::make_unique<ViewFixture>(CGSize{768, 1024});
    auto screen = ShowtimesViewController_iPad::initWithMovie(playingMovie());
    fixture_->window->setRootViewController(std::make_shared<UINavigationController>(screen));
    fixture_->window->layoutIfNeeded();
    auto list = screen->rightViewController()->showtimesView();
    ASSERT_TRUE(runMainLoopUntil([&] { return list->theaters() && !list->theaters()->empty(); }, kShowtimesHostWait));
    fixture_->window->layoutIfNeeded();

    const auto read = UIAccessibilityReadScreen(fixture_->window.get());
    const CGFloat columnWidth = screen->leftViewController()->view()->frame().size.width;
    std::vector<std::string> left;
    size_t lastLeft = 0, firstRight = read.size();
    for (size_t i = 0; i < read.size(); ++i) {
        if (read[i].frame.origin.y < 64) continue;  // the navigation bar, above both columns
        if (CGRectGetMidX(read[i].frame) < columnWidth) {
            left.push_back(read[i].label);
            lastLeft = i;
        } else {
            firstRight = std::min(firstRight, i);
        }
    }
    ASSERT_LT(firstRight, read.size());
    EXPECT_LT(lastLeft, firstRight);
    // The place and its button share the first line; the days follow, earliest first.
    const auto& picker = screen->leftViewController()->datePicker();
    ASSERT_GE(left.size(), 3u);
    EXPECT_EQ(left[0], screen->leftViewController()->nearLocation()->nearLabel()->text());
    EXPECT_EQ(left[1], "Change");
    CGFloat x = -1;
    size_t days = 0;
    for (const auto& e : read) {
        auto* view = dynamic_cast<UIView*>(e.object.get());
        if (!view || !view->isDescendantOfView(picker.get())) continue;
        EXPECT_GT(e.frame.origin.x, x) << e.label;
        x = e.frame.origin.x;
        ++days;
    }
    EXPECT_GT(days, 1u);
}

// The tablet screen's panes are parted by a hairline from the navigation bar down to the tab bar's
// top edge, not to the list's bottom inset, which is a little taller than the bar.
TEST_F(MovieShowtimesFromHost, TheTabletPanesArePartedBetweenTheBars) {
    UIDeviceSettings::setIdiom(UIUserInterfaceIdiomPad);
    fixture_ = std::make_unique<ViewFixture>(CGSize{768, 1024});
    auto screen = ShowtimesViewController_iPad::initWithMovie(playingMovie());
    auto navigation = std::make_shared<UINavigationController>(screen);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({navigation});
    fixture_->window->setRootViewController(tabs);
    fixture_->window->layoutIfNeeded();

    auto inWindow = [](const UIView& v) { return v.convertRect_toView(v.bounds(), nullptr); };
    const CGRect bar = inWindow(*tabs->tabBar());
    const CGRect navigationBar = inWindow(*navigation->navigationBar());
    const auto& left = screen->leftViewController();
    const CGRect edge = inWindow(*left->edge());
    EXPECT_EQ(CGRectGetMaxX(edge), CGRectGetMaxX(inWindow(*left->view())));
    EXPECT_EQ(edge.origin.y, CGRectGetMaxY(navigationBar));
    EXPECT_EQ(CGRectGetMaxY(edge), CGRectGetMinY(bar));
}

}  // namespace
