#pragma once

#include <memory>
#include <optional>
#include <string>

#include "AsynchronousImageView.h"
#include "UIKit/UIView.h"

// Name of the notification a tapped slideshow item posts, with the item view as object; its "uid"
// (key-value coding) names the movie.
inline constexpr const char* kFeaturedSlideshowItemTappedNotification = "Featured Slideshow Item Tapped";

// One slide of the featured slideshow: an image filling the view under a one-pixel light border.
// A tap posts kFeaturedSlideshowItemTappedNotification. Main thread only.
class FeaturedItemView : public UIView {
public:
    // Made with `create`, which adds the tap recognizer and the image view.
    FeaturedItemView();
    static std::shared_ptr<FeaturedItemView> initWithURL_andDelegate(std::shared_ptr<const NSURL> url,
                                                                     const std::shared_ptr<AsynchronousImageViewDelegate>& delegate);

    // The movie of the slide shown; nullopt when the slide names none.
    const std::optional<std::string>& uid() const { return uid_; }
    void setUid(std::optional<std::string> uid) { uid_ = std::move(uid); }
    const std::shared_ptr<AsynchronousImageView>& imageView() const { return imageView_; }

    bool isShadowEnlarged() const { return shadowEnlarged_; }
    // Animates the layer's shadow to the large (opacity 0.5, radius 30) or the small one (0.25, 6).
    void setShadowEnlarged(bool enlarged);

    void setupLayerEffects();
    void updateLayerEffects() {}
    void handleTap();
    void layoutSubviews() override;

private:
    std::optional<std::string> uid_;
    std::shared_ptr<AsynchronousImageView> imageView_;
    bool shadowEnlarged_ = false;
};
