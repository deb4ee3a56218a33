/*
 * Gives the calendar screen the phone's list of dated sections, sized to the bounds of the
 * controller's view.
 */
#include "CalendarViewController_iPhone.h"

#include "CalendarCollectionView_iPhone.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(CalendarViewController_iPhone, CalendarViewController);

MovieSummaryCollectionViewRef CalendarViewController_iPhone::createCollectionView() {
    return MovieSummaryCollectionView::create<CalendarCollectionView_iPhone>(view()->bounds());
}
