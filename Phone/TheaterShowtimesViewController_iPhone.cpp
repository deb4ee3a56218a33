/*
 * Builds the header above a theater's list of movies: the theater's row, a day picker and two
 * separator lines. setTheater makes it on the first call that finds the list loaded, then passes
 * the theater to the row and to the base class. New showings refill the picker's days, and a tap
 * on the row pushes the detail page.
 */
#include "TheaterShowtimesViewController_iPhone.h"

#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "TheaterDetailViewController_iPhone.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(TheaterShowtimesViewController_iPhone, TheaterShowtimesViewController);

TheaterShowtimesViewController_iPhone::TheaterShowtimesViewController_iPhone(std::shared_ptr<Theater> theater)
    : TheaterShowtimesViewController(std::move(theater)) {}

void TheaterShowtimesViewController_iPhone::setTheater(std::shared_ptr<Theater> theater) {
    // datePicker_ also marks the header as built, so later calls only hand the new theater to the
    // existing row. Before the list is loaded there is nothing to attach a header to, and the step
    // is skipped.
    if (collectionViewIfLoaded() && !datePicker_) {
        auto list = theaterCollectionView();
        const CGFloat w = list->bounds().size.width;
        const CGFloat p = QVRoundToPixel(0.5);
        auto header = std::make_shared<UIView>(CGRectMake(0, 0, w, kHeaderHeight));
        const CGFloat h = TheaterTableViewCell::heightForTheater(theater.get());
        theaterCell_ = std::make_shared<TheaterTableViewCell>(UITableViewCellStyleDefault, "");
        theaterCell_->setFrame(CGRectMake(0, 0, w, h));
        auto tap = std::make_shared<UITapGestureRecognizer>(this, [this](UIGestureRecognizer&) { theaterTapped(); });
        theaterCell_->addGestureRecognizer(tap);
        header->addSubview(theaterCell_);
        auto line = std::make_shared<UIView>(CGRectMake(0, h - p, w, p));
        line->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
        header->addSubview(line);
        // The line ends at h, so the picker starts at h + 15: under a row 60 high it covers 75 to
        // 100 of the header's 116.
        datePicker_ = std::make_shared<DatePickerView>(CGRectMake(15, CGRectGetMaxY(line->frame()) + 15, w - 30, 25));
        datePicker_->setDates(DatePickerView::futureDates());
        header->addSubview(datePicker_);
        // The second line lies on the header's bottom edge and runs past the right edge.
        auto bottom = std::make_shared<UIView>(CGRectMake(15, kHeaderHeight, w, p));
        bottom->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
        header->addSubview(bottom);
        list->setHeaderView(header);
    }
    // Passes a copy of the pointer, because the next line moves it away.
    if (theaterCell_) theaterCell_->setTheater(theater);
    TheaterShowtimesViewController::setTheater(std::move(theater));
}

void TheaterShowtimesViewController_iPhone::setMovieShowings(const std::vector<std::shared_ptr<MovieShowing>>& showings) {
    TheaterShowtimesViewController::setMovieShowings(showings);
    // There is no picker until setTheater has built the header.
    if (datePicker_) datePicker_->setDates(DatePickerView::futureDates());
}

void TheaterShowtimesViewController_iPhone::theaterTapped() {
    if (auto navigation = navigationController())
        navigation->pushViewController_animated(std::make_shared<TheaterDetailViewController_iPhone>(theater()), true);
}
