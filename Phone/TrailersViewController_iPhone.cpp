/*
 * Puts a movie's page together as one scrolling column. create() starts the fetch, loads the view
 * and lays in an empty column behind the spinner; movieDataLoaded then fills it with the section
 * control's bar and the splash image. Each display method, apart from sharing, makes its section
 * view on first use and hands it to showSectionView. The lookup of the theater to disclose runs on
 * a worker queue and posts its result back to the main queue.
 */
#include "TrailersViewController_iPhone.h"

#include <cmath>

#include "AsynchronousImageView.h"
#include "CacheManager.h"
#include "DisplayUtil.h"
#include "DetailsView.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Movie.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "PJGalleryViewController.h"
#include "PJPlayerController.h"
#include "RelatedView_iPhone.h"
#include "RottenTomatoesViewController.h"
#include "ShareUtil.h"
#include "ShowtimesView_iPhone.h"
#include "SplashImage.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIActivityViewController.h"
#include "UIKit/UIKeyboard.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "Utilities/QVDevicePredicates.h"

OBJC_REGISTER_CLASS(TrailersViewController_iPhone, TrailersViewController)
    .property("controlBarView", [](const TrailersViewController_iPhone& c) { return Value(c.controlBarView()); })
    .property("detailsView", [](const TrailersViewController_iPhone& c) { return Value(c.detailsView()); })
    .property("showtimesView", [](const TrailersViewController_iPhone& c) { return Value(c.showtimesView()); })
    .property("relatedView", [](const TrailersViewController_iPhone& c) { return Value(c.relatedView()); });

TrailersViewController_iPhone::TrailersViewController_iPhone(std::string uid, TrailersViewSection section,
                                                             std::optional<std::string> theaterUid)
    : TrailersViewController(std::move(uid), section, std::move(theaterUid)) {}

std::shared_ptr<TrailersViewController_iPhone> TrailersViewController_iPhone::create(
    const std::string& uid, TrailersViewSection section, const std::optional<std::string>& discloseTheaterUid) {
    // The constructor is protected, so make_shared cannot reach it. The shared_ptr must exist
    // before anything calls weak_from_this or shared_from_this on the page.
    std::shared_ptr<TrailersViewController_iPhone> page(
        new TrailersViewController_iPhone(uid, section, discloseTheaterUid));
    page->startFetch();
    // The spinner is made with the view; the column lies under it and stays empty until the movie is here.
    page->loadViewIfNeeded();
    // movieDataLoaded and showSectionView use controlBarView_ without a null check, so it must be
    // set before either of them runs.
    page->controlBarView_ = std::make_shared<ControlBarSplitViewController>();
    const auto& column = page->controlBarView_->view();
    column->setFrame(page->view()->frame());
    page->view()->addSubview(column);
    const UIEdgeInsets insets{64, 0, isPad() ? 54.0 : 49.0, 0};
    auto table = page->controlBarView_->tableView();
    table->setContentInset(insets);
    table->setScrollIndicatorInsets(insets);
    // An offset of -64 shows the top of the content at the lower edge of the inset; at 0 the first
    // 64 points would lie under it.
    table->setContentOffset(CGPointMake(0, -insets.top));
    // The empty column is opaque: the spinner stays in front of it until the movie is here.
    if (const auto& spinner = page->loadingIndicator()) page->view()->bringSubviewToFront(spinner.get());
    return page;
}

CGFloat TrailersViewController_iPhone::segmentedControlWidthForPageWidth(CGFloat pageWidth) {
    // Leaves 15 on either side up to the cap: 320 gives 290, 375 gives 345, and 414 still gives
    // 345.
    return pageWidth >= 375 ? 345 : pageWidth - 30;
}

std::shared_ptr<AsynchronousImageView> TrailersViewController_iPhone::createImageViewWithCropArea(CGFloat crop) {
    // An implementation found under this selector replaces the whole method, the clipping and the
    // tap included.
    if (auto imp = objc::lookup<&TrailersViewController_iPhone::createImageViewWithCropArea>(this, "createImageViewWithCropArea:"))
        return (*imp)(*this, crop);
    // With a ratio of 1 and a crop of 30 the height is 182: the loading size is 242 high, and the
    // frame runs from -30 to 182.
    const CGFloat height = std::round(DisplayUtil::displayRatioValue() * 182);
    const CGFloat width = view()->bounds().size.width;
    const auto& movie = movieData();
    auto image = AsynchronousImageView::initWithURL_withLoadingFrameSize(movie ? movie->splashPage() : nullptr,
                                                                         CGSizeMake(width, height + 2 * crop));
    // The crop lies above the row, under the navigation bar: the row ends at the image's bottom edge.
    image->setFrame(CGRectMake(0, -crop, width, height + crop));
    // A filling image stays inside its frame, out of the status bar.
    image->setClipsToBounds(true);
    image->setUserInteractionEnabled(true);
    // The weak pointer keeps the gesture from holding the page alive; a tap after the page is gone
    // does nothing.
    image->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak = weak_from_this()](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<TrailersViewController_iPhone>(weak.lock())) self->splashImageTap();
    }));
    return image;
}

// Fills the column, the control's bar first and then the splash image. The movie is dereferenced
// below, so this must not run without one.
void TrailersViewController_iPhone::movieDataLoaded() {
    TrailersViewController::movieDataLoaded();
    const CGFloat pageWidth = view()->bounds().size.width;
    if (const auto& control = segmentedControl()) {
        auto bar = std::make_shared<UIView>(CGRectMake(0, 0, 344, 54));
        bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        bar->setBackgroundColor(UIColor::colorWithWhite_alpha(0.1, 1));
        bar->addSubview(control);
        control->setTintColor(UIColor_PJTheme::segmentedControlTintColor());
        const CGFloat width = segmentedControlWidthForPageWidth(pageWidth);
        // Centres the control: a page 414 wide gives x = 34.5 for a width of 345. Vertically it
        // takes 14.5 to 44 of the bar's 54.
        control->setFrame(CGRectMake((pageWidth - width) * 0.5, 14.5, width, 29.5));
        controlBarView_->setBarView(bar);
    }
    std::shared_ptr<AsynchronousImageView> splash;
    switch (movieData()->imageType()) {
        case SplashImage::LargeScreenBackground: splash = createImageViewWithCropArea(0); break;
        case SplashImage::PosterImage:
            splash = createImageViewWithCropArea(0);
            splash->setContentMode(UIViewContentModeScaleAspectFit);
            break;
        default:
            // The ratio is rounded before it is multiplied, so the crop goes in steps of 30: 1.2
            // gives 30 and 1.5 gives 60.
            splash = createImageViewWithCropArea(static_cast<CGFloat>(static_cast<int>(std::round(DisplayUtil::displayRatioValue()) * 30)));
            splash->setContentMode(UIViewContentModeScaleAspectFill);
            break;
    }
    controlBarView_->setTopView(splash);
    // The flag keeps this to one observer per page, even if the movie is loaded again; a second
    // observer would repeat the scroll for each keyboard.
    if (!keyboardObserved_) {
        keyboardObserved_ = true;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [weak = weak_from_this()](const NSNotification&) {
                if (auto self = std::static_pointer_cast<TrailersViewController_iPhone>(weak.lock())) self->keyboardDidAppear();
            },
            UIKeyboardWillShowNotification, nullptr);
    }
}

CGRect TrailersViewController_iPhone::sectionFrame() { return CGRectMake(0, 0, view()->bounds().size.width, 500); }

// The section view that gets replaced stays alive in its own member, so returning to a section
// shows the same view again.
void TrailersViewController_iPhone::showSectionView(const std::shared_ptr<UIView>& view) { controlBarView_->setBottomView(view); }

void TrailersViewController_iPhone::displayDetails() {
    if (!detailsView_) {
        auto details = DetailsView::initWithFrame_withMovie(sectionFrame(), movieData());
        details->setDelegate(std::dynamic_pointer_cast<DetailsViewDelegate>(shared_from_this()));
        detailsView_ = details;
    }
    showSectionView(detailsView_);
}

void TrailersViewController_iPhone::displayShowtimes() {
    if (!showtimesView_) {
        auto list = ShowtimesView::create<ShowtimesView_iPhone>(sectionFrame(), movieData());
        list->setNavController(navigationController());
        showtimesView_ = list;
        // Tied to the making of the list, so coming back to the showtimes does not fetch or
        // disclose the theater again.
        if (shouldDiscloseTheaterUid()) fetchDisclosedTheater();
    }
    showSectionView(showtimesView_);
}

// The caller must have checked that there is a uid, since the optional is dereferenced here. The
// worker gets a copy of the uid and a weak pointer, and the page is locked and changed on the main
// queue alone.
void TrailersViewController_iPhone::fetchDisclosedTheater() {
    // The theater may have to come from the network: never wait for it on the main thread.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                   [weak = weak_from_this(), theaterUid = *shouldDiscloseTheaterUid()] {
                       Theaters theaters = CacheManager::instance()->getTheatersForId(theaterUid);
                       dispatch_async(dispatch_get_main_queue(), [weak, theaters = std::move(theaters)] {
                           auto self = std::static_pointer_cast<TrailersViewController_iPhone>(weak.lock());
                           // Ends quietly when the page is gone or no theater was found;
                           // disclosedTheater_ then stays null. Otherwise the first theater of the
                           // result is taken.
                           if (!self || theaters.empty()) return;
                           self->disclosedTheater_ = theaters.front();
                           if (auto list = std::dynamic_pointer_cast<ShowtimesView>(self->showtimesView_))
                               list->showtimesDisclosedForTheater(self->disclosedTheater_);
                       });
                   });
}

void TrailersViewController_iPhone::displayRelated() {
    if (!relatedView_) relatedView_ = RelatedView_iPhone::initWithFrame_movie(sectionFrame(), movieData());
    showSectionView(relatedView_);
}

void TrailersViewController_iPhone::displayShare() {
    // The sheet is presented over the page, so the column keeps the section view it has.
    auto sheet = ShareUtil::createActivityViewControllerWithMovie(movieData());
    presentViewController_animated_completion(sheet, true, nullptr);
    sheet->view()->setTintColor(UIColor_PJTheme::colorForSeparator());
}

void TrailersViewController_iPhone::splashImageTap() { PJPlayerController::sharedInstance()->playLatestTrailerForMovie(movieData()); }

void TrailersViewController_iPhone::openRottenTomatoes() {
    if (auto navigation = navigationController())
        navigation->pushViewController_animated(RottenTomatoesViewController::controllerForiPhoneWithMovie(movieData()), true);
}

void TrailersViewController_iPhone::openGalleryAtIndex(int index) {
    auto gallery = std::make_shared<PJGalleryViewController>();
    if (auto navigation = navigationController()) navigation->pushViewController_animated(gallery, true);
    const auto& movie = movieData();
    // The images go in before the selection, because index counts into them. Without a movie the
    // gallery gets an empty list.
    gallery->setImageURLs(movie ? movie->galleryImages() : Gallery::URLs{});
    gallery->selectImageAtIndex(index);
}

void TrailersViewController_iPhone::keyboardDidAppear() {
    // The column has both only after movieDataLoaded has run with a section control; until then
    // there is nothing to scroll to.
    if (!controlBarView_->topView() || !controlBarView_->barView()) return;
    auto table = controlBarView_->tableView();
    UIView::animateWithDuration_animations(0.2, [table] {
        // The scroll itself is not animated, because the enclosing block already moves the table
        // over 0.2 seconds.
        table->scrollToRowAtIndexPath_atScrollPosition_animated(NSIndexPath::indexPathForRow_inSection(0, 1),
                                                                UITableViewScrollPositionTop, false);
    });
}
