/*
 * Runs the tablet's featured screen around two pieces of state: whether a search is on, which
 * decides the left bar item, and genrePopover_, which is set exactly while the genre popover
 * counts as open. The genre button opens the picker, and its "Groups" item pushes a grouped list
 * on the same popover. The picker has this screen as its delegate while the grouped list posts a
 * notification; a chosen genre ends in genreChosen, which stores it and closes the popover. The
 * search field's callbacks turn into displaySearch and dismissSearch, and both finish by setting
 * the bar up again.
 */
#include "FeaturedViewController_iPad.h"

#include <algorithm>
#include <cmath>

#include "AppSettings.h"
#include "Foundation/NSBundle.h"
#include "FilterViewController.h"
#include "Foundation/NSNotificationCenter.h"
#include "GenreSelectionViewController.h"
#include "ObjC/ObjCClass.h"
#include "ThumbnailManager.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverBackgroundView.h"
#include "UIKit/UIScreen.h"

OBJC_REGISTER_CLASS(FeaturedViewController_iPad, FeaturedViewController);


// Goes by the status bar, not the device; with no application object the answer is portrait.
bool FeaturedViewController_iPad::isLandscape() {
    const auto application = UIApplication::sharedApplication();
    const UIInterfaceOrientation o = application ? application->statusBarOrientation() : UIInterfaceOrientationPortrait;
    return o == UIInterfaceOrientationLandscapeLeft || o == UIInterfaceOrientationLandscapeRight;
}

// The screen's bounds are kept in portrait: the height in landscape is the shorter side.
CGFloat FeaturedViewController_iPad::heightForFeaturedArea() const {
    // Taking the shorter and longer side gives the same result whichever way the bounds are
    // reported. On a 768 by 1024 screen, landscape gives 768 * 0.27864584, rounded to 214, and
    // portrait gives 1024 * 0.22265625 = 228.
    const CGSize size = UIScreen::mainScreen()->bounds().size;
    const CGFloat shorter = std::min(size.width, size.height), longer = std::max(size.width, size.height);
    return std::round(isLandscape() ? shorter * kLandscapeAreaRatio : longer * kPortraitAreaRatio);
}

// The orientation is read at the call, so a URL kept across a rotation still names the picture for
// the old one.
std::shared_ptr<const NSURL> FeaturedViewController_iPad::featuredAreaPlaceholderUrl() const {
    return NSURL::URLWithString(AppSettings::contentHostRoot() + (isLandscape() ? "/iosdata/images/showcase/firstshowcase-large.jpg"
                                                                                : "/iosdata/images/showcase/firstshowcase.jpg"));
}

void FeaturedViewController_iPad::finishConstruction() {
    // This screen owns the buttons and they own their handlers, so a strong pointer in a handler
    // would keep the screen alive for good.
    std::weak_ptr<FeaturedViewController_iPad> weak = std::static_pointer_cast<FeaturedViewController_iPad>(self());
    genreButton_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Genres"), UIBarButtonItemStylePlain, this, [weak](UIBarButtonItem&) {
        if (auto s = weak.lock()) s->showGenrePopover();
    });
    searchBar()->setFrame(CGRectMake(0, 0, 200, 30));
    navigationItem()->setRightBarButtonItem(std::make_shared<UIBarButtonItem>(searchBar()));
    searchBarShouldBeginEditing_ = true;
    cancelSearchButton_ = std::make_shared<UIBarButtonItem>(NSLocalizedString("Cancel"), UIBarButtonItemStylePlain, this,
                                                            [weak](UIBarButtonItem&) {
                                                                if (auto s = weak.lock()) s->dismissSearch();
                                                            });
    // The grouped list reports its choice by notification.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        static_cast<FeaturedViewController*>(this),
        [weak](const NSNotification& notification) {
            // A notification without a string under this key is ignored, and so is one that
            // arrives after the screen has gone.
            const auto name = notification.userInfo()[FilterViewController::kFilterNameKey].asString();
            if (auto s = weak.lock(); s && name) s->genreChosen(std::string(*name));
        },
        FilterViewController::kFilterChosenNotification, nullptr);
    // Must follow the creation of both buttons, because it puts one of them in the bar.
    setupNavBar();
}

// Picks the left item from isSearching(), so call it after the search state has changed, not
// before.
void FeaturedViewController_iPad::setupNavBar() {
    const auto& item = navigationItem();
    item->setLeftBarButtonItem(nullptr);
    item->setTitleView(nullptr);
    item->setLeftBarButtonItem(isSearching() ? cancelSearchButton_ : genreButton_);
}

// Works as a toggle: a second tap on the button finds genrePopover_ set and closes it.
void FeaturedViewController_iPad::showGenrePopover() {
    if (genrePopover_) {
        closeGenrePopover();
        return;
    }
    genrePopover_ = GenreSelectionViewController::controllerForiPadWithSelectedGenre_andGenres_andDelegate(
        selectedGenre(), ThumbnailManager::retrieveFilters(), std::dynamic_pointer_cast<GenreViewDelegate>(self()));
    // Done before presenting, so the popover comes up with the navigation bar already around the
    // picker.
    offerGroupedFilters(*genrePopover_);
    genrePopover_->setDelegate(std::dynamic_pointer_cast<UIPopoverControllerDelegate>(self()));
    genrePopover_->presentPopoverFromBarButtonItem_permittedArrowDirections_animated(genreButton_, UIPopoverArrowDirectionAny, true);
    genrePopover_->_setPopoverBackgroundStyle(GenreSelectionViewController::kPopoverBackgroundStyle);
}

void FeaturedViewController_iPad::offerGroupedFilters(UIPopoverController& popover) {
    // The picker gets a bar of its own, whose "Groups" item shows the same filters grouped as the
    // screen's filter categories (the quick ones, then the genres) on the popover's next page.
    auto picker = popover.contentViewController();
    if (!picker) return;
    auto navigation = std::make_shared<UINavigationController>(picker);
    // The navigation controller holds the picker, whose bar item holds this handler; a strong
    // pointer here would close the ring and none of them would be freed.
    std::weak_ptr<UINavigationController> weakNavigation = navigation;
    // Copied when the popover opens. A choice closes the popover, so the next opening copies the
    // new genre for the check mark.
    const std::string current = selectedGenre();
    picker->navigationItem()->setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(
        NSLocalizedString("FilterGroups"), UIBarButtonItemStylePlain, this, [weakNavigation, current](UIBarButtonItem&) {
            auto nav = weakNavigation.lock();
            if (!nav) return;
            // A new list is built on each tap. It gets no delegate here; its choice comes back
            // through the observer added in finishConstruction.
            auto grouped = std::make_shared<FilterViewController>();
            grouped->updateFilterWithGroups(ThumbnailManager::retrieveFilterCategories());
            grouped->setCheckedFilter(current);
            nav->pushViewController_animated(grouped, true);
        }));
    popover.setContentViewController_animated(navigation, false);
}

void FeaturedViewController_iPad::closeGenrePopover() {
    if (!genrePopover_) return;
    // The member is emptied before the dismissal, so a dismissal callback arriving meanwhile no
    // longer matches it and does nothing. The local pointer keeps the popover alive until the call
    // returns.
    auto popover = std::move(genrePopover_);
    genrePopover_.reset();
    popover->dismissPopoverAnimated(true);
}

// Clears the member after the popover was dismissed by other means; otherwise the next tap on the
// genre button would only close a popover that is already gone. Other popovers are ignored.
void FeaturedViewController_iPad::popoverControllerDidDismissPopover(UIPopoverController* popover) {
    if (popover == genrePopover_.get()) closeGenrePopover();
}

void FeaturedViewController_iPad::genreChosen(const std::string& genre) {
    setSelectedGenre(genre);
    closeGenrePopover();
}

void FeaturedViewController_iPad::displaySearch() {
    // The popover points at the genre button, which is about to give way to Cancel, so it goes
    // first.
    closeGenrePopover();
    FeaturedViewController::displaySearch();
    setupNavBar();
}

void FeaturedViewController_iPad::dismissSearch() {
    FeaturedViewController::dismissSearch();
    setupNavBar();
}

void FeaturedViewController_iPad::searchBarTextDidBeginEditing(UISearchBar*) { displaySearch(); }

void FeaturedViewController_iPad::searchBarTextDidEndEditing(UISearchBar* bar) {
    // Leaving the field with text in it keeps the search open.
    if (!bar || bar->text().empty()) dismissSearch();
}

// Gives the stored answer once and goes back to true: after a false, one request is refused and
// the next is allowed.
bool FeaturedViewController_iPad::searchBarShouldBeginEditing(UISearchBar*) {
    const bool answer = searchBarShouldBeginEditing_;
    searchBarShouldBeginEditing_ = true;
    return answer;
}

void FeaturedViewController_iPad::searchBar_textDidChange(UISearchBar* bar, const std::string& text) {
    FeaturedViewController::searchBar_textDidChange(bar, text);
    // The text changed while the field had no keyboard, as when its clear button is tapped. The
    // search bar then asks to begin editing, and the false flag refuses that one request, so the
    // keyboard stays down.
    if (bar && !bar->isFirstResponder()) {
        dismissSearch();
        searchBarShouldBeginEditing_ = false;
    }
}
