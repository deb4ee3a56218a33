/*
 * Turns on critics scores for the grids at segments 1 and 2, on top of what the base class builds.
 */
#include "MostPopularViewController_iPad.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MostPopularViewController_iPad, MostPopularViewController);

std::shared_ptr<UIViewController> MostPopularViewController_iPad::viewControllerForSelectedIndex(long index) {
    auto child = MostPopularViewController::viewControllerForSelectedIndex(index);
    if (index == 1 || index == 2) {
        if (auto chart = std::dynamic_pointer_cast<MovieSummaryCollectionViewController>(child)) {
            const auto& list = chart->collectionView();
            // OR-ing keeps the grid's other options, and choosing the segment again changes
            // nothing.
            list->setOptions(list->options() | MovieSummaryCollectionViewOptionCriticsScore);
        }
    }
    return child;
}
