/*
 * Declares the in-app video view with its delegate, and the simpler view for an external screen.
 * The in-app view owns its layer view and the panel's parts but refers weakly to the player and
 * the delegate, so it keeps neither alive. State arrives through the setters, which differ in
 * whether they refresh the panel themselves.
 */
#pragma once

#include <memory>
#include <string>

#include "AV/Views/QVAVPlayerLayerView.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

// A forward declaration is enough for the weak pointer below and keeps the engine's header out of
// this one.
class QVAVPlayer;
class QVAVVideoView;

class QVAVVideoViewDelegate {
public:
    virtual ~QVAVVideoViewDelegate() = default;
    // Called before the move, and just for a move into a window, so the window is not null.
    virtual void videoView_willMoveToWindow(QVAVVideoView& view, UIWindow* window) = 0;
};

// The view a screen embeds to show the player's picture: it hosts one player layer view, adds it
// once the first frame is ready, and covers the picture with a no-content panel while the video
// plays elsewhere (an AirPlay receiver or an external screen).
class QVAVVideoView : public UIView {
public:
    QVAVVideoView();
    explicit QVAVVideoView(CGRect frame);
    ~QVAVVideoView() override;

    // Null once the delegate has gone; the returned pointer keeps it alive while the caller uses
    // it.
    std::shared_ptr<QVAVVideoViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVAVVideoViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<QVAVPlayer> player() const { return player_.lock(); }
    void setPlayer(const std::shared_ptr<QVAVPlayer>& player) { player_ = player; }

    const std::shared_ptr<QVAVPlayerLayerView>& videoLayerView() const { return videoLayerView_; }
    void setVideoLayerView(std::shared_ptr<QVAVPlayerLayerView> view);
    // Null while no layer view is set.
    std::shared_ptr<AVPlayerLayer> videoLayer() const { return videoLayerView_ ? videoLayerView_->videoLayer() : nullptr; }

    bool airplayActive() const { return airplayActive_; }
    void setAirplayActive(bool active);
    bool externalDisplay() const { return externalDisplay_; }
    // Stores the flag without touching the panel, which follows when updateAirplayNoContentView
    // next runs.
    void setExternalDisplay(bool external) { externalDisplay_ = external; }
    const std::string& airplayRouteName() const { return airplayRouteName_; }
    void setAirplayRouteName(std::string name);
    const std::shared_ptr<UIImage>& customAirplayTVImage() const { return customAirplayTVImage_; }
    // Read when the panel is built, so set it before the panel comes up; null selects the bundled
    // picture.
    void setCustomAirplayTVImage(std::shared_ptr<UIImage> image) { customAirplayTVImage_ = std::move(image); }
    bool smallAirplayBackground() const;
    const std::shared_ptr<UIView>& airplayBackground() const { return airplayBackground_; }
    const std::shared_ptr<UILabel>& airplayLabel() const { return airplayLabel_; }
    const std::shared_ptr<UILabel>& airplayRouteLabel() const { return airplayRouteLabel_; }
    const std::shared_ptr<UIImageView>& airplayTVImage() const { return airplayTVImage_; }

    // Builds, raises or removes the panel according to the two flags.
    void updateAirplayNoContentView();
    void layout(bool portrait);

    void willMoveToWindow(UIWindow* window) override;
    void layoutSubviews() override;

private:
    void videoLayerReady();

    bool airplayActive_ = false;
    // May be set and still be outside the view tree, until its layer has a frame to show.
    std::shared_ptr<QVAVPlayerLayerView> videoLayerView_;
    std::string airplayRouteName_;
    // Exists together with the two labels and the image view: the four are created and cleared as
    // one.
    std::shared_ptr<UIView> airplayBackground_;
    std::shared_ptr<UILabel> airplayLabel_, airplayRouteLabel_;
    std::shared_ptr<UIImageView> airplayTVImage_;
    std::weak_ptr<QVAVVideoViewDelegate> delegate_;
    bool externalDisplay_ = false;
    std::weak_ptr<QVAVPlayer> player_;
    std::shared_ptr<UIImage> customAirplayTVImage_;
};

// The picture on an external screen's window: a second player layer that fills the view.
class QVAVExternalVideoView : public UIView {
public:
    using UIView::UIView;
    ~QVAVExternalVideoView() override;
    const std::shared_ptr<AVPlayerLayer>& videoLayer() const { return videoLayer_; }
    void setVideoLayer(std::shared_ptr<AVPlayerLayer> layer);
    void layoutSubviews() override;

private:
    std::shared_ptr<AVPlayerLayer> videoLayer_;
};
