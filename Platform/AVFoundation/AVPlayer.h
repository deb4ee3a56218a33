#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AVFoundation/AVObservers.h"
#include "AVFoundation/AVPlayerItem.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"

class AVPlayerLayer;

enum AVPlayerActionAtItemEnd : int {
    AVPlayerActionAtItemEndAdvance = 0,
    AVPlayerActionAtItemEndPause = 1,
    AVPlayerActionAtItemEndNone = 2,
};

// Plays one item at a time. Its observable keys ("currentItem" with the old item, "rate",
// "airPlayVideoActive") and its time observers' blocks run on the queues they name; key changes come
// on the player's queue (the main queue unless it was made with one). Wireless playback to another
// device (AirPlay) does not exist here; external playback is the picture on an external screen
// (type 2, TV out), active while one is connected when the player allows it and uses it then.
class AVPlayer : public NSObject {
public:
    static std::shared_ptr<AVPlayer> player();
    // A player whose observations come on `queue`.
    static std::shared_ptr<AVPlayer> playerWithDispatchQueue(dispatch_queue_t queue);
    ~AVPlayer() override;

    std::shared_ptr<AVPlayerItem> currentItem() const;
    void replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item);

    float rate() const;
    void setRate(float rate);
    void play() { setRate(1); }
    void pause() { setRate(0); }
    float volume() const;
    void setVolume(float volume);
    AVPlayerActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(AVPlayerActionAtItemEnd action) { actionAtItemEnd_ = action; }

    bool allowsExternalPlayback() const { return allowsExternalPlayback_; }
    void setAllowsExternalPlayback(bool allows) { allowsExternalPlayback_ = allows; }
    void setUsesExternalPlaybackWhileExternalScreenIsActive(bool uses) { usesExternalWhileScreen_ = uses; }
    bool usesExternalPlaybackWhileExternalScreenIsActive() const { return usesExternalWhileScreen_; }
    bool isExternalPlaybackActive() const;
    bool isAirPlayVideoActive() const { return false; }
    // 0 none, 1 AirPlay (never here), 2 an external screen.
    int externalPlaybackType() const { return isExternalPlaybackActive() ? 2 : 0; }
    bool isClosedCaptionDisplayEnabled() const { return closedCaptions_; }
    void setClosedCaptionDisplayEnabled(bool enabled) { closedCaptions_ = enabled; }

    // Calls `block` on `queue` each time playback passes a multiple of `interval`.
    std::shared_ptr<NSObject> addPeriodicTimeObserverForInterval_queue_usingBlock(CMTime interval,
                                                                                  dispatch_queue_t queue,
                                                                                  std::function<void(CMTime)> block);
    // Calls `block` on `queue` each time playback (not a seek) passes one of `times`.
    std::shared_ptr<NSObject> addBoundaryTimeObserverForTimes_queue_usingBlock(std::vector<CMTime> times,
                                                                               dispatch_queue_t queue,
                                                                               std::function<void()> block);
    void removeTimeObserver(const std::shared_ptr<NSObject>& token);
    size_t timeObserverCount() const;

    AVObservers& observers() { return observers_; }
    const dispatch_queue_t& queue() const { return queue_; }

    // Used by the items and layers.
    void itemDidPlay(AVPlayerItem* item, double from, double to);
    // The item played to its end: the player stops (per its action at the end) without telling yet,
    // so that whoever hears the end acts on it before hearing of the rate; then tellRateAfterEnd().
    bool stopAtEnd(AVPlayerItem* item);
    void tellRateAfterEnd();
    void itemFrameAvailable(AVPlayerItem* item);
    void addLayer(const std::shared_ptr<AVPlayerLayer>& layer);
    void removeLayer(const AVPlayerLayer* layer);

private:
    explicit AVPlayer(dispatch_queue_t queue);
    struct TimeObserver;

    const dispatch_queue_t queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<AVPlayerItem> item_;
    float rate_ = 0;
    float volume_ = 1;
    std::atomic<AVPlayerActionAtItemEnd> actionAtItemEnd_{AVPlayerActionAtItemEndAdvance};
    std::atomic<bool> allowsExternalPlayback_{true}, usesExternalWhileScreen_{false}, closedCaptions_{false};
    std::vector<std::shared_ptr<TimeObserver>> timeObservers_;
    std::vector<std::weak_ptr<AVPlayerLayer>> layers_;
    AVObservers observers_;
};
