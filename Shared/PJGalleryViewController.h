#pragma once

#include <memory>
#include <vector>

#include "Foundation/NSURL.h"
#include "PJGalleryScrollView.h"
#include "UIKit/UIApplicationTypes.h"
#include "UIKit/UITabBarController.h"
#include "UIKit/UIViewController.h"

// A movie's gallery full screen: one image per page, paged sideways. Inside the tab bar controller the
// navigation bar and the tab bar go away while the gallery is up (the tab bar slides below the
// screen), a tap anywhere brings both back or hides them again, and leaving puts them back. Main
// thread only.
class PJGalleryViewController : public UIViewController {
public:
    PJGalleryViewController();

    const std::vector<std::shared_ptr<NSURL>>& imageURLs() const { return imageURLs_; }
    void setImageURLs(std::vector<std::shared_ptr<NSURL>> urls);
    // Made on the first appearance.
    const std::shared_ptr<PJGalleryScrollView>& scroller() const { return scroller_; }
    long selectedIndex() const { return selectedIndex_; }
    bool barsHidden() const { return barsHidden_; }
    const std::shared_ptr<UITabBarController>& tabBar() const { return tabBar_; }
    CGFloat tabBarY() const { return tabBarY_; }
    CGFloat tabBarHeight() const { return tabBarHeight_; }

    // The page to show (now when the pages are in the window, else once they are).
    void selectImageAtIndex(long index);
    void toggleBars();

    void showTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds);
    void hideTabBar_withInterval(const std::shared_ptr<UITabBarController>& tabBar, double seconds);
    // Slides the tab bar to y over the time (ease-in), then sets its hidden flag.
    void adjustTabBarlocation_withYOrigin_withInterval_hideOnCompletion(const std::shared_ptr<UITabBarController>& tabBar,
                                                                        CGFloat y, double seconds, bool hide);
    // The screen in that orientation: landscape wide, portrait tall (any other value: the screen as it is).
    static CGRect screenRectWithOrientation(UIInterfaceOrientation orientation);
    // New page size; the page in view stays in view.
    void updateScrollerWithBounds(CGRect bounds);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewDidAppear(bool animated) override;
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

private:
    std::vector<std::shared_ptr<NSURL>> imageURLs_;
    std::shared_ptr<PJGalleryScrollView> scroller_;
    long selectedIndex_ = 0;
    bool barsHidden_ = false;
    std::shared_ptr<UITabBarController> tabBar_;
    CGFloat tabBarY_ = 0;
    CGFloat tabBarHeight_ = 0;
    // The page in view when a rotation began: shown again once the view has its new size.
    long pageBeforeRotation_ = 0;
    // The first page to show once the pages are laid out in the window, and again once the first
    // appearance has ended (a sliding push lays the pages out once more).
    bool initialSelectionPending_ = false;
    bool appeared_ = false;
};
