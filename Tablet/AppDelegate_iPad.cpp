/*
 * Supplies the tablet's screens to the shared application delegate by overriding its factory
 * methods. A call builds a new controller and hands it to the caller; none is kept here, so
 * calling twice gives two separate screens. Store links are passed on to the product page helper.
 */
#include "AppDelegate_iPad.h"

#include "CalendarViewController_iPad.h"
#include "FavoritesContainerViewController.h"
#include "FeaturedViewController_iPad.h"
#include "InTheatersViewController_iPad.h"
#include "MostPopularViewController_iPad.h"
#include "ObjC/ObjCClass.h"
#include "StoreProductPageUtil.h"

OBJC_REGISTER_CLASS(AppDelegate_iPad, AppDelegate_iOS);

std::shared_ptr<FeaturedViewController> AppDelegate_iPad::createFeaturedViewController() {
    return std::make_shared<FeaturedViewController_iPad>();
}

std::shared_ptr<UIViewController> AppDelegate_iPad::createTopViewController() {
    return std::make_shared<MostPopularViewController_iPad>();
}

std::shared_ptr<UIViewController> AppDelegate_iPad::createCalendarController() {
    return std::make_shared<CalendarViewController_iPad>();
}

std::shared_ptr<InTheatersContainerViewController> AppDelegate_iPad::createInTheatersViewController() {
    return std::make_shared<InTheatersViewController_iPad>();
}

std::shared_ptr<UIViewController> AppDelegate_iPad::createFavoritesViewController() {
    // Unlike the other screens, this one uses a class without a tablet suffix.
    return std::make_shared<FavoritesContainerViewController>();
}

// The title is ignored; the URL alone decides what opens.
void AppDelegate_iPad::openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string&) {
    StoreProductPageUtil::openProductUrl(url);
}
