#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVMediaBackend.h"
#include "AVFoundation/AVObservers.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSObject.h"

class AVPlayer;

inline constexpr char AVPlayerItemDidPlayToEndTimeNotification[] = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr char AVPlayerItemFailedToPlayToEndTimeNotification[] = "AVPlayerItemFailedToPlayToEndTimeNotification";
inline constexpr char AVPlayerItemPlaybackStalledNotification[] = "AVPlayerItemPlaybackStalledNotification";
// User-info key of the failure notification: the error (an NSErrorObject).
inline constexpr char AVPlayerItemFailedToPlayToEndTimeErrorKey[] = "AVPlayerItemFailedToPlayToEndTimeErrorKey";

inline constexpr char AVAudioTimePitchAlgorithmTimeDomain[] = "TimeDomain";
inline constexpr char AVAudioTimePitchAlgorithmSpectral[] = "Spectral";

enum AVPlayerItemStatus : int {
    AVPlayerItemStatusUnknown = 0,
    AVPlayerItemStatusReadyToPlay = 1,
    AVPlayerItemStatusFailed = 2,
};

class AVPlayerItemTrack : public NSObject {
public:
    AVPlayerItemTrack(std::shared_ptr<AVAssetTrack> track, std::function<void(int32_t, bool)> apply)
        : assetTrack_(std::move(track)), apply_(std::move(apply)) {}
    const std::shared_ptr<AVAssetTrack>& assetTrack() const { return assetTrack_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

private:
    const std::shared_ptr<AVAssetTrack> assetTrack_;
    const std::function<void(int32_t, bool)> apply_;
    std::atomic<bool> enabled_{true};
};

// One playback of an asset. Loading starts when a player first takes the item; its observable keys
// ("status", "playbackLikelyToKeepUp", "playbackBufferEmpty", "loadedTimeRanges", "tracks",
// "presentationSize") and its notifications come on its player's queue.
class AVPlayerItem : public NSObject {
public:
    // The asset's duration and tracks start loading at once, unless the caller starts them itself
    // (`loadsAsset` false), as a player does after the item's own loading has begun.
    static std::shared_ptr<AVPlayerItem> playerItemWithAsset(std::shared_ptr<AVAsset> asset, bool loadsAsset = true);
    ~AVPlayerItem() override;

    const std::shared_ptr<AVAsset>& asset() const { return asset_; }
    AVPlayerItemStatus status() const;
    std::optional<NSError> error() const;
    CMTime currentTime() const;
    CMTime duration() const;
    // A seek with tolerances (this backend always seeks exactly); `done` runs on the player's queue.
    void seekToTime_toleranceBefore_toleranceAfter_completionHandler(CMTime time, CMTime before, CMTime after,
                                                                     std::function<void(bool finished)> done);
    void seekToTime_toleranceBefore_toleranceAfter(CMTime time, CMTime before, CMTime after) {
        seekToTime_toleranceBefore_toleranceAfter_completionHandler(time, before, after, nullptr);
    }
    std::vector<CMTimeRange> loadedTimeRanges() const;
    bool isPlaybackLikelyToKeepUp() const;
    bool isPlaybackBufferEmpty() const;
    std::vector<std::shared_ptr<AVPlayerItemTrack>> tracks() const;
    CGSize presentationSize() const;

    // The option in force in a group of the asset's. Picking an audio language switches the sound to
    // that track (at once while playing, else once loaded); none, or an option not in the group,
    // changes nothing. Subtitles are drawn by the program itself: their choice is only kept.
    void selectMediaOption_inMediaSelectionGroup(const std::optional<AVMediaSelectionOption>& option,
                                                 const AVMediaSelectionGroup& group);
    // The option picked in `group`; for audio the first track until another is picked.
    std::optional<AVMediaSelectionOption> selectedMediaOptionInMediaSelectionGroup(const AVMediaSelectionGroup& group) const;

    std::string audioTimePitchAlgorithm() const;
    void setAudioTimePitchAlgorithm(std::string algorithm);
    bool allowsExtendedReadAhead() const { return extendedReadAhead_; }
    void setAllowsExtendedReadAhead(bool allows) { extendedReadAhead_ = allows; }
    // Protection is never needed here.
    bool isExternalProtectionRequiredForPlayback() const { return false; }

    AVObservers& observers() { return observers_; }

    // Used by AVPlayer.
    void attachToPlayer(const std::shared_ptr<AVPlayer>& player);
    void detachFromPlayer();
    void setSessionRate(float rate);
    void setSessionVolume(float volume);
    CGImageRef takeFrame(double* time);
    void dropFrame();
    std::shared_ptr<AVMediaSession> session() const;

private:
    explicit AVPlayerItem(std::shared_ptr<AVAsset> asset);
    void handleReport(const AVMediaSession::Report& report);
    dispatch_queue_t deliveryQueue() const;
    void change(const std::string& key, const Value& old = {});
    void buildTracks();

    const std::shared_ptr<AVAsset> asset_;
    mutable std::mutex mutex_;
    std::shared_ptr<AVMediaSession> session_;
    std::weak_ptr<AVPlayer> player_;
    AVPlayerItemStatus status_ = AVPlayerItemStatusUnknown;
    std::optional<NSError> error_;
    double pendingTime_ = 0;
    std::optional<AVMediaSelectionOption> audioOption_, legibleOption_;
    int audioStream_ = -1;  // the nth audio track picked, -1 while none was
    std::vector<std::shared_ptr<AVPlayerItemTrack>> tracks_;
    std::string pitchAlgorithm_ = AVAudioTimePitchAlgorithmSpectral;
    std::atomic<bool> extendedReadAhead_{false};
    // The player's volume; the session plays it scaled by the audio session's output volume.
    std::atomic<float> playerVolume_{1};
    bool observesOutputVolume_ = false;
    AVObservers observers_;
};
