#pragma once

#include "CalendarViewController.h"

// The Calendar tab's screen on a phone: the releases as rows under date headers; the genre picker
// is presented over the screen.
class CalendarViewController_iPhone : public CalendarViewController {
protected:
    MovieSummaryCollectionViewRef createCollectionView() override;
};
