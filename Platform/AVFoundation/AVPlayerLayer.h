#pragma once

#include <memory>
#include <string>

#include "AVFoundation/AVObservers.h"
#include "QuartzCore/CALayer.h"

class AVPlayer;

inline constexpr char AVLayerVideoGravityResizeAspect[] = "AVLayerVideoGravityResizeAspect";
inline constexpr char AVLayerVideoGravityResizeAspectFill[] = "AVLayerVideoGravityResizeAspectFill";
inline constexpr char AVLayerVideoGravityResize[] = "AVLayerVideoGravityResize";

// A layer that shows its player's pictures: each new frame becomes its contents, placed by the video
// gravity. "readyForDisplay" turns true with the first frame (observers hear it on the main queue);
// "window" is heard when the view showing the layer moves into or out of a window (it says so).
// Main thread only, apart from the player handing it frames through the main queue.
class AVPlayerLayer : public CALayer {
public:
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(const std::shared_ptr<AVPlayer>& player);
    ~AVPlayerLayer() override;

    std::shared_ptr<AVPlayer> player() const { return player_.lock(); }
    void setPlayer(const std::shared_ptr<AVPlayer>& player);
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(const std::string& gravity);
    bool isReadyForDisplay() const { return readyForDisplay_; }
    // The media time of the picture on show.
    double shownFrameTime() const { return shownFrameTime_; }

    AVObservers& observers() { return observers_; }

    // From the player, on the main thread.
    void showFrame(const CGImageRef& frame, double time);
    // From the view showing the layer, on the main thread.
    void windowDidChange() { observers_.notify("window", {}, nullptr); }

private:
    std::weak_ptr<AVPlayer> player_;
    std::string videoGravity_ = AVLayerVideoGravityResizeAspect;
    bool readyForDisplay_ = false;
    double shownFrameTime_ = 0;
    AVObservers observers_;
};
