/*
 * Runs the movie page as a container that shows one section's controller at a time. When the movie
 * arrives, the section controllers are built, and the display methods then swap them through
 * showViewController(). The section control can reach the navigation bar from two places, the
 * movie's arrival and the page's appearance, because either may come last. The share popover is
 * kept while it is open, so the share button can also close it.
 */
#include "TrailersViewController_iPad.h"

#include "AppDelegate_Shared.h"
#include "DetailsViewController_iPad.h"
#include "Movie.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "PJPlayerController.h"
#include "RelatedViewController_iPad.h"
#include "ShareUtil.h"
#include "ShowtimesViewController_iPad.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationItem.h"

OBJC_REGISTER_CLASS(TrailersViewController_iPad, TrailersViewController)
    .property("currentViewController", [](const TrailersViewController_iPad& c) { return Value(c.currentViewController()); })
    .property("sharePopover", [](const TrailersViewController_iPad& c) { return Value(c.sharePopover()); });

namespace {

bool onTV() { return UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomTV; }

}  // namespace

TrailersViewController_iPad::TrailersViewController_iPad(std::string uid, TrailersViewSection section,
                                                         std::optional<std::string> theaterUid)
    : TrailersViewController(std::move(uid), section, std::move(theaterUid)) {}

// The constructor is protected, so make_shared cannot reach it. The fetch starts once the page has
// an owner.
std::shared_ptr<TrailersViewController_iPad> TrailersViewController_iPad::create(
    const std::string& uid, TrailersViewSection section, const std::optional<std::string>& discloseTheaterUid) {
    std::shared_ptr<TrailersViewController_iPad> page(new TrailersViewController_iPad(uid, section, discloseTheaterUid));
    page->startFetch();
    return page;
}

// The sections are built before the base class goes on, since the display methods pass these
// members along and a null one would leave the page empty. Building the showtimes section also
// starts its fetch, whether or not that section is shown first.
void TrailersViewController_iPad::movieDataLoaded() {
    detailsViewController_ = DetailsViewController_iPad::initWithMovie(movieData());
    showtimesViewController_ = ShowtimesViewController_iPad::initWithMovie_andDisclosedTid(movieData(), shouldDiscloseTheaterUid());
    relatedViewController_ = RelatedViewController_iPad::initWithMovie(movieData());
    TrailersViewController::movieDataLoaded();
    showSegmentedControl();
}

void TrailersViewController_iPad::showSegmentedControl() {
    const auto& control = segmentedControl();
    if (!control) return;
    // One look for the section control on every device: the theme's own colour for it.
    control->setTintColor(UIColor_PJTheme::segmentedControlTintColor());
    // During the appearance the control is only tinted here; viewDidAppear calls this method again
    // to put it in the bar.
    if (!viewIsAppearing()) navigationItem()->setTitleView(control);
}

void TrailersViewController_iPad::displayDetails() { showViewController(detailsViewController_); }
void TrailersViewController_iPad::displayShowtimes() { showViewController(showtimesViewController_); }
void TrailersViewController_iPad::displayRelated() { showViewController(relatedViewController_); }

// The old child leaves before the new one enters, so showing the same controller again removes it
// and adds it back. A null controller empties the page. The child's frame is set in
// viewWillLayoutSubviews.
void TrailersViewController_iPad::showViewController(const std::shared_ptr<UIViewController>& controller) {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    if (currentViewController_) ViewContainmentUtil::removeChildViewController_fromParent(currentViewController_, self);
    if (controller) ViewContainmentUtil::addChildViewController_toParrent(controller, self);
    currentViewController_ = controller;
}

void TrailersViewController_iPad::viewWillLayoutSubviews() {
    TrailersViewController::viewWillLayoutSubviews();
    if (currentViewController_) currentViewController_->view()->setFrame(view()->bounds());
}

void TrailersViewController_iPad::displayShare() {
    // A sheet that closed itself (an activity chosen, or Cancel) leaves its popover hidden, without
    // telling the page: the button then opens a new one.
    if (sharePopover_ && sharePopover_->isPopoverVisible()) {
        // UIKit does not tell the delegate about a dismissal made from code, so the pointer is
        // cleared here as well as in the delegate method.
        sharePopover_->dismissPopoverAnimated(true);
        sharePopover_ = nullptr;
        return;
    }
    sharePopover_ = std::make_shared<UIPopoverController>(ShareUtil::createActivityViewControllerWithMovie(movieData()));
    // The delegate interface is a separate base of this class, so reaching it from the object's
    // root type takes a dynamic cast.
    sharePopover_->setDelegate(std::dynamic_pointer_cast<UIPopoverControllerDelegate>(shared_from_this()));
    sharePopover_->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(shareButton(),
                                                                                     UIPopoverArrowDirectionAny, true);
    // Must follow the presentation, which lets the bar's other buttons through by itself. With the
    // list emptied, a tap on them closes the popover instead.
    sharePopover_->setPassthroughViews({});
}

// The page owns the recognizer, so its handler holds the page weakly to avoid a cycle. Keeping one
// instance lets viewWillDisappear remove the same object that viewDidAppear added.
const std::shared_ptr<UITapGestureRecognizer>& TrailersViewController_iPad::selectGestureRecognizer() {
    if (!selectGestureRecognizer_) {
        selectGestureRecognizer_ = std::make_shared<UITapGestureRecognizer>(this, [weak = weak_from_this()](UIGestureRecognizer&) {
            if (auto self = std::static_pointer_cast<TrailersViewController_iPad>(weak.lock())) self->selectedScreen();
        });
    }
    return selectGestureRecognizer_;
}

void TrailersViewController_iPad::viewDidAppear(bool animated) {
    TrailersViewController::viewDidAppear(animated);
    showSegmentedControl();
    if (onTV()) view()->addGestureRecognizer(selectGestureRecognizer());
}

void TrailersViewController_iPad::viewWillDisappear(bool animated) {
    if (onTV()) view()->removeGestureRecognizer(selectGestureRecognizer().get());
    TrailersViewController::viewWillDisappear(animated);
}

void TrailersViewController_iPad::selectedScreen() { PJPlayerController::sharedInstance()->playLatestTrailerForMovie(movieData()); }

// Does nothing until the movie has been loaded.
void TrailersViewController_iPad::openWebview() {
    if (const auto& movie = movieData()) AppDelegate_Shared::openURL(movie->websiteLink());
}
