/*
 * Launches the real application inside the test process against the sample content host and checks
 * what it shows and does, from its launch steps and tabs to links, notifications, network loss and
 * background fetch. Locale, host addresses and reachability are process-wide settings, so they are
 * set before a launch and put back in TearDown. A test calls launch() with a delegate class name,
 * drives the delegate it gets, and turns the main loop until late answers arrive. Delays pass by
 * moving MonotonicClock, not by sleeping. A test that launches several times finishes one
 * application before starting the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <fstream>

#include <unistd.h>

#include "AVFoundation/AVAudioSession.h"
#include "AppDelegate_iPad.h"
#include "AppDelegate_iPhone.h"
#include "AppSettings.h"
#include "CacheManager.h"
#include "MovieBuilderServices.h"
#include "MovieManager.h"
#include "Gallery.h"
#include "RottenTomatoes.h"
#include "Service/FavoritesLaunch.h"
#include "Dispatch/WorkerPool.h"
#include "Support/TestHTTPServer.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "WebServicesAdaptor.h"
#include "Bag/QVBag.h"
#include "Dispatch/MonotonicClock.h"
#include "FeaturedViewController.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSRunLoop.h"
#include "InTheatersViewController_iPad.h"
#include "Networking/QVXReachability.h"
#include "ObjC/ObjCClass.h"
#include "NoWifiViewController.h"
#include "PJApplication.h"
#include "PJPassthroughNavController.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "SystemConfiguration/SCNetworkReachability.h"
#include "System/SystemLog.h"
#include "Theater.h"
#include "TrailersViewController.h"
#include "UIKit/Accessibility/UIAccessibilityReader.h"
#include "QuartzCore/CAMediaClock.h"
#include "Support/ColorContrast.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplicationMain.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITabBarItem.h"
#include "UIKit/UIUserNotificationSettings.h"
#include "UIKit/UIWindow.h"
#include "UnfinishedRetrievals.h"

namespace {

// What a pushed movie page is about: "Movie <uid> (<section>[, theater <id>])"; empty for anything else.
std::string describeMoviePage(const std::shared_ptr<UIViewController>& controller) {
    auto page = std::dynamic_pointer_cast<TrailersViewController>(controller);
    if (!page) return {};
    // The starting value also covers any section the switch does not name, so such a page reads as
    // "details".
    const char* section = "details";
    switch (page->initialSection()) {
        case TrailersViewSectionDetails: section = "details"; break;
        case TrailersViewSectionRelated: section = "related"; break;
        case TrailersViewSectionRelatedOpenStore: section = "related, store page"; break;
        case TrailersViewSectionShowtimes: section = "showtimes"; break;
    }
    // The bracket stays open so that a theater can join the section. Uid m9 on the store section
    // with no theater gives "Movie m9 (related, store page)"; with a theater T on the showtimes
    // section the end becomes "(showtimes, theater T)".
    std::string text = "Movie " + page->uid() + " (" + section;
    if (page->shouldDiscloseTheaterUid()) text += ", theater " + *page->shouldDiscloseTheaterUid();
    return text + ")";
}

// A phone delegate that records each launch step as it runs.
class RecordingDelegate : public AppDelegate_iPhone {
public:
    // Names go in as a step is entered, before the real step runs. The order is therefore the
    // order of entry, and a step called from inside another would stand after its caller.
    std::vector<std::string> steps;

protected:
    // Like the overrides below, it records and then forwards to the real delegate. Without the
    // forwarding the launch would leave no bag, window or settings for the rest of the test to
    // look at.
    void recordRetinaDisplay() override {
        steps.push_back("display");
        AppDelegate_iPhone::recordRetinaDisplay();
    }
    void createBag() override {
        steps.push_back("bag");
        AppDelegate_iPhone::createBag();
    }
    void setBackgroundFetchInterval(UIApplication& a) override {
        steps.push_back("fetch interval");
        AppDelegate_iPhone::setBackgroundFetchInterval(a);
    }
    void registerForNotifications(UIApplication& a) override {
        steps.push_back("notification types");
        AppDelegate_iPhone::registerForNotifications(a);
    }
    // This step runs at launch and again on activation, so its name appears twice in a normal
    // launch.
    void checkNetwork() override {
        steps.push_back("network check");
        AppDelegate_iPhone::checkNetwork();
    }
    void openCachesOnce() override {
        steps.push_back("caches");
        AppDelegate_iPhone::openCachesOnce();
    }
    void startFavorites() override {
        steps.push_back("favourites");
        AppDelegate_iPhone::startFavorites();
    }
    void styleNavigationBars() override {
        steps.push_back("bar style");
        AppDelegate_iPhone::styleNavigationBars();
    }
    void setAudioSessionCategory() override {
        steps.push_back("audio");
        AppDelegate_iPhone::setAudioSessionCategory();
    }
    void buildTabsAndWindow() override {
        steps.push_back("tabs and window");
        AppDelegate_iPhone::buildTabsAndWindow();
    }
    void handleLaunchNotification(UIApplication& a, const Value& o) override {
        steps.push_back("launch notification");
        AppDelegate_iPhone::handleLaunchNotification(a, o);
    }
};
// launch() picks its delegate by a class name given as text, so this subclass has to be registered
// under its name, with its parent, before "RecordingDelegate" can be used there.
OBJC_REGISTER_CLASS(RecordingDelegate, AppDelegate_iPhone);

// The application launched against the sample content host, in a temporary home, in the US (theaters
// on) unless a test says otherwise.
class AppDelegateTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so control comes back
        // here and the failure has to be asked about before host() is used.
        if (HasFatalFailure()) return;  // no host to point at
        SystemLog::setSystemLogEnabled(false);
        NSLocale::setCurrentLocaleIdentifier("en_US");
        // The reachability probe gets the loopback address, so being online does not depend on the
        // machine's own connection.
        QVXReachability::setInternetProbeHostName("127.0.0.1");
        // The addresses must be in place before launch() runs, because the launch creates the bag
        // and its URL is built from the bag host: the first test expects the host's base URL
        // followed by "/trailers".
        AppSettings::setContentHostRoot(host().baseURL());
        AppSettings::setBagHost(host().baseURL());
        AppSettings::setProbeHost(host().baseURL());
        WebServicesAdaptor::instance()->setRootUrl(host().baseURL());
        // Both the cache and its memory part are emptied, so that an answer kept from an earlier
        // test cannot stand in for a request to this test's host.
        CacheManager::instance()->clearCache();
        CacheManager::instance()->clearMemoryCaches();
    }

    void TearDown() override {
        // The favourites store starts on a background queue at launch: let it finish first.
        std::atomic<bool> favouritesStarted{false};
        // Asks for the favourites start once more just to get a completion call; the loop then
        // turns for up to 20 seconds until that call has set the flag.
        startFavoritesAtLaunch([&] { favouritesStarted = true; });
        EXPECT_TRUE(runMainLoopUntil([&] { return favouritesStarted.load(); }, 20));
        // Tests that launch in a loop have already finished their last application, so this call
        // can come when none is running.
        UIApplicationMainFinish();
        // The condition is never true, so the loop turns for the full 0.05 seconds and work queued
        // by the finish gets its chance to run. The false result is expected and therefore not
        // checked.
        runMainLoopUntil([] { return false; }, 0.05);
        // Favourites answer key-value store changes on workers and may start a notification sync
        // there: it must end while this test's home and settings are still in place.
        EXPECT_TRUE(WorkerPool::shared().waitUntilIdle(std::chrono::seconds(20)));
        // Comes after the workers are idle, since work still running there could begin another
        // retrieval after the check.
        EXPECT_TRUE(finishUnfinishedRetrievals()) << "a retrieval was still unfinished when the test ended";
        // From here on the process-wide settings go back, including those that only some tests
        // change, so a test may return early from a failed assertion without leaving its settings
        // to the next one.
        SCNetworkReachabilitySetForcedOffline(false);
        QVXReachability::setInternetProbeHostName("");
        NSLocale::setCurrentLocaleIdentifier("");
        UIDeviceSettings::reloadFromEnvironment();
        AppSettings::reloadFromEnvironment();
        // Takes out the movie services that the launch installed; together with the mail fetcher
        // below they would otherwise stay in force for tests that launch nothing.
        MovieBuilderServices::set({});
        Movie::setEmailMessageFetcher(nullptr);
        CacheManager::instance()->clearMemoryCaches();
        SystemLog::setSystemLogEnabled(true);
        // The base goes last, the reverse of SetUp, so the host is still there while the waits
        // above let requests end.
        ContentHostTest::TearDown();
    }

    // Starts an application and returns its delegate as the type asked for, or null when the
    // running delegate is not of that type, which is why callers assert on the result. The setup
    // is checked with EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    template <class Delegate = AppDelegate_Shared>
    std::shared_ptr<Delegate> launch(const char* delegateClass, UIUserInterfaceIdiom idiom = UIUserInterfaceIdiomPhone,
                                     const Value& options = {}) {
        // The idiom is set before the setup call, because the screens are built during the launch
        // and differ between phone and tablet.
        UIDeviceSettings::setIdiom(idiom);
        EXPECT_TRUE(UIApplicationMainSetUp(0, nullptr, "PJApplication", delegateClass, options));
        return std::dynamic_pointer_cast<Delegate>(AppDelegate_Shared::sharedDelegate());
    }

    // The index counts the tabs as built for the launch locale. One past the end throws from at(),
    // and a tab that is not a navigation controller gives null.
    static std::shared_ptr<UINavigationController> tab(AppDelegate_Shared& delegate, size_t index) {
        return std::dynamic_pointer_cast<UINavigationController>(delegate.rootController()->viewControllers().at(index));
    }

    // As a fixture member it exists before SetUp and is removed only after TearDown, so files
    // written by late background work still have their directory.
    TemporaryDirectory home_;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndLeavesTheApplicationReady) {
    auto delegate = launch<RecordingDelegate>("RecordingDelegate");
    ASSERT_NE(delegate, nullptr);
    // Comparing the whole vector catches a missing, extra or moved step alike. The last entry
    // belongs to the activation, so the launch itself has eleven steps and the list has twelve.
    EXPECT_EQ(delegate->steps, (std::vector<std::string>{"display", "bag", "fetch interval", "notification types",
                                                          "network check", "caches", "favourites", "bar style",
                                                          "audio", "tabs and window", "launch notification",
                                                          // then the activation that follows the launch
                                                          "network check"}));
    auto application = PJApplication::sharedApplication();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->appDelegate(), delegate);
    EXPECT_TRUE(delegate->isRetinaDisplay());
    ASSERT_NE(delegate->bag(), nullptr);
    EXPECT_EQ(delegate->bag()->bagURL()->absoluteString(), host().baseURL() + "/trailers");
    // The interval is in seconds: 21600 is 6 times 3600, six hours.
    EXPECT_EQ(application->minimumBackgroundFetchInterval(), 21600);
    ASSERT_NE(application->currentUserNotificationSettings(), nullptr);
    // The types are bit flags: badge 1, sound 2 and alert 4 together make 7.
    EXPECT_EQ(application->currentUserNotificationSettings()->types(), 7u);
    EXPECT_EQ(tab(*delegate, 1)->navigationBar()->barStyle(), UIBarStyleBlack);
    EXPECT_EQ(AVAudioSession::sharedInstance()->category(), AVAudioSessionCategoryPlayback);
    ASSERT_NE(delegate->window(), nullptr);
    EXPECT_TRUE(delegate->window()->isKeyWindow());
    EXPECT_EQ(delegate->window()->rootViewController(), std::dynamic_pointer_cast<UIViewController>(delegate->rootController()));

    // The network check answers a second later.
    EXPECT_FALSE(delegate->isOnline());
    // The delay is one second, and 1.1 moves the clock just past it. Before this the delegate must
    // still say it is offline, which shows that the launch does not wait for the answer.
    MonotonicClock::advanceSeconds(1.1);
    EXPECT_TRUE(runMainLoopUntil([&] { return delegate->isOnline(); }));
}

// The launch installs the application's fetching for what a movie page needs beyond its own feed.
TEST_F(AppDelegateTest, AMovieBuiltAfterLaunchHasItsGalleryReviewsAndMailText) {
    auto delegate = launch("AppDelegate_iPhone");
    ASSERT_NE(delegate, nullptr);
    const CatalogueMovie* chosen = nullptr;
    // The loop does not stop at a match, so the last suitable movie is the one used. It needs both
    // reviews and gallery pictures, or the checks on the built movie would have nothing to find.
    for (const auto& movie : host().catalogue().movies())
        if (!movie.reviews.empty() && movie.galleryCount > 0) chosen = &movie;
    ASSERT_NE(chosen, nullptr);
    std::shared_ptr<Movie> movie;
    // Kept apart from the movie so that a null answer ends the wait at once and fails on the movie
    // check, instead of looking like a timeout.
    bool answered = false;
    MovieManager::fetchMovieWithId_completion(chosen->uid, [&](std::shared_ptr<Movie> m) {
        movie = std::move(m);
        answered = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return answered; }, 20));
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->hasGallery());
    ASSERT_NE(movie->tomatoes(), nullptr);
    const auto mail = movie->emailMessage();
    ASSERT_TRUE(mail.has_value());
    EXPECT_FALSE(mail->empty());
}

TEST_F(AppDelegateTest, EachDeviceGetsItsScreensInTheTabOrder) {
    struct Case {
        const char* delegateClass;
        UIUserInterfaceIdiom idiom;
        const char* locale;
        std::vector<std::string> screens;
    };
    // The British rows leave out the calendar and the theaters, so favourites moves from index 4
    // to index 2. The link tests below count on the same positions.
    const Case cases[] = {
        {"AppDelegate_iPhone", UIUserInterfaceIdiomPhone, "en_US",
         {"FeaturedViewController_iPhone", "MostPopularViewController_iPhone", "CalendarViewController_iPhone",
          "InTheatersContainerViewController_iPhone", "FavoritesContainerViewController"}},
        {"AppDelegate_iPad", UIUserInterfaceIdiomPad, "en_US",
         {"FeaturedViewController_iPad", "MostPopularViewController_iPad", "CalendarViewController_iPad",
          "InTheatersViewController_iPad", "FavoritesContainerViewController"}},
        {"AppDelegate_iPhone", UIUserInterfaceIdiomPhone, "en_GB",
         {"FeaturedViewController_iPhone", "MostPopularViewController_iPhone", "FavoritesContainerViewController"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.delegateClass) + " " + c.locale);
        // Must come before the launch: the tab bar is built then and is not rebuilt when the
        // locale changes.
        NSLocale::setCurrentLocaleIdentifier(c.locale);
        auto delegate = launch(c.delegateClass, c.idiom);
        ASSERT_NE(delegate, nullptr);
        const auto& tabs = delegate->rootController()->viewControllers();
        // Fatal on purpose, since the loop below uses the same index for the tabs and for the
        // expected screens.
        ASSERT_EQ(tabs.size(), c.screens.size());
        for (size_t i = 0; i < tabs.size(); ++i) {
            auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs[i]);
            ASSERT_NE(navigation, nullptr);
            // Both ways are checked: the first tab has the passthrough controller and the others
            // must not.
            EXPECT_EQ(navigation->isKindOfClass("PJPassthroughNavController"), i == 0);
            EXPECT_EQ(navigation->topViewController()->className(), c.screens[i]);
            EXPECT_FALSE(navigation->topViewController()->title().empty());
            EXPECT_EQ(navigation->topViewController()->tabBarItem()->title(), navigation->topViewController()->title());
        }
        EXPECT_EQ(tab(*delegate, 0)->topViewController(), delegate->featuredViewController());
        // The delegate holds a theaters screen exactly when the tab exists, so code that uses it
        // has to expect null in other locales.
        EXPECT_EQ(delegate->inTheatersViewController() != nullptr, std::string(c.locale) == "en_US");
        // A phone stays upright; a tablet turns every way.
        auto root = std::dynamic_pointer_cast<UIViewController>(delegate->rootController());
        EXPECT_EQ(root->supportedInterfaceOrientations(),
                  c.idiom == UIUserInterfaceIdiomPad ? UIInterfaceOrientationMaskAll : UIInterfaceOrientationMaskPortrait);
        // Ends this application before the next row launches its own with another locale or
        // device.
        UIApplicationMainFinish();
    }
}

// The application's window is tinted gold, which hardly shows on the light panel of an alert (1.7:1):
// every alert's and sheet's buttons must read clearly on it, on both devices, as the location
// search's "No Results" (an alert controller) and cloud sync's "Sign In to Sync" (an alert view) show them.
TEST_F(AppDelegateTest, AlertButtonsReadClearlyOnTheirPanels) {
    // Searches a view and everything below it, depth first, for a button by its accessibility
    // label and returns the first found or null. The inner lambda receives itself as an argument
    // because a lambda has no name to call itself by.
    auto buttonLabelled = [](UIView& view, const std::string& label) {
        auto find = [&label](UIView& in, const auto& self) -> UIButton* {
            if (auto* button = dynamic_cast<UIButton*>(&in); button && button->accessibilityLabel() == label) return button;
            for (const auto& child : in.subviews())
                if (UIButton* found = self(*child, self)) return found;
            return nullptr;
        };
        return find(view, find);
    };
    for (const auto& [delegateClass, idiom] : {std::pair{"AppDelegate_iPhone", UIUserInterfaceIdiomPhone},
                                               std::pair{"AppDelegate_iPad", UIUserInterfaceIdiomPad}}) {
        SCOPED_TRACE(delegateClass);
        auto delegate = launch(delegateClass, idiom);
        ASSERT_NE(delegate, nullptr);
        UIWindow& window = *delegate->window();
        // Makes sure the hard case is really set up: with some other window tint the contrast
        // checks below could pass without saying anything about the gold.
        ASSERT_EQ(window.tintColor(), UIColor_PJTheme::appTintColor());
        auto root = std::dynamic_pointer_cast<UIViewController>(delegate->rootController());
        auto noResults = UIAlertController::alertControllerWithTitle_message_preferredStyle(
            "No Results", "No location matched your search.", UIAlertControllerStyleAlert);
        noResults->addAction(UIAlertAction::actionWithTitle_style_handler("OK", UIAlertActionStyleCancel, nullptr));
        noResults->addAction(UIAlertAction::actionWithTitle_style_handler("Search Again", UIAlertActionStyleDefault, nullptr));
        root->presentViewController_animated_completion(noResults, false, nullptr);
        auto signIn = std::make_shared<UIAlertView>("Sign In to Sync", "Sign in to keep your favorites on every device.",
                                                    nullptr, "Cancel", std::vector<std::string>{"Sign In"});
        signIn->show();
        // Moves the animation clock on by a second so that colours are read from alerts that have
        // come in, and the layout after it puts the buttons in their final places.
        CAMediaClock::step(1);  // the alerts come in
        window.layoutIfNeeded();
        // The pairs hold plain pointers, which stay valid because noResults and signIn own their
        // views until the end of this round.
        const std::pair<UIView*, const char*> buttons[] = {
            {noResults->view().get(), "OK"}, {noResults->view().get(), "Search Again"}, {signIn.get(), "Cancel"}, {signIn.get(), "Sign In"}};
        for (const auto& [alert, title] : buttons) {
            UIButton* button = buttonLabelled(*alert, title);
            ASSERT_NE(button, nullptr) << title;
            const UIColorRef backdrop = color_contrast::backdropOf(button);
            ASSERT_NE(backdrop, nullptr) << title;
            // 4.5:1 is the usual accessibility minimum for normal-size text. The gold at about
            // 1.7:1 would miss it widely, so a button that took the window's tint fails here.
            EXPECT_GE(color_contrast::contrast(*button->currentTitleColor(), *backdrop), 4.5) << title;
        }
        // Both alerts are closed without animation before the application is finished, so neither
        // is still on show when the next device launches.
        signIn->dismissWithClickedButtonIndex_animated(signIn->cancelButtonIndex(), false);
        root->dismissViewControllerAnimated_completion(false, nullptr);
        UIApplicationMainFinish();
    }
}

TEST_F(AppDelegateTest, DeepLinksSelectTheirTabAndScreen) {
    const CatalogueMovie& movie = host().catalogue().movies().front();
    const CatalogueTheater& theater = host().catalogue().theaters().front();
    const std::string page = host().baseURL();
    struct Case {
        std::string url;
        bool theaters;
        bool answer;
        size_t tab;          // the tab selected after the link, when it answered
        std::string pushed;  // the title of what the featured tab pushed, or empty
    };
    // A refused link is one with the wrong shape or a tab that this launch lacks. A movie link
    // takes a single plain id, so a further path part, an escaped slash and an escaped space are
    // all refused, while a query after a theater id does no harm. With theaters off, favourites is
    // tab 2 and calendar is refused.
    const std::vector<Case> cases = {
        {"moviebrowser://app/detail/" + movie.uid, true, true, 0, "Movie " + movie.uid + " (details)"},
        {"moviebrowser://app/detail/" + movie.uid + "/extra", true, false, 0, ""},
        {"moviebrowser://app/detail/..%2Fetc", true, false, 0, ""},
        {"moviebrowser://app/detail/a%20b", true, false, 0, ""},
        {"moviebrowser://app/m/showtime/" + movie.uid + "/" + theater.id, true, true, 0,
         "Movie " + movie.uid + " (showtimes, theater " + theater.id + ")"},
        {"moviebrowser://app/m/showtime/" + movie.uid + "/" + theater.id, false, false, 0, ""},
        {"moviebrowser://app/theaterShowtime/" + theater.id, true, true, 3, ""},
        {"moviebrowser://app/theaterShowtime/" + theater.id, false, false, 0, ""},
        {"moviebrowser://app/theaterShowtime/x?y", true, true, 3, ""},
        {"moviebrowser://tab/favorites", true, true, 4, ""},
        {"moviebrowser://tab/favorites", false, true, 2, ""},
        {"moviebrowser://tab/calendar", true, true, 2, ""},
        {"moviebrowser://tab/calendar", false, false, 0, ""},
        {"moviebrowser://tab/intheaters", false, false, 0, ""},
        {"moviebrowser://tab/topcharts", true, true, 1, ""},
        {"moviebrowser://tab/nowhere", true, false, 0, ""},
        {"moviebrowser://other/favorites", true, false, 0, ""},
        {"moviebrowser://app/unknown", true, false, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + (c.theaters ? " (theaters on)" : " (theaters off)"));
        NSLocale::setCurrentLocaleIdentifier(c.theaters ? "en_US" : "en_GB");
        auto delegate = launch("AppDelegate_iPhone");
        ASSERT_NE(delegate, nullptr);
        // Starts away from the first tab, so a link to tab 0 has to move the selection and a
        // refused one must leave it at 1. For the top charts link, whose tab is 1 anyway, only the
        // answer tells the difference.
        delegate->rootController()->setSelectedIndex(1);
        auto url = NSURL::URLWithString(c.url);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(UIApplication::sharedApplication()->handleOpenURL(url), c.answer);
        // For a refused link the row's tab number is not used; the selection must still be the 1
        // set above.
        EXPECT_EQ(delegate->rootController()->selectedIndex(), c.answer ? c.tab : 1u);
        auto featured = tab(*delegate, 0);
        if (c.pushed.empty()) {
            // One controller means just the tab's own screen: nothing was pushed, whether the link
            // was refused or went to another tab.
            EXPECT_EQ(featured->viewControllers().size(), 1u);
        } else {
            ASSERT_EQ(featured->viewControllers().size(), 2u);
            EXPECT_EQ(describeMoviePage(featured->topViewController()), c.pushed);
        }
        UIApplicationMainFinish();
    }
}

// The locale may change while the program runs, and with it whether theaters are on; the tab bar
// stays as it was built, and deep links name the tabs it has.
TEST_F(AppDelegateTest, DeepLinksFollowTheTabsBuiltAtLaunchWhenTheLocaleChanges) {
    struct Case {
        const char* launchLocale;
        const char* laterLocale;
        const char* url;
        bool answer;
        size_t tab;
    };
    // Launched in the US there are five tabs, so favourites stays at 4 after the change to
    // Britain. Launched in Britain there are three, so it stays at 2, and the theaters and
    // calendar links are refused even once the locale is American.
    const Case cases[] = {
        {"en_US", "en_GB", "moviebrowser://tab/favorites", true, 4},
        {"en_US", "en_GB", "moviebrowser://tab/intheaters", true, 3},
        {"en_US", "en_GB", "moviebrowser://tab/calendar", true, 2},
        {"en_GB", "en_US", "moviebrowser://tab/favorites", true, 2},
        {"en_GB", "en_US", "moviebrowser://tab/intheaters", false, 0},
        {"en_GB", "en_US", "moviebrowser://tab/calendar", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " launched in " + c.launchLocale);
        NSLocale::setCurrentLocaleIdentifier(c.launchLocale);
        auto delegate = launch("AppDelegate_iPhone");
        ASSERT_NE(delegate, nullptr);
        // Changed between the launch and the link, so code that asked the current locale instead
        // of the tab bar would pick the wrong index: 2 instead of 4 in the first row.
        NSLocale::setCurrentLocaleIdentifier(c.laterLocale);
        const size_t tabs = delegate->rootController()->viewControllers().size();
        delegate->rootController()->setSelectedIndex(1);
        EXPECT_EQ(UIApplication::sharedApplication()->handleOpenURL(NSURL::URLWithString(c.url)), c.answer);
        EXPECT_EQ(delegate->rootController()->selectedIndex(), c.answer ? c.tab : 1u);
        // Neither the locale change nor the link may add or remove a tab.
        EXPECT_EQ(delegate->rootController()->viewControllers().size(), tabs);
        UIApplicationMainFinish();
    }
}

// A page link whose path holds an escape reaches the host as it was written: decoding it would make
// an address with a space, which no request can carry.
TEST_F(AppDelegateTest, AContentHostPageKeepsItsEscapes) {
    auto delegate = launch("AppDelegate_iPhone");
    ASSERT_NE(delegate, nullptr);
    const std::string page = host().baseURL() + "/trailers/studio/my%20movie/";
    EXPECT_TRUE(UIApplication::sharedApplication()->handleOpenURL(NSURL::URLWithString(page)));
    // The page address travels as a query value, where its percent sign is escaped again: "%20"
    // becomes "%2520". Had the path been decoded first, the log would show "my%20movie" and the
    // search would not match. The log is read afresh on each turn of the loop.
    const auto asked = [&] {
        for (const std::string& line : logLines())
            if (line.find("showtimes.movie_id.php?url=") != std::string::npos && line.find("my%2520movie") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(runMainLoopUntil(asked, 10)) << "the host was never asked about the page";
}

TEST_F(AppDelegateTest, AContentHostPageOpensItsMovieAndATheaterLinkSelectsTheTheater) {
    const CatalogueMovie& movie = host().catalogue().movies().at(1);
    const CatalogueTheater& theater = host().catalogue().theaters().at(2);
    auto delegate = launch("AppDelegate_iPad", UIUserInterfaceIdiomPad);
    ASSERT_NE(delegate, nullptr);

    // The page's query goes; the movie is found by the host's script, then its page opens.
    const std::string page =
        host().baseURL() + "/trailers/" + host().catalogue().studioOf(movie).slug + "/" + movie.slug + "/?from=mail";
    // The link is accepted before the movie is known. The page is pushed only after the host has
    // answered, hence the wait for a second controller below.
    EXPECT_TRUE(UIApplication::sharedApplication()->handleOpenURL(NSURL::URLWithString(page)));
    auto featured = tab(*delegate, 0);
    ASSERT_TRUE(runMainLoopUntil([&] { return featured->viewControllers().size() == 2; }, 10));
    EXPECT_EQ(describeMoviePage(featured->topViewController()), "Movie " + movie.uid + " (details)");

    // The theater comes from the host off the main thread, then the tablet screen shows it.
    EXPECT_TRUE(UIApplication::sharedApplication()->handleOpenURL(
        NSURL::URLWithString("moviebrowser://app/theaterShowtime/" + theater.id)));
    // The tab changes at once, while the theater itself is still being fetched.
    EXPECT_EQ(delegate->rootController()->selectedIndex(), 3u);
    auto inTheaters = std::dynamic_pointer_cast<InTheatersViewController_iPad>(delegate->inTheatersViewController());
    ASSERT_NE(inTheaters, nullptr);
    // Until the host answers, the screen has no selected theater and the pointer is null, so the
    // wait has to succeed before uid() is read.
    ASSERT_TRUE(runMainLoopUntil([&] { return inTheaters->selectedTheater() != nullptr; }, 10));
    EXPECT_EQ(inTheaters->selectedTheater()->uid(), theater.id);
}

TEST_F(AppDelegateTest, ALocalNotificationOpensItsMovieOnlyWhenTheUserOpenedIt) {
    struct Case {
        UIApplicationState state;
        Value userInfo;
        std::string pushed;
    };
    // The type decides the section: in theaters opens showtimes, pre-order opens the store page.
    // The active row must open nothing although it names a movie, and the last row has no movie to
    // open.
    const std::vector<Case> cases = {
        {UIApplicationStateInactive,
         Value::dictionary({{"MovieNotificationUIDKey", "m1"}, {"MovieNotificationTypeKey", "MovieNotificationTypeInTheaters"}}),
         "Movie m1 (showtimes)"},
        {UIApplicationStateBackground,
         Value::dictionary({{"MovieNotificationUIDKey", "m2"}, {"MovieNotificationTypeKey", "kMovieNotificationTypePreOrder"}}),
         "Movie m2 (related, store page)"},
        {UIApplicationStateActive, Value::dictionary({{"MovieNotificationUIDKey", "m3"}}), ""},
        {UIApplicationStateInactive, Value::dictionary({}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushed);
        auto delegate = launch("AppDelegate_iPhone");
        ASSERT_NE(delegate, nullptr);
        auto application = UIApplication::sharedApplication();
        auto notification = std::make_shared<UILocalNotification>();
        notification->setAlertBody("Now in theaters");
        notification->setUserInfo(c.userInfo);
        // Scheduled an hour ahead and then delivered by hand below, so the later checks can tell
        // whether handling it took it off the schedule.
        notification->setFireDate(NSDate::dateWithTimeIntervalSinceNow(3600));
        application->scheduleLocalNotification(notification);
        // The state has to be set before the delivery, because it is what separates a notification
        // the user opened from one that arrived while the application was in use.
        application->simulateStateChange(c.state);
        delegate->application_didReceiveLocalNotification(*application, notification);
        auto featured = tab(*delegate, 0);
        if (c.pushed.empty()) {
            EXPECT_EQ(featured->viewControllers().size(), 1u);
        } else {
            EXPECT_EQ(describeMoviePage(featured->topViewController()), c.pushed);
        }
        // Holds for the m3 row alone: the application is active and there is a movie to tell about
        // again later.
        const bool repeated = c.state == UIApplicationStateActive && !c.userInfo["MovieNotificationUIDKey"].isNull();
        if (repeated) {
            // Not shown while the user is in the application: the same news half an hour later.
            ASSERT_TRUE(runMainLoopUntil([&] { return application->scheduledLocalNotifications().size() == 1; }));
            const auto again = application->scheduledLocalNotifications().front();
            // It must be a new notification with the same text and movie, not the first one left
            // on the schedule.
            EXPECT_NE(again, notification);
            EXPECT_EQ(again->alertBody(), "Now in theaters");
            EXPECT_EQ(again->userInfo()["MovieNotificationUIDKey"], Value("m3"));
            ASSERT_TRUE(again->fireDate().has_value());
            // Half an hour is 1800 seconds, and 5 seconds either way allow for the time the test
            // takes. The first notification's 3600 would be far outside.
            EXPECT_NEAR(again->fireDate()->timeIntervalSinceNow(), 1800, 5);
        } else {
            EXPECT_TRUE(application->scheduledLocalNotifications().empty());
        }
        UIApplicationMainFinish();
    }
}

TEST_F(AppDelegateTest, ANotificationThatLaunchedTheApplicationOpensItsMovieAfterTheWindowIsUp) {
    auto notification = std::make_shared<UILocalNotification>();
    notification->setUserInfo(Value::dictionary({{"MovieNotificationUIDKey", "m9"}}));
    // The notification travels in the launch options and is handled by the last launch step, after
    // the tabs and window exist, so there is a navigation controller to push on. It has no type,
    // and such a notification opens the store page.
    auto delegate = launch("AppDelegate_iPhone", UIUserInterfaceIdiomPhone,
                           Value::dictionary({{UIApplicationLaunchOptionsLocalNotificationKey, Value(notification)}}));
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(describeMoviePage(tab(*delegate, 0)->topViewController()), "Movie m9 (related, store page)");
}

TEST_F(AppDelegateTest, TheOfflineCoverComesAndGoesWithTheNetworkCheck) {
    // A machine on a wired link whose name service knows the probe host, whatever this machine has.
    struct WiredMachine {
        // The provider is installed for the life of this object, so the destructor removes it even
        // when a failed assertion leaves the test early.
        WiredMachine() {
            SCNetworkReachabilitySetStateProviderForTesting([] {
                SCNetworkState state;
                state.interfaces.push_back({"eth0", true, false, false, {{192, 0, 2, 2}}});
                // A line in the layout of the Linux routing table. Destination and mask of zero
                // make it the default route, and flags 0003 mean up and through a gateway. The
                // gateway is written lowest byte first, so 010200C0 reads as C0 00 02 01, next to
                // the interface's own address.
                state.routes = SCNetworkState::parseIPv4Routes("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
                // The name must be the same as the probe host set below, or the lookup would fail
                // and the device would stay offline even after the forced state is lifted.
                state.names = {{"www.example.com", {{198, 51, 100, 7}}}};
                return state;
            });
        }
        ~WiredMachine() { SCNetworkReachabilitySetStateProviderForTesting(nullptr); }
    } machine;
    QVXReachability::setInternetProbeHostName("www.example.com");
    // Forced before the launch, so that its very first check already finds no network.
    SCNetworkReachabilitySetForcedOffline(true);
    auto delegate = launch<AppDelegate_iOS>("AppDelegate_iPhone");
    ASSERT_NE(delegate, nullptr);
    auto window = delegate->window();
    MonotonicClock::advanceSeconds(1.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->noWifiViewController() != nullptr; }));
    const auto& cover = delegate->noWifiViewController()->view();
    EXPECT_EQ(cover->superview(), window.get());
    // The last subview is drawn on top, so the cover hides the tabs.
    EXPECT_EQ(window->subviews().back(), cover);
    EXPECT_TRUE(CGRectEqualToRect(cover->frame(), window->bounds()));
    // Flexible width 2 and flexible height 16 make 18: the cover keeps filling the window when its
    // size changes.
    EXPECT_EQ(cover->autoresizingMask(), 18u);
    EXPECT_FALSE(window->isUserInteractionEnabled());
    // A screen reader reads the cover alone, not the tabs and screen beneath it, and is told the
    // screen changed.
    std::vector<std::string> read;
    for (const auto& element : UIAccessibilityReadScreen(window.get())) read.push_back(element.label);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), "No Internet Connection");
    // Exactly two elements, both from the cover. A third would mean that the screen beneath can
    // still be reached; the last label is printed to show which one it was.
    EXPECT_EQ(read.size(), 2u) << read.back();
    bool screenChanged = false;
    for (const auto& posted : UIAccessibilityTakePostedNotifications())
        screenChanged |= posted.notification == UIAccessibilityScreenChangedNotification;
    EXPECT_TRUE(screenChanged);

    // Back online: the next activation refuses touches until its check, a second later, answers.
    SCNetworkReachabilitySetForcedOffline(false);
    auto application = UIApplication::sharedApplication();
    // Going inactive first makes the next change a true activation, which is what starts a new
    // check.
    application->simulateStateChange(UIApplicationStateInactive);
    application->simulateStateChange(UIApplicationStateActive);
    // The network is back, but the delegate does not know it yet, so touches stay refused until
    // the check has answered.
    EXPECT_FALSE(window->isUserInteractionEnabled());
    MonotonicClock::advanceSeconds(1.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->isOnline(); }));
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_TRUE(window->isUserInteractionEnabled());
}

// The background fetch runs the favourites check only when the bag allows it and the device is online;
// otherwise it answers "no data" at once.
TEST_F(AppDelegateTest, BackgroundFetchRunsTheFavouritesCheckOnlyWhenAllowedAndOnline) {
    struct Case {
        const char* name;
        bool bagAllows;
        bool online;
        bool answersAtOnce;
    };
    const Case cases[] = {
        {"allowed and online", true, true, false},
        {"bag says no", false, true, true},
        {"offline", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop and ahead of the launch, so each row has a server of its own
        // that lasts until after its application is finished.
        TestHTTPServer bagHost;
        const Value document = Value::dictionary({{"BASE", Value::dictionary({{"localNotificationsEnabled", c.bagAllows}})}});
        const auto bytes = NSPropertyListSerialization::dataWithPropertyList_format_options_error(
            document, NSPropertyListXMLFormat_v1_0);
        bagHost.serve("/trailers", 200, std::string(bytes->begin(), bytes->end()), "application/x-plist");
        // Replaces the bag host chosen in SetUp, and must do so before the launch, which is when
        // the bag is created.
        AppSettings::setBagHost(bagHost.baseURL());
        QVXReachability::setInternetProbeHostName(c.online ? "127.0.0.1" : "www.example.com");
        SCNetworkReachabilitySetForcedOffline(!c.online);
        auto delegate = launch("AppDelegate_iPhone");
        ASSERT_NE(delegate, nullptr);
        ASSERT_TRUE(runMainLoopUntil([&] { return bagHost.requestCount() > 0; }));
        // A counted request does not mean the bag has read the answer. The default is a null
        // value, not false, so the row that says no also waits for the real entry and cannot pass
        // on a missing key.
        ASSERT_TRUE(runMainLoopUntil([&] {
            return delegate->bag()->valueForKey_withDefault("localNotificationsEnabled", Value()) == Value(c.bagAllows);
        }));
        // A list and not a flag, so a second call of the completion handler would show as a second
        // entry.
        std::vector<UIBackgroundFetchResult> results;
        delegate->application_performFetchWithCompletionHandler(
            *UIApplication::sharedApplication(), [&](UIBackgroundFetchResult result) { results.push_back(result); });
        if (c.answersAtOnce) {
            // Checked before the loop turns again, so the answer must have come during the call
            // itself.
            EXPECT_EQ(results, std::vector<UIBackgroundFetchResult>{UIBackgroundFetchResultNoData});
        } else {
            // The service answers once, later, on the main queue.
            EXPECT_TRUE(results.empty());
            ASSERT_TRUE(runMainLoopUntil([&] { return !results.empty(); }, 20));
            EXPECT_EQ(results.size(), 1u);
        }
        UIApplicationMainFinish();
        SCNetworkReachabilitySetForcedOffline(false);
    }
}

TEST_F(AppDelegateTest, OnlyWebLinksAreHandedToTheSystem) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The scheme is compared as written, so "HTTP" in capitals is refused, as are other schemes
    // and an address with none.
    const Case cases[] = {{"http://example.com/a", true},   {"https://example.com/", true}, {"HTTP://example.com/", false},
                          {"ftp://example.com/file", false}, {"mailto:a@example.com", false}, {"example.com/page", false}};
    auto delegate = launch("AppDelegate_iPhone");
    std::vector<std::string> opened;
    // Catches what would go to the system: the address is noted and reported as opened, and
    // nothing leaves the test.
    UIApplication::sharedApplication()->setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opened.clear();
        auto url = NSURL::URLWithString(c.url);
        EXPECT_EQ(AppDelegate_Shared::shouldOpenURL(url), c.opened);
        // Called for refused links too, because openURL has to apply the rule itself and not rely
        // on its callers asking shouldOpenURL first.
        AppDelegate_Shared::openURL(url);
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
    }
}

TEST_F(AppDelegateTest, TheNoSyncDirectoryIsMadeOnceAndFallsBackToTheDocuments) {
    auto delegate = launch("AppDelegate_iPhone");
    const std::string documents = delegate->applicationDocumentsDirectory();
    const std::string noSync = documents + "/local.nosync";
    // Asking for the path is what creates the directory; the next line finds it on disk.
    EXPECT_EQ(delegate->noSyncApplicationDocumentsDirectory(), noSync);
    EXPECT_TRUE(std::filesystem::is_directory(noSync));
    EXPECT_EQ(delegate->sandboxApplicationDocumentsDirectory(), noSync);
    // Something that is already there is answered as it is, even a file.
    std::filesystem::remove(noSync);
    // The stream is a temporary, so the file is written and closed by the end of this statement,
    // before the path is asked for again.
    std::ofstream(noSync) << "file";
    EXPECT_EQ(delegate->noSyncApplicationDocumentsDirectory(), noSync);
    // When it cannot be made, the documents directory.
    std::filesystem::remove(noSync);
    // A directory without write permission accepts no new entries, so making the subdirectory
    // fails.
    std::filesystem::permissions(documents, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const bool canStillWrite = ::access(documents.c_str(), W_OK) == 0;  // root ignores permissions
    // Where the account can write in spite of the permissions, the failure cannot be produced and
    // the check is left out.
    if (!canStillWrite) {
        EXPECT_EQ(delegate->noSyncApplicationDocumentsDirectory(), documents);
    }
    // Write permission comes back so that the temporary home can be emptied and removed.
    std::filesystem::permissions(documents, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

}  // namespace
