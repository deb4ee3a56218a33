#pragma once

#include "FeaturedViewController.h"
#include "GenreViewDelegate.h"

class UIBarButtonItem;

// The Featured tab's screen on a phone: "Genres" on the left of the bar opens the genre picker over a
// blurred backdrop, the Search item on the right opens the search overlay with the search bar as the
// bar's title and a Cancel item. The slideshow is 135 points high.
class FeaturedViewController_iPhone : public FeaturedViewController, public GenreViewDelegate {
public:
    static constexpr CGFloat kFeaturedAreaHeight = 135;

    // The key under which a bar item carries its identification ("Search" for the search item).
    static const void* identificationKey();

    CGFloat heightForFeaturedArea() const override { return kFeaturedAreaHeight; }
    std::shared_ptr<const NSURL> featuredAreaPlaceholderUrl() const override;

    void viewDidLoad() override;
    void setupNavBar() override;
    void showGenres();
    void genreChosen(const std::string& genre) override;
    void displaySearch() override;
    void dismissSearch() override;
    void dismissSearchBarKeyboard() override;
    void presentSearchBarKeyboard() override;

protected:
    MovieSummaryCollectionViewRef createCollectionView() override;
};
