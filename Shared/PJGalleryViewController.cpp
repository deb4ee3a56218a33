/*
 * Shows the gallery pages and manages the bars around them. The first viewWillAppear creates the
 * scroller and, under a tab bar controller, records the tab bar's place before sliding it away. A
 * page chosen early is kept in selectedIndex_ and scrolled to once layout happens in a window,
 * then once more when the first appearance ends. Rotation resizes the pages before the view itself
 * changes, so the page in view is saved and placed again afterwards. barsHidden_ ties the tap, the
 * slide and the restoring on exit together.
 */
#include "PJGalleryViewController.h"

#include <algorithm>

#include "Foundation/NSLog.h"
#include "ObjC/Methods.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(PJGalleryViewController, UIViewController)
    .property("barsHidden", [](const PJGalleryViewController& c) { return Value(c.barsHidden()); })
    .property("scroller", [](const PJGalleryViewController& c) { return Value(c.scroller()); });

// Automatic insets would shift the pages as the bars come and go.
PJGalleryViewController::PJGalleryViewController() { setAutomaticallyAdjustsScrollViewInsets(false); }

void PJGalleryViewController::setImageURLs(std::vector<std::shared_ptr<NSURL>> urls) {
    imageURLs_ = std::move(urls);
    // Pages made on an appearance before the images were given take them now.
    if (!scroller_) return;
    scroller_->setImageURLs(imageURLs_);
    scroller_->reloadData();
}

void PJGalleryViewController::selectImageAtIndex(long index) {
    // Remembered even when there are no pages yet, for the appearance methods to use. The range is
    // not checked here; the scroll view ignores an index outside its images.
    selectedIndex_ = index;
    if (!scroller_) return;
    if (!scroller_->window()) {
        initialSelectionPending_ = true;
        return;
    }
    // A scroll position is computed from the layout, so pending layout has to be done first.
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(index);
}

void PJGalleryViewController::viewWillAppear(bool animated) {
    // If the lookup yields an implementation, it runs in place of this whole body, the superclass
    // call included.
    if (auto imp = objc::lookup<&PJGalleryViewController::viewWillAppear>(this, "viewWillAppear:")) return (*imp)(*this, animated);
    UIViewController::viewWillAppear(animated);
    if (scroller_) {
        // Later appearances keep the existing pages and only fit them to the present screen. The
        // bars stay as they are, since the code that hides them runs on the first appearance
        // alone.
        updateScrollerWithBounds(UIScreen::mainScreen()->bounds());
        return;
    }
    scroller_ = PJGalleryScrollView::create(view()->bounds());
    scroller_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scroller_->setImageURLs(imageURLs_);
    scroller_->reloadData();
    view()->addSubview(scroller_);
    // The pages can be scrolled to once they are laid out in the window.
    initialSelectionPending_ = selectedIndex_ != 0;
    // The view keeps the recognizer and the controller keeps the view, so a strong capture here
    // would be a cycle that keeps the gallery alive.
    view()->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak = weak_from_this()](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<PJGalleryViewController>(weak.lock())) self->toggleBars();
    }));
    UIWindow* window = UIWindow::keyWindow();
    auto tabs = window ? std::dynamic_pointer_cast<UITabBarController>(window->rootViewController()) : nullptr;
    // Without a tab bar controller at the root, barsHidden_ stays false and viewWillDisappear has
    // nothing to restore.
    if (!tabs) return;
    tabBar_ = tabs;
    // Read before the bar is moved, as this is the place it returns to. With y 431 and height 49,
    // hiding moves it to 480 and showing brings it back to 431.
    tabBarY_ = tabs->tabBar()->frame().origin.y;
    if (tabBarHeight_ == 0) tabBarHeight_ = tabs->tabBar()->frame().size.height;
    barsHidden_ = true;
    hideTabBar_withInterval(tabs, 0);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(true, false);
}

void PJGalleryViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    // A layout pass outside a window leaves the selection pending for a later one.
    if (!initialSelectionPending_ || !scroller_ || !scroller_->window()) return;
    // Cleared first, so that a layout pass started by the lines below does not select again.
    initialSelectionPending_ = false;
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(selectedIndex_);
}

void PJGalleryViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Only the first appearance places the initial page; doing it again on a return would pull the
    // user away from the page they had swiped to.
    if (appeared_) return;
    appeared_ = true;
    initialSelectionPending_ = false;
    if (!scroller_ || selectedIndex_ == 0) return;
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(selectedIndex_);
}

void PJGalleryViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // If a tap has already brought the bars back, there is nothing to undo.
    if (!barsHidden_) return;
    if (tabBar_) showTabBar_withInterval(tabBar_, 0);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(false, false);
    barsHidden_ = false;
}

void PJGalleryViewController::toggleBars() {
    barsHidden_ = !barsHidden_;
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(barsHidden_, true);
    if (!tabBar_) {
        NSLog("We aren't in a tab view so skipping");
        return;
    }
    tabBar_->tabBar()->setHidden(barsHidden_);
    // With a non-zero time this clears the hidden flag set just above, so the bar is visible while
    // it slides; the completion then hides it.
    if (barsHidden_) hideTabBar_withInterval(tabBar_, 0.2);
    else showTabBar_withInterval(tabBar_, 0.2);
}

void PJGalleryViewController::adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(
    const std::shared_ptr<UITabBarController>& tabBar, CGFloat y, double seconds, bool hide) {
    const auto& bar = tabBar->tabBar();
    CGRect frame = bar->frame();
    // Only y changes; x and the size stay as they are at the time of the call.
    frame.origin.y = y;
    // The animation lives on the bar's layer: it holds the bar weakly.
    std::weak_ptr<UIView> weakBar = bar;
    UIView::animateWithDuration_delay_options_animations_completion(
        seconds, 0, UIViewAnimationOptionCurveEaseIn,
        [weakBar, frame] {
            if (auto shown = weakBar.lock()) shown->setFrame(frame);
        },
        [weakBar, hide](bool) {
            if (auto shown = weakBar.lock()) shown->setHidden(hide);
        });
}

void PJGalleryViewController::hideTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds) {
    // Hidden at once when there is no slide to watch.
    tabBar->tabBar()->setHidden(seconds == 0);
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_ + tabBarHeight_, seconds, true);
}

void PJGalleryViewController::showTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds) {
    tabBar->tabBar()->setHidden(false);
    // First put below the screen without delay, so the slide starts there wherever the bar was:
    // with y 431 and height 49 it starts at 480 and rises to 431.
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_ + tabBarHeight_, 0, false);
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_, seconds, false);
}

CGRect PJGalleryViewController::screenRectWithOrientation(UIInterfaceOrientation orientation) {
    const CGSize size = UIScreen::mainScreen()->bounds().size;
    // Sorting the two sides makes the result independent of whether the screen already reports its
    // rotated size: 320 by 480 and 480 by 320 both give 480 by 320 for landscape.
    const CGFloat larger = std::max(size.width, size.height), smaller = std::min(size.width, size.height);
    switch (orientation) {
        case UIInterfaceOrientationLandscapeLeft:
        case UIInterfaceOrientationLandscapeRight: return CGRectMake(0, 0, larger, smaller);
        case UIInterfaceOrientationPortrait:
        case UIInterfaceOrientationPortraitUpsideDown: return CGRectMake(0, 0, smaller, larger);
        default: return CGRectMake(0, 0, size.width, size.height);
    }
}

void PJGalleryViewController::updateScrollerWithBounds(CGRect bounds) {
    if (!scroller_) return;
    // The bar's resting place follows the new bottom edge: a height of 320 and a bar of 49 give
    // 271.
    if (tabBar_) tabBarY_ = bounds.size.height - tabBarHeight_;
    scroller_->setCellBounds(bounds.size);
    // Read before the reload, while the offset and the page width still agree: offset 640 is page
    // 2 at width 320, but falls inside page 1 at width 480.
    const long index = scroller_->selectedIndex();
    pageBeforeRotation_ = index;
    scroller_->reloadData();
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(index);
}

void PJGalleryViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    // The view still has its old size at this point, so the new one is derived from the target
    // orientation.
    updateScrollerWithBounds(screenRectWithOrientation(orientation));
}

void PJGalleryViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    // The pages took their new size before the view did: place the page again at the new width.
    if (!scroller_) return;
    scroller_->layoutIfNeeded();
    // The saved page is used instead of asking the scroller, which answers 0 whenever two pages
    // are partly visible.
    scroller_->selectImageAtIndex(pageBeforeRotation_);
}
