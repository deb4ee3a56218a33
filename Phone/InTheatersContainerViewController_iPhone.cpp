/*
 * Supplies the phone's two list controllers and answers a chosen theater by pushing its showtimes
 * page on the navigation stack. The theater list is given this container as its delegate, and the
 * movie list needs no such link here.
 */
#include "InTheatersContainerViewController_iPhone.h"

#include "InTheatersMovieListViewController_iPhone.h"
#include "InTheatersTheaterListViewController_iPhone.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "TheaterShowtimesViewController_iPhone.h"
#include "UIKit/UINavigationController.h"

OBJC_REGISTER_CLASS(InTheatersContainerViewController_iPhone, InTheatersContainerViewController);

std::shared_ptr<InTheatersBaseTheaterListViewController> InTheatersContainerViewController_iPhone::createTheaterViewController() {
    auto list = std::make_shared<InTheatersTheaterListViewController_iPhone>();
    list->setDelegate(std::dynamic_pointer_cast<InTheatersTheaterListViewControllerDelegate>(shared_from_this()));
    return list;
}

std::shared_ptr<InTheatersBaseMovieListViewController> InTheatersContainerViewController_iPhone::createMovieViewController() {
    return std::make_shared<InTheatersMovieListViewController_iPhone>();
}

void InTheatersContainerViewController_iPhone::theaterSelected(const std::shared_ptr<Theater>& theater) {
    auto navigation = navigationController();
    if (!theater || !navigation) return;
    theaterViewController()->setShouldSelectTheater(theater);
    auto showtimes = std::make_shared<TheaterShowtimesViewController_iPhone>(theater);
    // A page that is already open is dropped first, so choosing a second theater leaves the root
    // and one page rather than three levels. Only the push is animated, so the user sees a single
    // movement.
    if (navigation->viewControllers().size() >= 2) navigation->popToRootViewControllerAnimated(false);
    navigation->pushViewController_animated(showtimes, true);
}
