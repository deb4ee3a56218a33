/*
 * Builds the screen once in initWithMovie and sizes it again on each layout pass. The column count
 * comes from the orientation, the row count from the movie's items and the columns, and the cell
 * size from the view's width. viewWillLayoutSubviews turns these into a grid frame tall enough for
 * its rows, then gives the outer scroll view a matching content size. The data source methods use
 * the same numbers, so the frame and the cells agree only if both are worked out for the same
 * orientation.
 */
#include "RelatedViewController_iPad.h"

#include <cmath>

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "RelatedCollectionViewCell.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UIFont.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(RelatedViewController_iPad, UIViewController);

namespace {
constexpr const char* kRelatedItemCellIdentifier = "Cell";
constexpr const char* kBlankCellIdentifier = "BlankCell";
}  // namespace

RelatedViewController_iPad::RelatedViewController_iPad() = default;

std::shared_ptr<RelatedViewController_iPad> RelatedViewController_iPad::initWithMovie(const std::shared_ptr<Movie>& movie) {
    auto controller = std::make_shared<RelatedViewController_iPad>();
    controller->movie_ = movie;
    // Kept out of the constructor because build calls shared_from_this, which needs the shared_ptr
    // made above. movie_ is set first, as the grid's item count is read from it.
    controller->build();
    return controller;
}

void RelatedViewController_iPad::build() {
    const auto& root = view();
    scrollView_ = std::make_shared<UIScrollView>(CGRectZero);
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    scrollView_->setContentInset(insets);
    scrollView_->setScrollIndicatorInsets(insets);
    // Start at the top of the content, just below the navigation bar.
    scrollView_->setContentOffset(CGPointMake(0, -insets.top));
    root->addSubview(scrollView_);

    availableOnBrivoLabel_ = std::make_shared<UILabel>(CGRectMake(15, 15, 290, 13));
    availableOnBrivoLabel_->setText(NSBundle::mainBundle()->localizedStringForKey_value_table("AvailableOnBrivo", "", ""));
    availableOnBrivoLabel_->setTextColor(UIColor_PJTheme::colorForMainText());
    availableOnBrivoLabel_->setFont(UIFont::systemFontOfSize(18));
    // Tall enough for its 18-point text, which a 13-point label would cut off.
    CGRect headerFrame = availableOnBrivoLabel_->frame();
    headerFrame.size.height = std::max<CGFloat>(headerFrame.size.height, availableOnBrivoLabel_->sizeThatFits(headerFrame.size).height);
    availableOnBrivoLabel_->setFrame(headerFrame);
    scrollView_->addSubview(availableOnBrivoLabel_);

    flowLayout_ = std::make_shared<UICollectionViewFlowLayout>();
    flowLayout_->setMinimumInteritemSpacing(QVRoundToPixel(0.5));
    flowLayout_->setMinimumLineSpacing(QVRoundToPixel(0.5));
    flowLayout_->setSectionInset(UIEdgeInsets{-10, 0, -10, 0});

    // The zero frame is a placeholder: the real one depends on the view's width and orientation,
    // and viewWillLayoutSubviews sets it.
    collectionView_ = std::make_shared<UICollectionView>(CGRectZero, flowLayout_);
    auto self = std::static_pointer_cast<RelatedViewController_iPad>(shared_from_this());
    collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    collectionView_->setScrollEnabled(false);
    collectionView_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    collectionView_->registerClass_forCellWithReuseIdentifier<RelatedCollectionViewCell>(kRelatedItemCellIdentifier);
    collectionView_->registerClass_forCellWithReuseIdentifier<UICollectionViewCell>(kBlankCellIdentifier);
    scrollView_->addSubview(collectionView_);
    collectionView_->reloadData();
}

CGFloat RelatedViewController_iPad::numberOfColumns() const {
    return UIInterfaceOrientationIsLandscape(interfaceOrientation()) ? 3 : 2;
}

int64_t RelatedViewController_iPad::numberofRows() const {
    const size_t items = movie_ ? movie_->relatedContent().size() : 0;
    // The column count is a floating-point value, so the division keeps its fraction for ceil: 7
    // items in 2 columns give 3.5, hence 4 rows, and in 3 columns 2.33, hence 3 rows. No movie
    // gives 0 rows.
    return static_cast<int64_t>(std::ceil(static_cast<double>(items) / numberOfColumns()));
}

CGSize RelatedViewController_iPad::cellSize() {
    const CGFloat columns = numberOfColumns();
    const CGFloat spacing = flowLayout_->minimumInteritemSpacing();
    // Rounding down keeps a row from being wider than the view, which would make the flow layout
    // wrap its last cell. With a width of 768, 2 columns and a spacing of 0.5, 767.5 / 2 = 383.75
    // becomes 383.
    return CGSizeMake(std::floor((view()->bounds().size.width - spacing * (columns - 1)) / columns), kCellHeight);
}

int64_t RelatedViewController_iPad::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    // Counts whole rows, blanks included: 7 items make 8 cells in portrait and 9 in landscape.
    return numberofRows() * static_cast<int64_t>(numberOfColumns());
}

UICollectionViewCellRef RelatedViewController_iPad::collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                                          const NSIndexPath& indexPath) {
    // movie_ is not tested here because without a movie the item count is 0 and no cell is asked
    // for.
    const auto& items = movie_->relatedContent();
    if (indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < items.size()) {
        auto cell = std::dynamic_pointer_cast<RelatedCollectionViewCell>(
            collectionView->dequeueReusableCellWithReuseIdentifier_forIndexPath(kRelatedItemCellIdentifier, indexPath));
        if (cell) cell->related()->setContent(items[static_cast<size_t>(indexPath.row)]);
        return cell;
    }
    auto blank = collectionView->dequeueReusableCellWithReuseIdentifier_forIndexPath(kBlankCellIdentifier, indexPath);
    // Painted in the screen's colour, a blank covers the separator colour behind it; otherwise the
    // end of a short last row would show as a solid block.
    blank->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    return blank;
}

std::optional<CGSize> RelatedViewController_iPad::collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                                               const NSIndexPath&) {
    return cellSize();
}

void RelatedViewController_iPad::viewWillLayoutSubviews() {
    UIViewController::viewWillLayoutSubviews();
    scrollView_->setFrame(view()->bounds());
    const CGSize cell = cellSize();
    const CGFloat columns = numberOfColumns();
    const auto rows = static_cast<CGFloat>(numberofRows());
    const UIEdgeInsets section = flowLayout_->sectionInset();
    // The width is that of the rounded cells plus the gaps, not of the view: 2 cells of 383 and
    // one gap of 0.5 make 766.5. The negative section insets take 20 off the height: 4 rows give
    // 376 + 1.5 - 20 = 357.5.
    collectionView_->setFrame(CGRectMake(
        0, CGRectGetMaxY(availableOnBrivoLabel_->frame()) + 10, cell.width * columns + flowLayout_->minimumInteritemSpacing() * (columns - 1),
        cell.height * rows + flowLayout_->minimumLineSpacing() * (rows - 1) + section.top + section.bottom));
    // Many items on a short screen still scroll into view.
    scrollView_->setContentSize(CGSizeMake(view()->bounds().size.width, CGRectGetMaxY(collectionView_->frame())));
    // A new column count changes the number of blanks and the width of the cells, so both are
    // asked for again.
    collectionView_->reloadData();
}

void RelatedViewController_iPad::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    // With the background in the screen's colour, the gaps between moving cells do not show as
    // lines; didRotateFromInterfaceOrientation puts the separator colour back.
    collectionView_->setBackgroundColor(UIColor_PJTheme::backgroundColor());
}

void RelatedViewController_iPad::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    collectionView_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
}
