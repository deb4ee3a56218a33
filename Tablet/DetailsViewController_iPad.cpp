/*
 * Shows a movie's details page: splash image, separator, cover art and details view, stacked in
 * one scroll view. The views are built once, and layoutForOrientation then only moves them, on
 * appearing and before a rotation. The content height comes from the details view's bottom edge,
 * so updateContentSize has to follow a layout. A tap on the splash image plays the trailer through
 * the shared player, which prerolls it while the page is on screen.
 */
#include "DetailsViewController_iPad.h"

#include <algorithm>
#include <cmath>

#include "AsynchronousImageView.h"
#include "DetailsView.h"
#include "DisplayUtil.h"
#include "Movie.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "PJGalleryViewController.h"
#include "PJPlayerController.h"
#include "RottenTomatoesViewController.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(DetailsViewController_iPad, UIViewController)
    .property("splashImage", [](const DetailsViewController_iPad& c) { return Value(c.splashImage()); })
    .property("coverArt", [](const DetailsViewController_iPad& c) { return Value(c.coverArt()); })
    .property("detailsView", [](const DetailsViewController_iPad& c) { return Value(c.detailsView()); })
    .property("movie", &DetailsViewController_iPad::movie);

namespace {
// The interface's orientation (portrait before there is an application).
UIInterfaceOrientation statusBarOrientation() {
    auto application = UIApplication::sharedApplication();
    return application ? application->statusBarOrientation() : UIInterfaceOrientationPortrait;
}
}  // namespace

DetailsViewController_iPad::DetailsViewController_iPad(std::shared_ptr<Movie> movie) : movie_(std::move(movie)) {}

// Creation takes two steps because build() uses shared_from_this() and weak_from_this(), which
// work only once a shared_ptr owns the controller. The hook runs last, so it finds the views in
// place.
std::shared_ptr<DetailsViewController_iPad> DetailsViewController_iPad::initWithMovie(const std::shared_ptr<Movie>& movie) {
    std::shared_ptr<DetailsViewController_iPad> controller(new DetailsViewController_iPad(movie));
    controller->build();
    objc::runLifecycleHook(*controller, "initWithMovie:");  // behaviour added at run time
    return controller;
}

std::shared_ptr<UIImage> DetailsViewController_iPad::placeholder() {
    // Loaded on first use and shared by all pages. The pointer is held in a heap object that is
    // never destroyed, so it stays valid even during program exit.
    static const auto& image = *new auto(UIImage::imageNamed("poster_unavailable-317"));
    return image;
}

void DetailsViewController_iPad::build() {
    const CGFloat ratio = DisplayUtil::displayRatioValue();
    const auto& root = view();
    scrollView_ = std::make_shared<UIScrollView>(root->bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    scrollView_->setContentInset(insets);
    scrollView_->setScrollIndicatorInsets(insets);
    root->addSubview(scrollView_);

    splashImage_ = AsynchronousImageView::initWithURL(movie_ ? movie_->splashPage() : nullptr);
    splashImage_->setContentMode(UIViewContentModeScaleAspectFit);
    splashImage_->setUserInteractionEnabled(true);
    // The handler holds the controller weakly: the controller owns the scroll view, which leads to
    // the image and its recognizer, so a strong pointer would close a cycle and keep the page
    // alive.
    splashImage_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak = weak_from_this()](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<DetailsViewController_iPad>(weak.lock())) self->splashImageTap();
    }));
    scrollView_->addSubview(splashImage_);

    separator_ = std::make_shared<UIView>(CGRectZero);
    separator_->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    scrollView_->addSubview(separator_);

    // Sizes are given for a ratio of 1 and scaled; the origin is set by layoutForOrientation.
    detailsView_ = DetailsView::initWithFrame_withMovie(CGRectMake(0, 0, ratio * 768, ratio * 500), movie_);
    detailsView_->setDelegate(std::dynamic_pointer_cast<DetailsViewDelegate>(shared_from_this()));
    scrollView_->addSubview(detailsView_);

    coverArt_ = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, ratio * 211, ratio * 317));
    coverArt_->setPlaceholderImage(placeholder());
    // Null when there is no movie, no poster set or no poster of this size; the placeholder is
    // then set as the image itself, as there is nothing to load.
    auto poster = movie_ && movie_->posters() ? movie_->posters()->getPosterForSize(3) : nullptr;
    if (poster) coverArt_->setUrl(poster);
    else coverArt_->setImage(placeholder());
    scrollView_->addSubview(coverArt_);

    // The order matters: the content size is read from the details view's frame, which the layout
    // has just placed.
    layoutForOrientation(statusBarOrientation());
    updateContentSize();
}

// Places the views from top to bottom, each frame starting from the one before, so the order of
// the steps must stay. The cover and details views only get a new origin and keep their size,
// including any height the details view has taken on since it was built.
void DetailsViewController_iPad::layoutForOrientation(UIInterfaceOrientation orientation) {
    const CGFloat ratio = DisplayUtil::displayRatioValue();
    const CGSize size = view()->bounds().size;
    const CGFloat hairline = QVRoundToPixel(0.5);
    if (UIInterfaceOrientationIsLandscape(orientation)) {
        // Before a rotation the bounds still have the old shape, so the width comes from the
        // longer side instead: turning from 768 by 1024 gives 1024. Portrait takes the shorter
        // side for the same reason.
        const CGFloat width = std::max(size.width, size.height);
        // At a ratio of 1 the image is 683 high, about two thirds of a 1024 width, and ends at -98
        // + 683 = 585, where the separator begins.
        splashImage_->setFrame(CGRectMake(0, -98, width, std::round(ratio * 683)));
        separator_->setFrame(CGRectMake(0, CGRectGetMaxY(splashImage_->frame()), width, hairline));
        CGRect cover = coverArt_->frame();
        cover.origin = CGPointMake(30, CGRectGetMaxY(separator_->frame()) + 15);
        coverArt_->setFrame(cover);
        CGRect details = detailsView_->frame();
        // At a ratio of 1 this is 30 + 211 + 15 = 256, which leaves exactly the details view's 768
        // points on a screen 1024 wide.
        details.origin = CGPointMake(CGRectGetMaxX(cover) + 15, CGRectGetMaxY(separator_->frame()));
        detailsView_->setFrame(details);
        coverArt_->setHidden(false);
    } else {
        const CGFloat width = std::min(size.width, size.height);
        // Here the image ends at -74 + 511 = 437 for a ratio of 1. The details view takes the full
        // width from x = 0, so the cover is hidden rather than moved.
        splashImage_->setFrame(CGRectMake(0, -74, width, std::round(ratio * 511)));
        separator_->setFrame(CGRectMake(0, CGRectGetMaxY(splashImage_->frame()), width, hairline));
        CGRect details = detailsView_->frame();
        details.origin = CGPointMake(0, CGRectGetMaxY(separator_->frame()));
        detailsView_->setFrame(details);
        coverArt_->setHidden(true);
    }
}

// Uses the bounds as they are now, so after a rotation it has to wait until the view has its new
// size.
void DetailsViewController_iPad::updateContentSize() {
    scrollView_->setContentSize(CGSizeMake(view()->bounds().size.width, CGRectGetMaxY(detailsView_->frame())));
}

void DetailsViewController_iPad::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Picks up an orientation that changed while the page was off screen.
    layoutForOrientation(statusBarOrientation());
}

void DetailsViewController_iPad::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Measured again here, as the details view's frame may have changed since the page was built.
    updateContentSize();
    // The trailer gets ready while the page shows, so that a tap on it plays at once.
    if (movie_) PJPlayerController::sharedInstance()->prerollLatestTrailerForMovie(movie_);
}

void DetailsViewController_iPad::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Made ready again when the page shows again.
    if (movie_) PJPlayerController::sharedInstance()->cancelPrerollForMovie(movie_);
}

void DetailsViewController_iPad::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    // Lays out for the orientation passed in, since the status bar may still report the old one at
    // this point.
    layoutForOrientation(orientation);
}

void DetailsViewController_iPad::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    updateContentSize();
}

// Goes to the same shared player that viewDidAppear asked to preroll the trailer.
void DetailsViewController_iPad::splashImageTap() { PJPlayerController::sharedInstance()->playLatestTrailerForMovie(movie_); }

void DetailsViewController_iPad::openGalleryAtIndex(int index) {
    auto gallery = std::make_shared<PJGalleryViewController>();
    if (auto navigation = navigationController()) navigation->pushViewController_animated(gallery, true);
    // The images go in before the selection, because the index refers to a place in this list.
    // Without a movie the list is empty.
    gallery->setImageURLs(movie_ ? movie_->galleryImages() : std::vector<std::shared_ptr<NSURL>>{});
    gallery->selectImageAtIndex(index);
}

void DetailsViewController_iPad::openRottenTomatoes() {
    // Presented over the page rather than pushed, so unlike the gallery it doesn't depend on a
    // navigation controller.
    presentViewController_animated_completion(RottenTomatoesViewController::controllerForiPadWithMovie(movie_), true, nullptr);
}
