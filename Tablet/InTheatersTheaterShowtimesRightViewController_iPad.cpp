/*
 * Extends the theater's showtimes list with a header holding its details and a button that adds it
 * to the favorites or removes it. The button's title is worked out from the theater's favorite
 * state when the view loads, after a tap and whenever the favorites store reports a change. While
 * the pane is on screen it also listens for the keyboard and adjusts the list's insets. The store
 * listener lasts from the first load until destruction, the keyboard observers only from one
 * appearance to the next disappearance.
 */
#include "InTheatersTheaterShowtimesRightViewController_iPad.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSOperationQueue.h"
#include "ObjC/ObjCClass.h"
#include "ShowtimesKeyboardInsets.h"
#include "Theater.h"
#include "UIColor+PJTheme.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIKeyboard.h"
#include "Utilities/QVGeometry.h"

OBJC_REGISTER_CLASS(InTheatersTheaterShowtimesRightViewController_iPad, TheaterShowtimesViewController);

InTheatersTheaterShowtimesRightViewController_iPad::InTheatersTheaterShowtimesRightViewController_iPad(std::shared_ptr<Theater> theater)
    : TheaterShowtimesViewController(std::move(theater)), store_(FavoritesKVSManager::sharedInstance()) {}

// Drops whatever is still registered under this object. The listener exists only if the view was
// loaded, hence the check.
InTheatersTheaterShowtimesRightViewController_iPad::~InTheatersTheaterShowtimesRightViewController_iPad() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (store_ && favoritesChangeListener_) store_->removeFavoriteTheaterChangeListener(favoritesChangeListener_);
}

void InTheatersTheaterShowtimesRightViewController_iPad::loadView() {
    TheaterShowtimesViewController::loadView();
    auto list = theaterCollectionView();
    const CGFloat width = list->bounds().size.width;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, width, kHeaderHeight));
    header->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // The label starts with no height of its own given, and the button is placed 5 points below
    // the label's frame, so the label has to be built first.
    detailsLabel_ = std::make_shared<TheaterDetailsLabel>(theater(), CGRectMake(15, 13, width - 30, 0));
    detailsLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    header->addSubview(detailsLabel_);
    favoritesButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
    favoritesButton_->setFrame(CGRectMake(15, CGRectGetMaxY(detailsLabel_->frame()) + 5, 200, 15));
    favoritesButton_->setTitleColor_forState(UIColor_PJTheme::appTintColor(), UIControlStateNormal);
    favoritesButton_->titleLabel()->setFont(UIFont::systemFontOfSize(12));
    favoritesButton_->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentLeft);
    favoritesButton_->addTarget_action_forControlEvents(
        this, "favoriteButtonClick", [this](UIControl&, UIEvent*) { favoriteButtonClick(); }, UIControlEventTouchUpInside);
    header->addSubview(favoritesButton_);
    // Stands at y = kHeaderHeight, directly below the header's own bounds; it shows because a view
    // does not clip its subviews unless told to.
    auto separator = std::make_shared<UIView>(CGRectMake(15, kHeaderHeight, width, QVRoundToPixel(0.5)));
    separator->setBackgroundColor(UIColor_PJTheme::colorForSeparator());
    header->addSubview(separator);
    list->setHeaderView(header);
    list->reloadData();
    updateFavoriteButton();

    // The store may call from any thread: the button changes on the main queue, and only while the
    // pane is there.
    if (store_ && !favoritesChangeListener_) {
        // Loading the view again must not add a second listener, so an existing one is kept. The
        // listener holds the pane weakly, or the store would keep it alive and the destructor that
        // removes the listener would never run.
        std::weak_ptr<NSObject> weak = weak_from_this();
        favoritesChangeListener_ = store_->addFavoriteTheaterChangeListener([weak](const auto&) {
            NSOperationQueue::mainQueue()->addOperationWithBlock([weak] {
                // Checked when the block runs, not when it is queued, because the pane may go away
                // in between.
                if (auto self = std::static_pointer_cast<InTheatersTheaterShowtimesRightViewController_iPad>(weak.lock()))
                    self->updateFavoriteButton();
            });
        });
    }
}

void InTheatersTheaterShowtimesRightViewController_iPad::updateFavoriteButton() {
    // Nothing to update until loadView has made the button. Without a theater the title is the one
    // for adding.
    if (!favoritesButton_) return;
    const bool favorite = theater() && theater()->isFavorite();
    favoritesButton_->setTitle_forState(NSLocalizedString(favorite ? "RemoveFromFavorites" : "AddToFavorites"), UIControlStateNormal);
}

void InTheatersTheaterShowtimesRightViewController_iPad::favoriteButtonClick() {
    if (!theater() || !store_) return;
    if (theater()->isFavorite()) store_->removeFavoriteTheater(theater()->uid());
    else store_->addFavoriteTheater(theater()->uid());
    // Sets the title at once instead of waiting for the listener's turn on the main queue; the
    // listener covers changes made elsewhere.
    updateFavoriteButton();
}

void InTheatersTheaterShowtimesRightViewController_iPad::viewWillAppear(bool animated) {
    TheaterShowtimesViewController::viewWillAppear(animated);
    registerForKeyboardNotifications();
}

void InTheatersTheaterShowtimesRightViewController_iPad::viewWillDisappear(bool animated) {
    TheaterShowtimesViewController::viewWillDisappear(animated);
    unregisterForKeyboardNotifications();
}

void InTheatersTheaterShowtimesRightViewController_iPad::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    TheaterShowtimesViewController::didRotateFromInterfaceOrientation(from);
    // After a rotation the list has a new layout, so an open calendar popover has to be placed
    // again.
    theaterCollectionView()->repositionCalendarSheetPopoverIfNeeded();
}

void InTheatersTheaterShowtimesRightViewController_iPad::registerForKeyboardNotifications() {
    // Removing first keeps one pair of observers even if the pane is told to appear twice without
    // disappearing in between.
    unregisterForKeyboardNotifications();
    std::weak_ptr<NSObject> weak = weak_from_this();
    // One handler serves both notifications; each registration carries its own copy of the flag,
    // true for shown and false for hidden.
    for (const bool shown : {true, false}) {
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [weak, shown](const NSNotification& notification) {
                if (auto self = std::static_pointer_cast<InTheatersTheaterShowtimesRightViewController_iPad>(weak.lock()))
                    self->updateContentInsetsForKeyboardNotification_keyboardWasShown(notification, shown);
            },
            shown ? UIKeyboardDidShowNotification : UIKeyboardDidHideNotification, nullptr);
    }
}

void InTheatersTheaterShowtimesRightViewController_iPad::unregisterForKeyboardNotifications() {
    auto center = NSNotificationCenter::defaultCenter();
    // Removes by name, so other observers registered under this object stay in place, unlike the
    // removal in the destructor.
    center->removeObserver_name_object(this, UIKeyboardDidShowNotification, nullptr);
    center->removeObserver_name_object(this, UIKeyboardDidHideNotification, nullptr);
}

void InTheatersTheaterShowtimesRightViewController_iPad::updateContentInsetsForKeyboardNotification_keyboardWasShown(
    const NSNotification& notification, bool shown) {
    // Insets are computed afresh for both cases and replace the old ones, so repeated
    // notifications do not add up.
    const auto insets = ShowtimesKeyboardInsets::insetsForKeyboardNotification(notification, shown);
    auto list = theaterCollectionView();
    list->setContentInset(insets);
    // The scroll indicators get the same insets, so they end where the visible content ends.
    list->setScrollIndicatorInsets(insets);
    // Comes last, since the popover must be placed against the list as it stands with the new
    // insets.
    list->repositionCalendarSheetPopoverIfNeeded();
}
