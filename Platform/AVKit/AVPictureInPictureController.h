#pragma once

#include <memory>

#include "AVFoundation/AVObservers.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSObject.h"

class AVPictureInPictureController;
class AVPlayerLayer;
class UIPanGestureRecognizer;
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

    // The corners the panel can rest in. Dragged, it follows the finger and, let go, settles in
    // the corner nearest to where it was dropped; it shows there again the next time it floats.
    enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };
    Corner corner() const { return corner_; }
    // The window's edges the panel keeps clear of, as of its next move (bars the program draws
    // along the window's edges); none by default.
    UIEdgeInsets floatingInsets() const { return floatingInsets_; }
    void setFloatingInsets(UIEdgeInsets insets) { floatingInsets_ = insets; }

    // The panel's frame in a window of `bounds`: a corner of it (12 points in from its edges), the
    // picture's shape at a third of the shorter side (16:9 for a picture of no size).
    static CGRect floatingFrameInBounds(CGRect bounds, CGSize pictureSize, Corner corner = Corner::BottomRight);

private:
    AVPictureInPictureController() = default;
    void updatePossible();
    void panelDragged(UIPanGestureRecognizer& pan);
    UIWindow* layerWindow() const;

    std::weak_ptr<AVPlayerLayer> playerLayer_;
    std::weak_ptr<AVPictureInPictureControllerDelegate> delegate_;
    std::shared_ptr<UIView> panel_;
    CGSize pictureSize_{};
    CGPoint dragStart_{};  // the panel's centre when the drag began
    Corner corner_ = Corner::BottomRight;
    UIEdgeInsets floatingInsets_{};
    bool possible_ = false;
    AVObservers observers_;
};
