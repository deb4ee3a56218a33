/*
 * Lays out a location bar that grows and shrinks between a one-line state and an open one, and
 * runs place searches from its text field. The location manager holds the place; this view keeps
 * just the open flag and redraws from both in update(), which button taps, layout passes and
 * location notifications all reach. A height change made there is passed to the delegate as a
 * difference. Searches answer later, so their blocks check a liveness token before touching the
 * view.
 */
#include "NearLocationView.h"

#include "DisplayUtil.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "LocationDateManager.h"
#include "MapKit/MKTypes.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "SearchBarUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIAlertController.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDevicePredicates.h"

// The accessibility layer reads these by name.
OBJC_REGISTER_CLASS(NearLocationView, UIView)
    .property("disclosed", &NearLocationView::disclosed, &NearLocationView::setDisclosed)
    .property("nearLabel", [](const NearLocationView& v) { return Value(std::static_pointer_cast<NSObject>(v.nearLabel())); })
    .property("currentLocation",
              [](const NearLocationView& v) { return Value(std::static_pointer_cast<NSObject>(v.currentLocation())); })
    .property("mapView", [](const NearLocationView& v) { return Value(std::static_pointer_cast<NSObject>(v.mapView())); })
    .property("searchBar", [](const NearLocationView& v) { return Value(std::static_pointer_cast<NSObject>(v.searchBar())); });

namespace {

// Names the delayed request, so an answer can cancel that one alone.
constexpr const char* kSlowSearchKey = "slowSearch";

}  // namespace

CGFloat NearLocationView::defaultHeightForView() { return 31; }

// Tablets get a fixed height; on other devices 143 points are scaled by the display ratio.
CGFloat NearLocationView::heightForMap() { return isPad() ? 223 : DisplayUtil::displayRatioValue() * 143; }

// Without a place the height is 31 + 45 = 76, which ends exactly at the bottom of the search field
// (46 + 30) and leaves the map out. With one, a tablet gets 31 + 223 + 60 = 314, and the map, from
// 87 to 310, fits with 4 points to spare.
CGFloat NearLocationView::disclosedHeightForView() {
    if (!LocationDateManager::sharedInstance()->hasLocation()) return defaultHeightForView() + 45;
    return defaultHeightForView() + heightForMap() + 60;
}

// The height of the given frame is ignored: the bar starts closed at its default height.
NearLocationView::NearLocationView(CGRect frame) : UIView(frame) {
    CGRect f = frame;
    f.size.height = defaultHeightForView();
    setFrame(f);
    const CGFloat w = f.size.width;
    // The field, the location button and the map stay in the view when it is closed; they lie
    // below its 31 points, and clipping is what hides them.
    setClipsToBounds(true);

    changeButton_ = UIButton::buttonWithType(UIButtonTypeSystem);
    changeButton_->setTitle_forState(NSLocalizedString("NearLocationTheaterChangeButtonLabel"), UIControlStateNormal);
    changeButton_->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    changeButton_->addTarget_action_forControlEvents(
        this, "onChangeButton", [this](UIControl&, UIEvent*) { onChangeButton(); }, UIControlEventTouchUpInside);
    changeButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
    changeButton_->sizeToFit();
    // Sized to its title first, because the x position is worked out from the resulting width to
    // put the button against the right edge.
    changeButton_->setFrame(CGRectMake(w - changeButton_->frame().size.width, 9, changeButton_->frame().size.width,
                                       changeButton_->frame().size.height));
    addSubview(changeButton_);

    nearLabel_ = std::make_shared<UILabel>(CGRectMake(0, 11, w, 22));
    nearLabel_->setFont(UIFont::systemFontOfSize(17));
    nearLabel_->setBackgroundColor(UIColor::clearColor());
    addSubview(nearLabel_);

    searchSpinner_ = std::make_shared<PJActivityIndicatorView>(CGRectMake(50, 24, 0, 0));
    searchSpinner_->setTransform(CGAffineTransformMakeScale(0.5, 0.5));
    searchSpinner_->setHidesWhenStopped(true);
    addSubview(searchSpinner_);

    searchBar_ = SearchBarUtil::createSearchBar_withPlaceholder(CGRectMake(-8, 46, w - 16, 30),
                                                                NSLocalizedString("NearLocationSearchPlaceHolder"));
    addSubview(searchBar_);

    currentLocation_ = UIButton::buttonWithType(UIButtonTypeSystem);
    // Placed from the search field's right edge: with a width of 320 the field runs from -8 to 296
    // and the button starts at 294.
    currentLocation_->setFrame(CGRectMake(CGRectGetMaxX(searchBar_->frame()) - 2, 46, 30, 30));
    currentLocation_->addTarget_action_forControlEvents(
        this, "onCurrentLocationButton", [this](UIControl&, UIEvent*) { onCurrentLocationButton(); },
        UIControlEventTouchUpInside);
    currentLocation_->setTintColor(UIColor_PJTheme::appTintColor());
    currentLocation_->setAccessibilityLabel("Current Location");
    addSubview(currentLocation_);

    mapView_ = std::make_shared<TheaterMapView>(CGRectMake(0, 87, w, heightForMap()));
    addSubview(mapView_);

    auto center = NSNotificationCenter::defaultCenter();
    // Either notification, from any sender, leads to an animated update. The blocks hold a bare
    // this, which is why the destructor must remove them.
    for (const char* name : {kLocationChangedNotification, kCurrentLocationChangedNotification})
        center->addObserver_selector_name_object(this, [this](const NSNotification&) { update(); }, name, nullptr);
    // Runs last, so that added behaviour finds the subviews already made.
    objc::runLifecycleHook(*this, "initWithFrame:");  // behaviour added at run time
}

// The token goes first, so a search answer arriving from now on is dropped; then the observers and
// the pending delayed calls go, as they too refer to this view.
NearLocationView::~NearLocationView() {
    alive_.reset();
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(this);
}

// The disclosed check keeps the bar from opening itself again on each pass. The closing update
// finds the height already right after a self-opening, so the delegate is not told twice.
void NearLocationView::layoutSubviews() {
    UIView::layoutSubviews();
    // Without a place in use the search field must show: the bar opens itself, without animation,
    // through setDisclosed so that what follows the state (the screen reader's view) follows it too.
    if (!LocationDateManager::sharedInstance()->hasLocation() && !disclosed_) {
        animatesDisclosure_ = false;
        setDisclosed(true);
        animatesDisclosure_ = true;
    }
    update(false);
}

// The bar answers its own search field's return key. A view cannot hand itself out while it is
// being made, so it does so when it joins a window, before anyone can type in it.
void NearLocationView::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Runs on each change of window, so a delegate that is already set is left in place.
    if (window() && !searchBar_->delegate())
        searchBar_->setDelegate(std::static_pointer_cast<NearLocationView>(shared_from_this()));
}

// Looks first for an implementation installed at run time. If there is one it takes the whole
// call, and storing the flag and updating are then its responsibility.
void NearLocationView::setDisclosed(bool disclosed) {
    if (auto imp = objc::lookup<&NearLocationView::setDisclosed>(this, "setDisclosed:")) return (*imp)(*this, disclosed);
    disclosed_ = disclosed;
    update(animatesDisclosure_);
}

void NearLocationView::onCurrentLocationButton() {
    auto manager = LocationDateManager::sharedInstance();
    // Already on the device's own place: the manager is not asked again and the typed text stays.
    if (manager->isLocationCurrentLocation()) return;
    manager->setLocationAsCurrentLocation();
    searchBar_->setText("");
}

void NearLocationView::setNearMeTitle_animated(const std::string& title, bool animated) {
    // Layout passes come here often, so an unchanged title returns before any animation is
    // started.
    if (nearLabel_->text() == title) return;
    auto label = nearLabel_;
    // The old title fades out and the new one in.
    UIView::animateWithDuration_animations(animated ? 0.5 : 0, [label, title] {
        label->setAlpha(0);
        label->setText(title);
        label->setAlpha(1);
        label->sizeToFit();
    });
}

// Brings every part of the bar in line with the manager and the open flag, and may be called at
// any time. It also ends the searching state that slowSearch() shows, by restoring the title and
// stopping the spinner.
void NearLocationView::update(bool animated) {
    auto manager = LocationDateManager::sharedInstance();
    if (manager->hasLocation()) {
        setNearMeTitle_animated(NSString::stringWithFormat(NSLocalizedString("NearLocationCityTitleFormat"), manager->locationCity()),
                                animated);
        changeButton_->setEnabled(true);
    } else {
        setNearMeTitle_animated(NSLocalizedString("EnterLocation"), animated);
        // Without a place the bar has to stay open, so the button that would close it is switched
        // off.
        changeButton_->setEnabled(false);
    }
    nearLabel_->setTextColor(UIColor_PJTheme::colorForMainText());
    currentLocation_->setImage_forState(UIImage::imageNamed(manager->isLocationCurrentLocation()
                                                                ? "map_locationservices_arrow"
                                                                : "map_locationservices_arrow_outline"),
                                        UIControlStateNormal);
    currentLocation_->setEnabled(manager->isCurrentLocationAvailable());

    CGFloat target;
    if (disclosed_) {
        target = disclosedHeightForView();
        changeButton_->setTitle_forState(NSLocalizedString("Done"), UIControlStateNormal);
    } else {
        // Gives up the keyboard on closing, since the field is about to be clipped out of sight.
        searchBar_->resignFirstResponder();
        target = defaultHeightForView();
        changeButton_->setTitle_forState(NSLocalizedString("NearLocationTheaterChangeButtonLabel"), UIControlStateNormal);
    }
    const CGFloat old = frame().size.height;
    // The delegate hears only of real changes. Opening without a place reports 76 - 31 = 45, and
    // closing again from there reports -45. A duration of 0 applies the change without animation.
    if (old != target) {
        UIView::animateWithDuration_animations(animated ? 0.3 : 0, [this, target, old] {
            CGRect f = frame();
            f.size.height = target;
            setFrame(f);
            if (auto d = delegate_.lock()) d->wasDisclosed(target - old);
        });
    }
    searchSpinner_->stopAnimating();
}

// Reached only when a search has outlasted its delay, so quick answers never flash the searching
// title.
void NearLocationView::slowSearch() {
    setNearMeTitle_animated(NSLocalizedString("NearLocationSearchingText"), true);
    searchSpinner_->startAnimating();
}

void NearLocationView::searchBarSearchButtonClicked(UISearchBar* searchBar) {
    searchBar->resignFirstResponder();
    // The blocks hold the token weakly and the view as a bare pointer; the pointer may be used
    // only after the token has been found alive.
    std::weak_ptr<bool> alive = alive_;
    NearLocationView* self = this;
    // Scheduled first: an answer that comes at once cancels it before it can show anything.
    NSRunLoop::mainRunLoop()->performAfterDelay(this, kSlowSearchKey, kSlowSearchDelay, [alive, self] {
        if (alive.lock()) self->slowSearch();
    });
    LocationDateManager::sharedInstance()->setLocationAsSearchString_withCompletionHandler(
        searchBar->text(), [alive, self](const std::shared_ptr<CLPlacemark>& placemark, const std::optional<NSError>& error) {
            if (!alive.lock()) return;
            // Cancelled on success and failure alike, so the searching title cannot appear after
            // the answer is in.
            NSRunLoop::mainRunLoop()->cancelPreviousPerformRequests(self, kSlowSearchKey);
            // A found place needs nothing more here, as the bar is redrawn through the location
            // notifications.
            if (placemark && !error) return;
            // Without a placemark the test ends before error is read, so an empty error is not
            // dereferenced. With a placemark, getting past the return above means that an error is
            // present, and its code decides between the two messages.
            const bool notFound = !placemark || error->code == MKErrorPlacemarkNotFound;
            auto alert = UIAlertController::alertControllerWithTitle_message_preferredStyle(
                NSLocalizedString(notFound ? "NearLocationNoResults" : "NearLocationSearchError"),
                NSLocalizedString(notFound ? "NearLocationNoResultsMessage" : "NearLocationSearchErrorMessage"),
                UIAlertControllerStyleAlert);
            // Dismissing the alert puts the bar's title back and stops the spinner, so a slow
            // search that found nothing does not keep saying it is searching.
            alert->addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("OK"), UIAlertActionStyleCancel,
                                                                          [alive, self](UIAlertAction&) {
                                                                              if (alive.lock()) self->update(true);
                                                                          }));
            // With no key window or no root controller there is nowhere to present, and the alert
            // is dropped.
            UIWindow* window = UIWindow::keyWindow();
            if (auto root = window ? window->rootViewController() : nullptr)
                root->presentViewController_animated_completion(alert, true, nullptr);
        });
}
