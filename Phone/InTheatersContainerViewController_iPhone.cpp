#include "InTheatersContainerViewController_iPhone.h"

#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIKit/UINavigationController.h"

OBJC_REGISTER_CLASS(InTheatersContainerViewController_iPhone, InTheatersContainerViewController);

void InTheatersContainerViewController_iPhone::theaterSelected(const std::shared_ptr<Theater>& theater) {
    auto navigation = navigationController();
    if (!theater || !navigation) return;
    if (navigation->viewControllers().size() >= 2) navigation->popToRootViewControllerAnimated(false);
    auto showtimes = std::make_shared<PlaceholderViewController>();
    showtimes->setTitle(theater->name());
    navigation->pushViewController_animated(showtimes, true);
}
