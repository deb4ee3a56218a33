/*
 * Shows one theater as details, a directions line, a map and a short table of actions, stacked in
 * a scroll view. The constructor settles whether there is a call row and how many rows there are,
 * and viewDidLoad sizes the table from that count. Filling a row and tapping it both go through
 * rowIndexForType, so the order of the actions is kept in one place. A tap opens directions, opens
 * the telephone URL or switches the favourite and reloads the rows.
 */
#include "TheaterDetailViewController_iPhone.h"

#include <cmath>

#include "Accessibility/QVAccessibilityHelpers.h"
#include "DisplayUtil.h"
#include "FavoritesKVSManager.h"
#include "Foundation/NSBundle.h"
#include "LocationUtil.h"
#include "MapKit/MKTypes.h"
#include "ObjC/ObjCClass.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIFont.h"
#include "UIKit/UITableViewCell.h"

OBJC_REGISTER_CLASS(TheaterDetailViewController_iPhone, UIViewController);


TheaterDetailViewController_iPhone::TheaterDetailViewController_iPhone(std::shared_ptr<Theater> theater,
                                                                       std::shared_ptr<MovieShowing> showing)
    : theater_(std::move(theater)), showing_(std::move(showing)) {
    setTitle(NSLocalizedString("Theater"));
    // Counted before the telephone is looked at: directions and favourite.
    totalTableViewItems_ = rowIndexForType(TheaterDetailRowTypeFavorite) + 1;
    telUrl_ = theater_ ? theater_->telephoneAsUrl() : nullptr;
    if (TheaterDetailsLabel::canCall(telUrl_)) {
        // Set only after the count above is taken. While this is false the favourite row is 1,
        // which gives 2 rows, and the call row makes 3. Set earlier, the count would begin at 3
        // and end at 4.
        supportsTel_ = true;
        ++totalTableViewItems_;
    }
}

// An action that has no row gives -1, which matches no table row, so a missing call row is neither
// labelled nor acted on. With a telephone the rows are directions 0, call 1 and favourite 2;
// without one the favourite moves up to 1.
int TheaterDetailViewController_iPhone::rowIndexForType(int type) const {
    switch (type) {
    case TheaterDetailRowTypeDirections: return 0;
    case TheaterDetailRowTypeCall: return supportsTel_ ? 1 : -1;
    case TheaterDetailRowTypeFavorite: return supportsTel_ ? 2 : 1;
    default: return -1;
    }
}

void TheaterDetailViewController_iPhone::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    const CGFloat w = root->bounds().size.width;
    scrollView_ = std::make_shared<UIScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(scrollView_);

    detailsLabel_ = std::make_shared<TheaterDetailsLabel>(theater_, CGRectMake(15, 11, w - 30, 0));
    scrollView_->addSubview(detailsLabel_);
    // The details label is created with height 0, so its bottom is read back from its frame rather
    // than worked out here. If it ends at 71, the directions line starts at 92 and the map at 111.
    // With a display ratio of 1 the map is 143 high and the rows begin at 254.
    const CGFloat y = CGRectGetMaxY(detailsLabel_->frame()) + 10 + 11;
    directionsLabel_ = std::make_shared<TheaterDirectionsLabel>(CGRectMake(15, y, w - 30, 15));
    directionsLabel_->setAppendCity(false);
    scrollView_->addSubview(directionsLabel_);
    directionsLabel_->setTheater(theater_);

    const CGFloat mapHeight = std::round(DisplayUtil::displayRatioValue() * 143);
    mapView_ = std::make_shared<TheaterMapView>(CGRectMake(15, y + 19, w - 30, mapHeight));
    if (theater_) mapView_->setTheaters(TheaterMapView::Theaters{theater_});
    scrollView_->addSubview(mapView_);

    // The rows span the width: their own 15-point margin lines their text up with the details above.
    tableView_ = std::make_shared<UITableView>(CGRectMake(0, y + 19 + mapHeight, w, totalTableViewItems_ * kRowHeight));
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The table is given the height of all the counted rows, so it has nothing to scroll and the
    // outer view moves the page as a whole.
    tableView_->setScrollEnabled(false);
    tableView_->setRowHeight(kRowHeight);
    tableView_->setSeparatorColor(UIColor_PJTheme::colorForSeparator());
    tableView_->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto self = std::static_pointer_cast<TheaterDetailViewController_iPhone>(shared_from_this());
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    scrollView_->addSubview(tableView_);
    // Taken from the table's bottom edge, so this must come after the last view is placed.
    scrollView_->setContentSize(CGSizeMake(w, CGRectGetMaxY(tableView_->frame())));
    // Room for the navigation bar above and the tab bar below, as the platform's automatic insets give.
    const UIEdgeInsets insets{64, 0, 49, 0};
    scrollView_->setContentInset(insets);
    scrollView_->setScrollIndicatorInsets(insets);
    // Offset 0 would leave the top 64 points of the content under the bar. Starting at -64 puts
    // the content's top edge just below it.
    scrollView_->setContentOffset(CGPointMake(0, -insets.top));
}

UITableViewCellRef TheaterDetailViewController_iPhone::tableView_cellForRowAtIndexPath(UITableView*,
                                                                                       const NSIndexPath& indexPath) {
    // Each request builds a new cell, so no text or colour is carried over from another row, and
    // the favourite label is chosen afresh on every reload.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyleDefault, "");
    cell->setBackgroundColor(UIColor_PJTheme::backgroundColor());
    auto selected = std::make_shared<UIView>(CGRectZero);
    selected->setBackgroundColor(UIColor_PJTheme::selectedBackgroundColor());
    cell->setSelectedBackgroundView(selected);
    // The rows are actions: the reader speaks them as buttons.
    qvaxSetIdentification(cell.get(), "TheaterDetailActionCell");
    const auto& label = cell->textLabel();
    label->setTextColor(UIColor_PJTheme::appTintColor());
    label->setFont(UIFont::systemFontOfSize(17));
    const int row = static_cast<int>(indexPath.row);
    if (row == rowIndexForType(TheaterDetailRowTypeDirections)) label->setText(NSLocalizedString("DirectionsToTheater"));
    else if (row == rowIndexForType(TheaterDetailRowTypeCall)) label->setText(NSLocalizedString("CallTheater"));
    else if (row == rowIndexForType(TheaterDetailRowTypeFavorite))
        label->setText(NSLocalizedString(theater_ && theater_->isFavorite() ? "RemoveFromFavorites" : "AddToFavorites"));
    return cell;
}

void TheaterDetailViewController_iPhone::tableView_didSelectRowAtIndexPath(UITableView* tableView, const NSIndexPath& indexPath) {
    tableView->deselectRowAtIndexPath_animated(indexPath, true);
    // The row is deselected before this check, so the highlight goes away even when there is no
    // theater to act on.
    if (!theater_) return;
    const int row = static_cast<int>(indexPath.row);
    if (row == rowIndexForType(TheaterDetailRowTypeDirections)) {
        LocationUtil::displayDirectionsToAddress_withDirectionsMode(theater_->address(), MKLaunchOptionsDirectionsModeDriving);
    } else if (row == rowIndexForType(TheaterDetailRowTypeCall)) {
        // This row exists only when canCall accepted telUrl_ in the constructor; otherwise its
        // index is -1 and the branch is not reached.
        if (auto app = UIApplication::sharedApplication()) app->openURL(telUrl_);
    } else if (row == rowIndexForType(TheaterDetailRowTypeFavorite)) {
        if (auto store = FavoritesKVSManager::sharedInstance()) {
            if (theater_->isFavorite()) store->removeFavoriteTheater(theater_->uid());
            else store->addFavoriteTheater(theater_->uid());
        }
        // The label depends on isFavorite, so the cells are built again after the switch. Without
        // a store nothing is changed, but the reload still runs.
        tableView->reloadData();
    }
}
