#pragma once

#include <memory>

#include "AVFoundation/AVObservers.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

class AVPictureInPictureController;
class AVPlayerLayer;
class UIView;
class UIWindow;

class AVPictureInPictureControllerDelegate {
public:
    virtual ~AVPictureInPictureControllerDelegate() = default;
    virtual void pictureInPictureControllerDidStartPictureInPicture(AVPictureInPictureController&) {}
    virtual void pictureInPictureControllerDidStopPictureInPicture(AVPictureInPictureController&) {}
};

// Moves a player layer's picture into a small floating panel in a corner of the layer's window, so
// the video stays in sight while the screen under it changes, and back. It is possible while the
// layer plays for a player and sits in a window; the view showing the layer tells it when it moves
// (`AVPlayerLayer::windowDidChange`). Observers hear "pictureInPicturePossible" and
// "pictureInPictureActive" (old value as a boolean) on the main thread. Main thread only.
class AVPictureInPictureController : public NSObject {
public:
    // The floating panel exists in every window here.
    static bool isPictureInPictureSupported() { return true; }
    static std::shared_ptr<AVPictureInPictureController> initWithPlayerLayer(const std::shared_ptr<AVPlayerLayer>& layer);
    ~AVPictureInPictureController() override;

    std::shared_ptr<AVPlayerLayer> playerLayer() const { return playerLayer_.lock(); }
    std::shared_ptr<AVPictureInPictureControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AVPictureInPictureControllerDelegate>& delegate) { delegate_ = delegate; }

    bool isPictureInPicturePossible() const { return possible_; }
    bool isPictureInPictureActive() const { return panel_ != nullptr; }
    // The panel, while active.
    const std::shared_ptr<UIView>& floatingView() const { return panel_; }

    // Nothing unless possible (or already active). Tapping the panel stops.
    void startPictureInPicture();
    void stopPictureInPicture();

    AVObservers& observers() { return observers_; }

    // The panel's frame in a window of `bounds`: a corner of it, the picture's shape at a third of
    // the shorter side (16:9 for a picture of no size).
    static CGRect floatingFrameInBounds(CGRect bounds, CGSize pictureSize);

private:
    AVPictureInPictureController() = default;
    void updatePossible();
    UIWindow* layerWindow() const;

    std::weak_ptr<AVPlayerLayer> playerLayer_;
    std::weak_ptr<AVPictureInPictureControllerDelegate> delegate_;
    std::shared_ptr<UIView> panel_;
    bool possible_ = false;
    AVObservers observers_;
};
