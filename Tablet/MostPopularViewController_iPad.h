#pragma once

#include "MostPopularViewController.h"

// The Top Charts tab's screen on a tablet: the charts as poster grids; the box office and top
// reviewed grids show critics scores once their segment has been chosen.
class MostPopularViewController_iPad : public MostPopularViewController {
public:
    std::shared_ptr<UIViewController> viewControllerForSelectedIndex(long index) override;
};
