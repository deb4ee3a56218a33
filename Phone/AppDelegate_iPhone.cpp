/*
 * Supplies the phone's screens and its way of opening store links by overriding the creation
 * methods of the shared iOS delegate. Each creation method makes a new controller on every call
 * and keeps no reference to it, so the caller owns the result. Most return a phone subclass;
 * favourites use a container without a phone variant.
 */
#include "AppDelegate_iPhone.h"

#include "CalendarViewController_iPhone.h"
#include "FavoritesContainerViewController.h"
#include "FeaturedViewController_iPhone.h"
#include "InTheatersContainerViewController_iPhone.h"
#include "MostPopularViewController_iPhone.h"
#include "ObjC/ObjCClass.h"
#include "StoreProductPageUtil.h"

OBJC_REGISTER_CLASS(AppDelegate_iPhone, AppDelegate_iOS);

std::shared_ptr<FeaturedViewController> AppDelegate_iPhone::createFeaturedViewController() {
    return std::make_shared<FeaturedViewController_iPhone>();
}

std::shared_ptr<UIViewController> AppDelegate_iPhone::createTopViewController() {
    return std::make_shared<MostPopularViewController_iPhone>();
}

std::shared_ptr<UIViewController> AppDelegate_iPhone::createCalendarController() {
    return std::make_shared<CalendarViewController_iPhone>();
}

std::shared_ptr<InTheatersContainerViewController> AppDelegate_iPhone::createInTheatersViewController() {
    return std::make_shared<InTheatersContainerViewController_iPhone>();
}

std::shared_ptr<UIViewController> AppDelegate_iPhone::createFavoritesViewController() {
    return std::make_shared<FavoritesContainerViewController>();
}

// The title goes unused, as the product page is opened from the URL alone.
void AppDelegate_iPhone::openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string&) {
    StoreProductPageUtil::openProductUrl(url);
}
