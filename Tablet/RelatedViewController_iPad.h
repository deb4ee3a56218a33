#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UICollectionView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIViewController.h"

class Movie;

// The tablet's Related section: the "available on" header over a grid of the store items, 2 columns
// in portrait and 3 in landscape, filled out with blank cells; hairlines between the cells come from
// the grid's background showing through the spacing. The grid does not scroll; the screen does.
class RelatedViewController_iPad : public UIViewController,
                                   public UICollectionViewDataSource,
                                   public UICollectionViewDelegateFlowLayout {
public:
    static constexpr CGFloat kCellHeight = 94;

    static std::shared_ptr<RelatedViewController_iPad> initWithMovie(const std::shared_ptr<Movie>& movie);
    RelatedViewController_iPad();

    const std::shared_ptr<Movie>& movie() const { return movie_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UILabel>& availableOnBrivoLabel() const { return availableOnBrivoLabel_; }
    const UICollectionViewFlowLayoutRef& flowLayout() const { return flowLayout_; }
    const UICollectionViewRef& collectionView() const { return collectionView_; }

    // 3 in landscape, else 2.
    CGFloat numberOfColumns() const;
    // The items divided by the columns, rounded up.
    int64_t numberofRows() const;
    // As wide as a column of the view (whole points), 94 high.
    CGSize cellSize();

    int64_t collectionView_numberOfItemsInSection(UICollectionView*, int64_t) override;
    UICollectionViewCellRef collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                 const NSIndexPath& indexPath) override;
    std::optional<CGSize> collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                       const NSIndexPath&) override;

    void viewWillLayoutSubviews() override;
    // The hairlines go while the grid turns (its cells are re-made for the new columns).
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

private:
    void build();

    std::shared_ptr<Movie> movie_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UILabel> availableOnBrivoLabel_;
    UICollectionViewFlowLayoutRef flowLayout_;
    UICollectionViewRef collectionView_;
};
