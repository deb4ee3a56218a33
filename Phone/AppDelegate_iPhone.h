#pragma once

#include "AppDelegate_iOS.h"

// The delegate of phones (and of every device that is not a tablet): the phone screens of each tab.
class AppDelegate_iPhone : public AppDelegate_iOS {
public:
    std::shared_ptr<FeaturedViewController> createFeaturedViewController() override;
    std::shared_ptr<UIViewController> createTopViewController() override;
    std::shared_ptr<UIViewController> createCalendarController() override;
    std::shared_ptr<InTheatersContainerViewController> createInTheatersViewController() override;
    std::shared_ptr<UIViewController> createFavoritesViewController() override;
    void openStoreUrl_withTitle(const std::shared_ptr<NSURL>& url, const std::string& title) override;
};
