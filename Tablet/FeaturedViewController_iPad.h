#pragma once

#include "FeaturedViewController.h"
#include "GenreViewDelegate.h"
#include "UIKit/UIPopoverController.h"

class UIBarButtonItem;

// The Featured tab's screen on a tablet: "Genres" on the left of the bar opens the genre picker in a
// popover (a second tap closes it; "Groups" in the picker's bar turns to the grouped filter list), the search bar sits on the right; while searching the left item
// is Cancel. Clearing the field with the keyboard down closes the overlay without raising the
// keyboard. The slideshow takes 0.2786 of the screen's height in landscape, 0.2227 in portrait.
class FeaturedViewController_iPad : public FeaturedViewController,
                                    public GenreViewDelegate,
                                    public UIPopoverControllerDelegate {
public:
    static constexpr double kLandscapeAreaRatio = 0.27864584;
    static constexpr double kPortraitAreaRatio = 0.22265625;

    CGFloat heightForFeaturedArea() const override;
    std::shared_ptr<const NSURL> featuredAreaPlaceholderUrl() const override;

    const std::shared_ptr<UIBarButtonItem>& genreButton() const { return genreButton_; }
    const std::shared_ptr<UIBarButtonItem>& cancelSearchButton() const { return cancelSearchButton_; }
    const std::shared_ptr<UIPopoverController>& genrePopover() const { return genrePopover_; }

    void setupNavBar() override;
    void showGenrePopover();
    void closeGenrePopover();
    void popoverControllerDidDismissPopover(UIPopoverController* popover) override;
    void genreChosen(const std::string& genre) override;
    void displaySearch() override;
    void dismissSearch() override;
    void searchBarTextDidBeginEditing(UISearchBar* bar) override;
    void searchBarTextDidEndEditing(UISearchBar* bar) override;
    bool searchBarShouldBeginEditing(UISearchBar* bar) override;
    void searchBar_textDidChange(UISearchBar* bar, const std::string& text) override;

protected:
    void finishConstruction() override;

private:
    static bool isLandscape();
    void offerGroupedFilters(UIPopoverController& popover);

    std::shared_ptr<UIBarButtonItem> genreButton_, cancelSearchButton_;
    std::shared_ptr<UIPopoverController> genrePopover_;
    bool searchBarShouldBeginEditing_ = true;
};
