/*
 * Turns the chart built by the base class into a list with ordinals. The option is added with a
 * bitwise OR, so those already set stay on.
 */
#include "MostPopularViewController_iPhone.h"

#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(MostPopularViewController_iPhone, MostPopularViewController);

MostPopularViewController::ChartRef MostPopularViewController_iPhone::createViewController() {
    auto chart = MostPopularViewController::createViewController();
    const auto& list = chart->collectionView();
    list->setStyle(MovieSummaryCollectionViewStyleList);
    list->setOptions(list->options() | MovieSummaryCollectionViewOptionOrdinals);
    list->setSeparatorLeftInset(kSeparatorLeftInset);
    return chart;
}
