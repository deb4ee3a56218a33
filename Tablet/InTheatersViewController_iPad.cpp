#include "InTheatersViewController_iPad.h"

#include "ObjC/ObjCClass.h"
#include "Theater.h"

OBJC_REGISTER_CLASS(InTheatersViewController_iPad, InTheatersContainerViewController);

void InTheatersViewController_iPad::theaterSelected(const std::shared_ptr<Theater>& theater) {
    if (!theater || (selectedTheater_ && selectedTheater_->uid() == theater->uid())) return;
    selectedTheater_ = theater;
    setTitle(theater->name());
}
