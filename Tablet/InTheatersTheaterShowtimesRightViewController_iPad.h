#pragma once

#include <memory>

#include "FavoritesKVSManager.h"
#include "TheaterDetailsLabel.h"
#include "TheaterShowtimesViewController.h"
#include "UIKit/UIButton.h"

class NSNotification;

// The tablet In Theaters right pane for a theater: its movies and showtimes under a header with the
// theater's details and a link that adds it to or removes it from the favourites. The link follows
// changes made anywhere (another device through the key-value store) on the main queue. The list
// stays clear of the bars and the keyboard.
class InTheatersTheaterShowtimesRightViewController_iPad : public TheaterShowtimesViewController {
public:
    explicit InTheatersTheaterShowtimesRightViewController_iPad(std::shared_ptr<Theater> theater);
    ~InTheatersTheaterShowtimesRightViewController_iPad() override;

    const std::shared_ptr<UIButton>& favoritesButton() { return (void)view(), favoritesButton_; }
    const std::shared_ptr<TheaterDetailsLabel>& detailsLabel() { return (void)view(), detailsLabel_; }
    void updateFavoriteButton();
    void favoriteButtonClick();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;
    void updateContentInsetsForKeyboardNotification_keyboardWasShown(const NSNotification& notification, bool shown);

    static constexpr CGFloat kHeaderHeight = 96;

private:
    void registerForKeyboardNotifications();
    void unregisterForKeyboardNotifications();

    std::shared_ptr<TheaterDetailsLabel> detailsLabel_;
    std::shared_ptr<UIButton> favoritesButton_;
    std::shared_ptr<FavoritesKVSManager> store_;
    FavoritesKVSManager::ListenerHandle<Theater> favoritesChangeListener_;
};
