/*
 * Handles playback speed, seeking and time reporting for the player. setCurrentTime records the
 * wanted time in currentTime_ and queues a seek; isUpdatingCurrentTime_ then marks one running
 * chain, in which updatePlayerToCurrentTime seeks and updatePlayerTimeCompleted seeks again if the
 * wanted time has moved. While that flag is set, periodic events are dropped so they cannot
 * overwrite the wanted time. Step seeking is a repeating timer that calls setCurrentTime, and a
 * forward one also overrides setRate. Boundary times sit in a list under mutex_ and become
 * AVPlayer observers only when updateTimeObservers runs.
 */
#include <algorithm>
#include <cmath>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSUserDefaults.h"

namespace {

// Speed index -> rate, and the step cycle 0.5 -> 1.0 -> 1.5 -> 2.0 -> 0.5 (1.25 lies outside it).
constexpr float kPlaybackSpeedRates[] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
// Indexed by speed, giving the next one: 0 (1.0) goes to 2 (1.5), 2 to 3 (2.0), 3 wraps to 1
// (0.5). Index 4 (1.25) steps straight to 2.0. The entries must stay in step with the rate table.
constexpr unsigned kPlaybackSpeedUp[] = {2, 0, 3, 1, 3};
constexpr unsigned kPlaybackSpeedDown[] = {1, 3, 0, 2, 0};
constexpr unsigned kPlaybackSpeedCount = 5;

// A seek is skipped only when the item already stands this close to the target, and a target that
// moved while a seek ran is sought again (after the retry delay) once it moved this far: less than
// one frame of any film, so that every time asked for shows its own picture. (Half a second here
// let a clip of half a second or less never seek at all: its whole length was "close enough".)
constexpr double kSeekSamePicture = 0.005;
constexpr double kSeekRetryDelay = 0.5;

CMTime playerSeconds(double seconds) { return CMTimeMakeWithSeconds(seconds, kCMTimeNanosecondScale); }

}  // namespace

// ---- Speeds and rates ------------------------------------------------------------------------------

float QVAVPlayer::rateForPlaybackSpeed(unsigned speed) { return speed < kPlaybackSpeedCount ? kPlaybackSpeedRates[speed] : 1.0f; }

// Sorts a rate into one of five bands: 0.75 is still half speed, 1.2 is normal, 1.4 is one and a
// quarter, 1.75 is one and a half, and anything above is double. NaN fails each comparison and
// ends as double too.
unsigned QVAVPlayer::playbackSpeedForRate(float rate) {
    if (rate <= 0.75f) return QVAVPlayerPlaybackSpeedHalf;
    if (rate < 1.2499999f) return QVAVPlayerPlaybackSpeedNormal;
    if (rate < 1.4999999f) return QVAVPlayerPlaybackSpeedOneAndQuarter;
    if (rate <= 1.75f) return QVAVPlayerPlaybackSpeedOneAndHalf;
    return QVAVPlayerPlaybackSpeedDouble;
}

unsigned QVAVPlayer::incrementPlaybackSpeed(unsigned speed) {
    return speed < kPlaybackSpeedCount ? kPlaybackSpeedUp[speed] : QVAVPlayerPlaybackSpeedNormal;
}

unsigned QVAVPlayer::decrementPlaybackSpeed(unsigned speed) {
    return speed < kPlaybackSpeedCount ? kPlaybackSpeedDown[speed] : QVAVPlayerPlaybackSpeedNormal;
}

void QVAVPlayer::setPlaybackSpeed(unsigned speed) {
    if (speed >= kPlaybackSpeedCount) speed = QVAVPlayerPlaybackSpeedNormal;
    playbackSpeed_ = speed;
    NSUserDefaults::standardUserDefaults()->setInteger_forKey(speed, QVAVPlayerPlaybackSpeedUserDefaultKey);
    if (wasInterrupted()) play();
    else updateRateForCurrentState();
    postNotificationName(QVAVPlayerNotification_PlaybackSpeedChanged);
}

float QVAVPlayer::rate() const {
    auto p = player();
    return p ? p->rate() : 0;
}

// The requested rate is only a fallback: a scan rate wins over it, and during a forward step seek
// the forward seek rate does. A backward step seek has no override, so there the caller's rate is
// applied.
void QVAVPlayer::setRate(float rate) {
    float effective = rate;
    if (scanRate_ != 0) effective = scanRate_;
    else if (isSeeking() && seekForward_) effective = QVAVPlayerForwardSeekRate;
    auto p = player();
    if (!p || p->rate() == effective) return;
    p->setRate(effective);
    updateNowPlayingInfo();
}

// A non-zero rate starts a scan with the sound muted; 0 ends it and restores the volume. scanRate_
// is set first because setRate reads it.
void QVAVPlayer::scanWithRate(float rate) {
    scanRate_ = rate;
    updateRateForCurrentState();
    if (auto p = player()) p->setVolume(rate != 0 ? 0 : 1);
}

// ---- Time ------------------------------------------------------------------------------------------

double QVAVPlayer::duration() const {
    auto item = currentItem();
    return item ? item->duration() : 0;
}

bool QVAVPlayer::isDurationReady() const {
    auto item = currentItem();
    return item && item->asset()->statusOfValueForKey_error("duration", nullptr) == AVKeyValueStatusLoaded;
}

// Gives the furthest end of the loaded ranges, not their sum: ranges 0 to 10 and 50 to 60 give 60.
double QVAVPlayer::loadedDuration() const {
    auto p = player();
    auto item = p ? p->currentItem() : nullptr;
    double end = 0;
    if (item)
        for (auto& r : item->loadedTimeRanges()) end = std::max(end, CMTimeGetSeconds(CMTimeRangeGetEnd(r)));
    return end;
}

// With a known duration of 120, 130 becomes 120 and -3 becomes 0. Until the duration has loaded,
// or when it is not finite, there is no upper limit.
double QVAVPlayer::clampedTime(double seconds) const {
    if (!(seconds >= 0)) return 0;  // negative or NaN
    if (isDurationReady()) {
        const double d = duration();
        if (std::isfinite(d) && seconds > d) return d;
    }
    return seconds;
}

void QVAVPlayer::setCurrentTime(double seconds) {
    const uint64_t request = ++timeRequests_;
    currentTime_ = clampedTime(seconds);
    // The seek itself takes its turn behind the changes already queued: a time asked for just after
    // a change of item is a time in the new item, not in the one being replaced.
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([weak, seconds, request] {
        auto self = weak.lock();
        if (!self) return;
        // Clamped again against the item that is current by now; an older request leaves the newer
        // time alone.
        if (self->timeRequests_ == request) self->currentTime_ = self->clampedTime(seconds);
        // Only one chain runs at a time. One already under way compares currentTime_ with its
        // target when its seek completes, so this request needs no seek of its own.
        if (self->isUpdatingCurrentTime_.exchange(true)) return;
        self->updatePlayerToCurrentTime([weak] {
            auto s = weak.lock();
            if (s && s->wasInterrupted() && !s->isPlaybackActive()) s->play();
        });
    });
}

// Seeks to the time wanted at this moment. With no item ready, or one already at the target, it
// goes straight to the completed step. The completion does not run when a seek is replaced or
// given up.
void QVAVPlayer::updatePlayerToCurrentTime(std::function<void()> completion) {
    const double target = currentTime_;
    auto item = playerItem();
    if (item && item->status() == AVPlayerItemStatusReadyToPlay &&
        std::fabs(CMTimeGetSeconds(item->currentTime()) - target) > kSeekSamePicture) {
        uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            generation = ++seekGeneration_;
        }
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        // Shared by the completion handler and the timeout below; whichever sets it first acts,
        // and the other does nothing.
        auto settled = std::make_shared<std::atomic<bool>>(false);
        item->seekToTime_toleranceBefore_toleranceAfter_completionHandler(
            playerSeconds(target), kCMTimeZero, kCMTimeZero, [weak, target, completion, settled](bool finished) {
                if (settled->exchange(true)) return;
                auto self = weak.lock();
                if (!self) return;
                if (finished) self->updatePlayerTimeCompleted(target, completion);
                // A seek replaced by another ends this chain; the flag would otherwise stay set.
                else self->isUpdatingCurrentTime_ = false;
            });
        // A seek that never finishes is given up, so that time updates resume.
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kSeekGiveUpSeconds * NSEC_PER_SEC)), playerQueue(),
                       [weak, generation, settled] {
                           auto self = weak.lock();
                           if (!self || settled->exchange(true)) return;
                           std::lock_guard lock(self->mutex_);
                           // Only the latest seek's timeout may clear the flag: one left from an
                           // older seek must not end a chain that has moved on.
                           if (self->seekGeneration_ == generation) self->isUpdatingCurrentTime_ = false;
                       });
        return;
    }
    updatePlayerTimeCompleted(target, std::move(completion));
}

// Ends the chain or continues it. If a seek to 10 finishes after 12 was asked for, it waits
// kSeekRetryDelay and then seeks to whatever currentTime_ holds by then, so a quick burst of 12,
// 13 and 14 can cost one more seek instead of three.
void QVAVPlayer::updatePlayerTimeCompleted(double target, std::function<void()> completion) {
    if (std::fabs(currentTime_ - target) >= kSeekSamePicture) {
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(kSeekRetryDelay * NSEC_PER_SEC)), playerQueue(),
                       [weak, completion] {
                           if (auto self = weak.lock()) self->updatePlayerToCurrentTime(completion);
                       });
        return;
    }
    // Must be cleared before the periodic event below, which is dropped while the flag is set.
    isUpdatingCurrentTime_ = false;
    forceTriggerTimeObserverAt(target);
    updateNowPlayingInfo();
    // The periodic observer reports only during active playback, so a seek made while paused is
    // reported here.
    if (!isPlaybackActive()) sendPeriodicTimeEvent_duration_finished(target, duration(), false);
    if (completion) completion();
}

// ---- Step seeks and remote track buttons ---------------------------------------------------------------

void QVAVPlayer::startSeek(bool forward) {
    cancelFadeOut();
    endSeek();
    seekForward_ = forward;
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    auto timer = NSTimer::timerWithTimeInterval_repeats_block(static_cast<double>(QVAVPlayerSeekStepInterval), true, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->onSeekTimer();
    });
    {
        // Stored before setRate and updateNowPlayingInfo, because both consult isSeeking().
        std::lock_guard lock(mutex_);
        seekTimer_ = timer;
    }
    mainThread([timer] { NSRunLoop::mainRunLoop()->addTimer_forMode(timer, NSDefaultRunLoopMode); });
    setRate(forward ? QVAVPlayerForwardSeekRate : QVAVPlayerBackwardSeekRate);
    updateNowPlayingInfo();
}

void QVAVPlayer::onSeekTimer() {
    const double step = QVAVPlayerSeekStepInSeconds;
    if (seekForward_) setCurrentTime(currentTime() + step);
    else setCurrentTime(std::max(currentTime() - step, 0.0));
}

void QVAVPlayer::endSeek() {
    // The timer goes first, because setRate would still apply the forward seek rate while
    // isSeeking() is true.
    cancelSeek();
    play();
    updateNowPlayingInfo();
}

void QVAVPlayer::cancelSeek() {
    std::shared_ptr<NSTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(seekTimer_);
    }
    if (timer) timer->invalidate();
}

bool QVAVPlayer::isSeeking() const {
    std::lock_guard lock(mutex_);
    return seekTimer_ != nullptr;
}

void QVAVPlayer::nextRemote() {
    const size_t count = chapterCount();
    // The test for a count above 0 keeps count - 1 from wrapping round. With 4 chapters, index 2
    // moves to the next chapter and index 3 to the next item.
    if (hasChapters() && count > 0 && currentChapterIndex() < count - 1) nextChapter();
    else nextMediaItem();
}

// Goes back a chapter or item near the start of the current one, and otherwise returns to that
// start. If the threshold were 3 and the chapter began at 100, a press at 102 would go back and
// one at 110 would return to 100. Setting force skips the test.
void QVAVPlayer::previousRemote(bool force) {
    CMTime windowStart = kCMTimeZero;
    CMTime windowLength = CMTimeMake(static_cast<CMTimeValue>(QVAVPlayerPreviousThreshold * 600), 600);
    const bool chapters = hasChapters();
    if (chapters) {
        auto chapter = currentChapter();
        const CMTimeRange range = chapter ? chapter->mediaTimeRange() : kCMTimeRangeZero;
        windowStart = range.start;
        const CMTimeScale scale = range.duration.timescale > 0 ? range.duration.timescale : 600;
        windowLength = CMTimeMakeWithSeconds(QVAVPlayerPreviousThreshold, scale);
    }
    const double windowEnd = CMTimeGetSeconds(CMTimeAdd(windowStart, windowLength));
    if (force || windowEnd >= currentTime()) {
        if (chapters && currentChapterIndex() != 0) previousChapter();
        else previousMediaItem();
        return;
    }
    const double start = CMTimeGetSeconds(windowStart);
    setCurrentTime(start > 0 ? start : 0);
}

// ---- Boundary times ----------------------------------------------------------------------------------

void QVAVPlayer::addTimeObserver(double seconds) {
    if (seconds >= 0) addCMTimeObserver(playerSeconds(seconds));
}

void QVAVPlayer::removeTimeObserver(double seconds) {
    if (seconds >= 0) removeCMTimeObserver(playerSeconds(seconds));
}

// Only records the time; the AVPlayer observer is made when updateTimeObservers next runs. Equal
// times are kept as separate entries.
void QVAVPlayer::addCMTimeObserver(CMTime time) {
    if (!time.isValid()) return;
    std::lock_guard lock(mutex_);
    observingTimes_.push_back(time);
    timeObserverNeedsUpdate_ = true;
}

void QVAVPlayer::removeCMTimeObserver(CMTime time) {
    std::lock_guard lock(mutex_);
    // Compared by value, so 1/2 matches 300/600; of several equal entries only the first goes.
    auto it = std::find_if(observingTimes_.begin(), observingTimes_.end(), [&](const CMTime& t) { return CMTimeCompare(t, time) == 0; });
    if (it != observingTimes_.end()) observingTimes_.erase(it);
}

std::vector<CMTime> QVAVPlayer::observingTimes() const {
    std::lock_guard lock(mutex_);
    return observingTimes_;
}

void QVAVPlayer::removeAllTimeObservers() {
    clearTimeObservers();
    std::lock_guard lock(mutex_);
    observingTimes_.clear();
}

void QVAVPlayer::clearTimeObservers() {
    std::vector<std::shared_ptr<NSObject>> tokens;
    std::shared_ptr<AVPlayer> p;
    {
        // Tokens and player are taken together, as a token has to be removed from the AVPlayer
        // that issued it.
        std::lock_guard lock(mutex_);
        tokens.swap(timeObservers_);
        p = player_;
    }
    if (p)
        for (auto& t : tokens) p->removeTimeObserver(t);
}

void QVAVPlayer::updateTimeObservers() {
    assertBackgroundThread();
    std::vector<CMTime> times;
    {
        std::lock_guard lock(mutex_);
        if (!timeObserverNeedsUpdate_) return;
        // Cleared in the same lock as the copy, so a time added from here on sets it again for the
        // next run.
        timeObserverNeedsUpdate_ = false;
        times = observingTimes_;
    }
    clearTimeObservers();
    for (auto& t : times) setupTimeObserver(t);
    // A boundary already passed will not fire by itself, so the one in force at the current time
    // is reported now.
    forceTriggerTimeObserverAt(currentTime());
}

void QVAVPlayer::setupTimeObserver(CMTime time) {
    assertBackgroundThread();
    auto p = player();
    if (!p) return;
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    auto token = p->addBoundaryTimeObserverForTimes_queue_usingBlock({time}, dispatch_get_main_queue(), [weak, time] {
        if (auto self = weak.lock()) self->triggerTimeObserverAt(time);
    });
    std::lock_guard lock(mutex_);
    timeObservers_.push_back(token);
}

void QVAVPlayer::triggerTimeObserverAt(CMTime time) {
    const double seconds = CMTimeGetSeconds(time);
    setupChapterAtTime(seconds);
    postNotificationName(QVAVPlayerNotification_DidCrossTimeBoundry);
    tellDelegate(QVAVPlayerDelegate::CallbackForTime, [&](QVAVPlayerDelegate& d) { d.player_callbackForTime(*this, seconds); });
}

// Reports the last boundary at or before the given time: with 0, 60 and 120, a time of 75 reports
// 60 and 130 reports 120, while one before the first entry reports nothing. The walk stops at the
// first later entry, so times have to be added in ascending order.
void QVAVPlayer::forceTriggerTimeObserverAt(double seconds) {
    const auto times = observingTimes();
    const CMTime at = playerSeconds(seconds);
    for (size_t i = 0; i < times.size(); ++i) {
        const int order = CMTimeCompare(times[i], at);
        if (order == 0) return triggerTimeObserverAt(times[i]);
        if (order > 0) {
            if (i > 0) triggerTimeObserverAt(times[i - 1]);
            return;
        }
    }
    if (!times.empty()) triggerTimeObserverAt(times.back());
}

// ---- Periodic updates -----------------------------------------------------------------------------------

void QVAVPlayer::addPeriodicTimeObserver() {
    auto p = player();
    if (!p) return;
    {
        std::lock_guard lock(mutex_);
        if (periodicTimeObserver_) return;
    }
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    auto token = p->addPeriodicTimeObserverForInterval_queue_usingBlock(playerSeconds(1), dispatch_get_main_queue(), [weak](CMTime t) {
        auto self = weak.lock();
        if (self && self->isPlaybackActive()) self->sendPeriodicTimeEvent_duration_finished(CMTimeGetSeconds(t), self->duration(), false);
    });
    std::lock_guard lock(mutex_);
    periodicTimeObserver_ = token;
}

void QVAVPlayer::removePeriodicTimeObserver() {
    std::shared_ptr<NSObject> token;
    std::shared_ptr<AVPlayer> p;
    {
        std::lock_guard lock(mutex_);
        token = std::move(periodicTimeObserver_);
        p = player_;
    }
    if (p && token) p->removeTimeObserver(token);
}

void QVAVPlayer::sendPeriodicTimeEvent_duration_finished(double elapsed, double duration, bool finished) {
    if (isUpdatingCurrentTime_) return;
    tellDelegate(QVAVPlayerDelegate::PeriodicUpdate, [&](QVAVPlayerDelegate& d) {
        d.playerPeriodicUpdate_elapsed_duration_isFinished(*this, elapsed, duration, finished);
    });
    // Leaves two seconds of grace: with an auto stop time of 60, the stop comes once elapsed
    // reaches 62.
    if (elapsed - 2 >= autoStopMediaTime_) enforceAutoStopForMode(QVAVPlayerAutoStopMediaTime);
    currentTime_ = elapsed;
    if (auto item = currentItem()) item->setPlayhead(elapsed);
    postNotificationName(QVAVPlayerNotification_PeriodicUpdate);
}
