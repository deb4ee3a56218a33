#include "PJGalleryViewController.h"

#include <algorithm>

#include "Foundation/NSLog.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITabBar.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIWindow.h"

OBJC_REGISTER_CLASS(PJGalleryViewController, UIViewController)
    .property("barsHidden", [](const PJGalleryViewController& c) { return Value(c.barsHidden()); })
    .property("scroller", [](const PJGalleryViewController& c) { return Value(c.scroller()); });

PJGalleryViewController::PJGalleryViewController() { setAutomaticallyAdjustsScrollViewInsets(false); }

void PJGalleryViewController::selectImageAtIndex(long index) {
    if (scroller_) scroller_->selectImageAtIndex(index);
    selectedIndex_ = index;
}

void PJGalleryViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (scroller_) {
        updateScrollerWithBounds(UIScreen::mainScreen()->bounds());
        return;
    }
    scroller_ = PJGalleryScrollView::create(view()->bounds());
    scroller_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    scroller_->setImageURLs(imageURLs_);
    scroller_->reloadData();
    view()->addSubview(scroller_);
    if (selectedIndex_ != 0) {
        // The pages are laid out once they are in the view.
        scroller_->layoutIfNeeded();
        scroller_->selectImageAtIndex(selectedIndex_);
    }
    view()->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak = weak_from_this()](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<PJGalleryViewController>(weak.lock())) self->toggleBars();
    }));
    UIWindow* window = UIWindow::keyWindow();
    auto tabs = window ? std::dynamic_pointer_cast<UITabBarController>(window->rootViewController()) : nullptr;
    if (!tabs) return;
    tabBar_ = tabs;
    tabBarY_ = tabs->tabBar()->frame().origin.y;
    if (tabBarHeight_ == 0) tabBarHeight_ = tabs->tabBar()->frame().size.height;
    barsHidden_ = true;
    hideTabBar_withInterval(tabs, 0);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden_animated(true, false);
}

void PJGalleryViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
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
    if (barsHidden_) hideTabBar_withInterval(tabBar_, 0.2);
    else showTabBar_withInterval(tabBar_, 0.2);
}

void PJGalleryViewController::adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(
    const std::shared_ptr<UITabBarController>& tabBar, CGFloat y, double seconds, bool hide) {
    auto bar = tabBar->tabBar();
    CGRect frame = bar->frame();
    frame.origin.y = y;
    UIView::animateWithDuration_delay_options_animations_completion(
        seconds, 0, UIViewAnimationOptionCurveEaseIn, [bar, frame] { bar->setFrame(frame); },
        [bar, hide](bool) { bar->setHidden(hide); });
}

void PJGalleryViewController::hideTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds) {
    // Hidden at once when there is no slide to watch.
    tabBar->tabBar()->setHidden(seconds == 0);
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_ + tabBarHeight_, seconds, true);
}

void PJGalleryViewController::showTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds) {
    tabBar->tabBar()->setHidden(false);
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_ + tabBarHeight_, 0, false);
    adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(tabBar, tabBarY_, seconds, false);
}

CGRect PJGalleryViewController::screenRectWithOrientation(UIInterfaceOrientation orientation) {
    const CGSize size = UIScreen::mainScreen()->bounds().size;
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
    if (tabBar_) tabBarY_ = bounds.size.height - tabBarHeight_;
    scroller_->setCellBounds(bounds.size);
    const long index = scroller_->selectedIndex();
    pageBeforeRotation_ = index;
    scroller_->reloadData();
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(index);
}

void PJGalleryViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    UIViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    updateScrollerWithBounds(screenRectWithOrientation(orientation));
}

void PJGalleryViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    UIViewController::didRotateFromInterfaceOrientation(from);
    // The pages took their new size before the view did: place the page again at the new width.
    if (!scroller_) return;
    scroller_->layoutIfNeeded();
    scroller_->selectImageAtIndex(pageBeforeRotation_);
}
