#include "InTheatersViewController_iPad.h"

#include "Foundation/NSNotificationCenter.h"
#include "LocationDateManager.h"
#include "NavigationUtil.h"
#include "NoLocationView.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "TheaterShowtimesViewController.h"
#include "UIColor+PJTheme.h"

OBJC_REGISTER_CLASS(InTheatersViewController_iPad, InTheatersContainerViewController);

InTheatersViewController_iPad::~InTheatersViewController_iPad() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void InTheatersViewController_iPad::viewDidLoad() {
    // Not the container's own: the left pane is the container that fetches and lists.
    UIViewController::viewDidLoad();
    auto self = std::static_pointer_cast<InTheatersViewController_iPad>(shared_from_this());
    left_ = std::make_shared<InTheatersContainerViewController_iPad>();
    left_->theaterViewController()->setDelegate(std::static_pointer_cast<InTheatersTheaterListViewControllerDelegate>(self));
    leftNav_ = std::make_shared<UINavigationController>(left_);
    noLocationViewController_ = std::make_shared<NoLocationViewController_iPad>();
    rightNav_ = std::make_shared<UINavigationController>(noLocationViewController_);
    split_ = std::make_shared<UISplitViewController>();
    split_->setViewControllers({leftNav_, rightNav_});
    ViewContainmentUtil::addChildViewController_toParrent(split_, self);
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    // The movie list's choice comes here once its view exists.
    left_->movieViewController()->collectionView()->setSelectionDelegate(
        std::static_pointer_cast<MovieSummaryCollectionViewSelectionDelegate>(self));
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { showNoLocationIfNeeded(); }, kLocationChangedNotification, nullptr);
    showNoLocationIfNeeded();
}

void InTheatersViewController_iPad::viewWillAppear(bool animated) {
    InTheatersContainerViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(true, false);
}

void InTheatersViewController_iPad::viewWillDisappear(bool animated) {
    InTheatersContainerViewController::viewWillDisappear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(false, false);
}

void InTheatersViewController_iPad::showNoLocationIfNeeded() {
    if (!NoLocationView::isVisible()) return;
    selectedTheater_.reset();
    rightNav_->setViewControllers({noLocationViewController_});
}

void InTheatersViewController_iPad::theaterSelected(const std::shared_ptr<Theater>& theater) {
    if (!theater || (selectedTheater_ && selectedTheater_->uid() == theater->uid())) return;
    selectedTheater_ = theater;
    (void)view();
    rightNav_->setViewControllers({std::make_shared<TheaterShowtimesViewController>(theater)});
}

void InTheatersViewController_iPad::collectionView_didSelectMovie(MovieSummaryCollectionView*,
                                                                  const std::shared_ptr<MovieSummary>&) {
    // The movie's showtimes at every listed theater belong to the movie showtimes pane, which is
    // not part of this screen yet: the choice stays shown in the list.
}
