/*
 * Holds what the favourites screens share: the wait for the first list, the empty state (a star
 * over a line of text) and the edit and done buttons. viewDidLoad() builds these and calls
 * loadData(); once a list is there, favoritesArrived() ends the wait and runs the virtual
 * updateLayout(). In the version here, hasFavorites() and isLoading_ decide whether the empty
 * state shows, and favoriteCount() whether there is an edit button.
 */
#include "FavoritesBaseContentViewController.h"

#include "FavoritesKVSManager.h"
#include "MovieSummary.h"
#include "NavigationUtil.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationItem.h"
#include "Utilities/QVGeometry.h"
#include "Utilities/UIImage+QVAdditions.h"

OBJC_REGISTER_CLASS(FavoritesBaseContentViewController, UIViewController);

FavoritesBaseContentViewController::FavoritesBaseContentViewController() = default;

std::shared_ptr<FavoritesKVSManager> FavoritesBaseContentViewController::favoritesManager() const {
    return favoritesManager_ ? favoritesManager_ : FavoritesKVSManager::sharedInstance();
}

void FavoritesBaseContentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The buttons reach the screen weakly: the container's bar may keep them after the screen went.
    std::weak_ptr<NSObject> weak = weak_from_this();
    auto send = [weak](bool editing) {
        if (auto self = std::static_pointer_cast<FavoritesBaseContentViewController>(weak.lock())) self->setEditing(editing);
    };
    editButton_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemEdit, this, [send](UIBarButtonItem&) { send(true); });
    doneButton_ = std::make_shared<UIBarButtonItem>(UIBarButtonSystemItemDone, this, [send](UIBarButtonItem&) { send(false); });

    const auto& root = view();
    noImage_ = std::make_shared<UIImageView>(
        UIImage_QVAdditions::qv_flatImageWithColor(UIImage::imageNamed("placeholder_favorites"), UIColor_PJTheme::tintColorForNoFavoritesStar()));
    noImage_->setAlpha(0);
    root->addSubview(noImage_);
    noLabel_ = std::make_shared<UILabel>();
    noLabel_->setFont(noLabelFont());
    noLabel_->setTextColor(UIColor_PJTheme::colorForSubtitleText());
    noLabel_->setTextAlignment(NSTextAlignmentCenter);
    noLabel_->setText(noContentLabel());
    noLabel_->setAlpha(0);
    root->addSubview(noLabel_);
    loadingIndicator_ = PJActivityIndicatorUtil::centeredActivityIndicatorInView(root);
    loadingIndicator_->startAnimatingWithDelay();
    // Set before loadData(), so an answer that came at once would not have its end of loading
    // undone. While it is true, updateLayout() keeps the empty state hidden.
    isLoading_ = true;
    loadData();
}

void FavoritesBaseContentViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // The button sits in the parent's navigation item, and an update made while there was no
    // parent did nothing, so it is set again here.
    updateEditButtons();
}

void FavoritesBaseContentViewController::viewWillLayoutSubviews() {
    updateLayout();
    UIViewController::viewWillLayoutSubviews();
    if (!noImage_ || !noLabel_) return;
    // The star and the text are centred as one block.
    noLabel_->sizeToFit();
    const CGRect bounds = view()->bounds();
    const CGSize star = noImage_->image() ? noImage_->image()->size() : CGSizeZero;
    const CGSize text = noLabel_->frame().size;
    // The block is star, gap and text. If the gap were 10, a star of 80 and text of 20 in a view
    // 500 high would start at (500 - 110) / 2 = 195, with the text at 285.
    const CGFloat starY = QVRoundToPixel((bounds.size.height - (star.height + kEmptyStateGap + text.height)) / 2);
    noImage_->setFrame(CGRectMake(QVRoundToPixel((bounds.size.width - star.width) / 2), starY, star.width, star.height));
    noLabel_->setFrame(CGRectMake(QVRoundToPixel((bounds.size.width - text.width) / 2), starY + star.height + kEmptyStateGap,
                                  text.width, text.height));
}

void FavoritesBaseContentViewController::favoritesArrived(bool changed) {
    isLoading_ = false;
    if (loadingIndicator_) loadingIndicator_->stopAnimating();
    // The first list is always laid out, even an empty one: before it there was no list at all.
    const bool first = !hasList_;
    hasList_ = true;
    // An empty first list equals the empty list a screen starts with, so changed is false; without
    // first, the empty state would have to wait for some other layout pass.
    if (changed || first) updateLayout();
}

void FavoritesBaseContentViewController::updateLayout() {
    const CGFloat alpha = hasFavorites() || isLoading_ ? 0 : 1;
    std::weak_ptr<UIImageView> image = noImage_;
    std::weak_ptr<UILabel> label = noLabel_;
    UIView::animateWithDuration_animations(kEmptyStateFadeSeconds, [image, label, alpha] {
        if (auto v = image.lock()) v->setAlpha(alpha);
        if (auto v = label.lock()) v->setAlpha(alpha);
    });
    updateEditButtons();
}

void FavoritesBaseContentViewController::updateEditButtons() {
    auto parent = parentViewController();
    if (!parent) return;
    const auto& item = parent->navigationItem();
    // Goes by favoriteCount(), not hasFavorites(): a favourite that no strip shows still brings
    // the edit button.
    if (favoriteCount() > 0) item->setRightBarButtonItem(isEditing() ? doneButton_ : editButton_);
    else item->setRightBarButtonItem(nullptr);
}

void FavoritesBaseContentViewController::setEditing_animated(bool editing, bool animated) {
    const bool was = isEditing();
    // UIViewController takes the new state first, because updateEditButtons() reads isEditing() to
    // choose the button. Setting the same state again tells the delegate nothing.
    UIViewController::setEditing_animated(editing, animated);
    if (was == editing) return;
    updateEditButtons();
    if (auto d = delegate()) d->onEditChange(editing);
}

// The tapped list decides which section of the movie's page opens; without a list it is the
// details. A movie without a uid has nothing to open by and is ignored.
void FavoritesBaseContentViewController::collectionView_didSelectMovie(MovieSummaryCollectionView* collectionView,
                                                                       const std::shared_ptr<MovieSummary>& movie) {
    if (!movie || !movie->uid()) return;
    NavigationUtil::openTrailerWithUID_toSection_inNavController_popToRootViewController(
        *movie->uid(), collectionView ? collectionView->defaultSection() : TrailersViewSectionDetails, navigationController(),
        false);
}
