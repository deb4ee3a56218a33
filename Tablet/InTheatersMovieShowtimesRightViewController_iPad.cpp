/*
 * Shows one movie's showtimes across the theaters given at construction. The list is created when
 * the view loads, and the theaters and the navigation controller are handed to it there. A
 * navigation controller set earlier is kept until then, while one set later goes straight to the
 * header.
 */
#include "InTheatersMovieShowtimesRightViewController_iPad.h"

#include "Foundation/NSBundle.h"
#include "ObjC/ObjCClass.h"
#include "ShowtimesKeyboardInsets.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"

OBJC_REGISTER_CLASS(InTheatersMovieShowtimesRightViewController_iPad, UIViewController);

InTheatersMovieShowtimesRightViewController_iPad::InTheatersMovieShowtimesRightViewController_iPad(std::shared_ptr<MovieSummary> movie,
                                                                                                   Theaters theaters)
    : movie_(std::move(movie)), theaters_(std::move(theaters)) {
    setTitle(NSLocalizedString("Showtimes"));
    setAutomaticallyAdjustsScrollViewInsets(false);
}

void InTheatersMovieShowtimesRightViewController_iPad::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    showtimes_ = ShowtimesView::create<ShowtimesView_iPad>(view()->bounds(), movie_);
    showtimes_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    showtimes_->setAllowsSelection(false);
    const UIEdgeInsets insets{ShowtimesKeyboardInsets::kTop, 0, ShowtimesKeyboardInsets::barHeight(), 0};
    showtimes_->setContentInset(insets);
    showtimes_->setScrollIndicatorInsets(insets);
    // Setting an inset does not by itself scroll the list, so the offset is moved by the same
    // amount to start the content right below the top inset.
    showtimes_->setContentOffset(CGPointMake(0, -insets.top));
    view()->addSubview(showtimes_);
    showtimes_->headerView()->setNavController(navControllerForOpeningMovies());
    showtimes_->setTheaters(theaters_);
}

void InTheatersMovieShowtimesRightViewController_iPad::setNavControllerForOpeningMovies(
    const std::shared_ptr<UINavigationController>& navigation) {
    // Held weakly here, so whoever sets it must keep it alive; once it is gone, the getter returns
    // null.
    navControllerForOpeningMovies_ = navigation;
    if (showtimes_) showtimes_->headerView()->setNavController(navigation);
}

void InTheatersMovieShowtimesRightViewController_iPad::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    // A rotation can come before the view is loaded, when there is no list to refresh.
    if (showtimes_) showtimes_->refresh();
}
