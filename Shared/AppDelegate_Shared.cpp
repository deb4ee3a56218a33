/*
 * Runs the application from launch to termination and turns links and local notifications into tab
 * selections and opened screens. Launch builds the tab bar from the virtual factories and records
 * each tab's route name in tabRoutes_, which later routing uses to turn a name into an index.
 * Life-cycle and reachability events feed one delayed network check, whose answer returns to the
 * main thread through setIsOnline. Slow work goes to a global queue holding only a weak pointer to
 * the delegate, and its result is applied on the main queue. Routing relies on buildTabsAndWindow
 * having run, since it reads the screens and routes stored there.
 */
#include "AppDelegate_Shared.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "AVFoundation/AVAudioSession.h"
#include "Accessibility/QVAccessibilityInitialize.h"
#include "AppSettings.h"
#include "Bag/QVBag.h"
#include "CacheManager.h"
#include "Dispatch/Dispatch.h"
#include "FeaturedViewController.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"
#include "InTheatersContainerViewController.h"
#include "LocationDateManager.h"
#include "Movie.h"
#include "MovieBuilderServices.h"
#include "Service/FavoritesLaunch.h"
#include "Service/MovieNotificationService.h"
#include "Networking/QVXReachability.h"
#include "ObjC/ObjCClass.h"
#include "PJAccessibilitySupport.h"
#include "PJFeatureManager.h"
#include "PJPassthroughNavController.h"
#include "ReachabilityUtil.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILocalNotification.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIOpenFailureAlert.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBarItem.h"
#include "UIKit/UIUserNotificationSettings.h"
#include "UIKit/UIViewAppearance.h"
#include "UIKit/UIWindow.h"
#include "UINavigationController+PJAdditions.h"
#include "WebServicesAdaptor.h"
#include "Utilities/QVDevicePredicates.h"

// The registered name "isOnline" must match the key setIsOnline announces, or observers of that
// key would miss the change. isRetinaDisplay has no setter here.
OBJC_REGISTER_CLASS(AppDelegate_Shared, NSObject)
    .property("isOnline", &AppDelegate_Shared::isOnline, &AppDelegate_Shared::setIsOnline)
    .property("isRetinaDisplay", &AppDelegate_Shared::isRetinaDisplay);

namespace {

// Names the delayed call that checkNetwork puts on the main run loop.
constexpr char kCheckNetworkKey[] = "_checkNetwork";

// Looked up in a local notification's userInfo: the first key gives the movie id to open, the
// second a type that is compared with the in-theaters value to pick the section shown.
constexpr char kNotificationUIDKey[] = "MovieNotificationUIDKey";
constexpr char kNotificationTypeKey[] = "MovieNotificationTypeKey";
constexpr char kNotificationTypeInTheaters[] = "MovieNotificationTypeInTheaters";

// Ids that a link carries into request paths: only the characters the feeds use.
bool isFeedId(std::string_view id) {
    // An empty id is refused explicitly, because all_of is true for an empty range. For example
    // "abc-12_x" passes and "a/b" fails on the slash. The unsigned char parameter matters: isalnum
    // is undefined for negative char values, which bytes above 127 can be.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '_' || c == '-';
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has, and would run past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

}  // namespace

AppDelegate_Shared::AppDelegate_Shared() = default;

// Both the reachability observer and the delayed network check capture a bare this, so they have
// to be withdrawn before the object goes away.
AppDelegate_Shared::~AppDelegate_Shared() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this);
}

std::shared_ptr<AppDelegate_Shared> AppDelegate_Shared::sharedDelegate() {
    // Also nullptr when there is no application object yet, so callers must test the result.
    auto application = UIApplication::sharedApplication();
    return application ? std::dynamic_pointer_cast<AppDelegate_Shared>(application->delegate()) : nullptr;
}

void AppDelegate_Shared::setIsOnline(bool online) {
    // The change object lives until the function returns, so the assignment happens inside its
    // scope. Subclasses that override the setter should call this one to keep the key observable.
    objc::KeyValueChange change(*this, "isOnline");
    isOnline_ = online;
}

std::shared_ptr<UITabBarProtocol> AppDelegate_Shared::rootController() {
    // A factory that returns nothing, or a controller that is not a UITabBarProtocol, leaves the
    // member empty. The next call then runs the factory again, so every user of the result tests
    // it for null.
    if (!rootController_) rootController_ = std::dynamic_pointer_cast<UITabBarProtocol>(createRootViewController());
    return rootController_;
}

// ---- Launch -------------------------------------------------------------------------------------

bool AppDelegate_Shared::application_didFinishLaunchingWithOptions(UIApplication& application, const Value& options) {
    // The order carries dependencies. The bar appearance is set before any bar is put in a window,
    // and the launch notification comes after the tabs because it needs their routes and the
    // featured screen. The network check is only scheduled here, with its one-second delay, so it
    // does not hold up the launch.
    recordRetinaDisplay();
    createBag();
    setBackgroundFetchInterval(application);
    registerForNotifications(application);
    checkNetwork();
    openCachesOnce();
    styleNavigationBars();
    setAudioSessionCategory();
    buildTabsAndWindow();
    handleLaunchNotification(application, options);
    startAccessibility();
    return true;
}

void AppDelegate_Shared::startAccessibility() {
    const char* setting = std::getenv("MB_ACCESSIBILITY");
    // Only the exact text "off" stops the installers; an unset variable or any other value, "OFF"
    // included, lets them run.
    if (setting && std::string_view(setting) == "off") return;
    accessibilityInitialize();
    QVAccessibilityInitialize();
}

void AppDelegate_Shared::accessibilityInitialize() {
    PJAXPerformAfterDelay(kAccessibilityInstallDelay, [] { PJAccessibilityInstallSafeCategories(); });
}

// A scale of 3 counts as well as 2; the value is read once at launch and kept.
void AppDelegate_Shared::recordRetinaDisplay() { isRetinaDisplay_ = UIScreen::mainScreen()->scale() >= 2; }

void AppDelegate_Shared::createBag() { bag_ = QVBag::initWithBagURL(NSURL::URLWithString(AppSettings::bagURL())); }

void AppDelegate_Shared::setBackgroundFetchInterval(UIApplication& application) {
    application.setMinimumBackgroundFetchInterval(kMinimumBackgroundFetchInterval);
}

void AppDelegate_Shared::registerForNotifications(UIApplication& application) {
    if (!isCendroOrLater() || isTV()) return;
    application.registerUserNotificationSettings(UIUserNotificationSettings::settingsForTypes_categories(
        UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert, {}));
}

void AppDelegate_Shared::openCachesOnce() {
    // The flag makes a second call on this delegate do nothing, so the services, the location and
    // the favourites start are not set up twice.
    if (haveOpenedCache_) return;
    // The model builds movie pages with the application's own fetching: gallery, reviews, mail text.
    MovieBuilderServices::set(MovieBuilderServices::applicationServices());
    // The closure captures nothing, so the model can keep it without depending on the delegate's
    // lifetime. It returns just the text of the answer.
    Movie::setEmailMessageFetcher(
        [](const std::string& uid) { return WebServicesAdaptor::instance()->getEmailMessage(uid).text; });
    LocationDateManager::sharedInstance()->setLocationAsCurrentLocation();
    CacheManager::applicationDidOpen();
    // Set before startFavorites, so a nested call made from there would already return at the top.
    haveOpenedCache_ = true;
    startFavorites();
}

// On the background-priority queue: the favourites store, and the listener that keeps the notification
// database in line with the favourite movies while the application is not in the background.
void AppDelegate_Shared::startFavorites() { startFavoritesAtLaunch(); }

void AppDelegate_Shared::styleNavigationBars() {
    // Appearance values are applied to views as they enter a window, which is why this step runs
    // before buildTabsAndWindow shows one.
    UINavigationBar::appearance().setBarStyle(UIBarStyleBlack);
    // Alerts and sheets draw a near-white panel, on which the window's gold tint hardly shows
    // (1.7:1): their buttons take the theme's dark grey instead, as the application's own sheets do.
    const UIColorRef buttons = UIColor_PJTheme::colorForSeparator();
    // Limited to views inside these three containers, so the window's own tint, set in
    // buildTabsAndWindow, still applies elsewhere.
    UIView::appearanceWhenContainedIn<UIAlertController>().setTintColor(buttons);
    UIView::appearanceWhenContainedIn<UIAlertView>().setTintColor(buttons);
    UIView::appearanceWhenContainedIn<UIActionSheet>().setTintColor(buttons);
}

void AppDelegate_Shared::setAudioSessionCategory() {
    // The error is received and dropped: a refused category does not stop the launch.
    NSError ignored;
    AVAudioSession::sharedInstance()->setCategory_error(AVAudioSessionCategoryPlayback, &ignored);
}

void AppDelegate_Shared::buildTabsAndWindow() {
    // Read once, so the calendar and in-theaters tabs are both built or both left out. With every
    // factory supplying a screen, the favourites tab has index 4 when theaters are enabled and
    // index 2 when they are not, which is why routes are looked up by name and not by fixed
    // number.
    const bool theaters = PJFeatureManager::sharedManager()->isTheaterEnabled();
    std::vector<std::shared_ptr<UIViewController>> tabs;
    tabRoutes_.clear();
    auto addTab = [&](const std::shared_ptr<UIViewController>& screen, const char* titleKey, const char* imageName,
                      bool passthrough, const char* route) {
        // A missing screen is skipped before its route is recorded. tabRoutes_ and tabs therefore
        // grow together, and index i means the same tab in both.
        if (!screen) return;
        tabRoutes_.push_back(route);
        const std::string title = NSLocalizedString(titleKey);
        screen->setTabBarItem(tabBarItemWithTitle_forImageNamed(title, imageName));
        screen->setTitle(title);
        tabs.push_back(passthrough ? std::make_shared<PJPassthroughNavController>(screen)
                                   : std::make_shared<UINavigationController>(screen));
    };
    // Kept in a member as well as in the tab, because links and notifications call it directly to
    // open a movie.
    featuredViewController_ = createFeaturedViewController();
    addTab(featuredViewController_, "Featured", "UITabBarFeatured", true, "featured");
    addTab(createTopViewController(), "TopCharts", "UITabBarCharts", false, "topcharts");
    if (theaters) {
        addTab(createCalendarController(), "Calendar", "UITabBarCalendar", false, "calendar");
        inTheatersViewController_ = createInTheatersViewController();
        addTab(inTheatersViewController_, "InTheaters", "UITabBarInTheaters", false, "intheaters");
    }
    addTab(createFavoritesViewController(), "Favorites", "UITabBarFavorites", false, "favorites");
    if (PJFeatureManager::sharedManager()->isSearchTabEnabled())
        addTab(createSearchViewController(), "Search", "", false, "search");

    auto root = rootController();
    // The controllers are handed over in the order their routes were recorded; inserting or
    // reordering tabs later would break tabIndexForRoute.
    if (root) root->setViewControllers(std::move(tabs));
    window_ = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    window_->setTintColor(UIColor_PJTheme::appTintColor());
    window_->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The root is held as a UITabBarProtocol, so it is cast back to a view controller here.
    // Without a root the cast gives null and the window gets no root controller.
    window_->setRootViewController(std::dynamic_pointer_cast<UIViewController>(root));
    window_->makeKeyAndVisible();
}

void AppDelegate_Shared::handleLaunchNotification(UIApplication& application, const Value& options) {
    if (auto notification = options[UIApplicationLaunchOptionsLocalNotificationKey].asObject<UILocalNotification>())
        application_didReceiveLocalNotification(application, notification);
}

// ---- Life cycle ---------------------------------------------------------------------------------

void AppDelegate_Shared::observeReachability(bool observe) {
    auto center = NSNotificationCenter::defaultCenter();
    // The flag keeps registration to one at a time: two calls with true add a single observer, and
    // a call with false when nothing is registered changes nothing.
    if (observe && !observingReachability_) {
        center->addObserver_selector_name_object(
            this, [this](const NSNotification& notification) { networkReachabilityNotification(notification); },
            kReachabilityChangedNotification, nullptr);
    } else if (!observe && observingReachability_) {
        center->removeObserver_name_object(this, kReachabilityChangedNotification, nullptr);
    }
    observingReachability_ = observe;
}

void AppDelegate_Shared::applicationDidEnterBackground(UIApplication&) {
    CacheManager::applicationWillClose();
    observeReachability(false);
}

void AppDelegate_Shared::applicationWillEnterForeground(UIApplication&) {
    // Checks at once as well as observing again, because changes made while the observer was
    // removed were not delivered.
    checkNetwork();
    observeReachability(true);
}

void AppDelegate_Shared::applicationDidBecomeActive(UIApplication&) { checkNetwork(); }

// The notification's content is not read; it only triggers a new check.
void AppDelegate_Shared::networkReachabilityNotification(const NSNotification&) { checkNetwork(); }

void AppDelegate_Shared::applicationWillTerminate(UIApplication&) { CacheManager::applicationWillClose(); }

void AppDelegate_Shared::applicationDidReceiveMemoryWarning(UIApplication&) {
    CacheManager::GetInstance()->clearMemoryCaches();
}

void AppDelegate_Shared::checkNetwork() {
    // The closure holds a bare this, which the destructor covers by cancelling pending calls.
    // Calls are not merged: three events in quick succession lead to three checks, and
    // networkChecks_ sorts out their answers.
    NSRunLoop::mainRunLoop()->performAfterDelay(this, kCheckNetworkKey, 1.0, [this] { _checkNetwork(); });
}

// The check may resolve the content host's name and try its port, which can take seconds: it runs on
// a worker and the answer comes back to the main thread. Only the latest check's answer counts, so a
// slow earlier one never overrides it.
void AppDelegate_Shared::_checkNetwork() {
    // The counter is raised and later compared on the main thread, so it needs no lock. If check 1
    // is still waiting when check 2 starts, networkChecks_ is 2 and the late answer of check 1 is
    // dropped.
    const uint64_t check = ++networkChecks_;
    std::weak_ptr<NSObject> weak = weak_from_this();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, check] {
        const bool online = ReachabilityUtil::checkIsOnline();
        dispatch_async(dispatch_get_main_queue(), [weak, check, online] {
            auto self = std::static_pointer_cast<AppDelegate_Shared>(weak.lock());
            // setIsOnline is virtual, so a device delegate's own reaction to the answer starts
            // here, on the main thread.
            if (self && check == self->networkChecks_) self->setIsOnline(online);
        });
    });
}

void AppDelegate_Shared::application_performFetchWithCompletionHandler(
    UIApplication&, std::function<void(UIBackgroundFetchResult)> completionHandler) {
    // Without a bag, or without this key in it, fetching counts as enabled.
    const Value enabled = bag_ ? bag_->valueForKey_withDefault("localNotificationsEnabled", Value(true)) : Value(true);
    // The setting is tested first, so a disabled fetch never starts the connectivity test.
    if (enabled.boolValue() && ReachabilityUtil::checkIsOnline()) {
        // The handler is moved away, so it must not be used after this line; the return keeps each
        // path to one use of it.
        MovieNotificationService::sharedInstance()->updateWithCompletionHandler(std::move(completionHandler));
        return;
    }
    completionHandler(UIBackgroundFetchResultNoData);
}

// ---- Opened URLs --------------------------------------------------------------------------------

void AppDelegate_Shared::openURL(const std::shared_ptr<NSURL>& url) {
    if (shouldOpenURL(url)) UIOpenFailureAlert::openURL(url, UIOpenFailureAlert::kLinkTitle);
}

bool AppDelegate_Shared::shouldOpenURL(const std::shared_ptr<NSURL>& url) {
    // A null URL or one without a scheme yields no value and is refused.
    const auto scheme = url ? url->scheme() : std::nullopt;
    return scheme && (*scheme == "http" || *scheme == "https");
}

void AppDelegate_Shared::clearSelectedTab() {
    auto root = rootController();
    if (!root) return;
    // The cast gives null for an empty selection or a screen that is not a navigation stack, and
    // then nothing is dismissed.
    if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController()))
        UINavigationController_PJAdditions::dismissModalsAndPopovers(*navigation);
}

void AppDelegate_Shared::selectTab(size_t index) {
    // The index is not checked here; callers pass one obtained from tabIndexForRoute.
    if (auto root = rootController()) root->setSelectedIndex(index);
}

bool AppDelegate_Shared::application_openURL_options(UIApplication&, const std::shared_ptr<NSURL>& url, const Value&) {
    return url && routeURL(*url);
}

std::optional<size_t> AppDelegate_Shared::tabIndexForRoute(std::string_view route) const {
    for (size_t i = 0; i < tabRoutes_.size(); ++i)
        if (tabRoutes_[i] == route) return i;
    return std::nullopt;
}

void AppDelegate_Shared::selectTabForRoute(std::string_view route) {
    if (auto index = tabIndexForRoute(route)) selectTab(*index);
}

// Routes follow the tabs the bar was built with: the theaters switch may read differently now (the
// locale changed while running), but the tabs stay as they were made at launch.
bool AppDelegate_Shared::routeURL(const NSURL& url) {
    // A built in-theaters tab stands for the theaters feature in the rules below.
    const bool theaters = tabIndexForRoute("intheaters").has_value();
    const auto host = url.host();
    const auto contentHost = NSURL::URLWithString(AppSettings::contentHostRoot());
    // The leading slash is a component of its own, so "/detail/123" gives "/", "detail" and "123":
    // three components, with the id at index 2.
    const auto components = url.pathComponents();

    // A page of the content host: its movie, found by the host. The link keeps its own scheme.
    if (host && contentHost && contentHost->host() && equalsIgnoringCase(*host, *contentHost->host())) {
        const auto scheme = url.scheme().value_or("http");
        std::string page = scheme + "://" + *host;
        // The address is rebuilt from scheme, host, port and path alone, which leaves out any
        // query or fragment. Port 8080 with path "/a%20b" ends the address in ":8080/a%20b".
        if (auto port = url.port()) page += ":" + std::to_string(*port);
        page += url.percentEncodedPath();  // the escapes stay: the host names the page by its encoded path
        clearSelectedTab();
        selectTabForRoute("featured");
        if (featuredViewController_) featuredViewController_->openTrailerWithWebUrl(page);
        // True means the link was recognised; it is returned even when there is no featured screen
        // to open the movie.
        return true;
    }
    if (components.size() == 3 && components[1] == "detail") {
        // Ids are checked before anything on screen changes, so a refused link leaves the current
        // tab and its modals alone.
        if (!isFeedId(components[2])) return false;
        clearSelectedTab();
        selectTabForRoute("featured");
        if (featuredViewController_) featuredViewController_->openTrailerWithUID(components[2]);
        return true;
    }
    // The component at index 1 is not examined. In "/x/showtime/12/34" the movie id is "12" and
    // the theater id "34". Without the in-theaters tab such a link matches no later rule and is
    // refused.
    if (theaters && components.size() == 5 && components[2] == "showtime") {
        if (!isFeedId(components[3]) || !isFeedId(components[4])) return false;
        clearSelectedTab();
        selectTabForRoute("featured");
        if (featuredViewController_) featuredViewController_->openTrailerWithUID_andDiscloseTheater(components[3], components[4]);
        return true;
    }
    if (theaters && components.size() == 3 && components[1] == "theaterShowtime") {
        if (!isFeedId(components[2])) return false;
        clearSelectedTab();
        // The tab is shown immediately, while the theater itself is chosen later, once
        // selectTheaterWithId has its answer.
        selectTabForRoute("intheaters");
        selectTheaterWithId(components[2]);
        return true;
    }
    // The route name is the path's single part after the slash: host "tab" with path "/favorites"
    // asks for "favorites".
    if (components.size() == 2 && host && *host == "tab") return routeTab(components[1]);
    return false;
}

bool AppDelegate_Shared::routeTab(const std::string& name) {
    // The search tab is no deep link's target.
    if (name == "search") return false;
    // Looked up before the screen is touched, so an unknown name, or a tab that was not built,
    // changes nothing.
    const auto index = tabIndexForRoute(name);
    if (!index) return false;
    // Has to precede the switch, because it works on whichever tab is selected at that moment. The
    // pop below then acts on the newly selected tab and takes it back to its first screen.
    clearSelectedTab();
    selectTab(*index);
    if (auto root = rootController())
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root->selectedViewController()))
            navigation->popToRootViewControllerAnimated(false);
    return true;
}

// The theater is fetched on a worker (it may need the network) and selected when it arrives.
void AppDelegate_Shared::selectTheaterWithId(const std::string& theaterId) {
    // shared_from_this needs the delegate to be owned by a shared_ptr. The weak copy lets it be
    // destroyed while the fetch is running.
    std::weak_ptr<AppDelegate_Shared> weakSelf = std::static_pointer_cast<AppDelegate_Shared>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weakSelf, theaterId] {
        Theaters theaters = CacheManager::instance()->getTheatersForId(theaterId);
        // An unknown id or a failed fetch that yields an empty list leaves the tab as it is.
        if (theaters.empty()) return;
        // The first theater is copied into the closure, since the list ends with the worker's
        // block.
        dispatch_async(dispatch_get_main_queue(), [weakSelf, theater = theaters.front()] {
            if (auto self = weakSelf.lock(); self && self->inTheatersViewController_)
                self->inTheatersViewController_->theaterSelected(theater);
        });
    });
}

// ---- Local notifications ------------------------------------------------------------------------

void AppDelegate_Shared::application_didReceiveLocalNotification(UIApplication& application,
                                                                 const std::shared_ptr<UILocalNotification>& notification) {
    if (!notification) return;
    const Value& info = notification->userInfo();
    const auto uid = info[kNotificationUIDKey].asString();
    const auto type = info[kNotificationTypeKey].asString();
    if (uid) {
        // Any state but active counts as the user arriving through the notification, so its movie
        // is opened.
        if (application.applicationState() != UIApplicationStateActive) {
            clearSelectedTab();
            selectTabForRoute("featured");
            // A missing or different type falls to the related section, so only the exact
            // in-theaters value leads to showtimes.
            const bool inTheaters = type && *type == kNotificationTypeInTheaters;
            if (featuredViewController_)
                featuredViewController_->openTrailerWithUID_toSection(
                    std::string(*uid), inTheaters ? TrailersViewSectionShowtimes : TrailersViewSectionRelatedOpenStore);
        } else {
            // The user is in the application: the same news comes again later instead.
            MovieNotificationService::sharedInstance()->triggerNotificationWithMessage_movieId_type_fireDate(
                notification->alertBody(), std::string(*uid), type ? std::string(*type) : std::string(),
                NSDate::dateWithTimeIntervalSinceNow(kNotificationRepeatDelay));
        }
    }
    // Reached with or without a movie id, so a handled notification does not linger. In the active
    // case its replacement, due 1800 seconds (30 minutes) later, has been requested by now.
    application.cancelLocalNotification(notification);
}

// ---- Tabs and orientation -----------------------------------------------------------------------

std::shared_ptr<UITabBarItem> AppDelegate_Shared::tabBarItemWithTitle_forImageNamed(const std::string& title,
                                                                                    const std::string& imageName) {
    // The second image is found by name alone: "UITabBarCharts" is paired with
    // "UITabBarChartsSelected", so a new tab's images must follow that pattern.
    return std::make_shared<UITabBarItem>(title, UIImage::imageNamed(imageName), UIImage::imageNamed(imageName + "Selected"));
}

void AppDelegate_Shared::openStoreUrl_withTitle(const std::shared_ptr<NSURL>&, const std::string&) {}

UIInterfaceOrientationMask AppDelegate_Shared::application_supportedInterfaceOrientationsForWindow(UIApplication& application,
                                                                                                  UIWindow*) {
    // Phones let the root controller decide. If the system asks before the tabs are built,
    // rootController creates the root here, and buildTabsAndWindow then uses the same one.
    if (isCendroOrLater() && isPhone())
        if (auto root = std::dynamic_pointer_cast<UIViewController>(rootController()))
            return root->supportedInterfaceOrientations();
    // The orientations the application declares (asking the application would ask this delegate again).
    return UIApplicationDelegate::application_supportedInterfaceOrientationsForWindow(application, window_.get());
}

// ---- Directories --------------------------------------------------------------------------------

std::string AppDelegate_Shared::applicationDocumentsDirectory() const {
    const auto paths = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    // The last path found is taken; the fallback covers an empty search result, so back() is not
    // called on an empty list.
    return paths.empty() ? NSApplicationDirectories::documents() : paths.back();
}

std::string AppDelegate_Shared::noSyncApplicationDocumentsDirectory() const {
    const std::string documents = applicationDocumentsDirectory();
    const std::string path = documents + "/local.nosync";
    // Made when nothing is there; what is there already (even what a failed look could not see) is
    // answered as it is, never passed over for the documents.
    NSError error;
    // Intermediate folders are not created, so a missing documents directory makes this fail and
    // the documents path is returned. With this setting an existing folder is also reported as an
    // error, the usual outcome after the first call, and the code test below turns it back into
    // the path.
    if (NSFileManager::defaultManager()->createDirectoryAtPath_withIntermediateDirectories_attributes_error(path, false, {}, &error))
        return path;
    return error.code == NSFileWriteFileExistsError ? path : documents;
}
