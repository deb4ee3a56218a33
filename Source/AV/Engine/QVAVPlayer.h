#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVAudioSession.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreMedia/CMTime.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"
#include "Foundation/NSNotification.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSTimer.h"
#include "UIKit/UIImage.h"

class AVPictureInPictureController;
class QVAVExternalVideoView;
class QVAVPlayer;
class QVAVPlayerLayerView;
class QVAVVideoView;
class QVPlayerChapterInfo;
class QVPlayerItem;
class QVPlayerManifest;
class UIWindow;
class UIScreen;

enum QVAVPlayerState : unsigned { QVAVPlayerStatePaused = 0, QVAVPlayerStatePlaying = 1 };
enum QVAVPlayerLoadState : unsigned {
    QVAVPlayerLoadStateUnknown = 0,
    QVAVPlayerLoadStatePlayable = 1,
    QVAVPlayerLoadStateStalled = 2,
    QVAVPlayerLoadStateLoadingPaused = 3,
};
enum QVAVPlayerPlaybackSpeed : unsigned {
    QVAVPlayerPlaybackSpeedNormal = 0,       // 1.0
    QVAVPlayerPlaybackSpeedHalf = 1,         // 0.5
    QVAVPlayerPlaybackSpeedOneAndHalf = 2,   // 1.5
    QVAVPlayerPlaybackSpeedDouble = 3,       // 2.0
    QVAVPlayerPlaybackSpeedOneAndQuarter = 4 // 1.25
};
enum QVAVPlayerAutoStopMode : unsigned {
    QVAVPlayerAutoStopOff = 0,
    QVAVPlayerAutoStopTimer = 1,
    QVAVPlayerAutoStopEndOfChapter = 2,
    QVAVPlayerAutoStopEndOfItem = 3,
    QVAVPlayerAutoStopMediaTime = 4,
};
enum QVAVPlayerVideoScale : unsigned {
    QVAVPlayerVideoScaleAspectFit = 0,
    QVAVPlayerVideoScaleAspectFill = 1,
    QVAVPlayerVideoScaleStretch = 2,
};
enum QVAVPlayerChapterMetadataMode : unsigned { QVAVPlayerChapterMetadataTitleAndItem = 0, QVAVPlayerChapterMetadataAlbum = 1 };

// Notification names (each its own name, but the two media-item ones).
inline constexpr char QVAVPlayerNotification_StateWillChange[] = "QVAVPlayerNotification_StateWillChange";
inline constexpr char QVAVPlayerNotification_StateDidChange[] = "QVAVPlayerNotification_StateDidChange";
inline constexpr char QVAVPlayerNotification_LoadStateChanged[] = "QVAVPlayerNotification_LoadStateChanged";
inline constexpr char QVAVPlayerNotification_RateChanged[] = "QVAVPlayerNotification_RateChanged";
inline constexpr char QVAVPlayerNotification_PlaybackSpeedChanged[] = "QVAVPlayerNotification_PlaybackSpeedChanged";
inline constexpr char QVAVPlayerNotification_PeriodicUpdate[] = "QVAVPlayerNotification_PeriodicUpdate";
inline constexpr char QVAVPlayerNotification_DurationAvailable[] = "QVAVPlayerNotification_DurationAvailable";
inline constexpr char QVAVPlayerNotification_LoadedDurationDidChange[] = "QVAVPlayerNotification_LoadedDurationDidChange";
inline constexpr char QVAVPlayerNotification_DidCrossTimeBoundry[] = "QVAVPlayerNotification_DidCrossTimeBoundry";
inline constexpr char QVAVPlayerNotification_ErrorDidOccur[] = "QVAVPlayerNotification_ErrorDidOccur";
inline constexpr char QVAVPlayerNotification_MediaItemWillChange[] = "QVMediaPlayerNotification_MediaItemWillChange";
inline constexpr char QVAVPlayerNotification_MediaItemDidChange[] = "QVMediaPlayerNotification_MediaItemDidChange";
inline constexpr char QVAVPlayerNotification_MediaItemStatusDidChange[] = "QVAVPlayerNotification_MediaItemStatusDidChange";
inline constexpr char QVAVPlayerNotification_MediaItemPresentationSizeDidChange[] =
    "QVAVPlayerNotification_MediaItemPresentationSizeDidChange";
inline constexpr char QVAVPlayerNotification_PictureInPicturePossibleChanged[] =
    "QVAVPlayerNotification_PictureInPicturePossibleChanged";
inline constexpr char QVAVPlayerNotification_MediaServicesWillReset[] = "QVAVPlayerNotification_MediaServicesWillReset";
inline constexpr char QVAVPlayerNotification_MediaServicesDidReset[] = "QVAVPlayerNotification_MediaServicesDidReset";
inline constexpr char QVAVPlayerNotification_ManifestWillChange[] = "QVAVPlayerNotification_ManifestWillChange";
inline constexpr char QVAVPlayerNotification_ManifestDidChange[] = "QVAVPlayerNotification_ManifestDidChange";
inline constexpr char QVAVPlayerNotificationKey_Error[] = "QVAVPlayerNotificationKey_Error";
// In QVAVPlayerNotification_ErrorDidOccur: the QVPlayerItem that failed (the notification reaches the
// main thread after the engine may have moved on to another item).
inline constexpr char QVAVPlayerNotificationKey_MediaItem[] = "QVAVPlayerNotificationKey_MediaItem";
inline constexpr char QVAVPlayerNotificationKey_OldMediaItem[] = "QVAVPlayerNotificationKey_OldMediaItem";
inline constexpr char QVAVPlayerNotificationKey_NewMediaItem[] = "QVAVPlayerNotificationKey_NewMediaItem";

inline constexpr float QVAVPlayerSeekStepInterval = 0.8f;
inline constexpr float QVAVPlayerSeekStepInSeconds = 10.0f;
inline constexpr float QVAVPlayerForwardSeekRate = 2.0f;
inline constexpr float QVAVPlayerBackwardSeekRate = 1.0f;
inline constexpr float QVAVPlayerPreviousThreshold = 4.0f;
inline constexpr double QVAVPlayerSleepFadeOutDuration = 2.0;
inline constexpr CGSize kQVAVPlayerArtworkSize{600, 600};
inline constexpr char QVAVPlayerPlaybackSpeedUserDefaultKey[] = "QVAVPlayerPlaybackSpeedUserDefaultKey";
inline constexpr double KZNowPlayingViewControllerSkipBackwardTime = -15;
inline constexpr double KZNowPlayingViewControllerSkipForwardTime = 15;
inline constexpr double KZNowPlayingViewControllerSkipBackward30 = -30;
inline constexpr double KZNowPlayingViewControllerSkipForward30 = 30;

// The engine's callbacks, all optional. The engine asks once per delegate which it answers.
class QVAVPlayerDelegate {
public:
    enum Callback : unsigned {
        StateChanged,
        ErrorDidOccur,
        MediaTypeAvailable,
        DurationAvailable,
        CallbackForTime,
        LoadStateChanged,
        PeriodicUpdate,
        CurrentItemChanged,
        CurrentItemStopped,
        CurrentItemEnded,
        LoadedDurationChanged,
        ChapterStarted,
        CurrentManifestItemChanged,
        CallbackCount
    };
    virtual ~QVAVPlayerDelegate() = default;
    virtual bool respondsToCallback(Callback) const { return true; }

    virtual void playerStateChanged(QVAVPlayer&) {}
    virtual void playerErrorDidOccur_error(QVAVPlayer&, const NSError&) {}
    virtual void playerMediaTypeAvailable(QVAVPlayer&) {}
    virtual void playerDurationAvailable(QVAVPlayer&) {}
    virtual void player_callbackForTime(QVAVPlayer&, double) {}
    virtual void playerLoadStateChanged(QVAVPlayer&) {}
    virtual void playerPeriodicUpdate_elapsed_duration_isFinished(QVAVPlayer&, double, double, bool) {}
    virtual void playerCurrentItemChanged(QVAVPlayer&) {}
    virtual void playerCurrentItemStopped(QVAVPlayer&) {}
    virtual void playerCurrentItemEnded(QVAVPlayer&) {}
    virtual void playerLoadedDurationChanged(QVAVPlayer&) {}
    virtual void player_chapterStarted(QVAVPlayer&, const std::shared_ptr<QVPlayerChapterInfo>&) {}
    virtual void player_currentManifestItemChanged(QVAVPlayer&, const std::shared_ptr<QVPlayerItem>&) {}
};

// The framework's playback engine: one media item at a time (set directly or chosen by a manifest)
// on the platform player, with the play and load states, speeds, seeking, chapters, auto-stop, video
// views and the now-playing information. Engine state changes run on the player queue; notifications
// and main-thread callbacks are queued to the main thread in order, never waited for. Fields shared
// with the main thread are guarded by one lock, held only around reads and writes.
class QVAVPlayer : public NSObject {
public:
    // ---- The player queue ----
    static std::shared_ptr<QVAVPlayer> sharedPlayer();
    // Only before the shared player exists: false puts the player queue on the main thread.
    static void setBackgroundAVPlayerQueueEnabled(bool enabled);
    static void initializePlayerQueue();
    static dispatch_queue_t playerQueue();
    static void perform(std::function<void()> block);
    static void performAsync(std::function<void()> block);
    static void mainThread(std::function<void()> block);
    static bool isPlayerThread();
    // Returns once every block queued on the player queue before the call has run (never from the
    // player queue itself; tests and tools use it).
    static void waitForPlayerQueue();

    QVAVPlayer();
    ~QVAVPlayer() override;
    // Creates the platform player and registers for the system's notifications (on the player queue).
    void start();

    // ---- Items and manifest ----
    std::shared_ptr<QVAVPlayerDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<QVAVPlayerDelegate>& delegate);
    std::shared_ptr<QVPlayerManifest> manifest() const;
    void setManifest(std::shared_ptr<QVPlayerManifest> manifest);
    void manifestCurrentItemDidChange();
    std::shared_ptr<QVPlayerItem> currentItem() const;
    // Refused (logged) when a manifest is set and the item is not its current one.
    void setCurrentItem(std::shared_ptr<QVPlayerItem> item);
    void nextMediaItem();
    // The item before the current one; at the first item (or one without a queue) the current item
    // from its start.
    void previousMediaItem();
    // The current item's audio languages (the asset's audible group; empty until its tracks are
    // known), the one playing, and picking one (on the player queue; an option of another item is
    // ignored).
    std::vector<AVMediaSelectionOption> audioOptions() const;
    std::optional<AVMediaSelectionOption> selectedAudioOption() const;
    void selectAudioOption(const AVMediaSelectionOption& option);
    std::shared_ptr<AVPlayer> player() const;
    void setPlayer(std::shared_ptr<AVPlayer> player);
    std::shared_ptr<AVPlayerItem> playerItem() const;
    void setPlayerItem(std::shared_ptr<AVPlayerItem> item);
    void stopObservingPlayerItem(const std::shared_ptr<AVPlayerItem>& item);
    std::string playerMode() const;
    void setPlayerMode(std::string mode);

    // ---- Play and load state ----
    void play();
    void pause();
    void togglePlayPause();
    QVAVPlayerState state() const { return state_; }
    void setState(QVAVPlayerState state);
    QVAVPlayerLoadState loadState() const { return loadState_; }
    void setLoadState(QVAVPlayerLoadState state);
    bool isStalled() const { return loadState_ != QVAVPlayerLoadStatePlayable; }
    bool isAtEnd() const;
    bool isPlaybackRequested() const { return state_ == QVAVPlayerStatePlaying; }
    bool isPlaybackActive() const;
    void updateRateForCurrentState();
    bool wasInterrupted() const { return wasInterrupted_; }
    void setWasInterrupted(bool interrupted) { wasInterrupted_ = interrupted; }
    int32_t loops() const { return loops_; }
    void setLoops(int32_t loops) { loops_ = loops; }
    // Protected content and external outputs do not exist here: enforcement only polls.
    void setShouldEnforceHDCP(bool enforce);
    bool shouldEnforceHDCP() const;
    // The enforcement's check, every 3 s: playing protected content on an unprotected output (an
    // external screen) pauses and tells the delegate of an "HDCP error".
    void hdcpTimer(NSTimer& timer);

    // ---- Speeds and rates ----
    static float rateForPlaybackSpeed(unsigned speed);
    static unsigned playbackSpeedForRate(float rate);
    static unsigned incrementPlaybackSpeed(unsigned speed);
    static unsigned decrementPlaybackSpeed(unsigned speed);
    unsigned playbackSpeed() const { return playbackSpeed_; }
    void setPlaybackSpeed(unsigned speed);
    float rate() const;
    void setRate(float rate);
    void scanWithRate(float rate);
    bool isScanning() const { return scanRate() != 0; }
    float scanRate() const { return scanRate_; }

    // ---- Time and seeking ----
    double currentTime() const { return currentTime_; }
    void setCurrentTime(double seconds);
    double duration() const;
    bool isDurationReady() const;
    double loadedDuration() const;
    void startSeek(bool forward);
    void endSeek();
    void cancelSeek();
    bool isSeeking() const;
    bool scrubbing() const { return scrubbing_; }
    void setScrubbing(bool scrubbing) { scrubbing_ = scrubbing; }
    bool isUpdatingCurrentTime() const { return isUpdatingCurrentTime_; }
    void setIsUpdatingCurrentTime(bool updating) { isUpdatingCurrentTime_ = updating; }
    void nextRemote();
    void previousRemote() { previousRemote(false); }
    void previousRemote(bool force);
    void addTimeObserver(double seconds);
    void removeTimeObserver(double seconds);
    void addCMTimeObserver(CMTime time);
    void removeCMTimeObserver(CMTime time);
    void removeAllTimeObservers();
    void clearTimeObservers();
    void updateTimeObservers();
    void forceTriggerTimeObserverAt(double seconds);
    void triggerTimeObserverAt(CMTime time);
    std::vector<CMTime> observingTimes() const;
    void addPeriodicTimeObserver();
    void removePeriodicTimeObserver();
    void sendPeriodicTimeEvent_duration_finished(double elapsed, double duration, bool finished);
    // How long a platform seek may take before the chain gives it up (so time updates resume).
    static constexpr double kSeekGiveUpSeconds = 10;

    // ---- Chapters, auto-stop and the fade ----
    bool hasChapters();
    size_t chapterCount();
    std::shared_ptr<QVPlayerChapterInfo> currentChapter();
    size_t currentChapterIndex() const { return currentChapterIndex_; }
    void setCurrentChapterIndex(size_t index);
    void nextChapter();
    void previousChapter();
    void setupChapterTimeObservers();
    void setupChapterAtTime(double seconds);
    QVAVPlayerAutoStopMode autoStop() const { return autoStop_; }
    void setAutoStop(QVAVPlayerAutoStopMode mode);
    double autoStopTimerTime() const { return autoStopTimerTime_; }
    void setAutoStopTimerTime(double seconds);
    double autoStopMediaTime() const { return autoStopMediaTime_; }
    void setAutoStopMediaTime(double seconds) { autoStopMediaTime_ = seconds; }
    double autoStopTimerPausedTime() const { return autoStopTimerPausedTime_; }
    double autoStopTimeRemaining();
    void enforceAutoStopForMode(QVAVPlayerAutoStopMode mode);
    void clearAutoStop();
    void sleep();
    void fadeOut();
    void fadeOutWithDuration(double seconds);
    void fadeOutWithDuration_completion(double seconds, std::function<void()> completion);
    void cancelFadeOut();
    bool isFading() const;
    QVAVPlayerChapterMetadataMode chapterMetadataMode() const { return chapterMetadataMode_; }
    void setChapterMetadataMode(QVAVPlayerChapterMetadataMode mode) { chapterMetadataMode_ = mode; }

    // ---- Video output ----
    bool providesVideoView() const { return providesVideoView_; }
    void setProvidesVideoView(bool provides) { providesVideoView_ = provides; }
    // Main thread.
    std::shared_ptr<QVAVVideoView> videoView();
    std::shared_ptr<QVAVPlayerLayerView> videoLayerView() const;
    void setVideoLayerView(std::shared_ptr<QVAVPlayerLayerView> view);
    void updateVideoView();
    void updateVideoViewIfNeeded();
    void updateVideoViewScale();
    QVAVPlayerVideoScale videoScale() const { return videoScale_; }
    void setVideoScale(unsigned scale);
    // Wireless playback to another device does not exist here: never active.
    bool airplayVideoActive() const;
    // The picture shows on an external screen (a second display the window host sees).
    bool externalDisplay() const { return externalDisplay_; }
    // Main thread: a window filling `screen` with the external video view in it (made once), then
    // the external display is on. destroyExternalDisplay takes both away.
    void createExternalDisplayOnScreen(const std::shared_ptr<UIScreen>& screen);
    void destroyExternalDisplay();
    std::shared_ptr<QVAVExternalVideoView> externalVideoView() const;
    std::shared_ptr<UIWindow> externalVideoWindow() const;
    // Screens coming and going, and the user's closed-caption setting changing.
    void onScreenConnection(const NSNotification& note);
    void onScreenDisonnection(const NSNotification& note);
    void onClosedCaptioningChanged(const NSNotification& note);
    // Made with each platform player when the engine provides a video view (OS 9.0 and later), on
    // the engine's video layer; its "pictureInPicturePossible" changes post
    // QVAVPlayerNotification_PictureInPicturePossibleChanged. Main thread.
    std::shared_ptr<AVPictureInPictureController> pictureInPictureController() const;
    void setPictureInPictureController(std::shared_ptr<AVPictureInPictureController> controller);
    bool isPictureInPicturePossible() const;
    // A still frame of the current item at `seconds`, at most maxSize points at `scale` (below 1:
    // the screen's); nullptr when none can be made. Decodes on the calling thread.
    std::shared_ptr<UIImage> stillFrameAt_maxSize_scale(double seconds, CGSize maxSize, float scale);

    // The video view is about to show in a window: the platform player gets the item so that a
    // first frame can show even while paused.
    void videoView_willMoveToWindow(QVAVVideoView& view, UIWindow* window);

    // ---- Now playing ----
    void updateNowPlayingInfo();

private:
    friend class QVAVPlayerTestAccess;

    void assertBackgroundThread() const;
    // Within the current item's length once it is known; 0 for a negative or NaN time.
    double clampedTime(double seconds) const;
    void postNotificationName(const std::string& name, Value userInfo = {});
    // Calls the delegate when it answers the callback, on the calling thread.
    template <class F>
    void tellDelegate(QVAVPlayerDelegate::Callback callback, F&& call) {
        std::shared_ptr<QVAVPlayerDelegate> delegate;
        {
            std::lock_guard lock(mutex_);
            if (!delegateFlags_[callback]) return;
            delegate = delegate_.lock();
        }
        if (delegate) call(*delegate);
    }
    void createPlayer();
    void updatePlayerForCurrentItem();
    void observePlatformPlayer(const std::shared_ptr<AVPlayer>& player);
    void platformPlayerChanged(const std::string& key, const Value& old);
    void platformItemChanged(const std::shared_ptr<AVPlayerItem>& item, const std::string& key);
    void registerNotifications();
    void unregisterNotifications();
    void playerItemDidReachEnd(const NSNotification& note);
    void sendItemEndedNotification();
    void failedToPlayToEnd(const NSNotification& note);
    void playerStalled();
    void durationAvailable();
    void tracksDidLoad();
    void handleInterruption(const NSNotification& note);
    void onRouteChange(const NSNotification& note);
    void resetPlayer();
    void onChaptersLoaded(const NSNotification& note);
    void updateLoadingState();
    void pauseLoading();
    bool canPauseLoading() const;
    void resumeLoading();
    void beginBackgroundTask();
    void endBackgroundTask();
    void updatePlayerToCurrentTime(std::function<void()> completion);
    void updatePlayerTimeCompleted(double target, std::function<void()> completion);
    void onSeekTimer();
    void setupTimeObserver(CMTime time);
    void setChapterIndex(size_t index);
    void setupAutoStopTimer();
    void pauseAutoStopTimer();
    void clearAutoStopTimer();
    void autoStopTimerFired();
    void setNowPlayingInfo(const Value& info);
    // The platform player shows closed captions when the user's setting says so. Main thread.
    void updateClosedCaptionState();

    // Engine state (the lock guards the objects; scalars are atomic).
    mutable std::recursive_mutex mutex_;
    std::weak_ptr<QVAVPlayerDelegate> delegate_;
    bool delegateFlags_[QVAVPlayerDelegate::CallbackCount] = {};
    std::shared_ptr<AVPlayer> player_;
    std::shared_ptr<AVPlayerItem> playerItem_;
    std::string playerMode_ = AVAudioSessionModeDefault;
    std::shared_ptr<QVPlayerManifest> manifest_;
    std::shared_ptr<QVPlayerItem> currentItem_;
    std::shared_ptr<NSObject> periodicTimeObserver_;
    std::vector<std::shared_ptr<NSObject>> timeObservers_;
    std::vector<CMTime> observingTimes_;
    bool timeObserverNeedsUpdate_ = false;
    std::shared_ptr<NSTimer> seekTimer_, autoStopTimer_, hdcpTimer_;
    std::atomic<bool> seekForward_{false};
    dispatch_source_t fadeOutTimer_;
    std::shared_ptr<QVAVVideoView> videoView_;
    std::shared_ptr<QVAVPlayerLayerView> videoLayerView_;
    std::shared_ptr<QVAVExternalVideoView> externalVideoView_;
    std::shared_ptr<UIWindow> externalVideoWindow_;
    std::shared_ptr<AVPictureInPictureController> pictureInPictureController_;
    // The video view's delegate: forwards to the engine without owning it.
    std::shared_ptr<class QVAVVideoViewDelegate> videoViewDelegate_;
    uint64_t backgroundTask_ = 0;
    uint64_t seekGeneration_ = 0;
    std::atomic<bool> started_{false};

    std::atomic<bool> providesVideoView_{true};
    std::atomic<bool> externalDisplay_{false};
    std::atomic<bool> scrubbing_{false};
    std::atomic<bool> isUpdatingCurrentTime_{false};
    std::atomic<bool> wasInterrupted_{false};
    std::atomic<QVAVPlayerState> state_{QVAVPlayerStatePaused};
    std::atomic<QVAVPlayerLoadState> loadState_{QVAVPlayerLoadStateUnknown};
    std::atomic<QVAVPlayerAutoStopMode> autoStop_{QVAVPlayerAutoStopOff};
    std::atomic<QVAVPlayerVideoScale> videoScale_{QVAVPlayerVideoScaleAspectFit};
    std::atomic<size_t> currentChapterIndex_{0};
    std::atomic<QVAVPlayerChapterMetadataMode> chapterMetadataMode_{QVAVPlayerChapterMetadataTitleAndItem};
    std::atomic<int32_t> loops_{0};
    std::atomic<unsigned> playbackSpeed_{0};
    std::atomic<float> scanRate_{0};
    std::atomic<double> currentTime_{0};
    // Counts the times asked for: a seek that reaches the player queue after a newer one was asked
    // for leaves the newer time in place rather than going back to its own.
    std::atomic<uint64_t> timeRequests_{0};
    std::atomic<double> autoStopTimerTime_{0}, autoStopMediaTime_{0}, autoStopTimerPausedTime_{0};
};
