/*
 * Brings together what the user asked for and what the platform can do, and derives the playback
 * rate from both. Play and pause set the state; reports from the platform item set the load state;
 * both setters end in updateRateForCurrentState, which gives a running rate when playing is
 * requested, the item is ready and the load state is playable. Interruptions, route changes,
 * failures and the protection check act through the same play() and pause(). State changes go
 * through perform to keep their order, while interface and run-loop work goes to the main thread.
 */
#include <cmath>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AVFoundation/AVAudioSession.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserActivity.h"
#include "Foundation/ValueObject.h"
#include "MediaPlayer/SystemAudioController.h"
#include "UIKit/UIApplication.h"
#include "Utilities/QVLogger.h"

namespace {

// The error notification's user info: the error and the item it is about (made on the player queue,
// where the platform item that failed is the current item's).
Value playerErrorInfo(const Value& error, const std::shared_ptr<QVPlayerItem>& item) {
    Value info = Value::dictionary({{QVAVPlayerNotificationKey_Error, error}});
    if (item) info.set(QVAVPlayerNotificationKey_MediaItem, Value(item));
    return info;
}

// A stall ends once more than this many whole seconds are loaded ahead of the playhead.
constexpr double kPlayerStallRecoverySeconds = 30;
// How often the protection check repeats while enforcement is on.
constexpr double kPlayerHDCPCheckInterval = 3;

}  // namespace

// Play and pause run on the player queue, in order with the item changes queued before them: a
// play() made just after setCurrentItem() applies to the new item, and the pause that comes with
// clearing the old one cannot undo it.
void QVAVPlayer::play() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        // An item that cannot be played leaves the state as it was and the user is told. With no
        // item at all the state still becomes playing.
        auto item = self->currentItem();
        if (item && !item->isPlayable()) {
            mainThread([item] { item->notifyUserIsNotPlayable(); });
            return;
        }
        self->setState(QVAVPlayerStatePlaying);
    });
}

void QVAVPlayer::pause() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] { self->setState(QVAVPlayerStatePaused); });
}

void QVAVPlayer::togglePlayPause() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // The choice is made on the player queue, so it takes account of plays and pauses queued
    // earlier.
    perform([self] {
        if (self->isPlaybackRequested()) self->pause();
        else self->play();
    });
}

void QVAVPlayer::setState(QVAVPlayerState state) {
    if (state_ != state) {
        // Sent before the new state is stored, so a listener reading the state here still gets the
        // old one.
        postNotificationName(QVAVPlayerNotification_StateWillChange);
        state_ = state;
        tellDelegate(QVAVPlayerDelegate::StateChanged, [&](QVAVPlayerDelegate& d) { d.playerStateChanged(*this); });
        postNotificationName(QVAVPlayerNotification_StateDidChange);
        auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        // Queued because pauseLoading and resumeLoading assert a background thread.
        perform([self] { self->updateLoadingState(); });
    }
    // From here on the steps run even when the state is unchanged: play() while already playing
    // ends a scan, forgets an interruption and applies the normal rate again.
    scanWithRate(0);
    setWasInterrupted(false);
    updateRateForCurrentState();
}

void QVAVPlayer::setLoadState(QVAVPlayerLoadState state) {
    if (loadState_ != state) {
        loadState_ = state;
        auto item = currentItem();
        // The activity indicator shows for an item that is not local while it is loading or
        // stalled. The answer is worked out here, so the main thread shows the state this change
        // was about.
        const bool busy = item && (state == QVAVPlayerLoadStateUnknown || state == QVAVPlayerLoadStateStalled) && !item->isLocal();
        mainThread([busy] { UIApplication::sharedApplication()->setNetworkActivityIndicatorVisible(busy); });
        postNotificationName(QVAVPlayerNotification_LoadStateChanged);
        tellDelegate(QVAVPlayerDelegate::LoadStateChanged, [&](QVAVPlayerDelegate& d) { d.playerLoadStateChanged(*this); });
    }
    // Repeated for an unchanged load state too, since the item's readiness or the requested state
    // may have changed since the last update.
    updateRateForCurrentState();
}

// Within half a second of the end: for a duration of 100, 99.6 counts and 99.5 does not.
bool QVAVPlayer::isAtEnd() const { return duration() - currentTime() < 0.5; }

// What the platform is doing now, not what was asked for: a player waiting for data may be
// requested and still have rate 0.
bool QVAVPlayer::isPlaybackActive() const {
    auto p = player();
    return p && p->rate() != 0;
}

// The one place where state and load state become a rate. It can be called after any change,
// because it works from the current values on the player queue and keeps a running stop timer or
// background task.
void QVAVPlayer::updateRateForCurrentState() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        // Brings the volume back to full and drops the pause a sleep fade had pending, so a new
        // play or pause is not undone by an older fade.
        self->cancelFadeOut();
        if (self->isPlaybackRequested()) {
            auto session = AVAudioSession::sharedInstance();
            NSError error;
            // The mode and the activation follow only when the category was accepted. A failure is
            // logged and playback is still attempted.
            if (session->setCategory_error(AVAudioSessionCategoryPlayback, &error)) {
                session->setMode_error(self->playerMode(), nullptr);
                if (!session->setActive_error(true, &error))
                    QVLogger::sharedLogger()->logFile_lineNumber_format(
                        __FILE__, __LINE__, "Error setting AVAudioSession to Active: [%d %@] %@", static_cast<int>(error.code),
                        error.domain, error.userInfo.description());
            } else {
                QVLogger::sharedLogger()->logFile_lineNumber_format(
                    __FILE__, __LINE__, "Error setting AVAudioSession Category to Playback: [%d %@] %@",
                    static_cast<int>(error.code), error.domain, error.userInfo.description());
            }
            self->beginBackgroundTask();
            self->setupAutoStopTimer();
            self->updateVideoViewIfNeeded();
            // Stays 0 until the item is ready and playable. The later status or load report calls
            // this method again, and then playback starts without a new play().
            float target = 0;
            auto player = self->player();
            auto platformItem = player ? player->currentItem() : nullptr;
            // During external playback the player counts as ready whatever the status of its item
            // here.
            const bool ready = (platformItem && platformItem->status() == AVPlayerItemStatusReadyToPlay) ||
                               (player && player->isExternalPlaybackActive());
            if (ready && self->loadState() == QVAVPlayerLoadStatePlayable) {
                self->updateTimeObservers();
                target = rateForPlaybackSpeed(self->playbackSpeed());
            }
            self->setRate(target);
            self->updateVideoViewIfNeeded();
        } else {
            self->cancelSeek();
            self->endBackgroundTask();
            // Saves the rest of the stop timer, so time spent paused does not count towards the
            // sleep.
            self->pauseAutoStopTimer();
            self->setRate(0);
        }
    });
}

void QVAVPlayer::updateLoadingState() {
    if (isPlaybackRequested()) resumeLoading();
    else pauseLoading();
}

bool QVAVPlayer::canPauseLoading() const {
    auto p = player();
    auto item = currentItem();
    // A video keeps its platform item while paused. An item already taken off the player is not
    // taken off again.
    return p && p->currentItem() && item && !item->isVideo();
}

// Takes the item off the platform player to stop its loading; playerItem() still gives it to
// resumeLoading. Local items have nothing to download and stay.
void QVAVPlayer::pauseLoading() {
    assertBackgroundThread();
    auto item = currentItem();
    if (canPauseLoading() && !(item && item->isLocal())) {
        if (auto p = player()) p->replaceCurrentItemWithPlayerItem(nullptr);
        // Keeps the rate at 0 after the next play until the item is back and reports itself
        // playable.
        setLoadState(QVAVPlayerLoadStateLoadingPaused);
    }
}

void QVAVPlayer::resumeLoading() {
    assertBackgroundThread();
    auto p = player();
    auto item = playerItem();
    // Nothing to do when the item is already in place, so this can follow each change to playing.
    if (!p || !item || p->currentItem() == item) return;
    const CMTime at = CMTimeMakeWithSeconds(currentTime(), kCMTimeNanosecondScale);
    // The seek comes before the item is put back, with zero tolerance, so playback goes on from
    // the exact position where loading was paused.
    item->seekToTime_toleranceBefore_toleranceAfter(at, kCMTimeZero, kCMTimeZero);
    p->replaceCurrentItemWithPlayerItem(item);
}

// ---- Observations of the platform player and its item --------------------------------------------

void QVAVPlayer::platformPlayerChanged(const std::string& key, const Value& old) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    if (key == "currentItem") {
        if (auto oldItem = old.asObject<AVPlayerItem>()) stopObservingPlayerItem(oldItem);
        tellDelegate(QVAVPlayerDelegate::CurrentItemChanged, [&](QVAVPlayerDelegate& d) { d.playerCurrentItemChanged(*this); });
        auto p = player();
        auto item = p ? p->currentItem() : nullptr;
        // No item is left to observe, as after pauseLoading.
        if (!item) return;
        updateTimeObservers();
        const std::vector<std::string> kItemKeys = {"status", "playbackLikelyToKeepUp", "playbackBufferEmpty",
                                                           "loadedTimeRanges", "tracks", "presentationSize"};
        std::weak_ptr<QVAVPlayer> weak = self;
        std::weak_ptr<AVPlayerItem> weakItem = item;
        // An item that resumeLoading puts back would otherwise carry this observer twice and
        // report each change twice.
        item->observers().remove(this);
        // The item holds this block, so player and item are both captured weakly; a strong capture
        // would keep them alive through the observer list.
        item->observers().add(this, kItemKeys, [weak, weakItem](const std::string& itemKey, const Value&) {
            auto s = weak.lock();
            auto i = weakItem.lock();
            if (s && i) s->platformItemChanged(i, itemKey);
        });
        // Each handler runs once at once.
        for (auto& k : kItemKeys) platformItemChanged(item, k);
        auto asset = item->asset();
        // The duration may need loading from the media, so it is asked for asynchronously and
        // announced when it arrives.
        asset->loadValuesAsynchronouslyForKeys_completionHandler({"duration"}, [weak] {
            if (auto s = weak.lock()) s->durationAvailable();
        });
    } else if (key == "rate") {
        performAsync([self] {
            auto p = self->player();
            if (p && p->rate() != 0) {
                // The platform can start without play() having been called; the state then follows
                // the rate. A running rate also shows that enough is loaded.
                if (self->state() == QVAVPlayerStatePaused) self->play();
                self->setLoadState(QVAVPlayerLoadStatePlayable);
            } else {
                auto item = self->playerItem();
                // A rate of 0 is taken for a pause from outside only when nothing else explains
                // it: an item not yet ready, a stall, the end of the item and an interruption each
                // have their own handling, and a pause here would lose the wish to play on.
                if (item && item->status() == AVPlayerItemStatusReadyToPlay && !self->isStalled() && !self->isAtEnd() &&
                    !self->wasInterrupted())
                    self->pause();
            }
            self->postNotificationName(QVAVPlayerNotification_RateChanged);
            self->updateNowPlayingInfo();
        });
    } else if (key == "airPlayVideoActive") {
        updateVideoViewIfNeeded();
    }
}

void QVAVPlayer::platformItemChanged(const std::shared_ptr<AVPlayerItem>& item, const std::string& key) {
    auto p = player();
    auto current = p ? p->currentItem() : nullptr;
    if (key == "status") {
        // Status is read from the player's current item, so a report that comes after the item was
        // taken off is ignored.
        if (!current) return;
        postNotificationName(QVAVPlayerNotification_MediaItemStatusDidChange);
        switch (current->status()) {
        case AVPlayerItemStatusFailed: {
            // The platform may give no error with a failed item; listeners then get an unknown
            // AVFoundation error.
            const NSError error = current->error().value_or(NSError{AVFoundationErrorDomain, AVErrorUnknown, {}});
            setLoadState(QVAVPlayerLoadStateUnknown);
            // After a reset of the media services the request to play is kept, so that the player
            // built by resetPlayer can go on.
            if (error.code != AVErrorMediaServicesWereReset) pause();
            tellDelegate(QVAVPlayerDelegate::ErrorDidOccur, [&](QVAVPlayerDelegate& d) { d.playerErrorDidOccur_error(*this, error); });
            postNotificationName(QVAVPlayerNotification_ErrorDidOccur,
                                 playerErrorInfo(Value(std::make_shared<NSErrorObject>(error)), currentItem()));
            break;
        }
        case AVPlayerItemStatusReadyToPlay: {
            std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
            // The position is restored first and the load state becomes playable in the
            // completion; the other way round, sound could start at the wrong place.
            updatePlayerToCurrentTime([weak] {
                if (auto s = weak.lock()) s->setLoadState(QVAVPlayerLoadStatePlayable);
            });
            break;
        }
        default:
            setLoadState(QVAVPlayerLoadStateUnknown);
        }
    } else if (key == "playbackBufferEmpty") {
        // A failed item stays at load state 0: its empty buffer is no stall.
        if (current && current->status() != AVPlayerItemStatusFailed && current->isPlaybackBufferEmpty() && !isPlaybackActive())
            setLoadState(QVAVPlayerLoadStateStalled);
    } else if (key == "playbackLikelyToKeepUp") {
        if (item->status() == AVPlayerItemStatusFailed) return;
        // While the player is still running, a doubtful buffer is not yet a stall.
        if (item->isPlaybackLikelyToKeepUp()) setLoadState(QVAVPlayerLoadStatePlayable);
        else if (!isPlaybackActive()) setLoadState(QVAVPlayerLoadStateStalled);
    } else if (key == "loadedTimeRanges") {
        postNotificationName(QVAVPlayerNotification_LoadedDurationDidChange);
        tellDelegate(QVAVPlayerDelegate::LoadedDurationChanged, [&](QVAVPlayerDelegate& d) { d.playerLoadedDurationChanged(*this); });
        if (loadState() == QVAVPlayerLoadStateStalled) {
            auto media = currentItem();
            // Start, length and playhead are cut to whole seconds. With the playhead at 100.7, a
            // range from 90.2 lasting 41.9 s counts as 90 to 131, 31 s ahead, and ends the stall;
            // one lasting 40.9 s gives exactly 30 and does not.
            const double playhead = std::floor(media ? media->playhead() : 0);
            for (const auto& range : item->loadedTimeRanges()) {
                const double start = std::floor(CMTimeGetSeconds(range.start));
                const double length = std::floor(CMTimeGetSeconds(range.duration));
                if (start <= playhead && playhead <= start + length && start + length - playhead > kPlayerStallRecoverySeconds) {
                    setLoadState(QVAVPlayerLoadStatePlayable);
                    break;
                }
            }
        }
    } else if (key == "tracks") {
        tracksDidLoad();
    } else if (key == "presentationSize") {
        postNotificationName(QVAVPlayerNotification_MediaItemPresentationSizeDidChange);
    }
}

void QVAVPlayer::durationAvailable() {
    tellDelegate(QVAVPlayerDelegate::MediaTypeAvailable, [&](QVAVPlayerDelegate& d) { d.playerMediaTypeAvailable(*this); });
    tellDelegate(QVAVPlayerDelegate::DurationAvailable, [&](QVAVPlayerDelegate& d) { d.playerDurationAvailable(*this); });
    postNotificationName(QVAVPlayerNotification_DurationAvailable);
}

void QVAVPlayer::tracksDidLoad() {
    auto item = currentItem();
    auto platformItem = playerItem();
    if (!item || !platformItem || item->isVideo()) return;
    // An audio item with a picture track plays as sound only.
    for (auto& track : platformItem->tracks())
        if (track->isEnabled() && track->assetTrack()->mediaType() == AVMediaTypeVideo) track->setEnabled(false);
}

void QVAVPlayer::playerStalled() { setLoadState(QVAVPlayerLoadStateStalled); }

void QVAVPlayer::playerItemDidReachEnd(const NSNotification& note) {
    auto p = player();
    // An end reported without an item, or for one that is no longer current, is ignored.
    if (!p || !note.object() || note.object() != p->currentItem()) return;
    // A positive count is used up by one at each end, so 2 gives two more rounds after the first;
    // a negative count is left as it is and repeats without end.
    if (loops_ != 0) {
        setCurrentTime(0);
        if (loops_ > 0) --loops_;
        // The platform paused at the end: playing on from the start needs the rate again.
        updateRateForCurrentState();
        return;
    }
    // Reaching the end by dragging the playhead does not move on to the next item.
    if (!scrubbing_) sendItemEndedNotification();
}

// Sends a last time event with the position equal to the duration, so progress displays finish
// full. The move to the next item comes last, after the delegate has heard which item ended.
void QVAVPlayer::sendItemEndedNotification() {
    const double d = duration();
    sendPeriodicTimeEvent_duration_finished(d, d, true);
    tellDelegate(QVAVPlayerDelegate::CurrentItemEnded, [&](QVAVPlayerDelegate& del) { del.playerCurrentItemEnded(*this); });
    nextMediaItem();
}

void QVAVPlayer::failedToPlayToEnd(const NSNotification& note) {
    auto p = player();
    if (!p || !note.object() || note.object() != p->currentItem()) return;
    pause();
    const Value errorValue = note.userInfo()[AVPlayerItemFailedToPlayToEndTimeErrorKey];
    // The notification carries the error value as it came, while the delegate needs an NSError and
    // gets an unknown error when the value holds none.
    postNotificationName(QVAVPlayerNotification_ErrorDidOccur, playerErrorInfo(errorValue, currentItem()));
    // The delegate hears this failure as it hears a failed item.
    NSError error{AVFoundationErrorDomain, AVErrorUnknown, {}};
    if (auto object = errorValue.asObject<NSErrorObject>()) error = object->error();
    tellDelegate(QVAVPlayerDelegate::ErrorDidOccur, [&](QVAVPlayerDelegate& d) { d.playerErrorDidOccur_error(*this, error); });
}

void QVAVPlayer::handleInterruption(const NSNotification& note) {
    const uint64_t type = note.userInfo()[AVAudioSessionInterruptionTypeKey].unsignedValue();
    const uint64_t option = note.userInfo()[AVAudioSessionInterruptionOptionKey].unsignedValue();
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // On the player queue, where the pause it makes runs: the mark is set after that pause clears it.
    perform([self, type, option] {
        if (type == AVAudioSessionInterruptionTypeBegan) {
            // Read before the pause, which changes the requested state.
            const bool wasPlaying = self->isPlaybackRequested();
            self->pause();
            self->setWasInterrupted(wasPlaying);
        } else if (type == AVAudioSessionInterruptionTypeEnded) {
            // Playback resumes when the system suggests it and the interruption was what stopped
            // it; a player the user had paused stays paused. The mark is cleared either way.
            if (option == AVAudioSessionInterruptionOptionShouldResume && self->wasInterrupted()) self->play();
            self->setWasInterrupted(false);
        }
    });
}

void QVAVPlayer::onRouteChange(const NSNotification& note) {
    // The output in use has gone, such as unplugged headphones: playback pauses instead of going
    // on through the speaker. Other route changes do not touch it.
    if (note.userInfo()[AVAudioSessionRouteChangeReasonKey].unsignedValue() == AVAudioSessionRouteChangeReasonOldDeviceUnavailable)
        pause();
}

// Builds a new platform player after the media services were reset. The old player and the item's
// platform state go first, since objects made before a reset no longer work; the new player is
// then set up for the same item.
void QVAVPlayer::resetPlayer() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        self->postNotificationName(QVAVPlayerNotification_MediaServicesWillReset);
        self->setPlayer(nullptr);
        if (auto item = self->currentItem()) item->reset();
        self->createPlayer();
        self->updatePlayerForCurrentItem();
        // Steps back one second, so a player that was at 50 goes on from 49.
        self->setCurrentTime(self->currentTime() - 1);
        self->updateLoadingState();
        self->postNotificationName(QVAVPlayerNotification_MediaServicesDidReset);
    });
}

void QVAVPlayer::beginBackgroundTask() {
    bool held;
    {
        std::lock_guard lock(mutex_);
        // A first look that saves the hop to the main thread when a task is already held.
        held = backgroundTask_ != 0;
    }
    if (!held) {
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        mainThread([weak] {
            auto self = weak.lock();
            if (!self) return;
            auto app = UIApplication::sharedApplication();
            std::lock_guard lock(self->mutex_);
            // Checked again under the lock, because several calls may have queued before the first
            // of them got its task. With a second or less of background time left no task is
            // begun.
            if (self->backgroundTask_ || app->backgroundTimeRemaining() <= 1) return;
            self->backgroundTask_ = app->beginBackgroundTaskWithExpirationHandler([weak] {
                // The system ends an application that lets a background task expire without ending
                // it.
                if (auto s = weak.lock()) s->endBackgroundTask();
            });
        });
    }
    // Playback may start while the application is not in front (a remote command, the end of an
    // interruption): the system must let it.
    const std::string bundle = NSUserActivity::applicationBundleIdentifier();
    NSError error;
    if (!SystemAudioController::sharedInstance()->setAttribute_forKey_error(Value(bundle), SystemAudioControllerTemporaryPlaybackAttribute,
                                                                           &error))
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__,
                                                            "Error temporarily blessing %@ for playback initialization. %@", bundle,
                                                            error.localizedDescription());
}

// The identifier is taken and zeroed under the lock, so a task is ended once even if the
// expiration handler and a pause both call this. Like the begin, it runs on the main thread, so it
// finds a task whose begin was queued before it.
void QVAVPlayer::endBackgroundTask() {
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([weak] {
        auto self = weak.lock();
        if (!self) return;
        uint64_t task;
        {
            std::lock_guard lock(self->mutex_);
            task = self->backgroundTask_;
            self->backgroundTask_ = 0;
        }
        if (task) UIApplication::sharedApplication()->endBackgroundTask(task);
    });
}

// The old timer is dropped in either case, so enabling twice leaves one timer running and restarts
// its interval.
void QVAVPlayer::setShouldEnforceHDCP(bool enforce) {
    std::shared_ptr<NSTimer> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(hdcpTimer_);
    }
    if (old) old->invalidate();
    if (!enforce) return;
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // Repeats until invalidated; the weak capture keeps the run loop's timer from holding the
    // player alive.
    auto timer = NSTimer::timerWithTimeInterval_repeats_block(kPlayerHDCPCheckInterval, true, [weak](NSTimer& fired) {
        if (auto self = weak.lock()) self->hdcpTimer(fired);
    });
    {
        std::lock_guard lock(mutex_);
        hdcpTimer_ = timer;
    }
    mainThread([timer] { NSRunLoop::mainRunLoop()->addTimer_forMode(timer, NSDefaultRunLoopMode); });
}

// Pauses and reports an error when playing is requested, the item requires protection on external
// outputs and an external display is present. If one of these is missing, the check waits for the
// next tick.
void QVAVPlayer::hdcpTimer(NSTimer&) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        auto p = self->player();
        auto item = p ? p->currentItem() : nullptr;
        // An external screen shows the picture without any protection of its own.
        if (!self->isPlaybackRequested() || !item || !item->isExternalProtectionRequiredForPlayback() || !self->externalDisplay()) return;
        self->pause();
        mainThread([self] {
            self->tellDelegate(QVAVPlayerDelegate::ErrorDidOccur, [&](QVAVPlayerDelegate& d) {
                d.playerErrorDidOccur_error(*self, NSError::errorWithDescription("QVAVPlayer", -1, "HDCP error"));
            });
        });
    });
}

bool QVAVPlayer::shouldEnforceHDCP() const {
    std::lock_guard lock(mutex_);
    // The timer itself is the setting: there is no separate flag to keep in step with it.
    return hdcpTimer_ != nullptr;
}
