#pragma once

#include <memory>

#include "CalendarViewController.h"
#include "UIKit/UIPopoverController.h"

// The Calendar tab's screen on a tablet: the releases as date columns; "Genres" opens the genre
// picker in a popover, and a second tap closes it.
class CalendarViewController_iPad : public CalendarViewController, public UIPopoverControllerDelegate {
public:
    const std::shared_ptr<UIPopoverController>& genrePopover() const { return genrePopover_; }

    void presentGenresViewControllerWithSelectedGenre_genres_barButtonItem(const std::string& selectedGenre,
                                                                           const std::vector<std::string>& genres,
                                                                           const UIBarButtonItemRef& item) override;
    void genreChosen(const std::string& genre) override;
    void closeGenrePopover();
    void popoverControllerDidDismissPopover(UIPopoverController* popover) override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;

private:
    std::shared_ptr<UIPopoverController> genrePopover_;
};
