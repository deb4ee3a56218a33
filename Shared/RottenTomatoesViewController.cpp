/*
 * Shows a movie's reviews in a scrolling list between a score header and a footer. Both factories
 * start from initWithMovie, which sets the movie and the flow layout; the phone gets the
 * controller bare, the tablet gets it inside a navigation controller and a backdrop container.
 * loadView then builds the collection view from that layout and makes the controller its data
 * source and delegate, and viewDidLoad applies what differs between the devices. From there the
 * collection view drives everything, asking for counts, sizes and views, all answered from the
 * same stored movie.
 */
#include "RottenTomatoesViewController.h"

#include "Foundation/NSBundle.h"
#include "Movie.h"
#include "ObjC/ObjCClass.h"
#include "RottenTomatoesCollectionFooterView.h"
#include "RottenTomatoesCollectionHeaderView.h"
#include "RottenTomatoesCollectionViewCell.h"
#include "RottenTomatoes.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/UIImage+QVAdditions.h"
#include "Views/QVBackdropContentViewController.h"

OBJC_REGISTER_CLASS(RottenTomatoesViewController, UIViewController);

namespace {
// The backdrop's style and the presentation of the tablet screen.
constexpr int64_t kReviewsBackdropStyle = 2030;
constexpr int64_t kReviewsPresentationStyle = 16;

// A point of nothing: the bar draws no background of its own over the backdrop.
UIImageRef blankImage() {
    // Not opaque and never drawn into, so the image stays fully transparent; the scale 0 means the
    // screen's own. The image has to be fetched before the context is ended.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), false, 0);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Hands out a reference, so no list is copied for each question of the collection view. The empty
// fallback is allocated once and never destroyed, which keeps that reference valid even while the
// program exits. The other branch relies on reviews() returning a reference as well.
const std::vector<std::shared_ptr<RottenTomatoReview>>& reviewsOf(const std::shared_ptr<Movie>& movie) {
    static const auto& none = *new std::vector<std::shared_ptr<RottenTomatoReview>>();
    return movie && movie->tomatoes() ? movie->tomatoes()->reviews() : none;
}
}  // namespace

RottenTomatoesViewController::RottenTomatoesViewController() = default;

// The controller has to be owned by a shared pointer, because loadView calls shared_from_this.
std::shared_ptr<RottenTomatoesViewController> RottenTomatoesViewController::initWithMovie(const std::shared_ptr<Movie>& movie) {
    auto controller = std::make_shared<RottenTomatoesViewController>();
    controller->layout_ = std::make_shared<UICollectionViewFlowLayout>();
    controller->layout_->setMinimumInteritemSpacing(0);
    // Each review fills a whole row, so this is the vertical gap between two bubbles.
    controller->layout_->setMinimumLineSpacing(16);
    controller->movie_ = movie;
    return controller;
}

std::shared_ptr<RottenTomatoesViewController> RottenTomatoesViewController::controllerForiPhoneWithMovie(const std::shared_ptr<Movie>& movie) {
    return initWithMovie(movie);
}

// Returns the outermost container, the one to present. The navigation controller inside it
// provides the bar for the title and the Done button.
std::shared_ptr<UIViewController> RottenTomatoesViewController::controllerForiPadWithMovie(const std::shared_ptr<Movie>& movie) {
    auto navigation = std::make_shared<UINavigationController>(initWithMovie(movie));
    auto container = QVBackdropContentViewController::initWithContentViewController(navigation);
    container->setBackdropViewPrivateStyle(kReviewsBackdropStyle);
    container->setModalPresentationStyle(static_cast<UIModalPresentationStyle>(kReviewsPresentationStyle));
    container->setModalTransitionStyle(UIModalTransitionStyleCoverVertical);
    return container;
}

// Used for the item width and for the section's insets. The two must agree, or an item no longer
// fits its row exactly.
CGFloat RottenTomatoesViewController::horizontalMargin() { return isPad() ? 30 : 15; }

const UICollectionViewRef& RottenTomatoesViewController::collectionView() {
    // Before the view is loaded collectionView_ is null, so asking for it triggers loadView.
    loadViewIfNeeded();
    return collectionView_;
}

void RottenTomatoesViewController::loadView() {
    // The empty frame is enough, as the autoresizing mask lets the view follow whatever it is
    // placed in.
    collectionView_ = std::make_shared<UICollectionView>(CGRectZero, layout_);
    collectionView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Lets the backdrop show through on the tablet; viewDidLoad replaces it with black on the
    // phone.
    collectionView_->setBackgroundColor(UIColor::clearColor());
    auto self = std::static_pointer_cast<RottenTomatoesViewController>(shared_from_this());
    collectionView_->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    // The cell, header and footer classes must be registered before the first dequeue, under the
    // same kinds and identifiers that the data source methods ask for.
    collectionView_->registerClass_forCellWithReuseIdentifier<RottenTomatoesCollectionViewCell>(RottenTomatoesCollectionViewCell::kReuseIdentifier);
    collectionView_->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<RottenTomatoesCollectionHeaderView>(
        UICollectionElementKindSectionHeader, RottenTomatoesCollectionHeaderView::kReuseIdentifier);
    collectionView_->registerClass_forSupplementaryViewOfKind_withReuseIdentifier<RottenTomatoesCollectionFooterView>(
        UICollectionElementKindSectionFooter, RottenTomatoesCollectionFooterView::kReuseIdentifier);
    // The list is itself the controller's view, so the sizes read from view() below are the list's
    // own.
    setView(collectionView_);
}

void RottenTomatoesViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    navigationItem()->setTitle(NSBundle::mainBundle()->localizedStringForKey_value_table("RottenTomatoes", "", ""));
    if (isPad()) {
        // The tablet screen is presented over the page and has no back button, so it needs its own
        // way out.
        navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(
            UIBarButtonSystemItemDone, this, [this](UIBarButtonItem&) { doneButtonClicked(); }));
        // Skipped when the controller is not inside a navigation controller.
        if (auto navigation = navigationController()) {
            const auto& bar = navigation->navigationBar();
            bar->setBackgroundImage_forBarMetrics(blankImage(), UIBarMetricsDefault);
            // The hairline under the bar. UIKit draws a custom one only beside a custom background
            // image, so the blank background set above is needed for this too.
            bar->setShadowImage(UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("rottentomatoes_nav_border"),
                                                                           UIColor_PJTheme::colorForRottenTomatoesNavBorder()));
            bar->setTranslucent(true);
        }
    } else {
        view()->setBackgroundColor(UIColor::blackColor());
        // Pushed under the page's navigation bar and above the tab bar: the score header starts
        // below the one and the footer scrolls clear of the other.
        const UIEdgeInsets insets{64, 0, 49, 0};
        collectionView_->setContentInset(insets);
        collectionView_->setScrollIndicatorInsets(insets);
        // Setting the inset does not by itself guarantee the starting position; an offset of -64
        // puts the top of the header right below the bar.
        collectionView_->setContentOffset(CGPointMake(0, -insets.top));
    }
}

// UIKit passes the call on to whoever presented the screen, so the whole container goes, not just
// this controller.
void RottenTomatoesViewController::doneButtonClicked() { dismissViewControllerAnimated_completion(true); }

int64_t RottenTomatoesViewController::collectionView_numberOfItemsInSection(UICollectionView*, int64_t) {
    // Without a movie or its ratings the count is 0, leaving just the header and footer.
    return static_cast<int64_t>(reviewsOf(movie_).size());
}

UICollectionViewCellRef RottenTomatoesViewController::collectionView_cellForItemAtIndexPath(UICollectionView* collectionView,
                                                                                            const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<RottenTomatoesCollectionViewCell>(
        collectionView->dequeueReusableCellWithReuseIdentifier_forIndexPath(RottenTomatoesCollectionViewCell::kReuseIdentifier, indexPath));
    // The row is checked against the list before it is used, so a stale index path cannot read
    // past the end.
    const auto& reviews = reviewsOf(movie_);
    if (cell && indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < reviews.size())
        cell->setReview(reviews[static_cast<size_t>(indexPath.row)]);
    return cell;
}

UICollectionReusableViewRef RottenTomatoesViewController::collectionView_viewForSupplementaryElementOfKind_atIndexPath(
    UICollectionView* collectionView, const std::string& kind, const NSIndexPath& indexPath) {
    if (kind == UICollectionElementKindSectionHeader) {
        auto header = std::dynamic_pointer_cast<RottenTomatoesCollectionHeaderView>(
            collectionView->dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
                kind, RottenTomatoesCollectionHeaderView::kReuseIdentifier, indexPath));
        // Filled at each dequeue, because a reused header still carries its earlier content.
        if (header) header->setMovie(movie_);
        return header;
    }
    if (kind == UICollectionElementKindSectionFooter) {
        auto footer = std::dynamic_pointer_cast<RottenTomatoesCollectionFooterView>(
            collectionView->dequeueReusableSupplementaryViewOfKind_withReuseIdentifier_forIndexPath(
                kind, RottenTomatoesCollectionFooterView::kReuseIdentifier, indexPath));
        if (footer) footer->setMovie(movie_);
        return footer;
    }
    return nullptr;
}

std::optional<CGSize> RottenTomatoesViewController::collectionView_layout_referenceSizeForHeaderInSection(UICollectionView*,
                                                                                                          UICollectionViewLayout*, int64_t) {
    // The full width, as the section's insets move the items but not the header or footer; the
    // header keeps its own left margin.
    return CGSizeMake(view()->bounds().size.width, kHeaderHeight);
}

std::optional<CGSize> RottenTomatoesViewController::collectionView_layout_referenceSizeForFooterInSection(UICollectionView*,
                                                                                                          UICollectionViewLayout*, int64_t) {
    return CGSizeMake(view()->bounds().size.width, kFooterHeight);
}

std::optional<CGSize> RottenTomatoesViewController::collectionView_layout_sizeForItemAtIndexPath(UICollectionView*, UICollectionViewLayout*,
                                                                                                 const NSIndexPath& indexPath) {
    // A view 375 points wide with margins of 15 gives 345, and 345 + 2 * 15 fills the row again,
    // so there is one review to a row.
    const CGFloat width = view()->bounds().size.width - 2 * horizontalMargin();
    const auto& reviews = reviewsOf(movie_);
    // A row outside the list becomes null, which is measured as a bubble without text, 43 points
    // high.
    const RottenTomatoReview* review =
        indexPath.row >= 0 && static_cast<size_t>(indexPath.row) < reviews.size() ? reviews[static_cast<size_t>(indexPath.row)].get() : nullptr;
    // The height is measured for exactly the width returned with it; with any other width the text
    // would wrap differently from what was measured.
    return CGSizeMake(width, RottenTomatoesCollectionViewCell::heightForWidth_withReview(width, review));
}

std::optional<UIEdgeInsets> RottenTomatoesViewController::collectionView_layout_insetForSectionAtIndex(UICollectionView*,
                                                                                                      UICollectionViewLayout*, int64_t) {
    // Top, left, bottom, right: the sides alone are inset, so the reviews start directly under the
    // header.
    return UIEdgeInsets{0, horizontalMargin(), 0, horizontalMargin()};
}
