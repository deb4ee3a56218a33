#pragma once

#include <memory>

#include "UIKit/UICollectionView.h"
#include "UIKit/UIViewController.h"

class Movie;

// A movie's critic reviews: the score header, one speech bubble per review and the read-more
// footer, in a collection view that is the screen's view. On a phone it is pushed on the movie page's
// navigation controller (black background); on a tablet it is presented in a navigation controller
// on the blurred backdrop, with a Done button and a translucent bar with a thin tinted line.
class RottenTomatoesViewController : public UIViewController,
                                     public UICollectionViewDataSource,
                                     public UICollectionViewDelegateFlowLayout {
public:
    static constexpr CGFloat kHeaderHeight = 97;
    static constexpr CGFloat kFooterHeight = 59;

    static std::shared_ptr<RottenTomatoesViewController> initWithMovie(const std::shared_ptr<Movie>& movie);
    RottenTomatoesViewController();

    // A new screen for pushing.
    static std::shared_ptr<RottenTomatoesViewController> controllerForiPhoneWithMovie(const std::shared_ptr<Movie>& movie);
    // A new screen inside a navigation controller inside the backdrop container, for presenting.
    static std::shared_ptr<UIViewController> controllerForiPadWithMovie(const std::shared_ptr<Movie>& movie);
    // Space at either side of the reviews: 30 on a tablet, 15 on a phone.
    static CGFloat horizontalMargin();

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const UICollectionViewRef& collectionView();
    const UICollectionViewFlowLayoutRef& collectionViewLayout() const { return layout_; }

    void loadView() override;
    void viewDidLoad() override;
    // Dismisses the screen.
    void doneButtonClicked();

    int64_t numberOfSectionsInCollectionView(UICollectionView*) override { return 1; }
    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                 const NSIndexPath& indexPath) override;
    UICollectionReusableViewRef collectionView_viewForSupplementaryElementOfKind_atIndexPath(UICollectionView* collectionView,
                                                                                           const std::string& kind,
                                                                                           const NSIndexPath& indexPath) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t) override;
    std::optional<CGSize> collectionView_layout_referenceSizeForFooterInSection(UICollectionView*, UICollectionViewLayout*,
                                                                                int64_t) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                       const NSIndexPath& indexPath) override;
    std::optional<UIEdgeInsets> collectionView_layout_insetForSectionAtIndex(UICollectionView*, UICollectionViewLayout*,
                                                                             int64_t) override;

private:
    std::shared_ptr<Movie> movie_;
    UICollectionViewFlowLayoutRef layout_;
    UICollectionViewRef collectionView_;
};
