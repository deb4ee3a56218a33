#pragma once

#include <cstdint>
#include <memory>

#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "UIKit/UIViewController.h"

class QVAVPlayer;
class QVPlayerItem;
class QVVideoPlaybackInlineView;
class QVVideoViewController;
class UITapGestureRecognizer;

class QVVideoViewControllerDelegate {
public:
    virtual ~QVVideoViewControllerDelegate() = default;
    // The overlay's Done button.
    virtual void overlayBackButtonTapped(QVVideoViewController&) {}
};

// One item's video, full size, under the transport overlay (style 2) and a small inline overlay of
// picture-in-picture and full-screen buttons. A tap shows or hides both; they hide by themselves
// kIdleDelay seconds (on the media clock) after they were shown or after the user last worked with the
// overlay; two taps with two fingers start picture in picture where the platform has it. The
// controller is the overlay's delegate. Main thread only.
class QVVideoViewController : public UIViewController, public QVVideoOverlayDelegate {
public:
    static constexpr double kIdleDelay = 5;

    QVVideoViewController(std::shared_ptr<QVPlayerItem> item, std::shared_ptr<QVAVPlayer> player);
    ~QVVideoViewController() override;

    const std::shared_ptr<QVAVPlayer>& player() const { return player_; }
    const std::shared_ptr<QVPlayerItem>& item() const { return item_; }
    std::shared_ptr<QVVideoViewControllerDelegate> videoViewControllerDelegate() const { return delegate_.lock(); }
    // Held weakly.
    void setVideoViewControllerDelegate(const std::shared_ptr<QVVideoViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // Made on first use.
    std::shared_ptr<QVVideoPlaybackOverlayView> videoOverlayView();
    std::shared_ptr<QVVideoPlaybackInlineView> videoInlineView();
    const std::shared_ptr<UITapGestureRecognizer>& tapRecognizer() const { return tap_; }

    bool canShowControlsOverlay() const { return canShowControlsOverlay_; }
    void setCanShowControlsOverlay(bool can);
    bool controlsOverlayVisible() const { return controlsOverlayVisible_; }
    void setControlsOverlayVisible(bool visible) { setControlsOverlayVisible_animate_force(visible, false, false); }
    void setControlsOverlayVisible_animate(bool visible, bool animate) { setControlsOverlayVisible_animate_force(visible, animate, false); }
    void setControlsOverlayVisible_animate_force(bool visible, bool animate, bool force);
    bool canShowInlineOverlay() const { return canShowInlineOverlay_; }
    void setCanShowInlineOverlay(bool can);
    bool inlineOverlayVisible() const { return inlineOverlayVisible_; }
    void setInlineOverlayVisible(bool visible);
    // A tap on the video.
    void toggleOverlayVisible();
    bool idleTimerArmed() const { return idleTimer_ != 0; }

    // Where the picture lies in the video view (the whole view until the picture's size is known).
    CGRect videoRect() const;

    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void traitCollectionDidChange(const UITraitCollectionRef& previous) override;

    void overlayTappedBackButton(QVVideoPlaybackOverlayView&) override;
    void overlay_didBeginUserEvent(QVVideoPlaybackOverlayView&, uint32_t) override;
    void overlay_didCancelUserEvent(QVVideoPlaybackOverlayView&, uint32_t) override;
    void overlay_didEndUserEvent(QVVideoPlaybackOverlayView&, uint32_t) override;
    void overlayTappedPictureInPictureButton(QVVideoPlaybackOverlayView&) override;

private:
    void startIdleTimer(double seconds);
    void cancelIdleTimer();
    void enablePictureInPicture();
    void updateBackground();

    std::shared_ptr<QVVideoPlaybackInlineView> videoInlineView_;
    std::shared_ptr<QVVideoPlaybackOverlayView> videoOverlayView_;
    uint64_t idleTimer_ = 0;
    std::shared_ptr<UITapGestureRecognizer> tap_, pipTap_;
    bool canShowControlsOverlay_ = false, controlsOverlayVisible_ = false, canShowInlineOverlay_ = false, inlineOverlayVisible_ = false;
    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<QVPlayerItem> item_;
    std::weak_ptr<QVVideoViewControllerDelegate> delegate_;
};
