/*
 * Shows a movie's showtimes in two panes fed by one fetch. start() does the wiring: it makes the
 * panes, loads the right one's list, gives the service its handlers and then asks for the first
 * fetch. An answer goes to the list first and then to the left pane's day picker. The handlers
 * hold the list, the left pane and the service weakly, so a late answer changes nothing once the
 * screen is gone. While the right pane is on screen, it also resets the list's insets as the
 * keyboard comes and goes.
 */
#include "ShowtimesViewController_iPad.h"

#include <algorithm>

#include "CacheManager.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "Posters.h"
#include "ShowtimesKeyboardInsets.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIKeyboard.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(ShowtimesViewController_iPad, UISplitViewController);
OBJC_REGISTER_CLASS(ShowtimesViewControllerLeftViewController, UIViewController);
OBJC_REGISTER_CLASS(ShowtimesViewControllerRightViewController, NoLocationViewController_iPad);

// --- Left pane ---

ShowtimesViewControllerLeftViewController::ShowtimesViewControllerLeftViewController(std::shared_ptr<Movie> movie)
    : movie_(std::move(movie)) {}

// Loaded on the first call and then shared. The holder is never deleted, so the image stays valid
// for later callers, even during exit.
UIImageRef ShowtimesViewControllerLeftViewController::placeholder() {
    static auto* image = new UIImageRef(UIImage::imageNamed("poster_unavailable_435"));
    return *image;
}

// Stacks the column from the top, each frame measured from the one above, so a height changed here
// moves everything below it. Counted from the bottom of the location bar, the day picker runs from
// 11 to 36 and the separator starts at 51.
void ShowtimesViewControllerLeftViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto self = std::static_pointer_cast<ShowtimesViewControllerLeftViewController>(shared_from_this());
    nearLocation_ = std::make_shared<NearLocationView>(CGRectMake(15, 79, kColumnWidth, NearLocationView::defaultHeightForView()));
    nearLocation_->mapView()->setDelegate(std::static_pointer_cast<TheaterMapViewDelegate>(self));
    nearLocation_->setDelegate(std::static_pointer_cast<NearLocationViewDelegate>(self));
    view()->addSubview(nearLocation_);
    datePicker_ = std::make_shared<DatePickerView>(CGRectMake(15, CGRectGetMaxY(nearLocation_->frame()) + 11, kColumnWidth, 25));
    view()->addSubview(datePicker_);
    separator_ = std::make_shared<UIView>(CGRectMake(15, CGRectGetMaxY(datePicker_->frame()) + 15, kColumnWidth, QVRoundToPixel(0.5)));
    separator_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    view()->addSubview(separator_);
    // Without a movie, or with a movie that has no posters, the poster view gets a null URL.
    const auto& posters = movie_ ? movie_->posters() : nullptr;
    coverArt_ = std::make_shared<AsynchronousImageView>(CGRectMake(15, CGRectGetMaxY(separator_->frame()) + 15, kColumnWidth, 435));
    coverArt_->setPlaceholderImage(placeholder());
    coverArt_->setUrl(posters ? posters->getPosterForSize(3) : nullptr);
    view()->addSubview(coverArt_);
    // The panes meet without a gutter (it would cross the bars): a hairline between the bars parts them.
    edge_ = std::make_shared<UIView>(CGRectZero);
    edge_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    view()->addSubview(edge_);
}

void ShowtimesViewControllerLeftViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // From the navigation bar down to the tab bar's top edge, wherever the bar lies (not the list's
    // bottom inset, which leaves the list a little more room than the bar takes).
    const CGRect bounds = view()->bounds();
    const CGFloat hairline = QVRoundToPixel(0.5);
    const CGFloat top = ShowtimesKeyboardInsets::kTop;
    const CGFloat bottom = bounds.size.height - bottomLayoutGuide()->length();
    // The clamp matters while the view is shorter than its bars, as before its first real layout:
    // a height of 0 would otherwise give the line a negative height.
    edge_->setFrame(CGRectMake(bounds.size.width - hairline, top, hairline, std::max<CGFloat>(bottom - top, 0)));
}

// Shifts what stands below the location bar by the same amount: with a delta of 200, a day picker
// at y 130 goes to 330, and a negative delta moves it back up. The edge is left out because it is
// placed from the view's bounds.
void ShowtimesViewControllerLeftViewController::wasDisclosed(CGFloat delta) {
    for (const auto& moved : {std::static_pointer_cast<UIView>(separator_), std::static_pointer_cast<UIView>(coverArt_),
                              std::static_pointer_cast<UIView>(datePicker_)}) {
        CGRect f = moved->frame();
        f.origin.y += delta;
        moved->setFrame(f);
    }
}

// --- Right pane ---

ShowtimesViewControllerRightViewController::ShowtimesViewControllerRightViewController(std::shared_ptr<Movie> movie)
    : movie_(std::move(movie)) {}

// The center knows its observers by address, so whatever is still registered must go before this
// one is freed.
ShowtimesViewControllerRightViewController::~ShowtimesViewControllerRightViewController() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
}

void ShowtimesViewControllerRightViewController::viewDidLoad() {
    NoLocationViewController_iPad::viewDidLoad();
    showtimesView_ = ShowtimesView::create(view()->bounds(), movie_);
    showtimesView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    showtimesView_->setAllowsSelection(false);
    const UIEdgeInsets insets{ShowtimesKeyboardInsets::kTop, 0, ShowtimesKeyboardInsets::barHeight(), 0};
    showtimesView_->setContentInset(insets);
    showtimesView_->setScrollIndicatorInsets(insets);
    // Setting an inset does not by itself place the content, so the list is scrolled to minus the
    // top inset, which starts its first row below the bar instead of under it.
    showtimesView_->setContentOffset(CGPointMake(0, -insets.top));
    CGRect message = showtimesView_->noShowtimes()->frame();
    message.origin.y = 42;
    showtimesView_->noShowtimes()->setFrame(message);
    view()->addSubview(showtimesView_);
}

void ShowtimesViewControllerRightViewController::viewWillLayoutSubviews() {
    NoLocationViewController_iPad::viewWillLayoutSubviews();
    // The prompt stands over the (empty) list while no place is in use.
    if (noLocation()->superview()) view()->bringSubviewToFront(noLocation().get());
}

void ShowtimesViewControllerRightViewController::viewWillAppear(bool animated) {
    NoLocationViewController_iPad::viewWillAppear(animated);
    registerForKeyboardNotifications();
}

void ShowtimesViewControllerRightViewController::viewWillDisappear(bool animated) {
    NoLocationViewController_iPad::viewWillDisappear(animated);
    unregisterForKeyboardNotifications();
}

void ShowtimesViewControllerRightViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    NoLocationViewController_iPad::didRotateFromInterfaceOrientation(from);
    showtimesView()->refresh();
}

// Drops the old pair first, since a second registration would run the handler twice for one
// keyboard event. The loop then adds one observer per direction: true goes with did-show, false
// with did-hide.
void ShowtimesViewControllerRightViewController::registerForKeyboardNotifications() {
    auto center = NSNotificationCenter::defaultCenter();
    unregisterForKeyboardNotifications();
    std::weak_ptr<NSObject> weak = weak_from_this();
    for (const bool shown : {true, false}) {
        center->addObserver_selector_name_object(
            this,
            [weak, shown](const NSNotification& notification) {
                if (auto self = std::static_pointer_cast<ShowtimesViewControllerRightViewController>(weak.lock()))
                    self->updateContentInsetsForKeyboardNotification_keyboardWasShown(notification, shown);
            },
            shown ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, nullptr);
    }
}

// Removes by name, so other notifications observed by this pane stay registered. Calling it with
// nothing registered does no harm.
void ShowtimesViewControllerRightViewController::unregisterForKeyboardNotifications() {
    auto center = NSNotificationCenter::defaultCenter();
    center->removeObserver_name_object(this, UIKeyboardDidShowNotification, nullptr);
    center->removeObserver_name_object(this, UIKeyboardDidHideNotification, nullptr);
}

void ShowtimesViewControllerRightViewController::updateContentInsetsForKeyboardNotification_keyboardWasShown(
    const NSNotification& notification, bool shown) {
    const auto insets = ShowtimesKeyboardInsets::insetsForKeyboardNotification(notification, shown);
    const auto& list = showtimesView();
    list->setContentInset(insets);
    list->setScrollIndicatorInsets(insets);
    list->refresh();
}

// --- The screen ---

ShowtimesViewController_iPad::ShowtimesViewController_iPad(std::shared_ptr<Movie> movie) : movie_(std::move(movie)) {}

// Made in two steps because start() uses shared_from_this(), which needs a shared_ptr that already
// owns the screen; the constructor would be too early.
std::shared_ptr<ShowtimesViewController_iPad> ShowtimesViewController_iPad::initWithMovie_andDisclosedTid(
    std::shared_ptr<Movie> movie, std::optional<std::string> theaterUid) {
    auto screen = std::make_shared<ShowtimesViewController_iPad>(std::move(movie));
    screen->start(std::move(theaterUid));
    return screen;
}

void ShowtimesViewController_iPad::start(std::optional<std::string> theaterUid) {
    left_ = std::make_shared<ShowtimesViewControllerLeftViewController>(movie_);
    right_ = std::make_shared<ShowtimesViewControllerRightViewController>(movie_);
    // Asking for the list loads the right pane's view, which is where the list is made, so the
    // handlers below have one to refer to.
    auto list = right_->showtimesView();
    if (theaterUid) {
        // The theater may have to come from the network: never wait for it on the main thread.
        std::weak_ptr<ShowtimesView> weakList = list;
        // The lookup works on its own copy of the uid, then returns to the main queue before the
        // list is touched. If the list is gone by then, or no theater was found, nothing is
        // disclosed.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weakList, uid = *theaterUid] {
            Theaters theaters = CacheManager::instance()->getTheatersForId(uid);
            dispatch_async(dispatch_get_main_queue(), [weakList, theaters = std::move(theaters)] {
                auto showtimes = weakList.lock();
                if (showtimes && !theaters.empty()) showtimes->showtimesDisclosedForTheater(theaters.front());
            });
        });
    }
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    setGutterWidth(0);
    setViewControllers({left_, right_});
    setDelegate(std::static_pointer_cast<UISplitViewControllerDelegate>(
        std::static_pointer_cast<ShowtimesViewController_iPad>(shared_from_this())));

    showtimesService_ = ShowtimesForMovieService::initWithMovieID(movie_ ? movie_->uid().value_or("") : "");
    std::weak_ptr<ShowtimesView> weakList = list;
    std::weak_ptr<ShowtimesViewControllerLeftViewController> weakLeft = left_;
    // The list takes the new theaters before the days are applied to the picker. A failed fetch
    // also passes through setTheaters and is marked as failed afterwards. If the left pane is
    // gone, the list is still updated.
    showtimesService_->setResponseHandler([weakList, weakLeft](std::optional<Theaters> theaters, std::optional<NSError> error) {
        auto showtimes = weakList.lock();
        if (!showtimes) return;
        showtimes->setTheaters(std::move(theaters));
        if (error) showtimes->setLoadFailed(true);
        if (auto leftPane = weakLeft.lock()) showtimes->applyAvailableDaysToPicker(*leftPane->datePicker());
    });
    // Clears the previous answer as a fetch starts, so theaters of another place or day do not
    // linger. nullopt means no answer yet, unlike an empty Theaters.
    showtimesService_->setFetchStartHandler([weakList] {
        if (auto showtimes = weakList.lock()) showtimes->setTheaters(std::nullopt);
    });
    std::weak_ptr<ShowtimesForMovieService> weakService = showtimesService_;
    list->setRetryHandler([weakService] {
        if (auto service = weakService.lock()) service->fetch();
    });
    // Comes last, so the handlers are in place before the fetch can start or answer.
    showtimesService_->fetch();
}
