#pragma once

#include <memory>

#include "FavoritesKVSManager.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class Theater;

// A theater's name with a small star after it while the theater is a favourite. It follows
// favourite changes by itself: the favourites store's listener (called on a worker queue) asks
// for a layout on the main queue, holding the view only weakly. Main thread only.
class TheaterTitleLabel : public UIView {
public:
    explicit TheaterTitleLabel(CGRect frame);
    ~TheaterTitleLabel() override;

    const std::shared_ptr<Theater>& theater() const { return theater_; }
    // nullptr empties the name and hides the star.
    void setTheater(std::shared_ptr<Theater> theater);
    // The name's colour; the star is drawn in it too.
    void setTextColor(UIColorRef color);

    const std::shared_ptr<UILabel>& label() const { return label_; }
    const std::shared_ptr<UIImageView>& favoriteIcon() const { return favoriteIcon_; }

    void layoutSubviews() override;

    // Room kept for the star after the name, and its placement.
    static constexpr CGFloat kStarRoom = 14;

private:
    std::shared_ptr<Theater> theater_;
    std::shared_ptr<UILabel> label_;
    std::shared_ptr<UIImageView> favoriteIcon_;
    FavoritesKVSManager::ListenerHandle<Theater> favoritesChangeListener_;
    std::shared_ptr<FavoritesKVSManager> store_;
    // Alive while the view is; the listener's scheduled layout checks it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
