/*
 * Supplies the tablet's calendar list and runs the genre popover. A non-null genrePopover_ means
 * the popover is open, and choosing a genre, tapping the button again or dismissing the popover
 * all end in closeGenrePopover, which clears it.
 */
#include "CalendarViewController_iPad.h"

#include "CalendarCollectionView_iPad.h"
#include "GenreSelectionViewController.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIPopoverBackgroundView.h"

OBJC_REGISTER_CLASS(CalendarViewController_iPad, CalendarViewController);

MovieSummaryCollectionViewRef CalendarViewController_iPad::createCollectionView() {
    // The list is created at the view's current bounds and brings its own layout and axis lock.
    auto list = MovieSummaryCollectionView::create<CalendarCollectionView_iPad>(view()->bounds());
    list->setStyle(MovieSummaryCollectionViewStyleCalendar);
    list->setDirectionalLockEnabled(true);
    return list;
}

void CalendarViewController_iPad::presentGenresViewControllerWithSelectedGenre_genres_barButtonItem(
    const std::string& selectedGenre, const std::vector<std::string>& genres, const UIBarButtonItemRef& item) {
    if (genrePopover_) {
        closeGenrePopover();
        return;
    }
    // Both delegate roles are cast from this pointer, so the controller must already be owned by a
    // shared_ptr.
    auto self = shared_from_this();
    genrePopover_ = GenreSelectionViewController::controllerForiPadWithSelectedGenre_andGenres_andDelegate(
        selectedGenre, genres, std::dynamic_pointer_cast<GenreViewDelegate>(self));
    genrePopover_->setDelegate(std::dynamic_pointer_cast<UIPopoverControllerDelegate>(self));
    genrePopover_->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(item, UIPopoverArrowDirectionAny, true);
    genrePopover_->_setPopoverBackgroundStyle(GenreSelectionViewController::kPopoverBackgroundStyle);
}

void CalendarViewController_iPad::genreChosen(const std::string& genre) {
    CalendarViewController::genreChosen(genre);
    closeGenrePopover();
}

void CalendarViewController_iPad::closeGenrePopover() {
    if (!genrePopover_) return;
    // The member is emptied before dismissal, so a callback arriving meanwhile finds nothing to
    // close, while the local keeps the popover alive until the call returns.
    auto popover = std::move(genrePopover_);
    genrePopover_.reset();
    popover->dismissPopoverAnimated(true);
}

void CalendarViewController_iPad::popoverControllerDidDismissPopover(UIPopoverController* popover) {
    // A notice from a popover other than the current one is ignored.
    if (popover == genrePopover_.get()) closeGenrePopover();
}
