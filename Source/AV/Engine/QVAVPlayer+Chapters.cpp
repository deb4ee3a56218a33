/*
 * Follows the chapter the playhead is in, stops playback at a chosen point and fades the sound out
 * before a sleep. A forward chapter change and the stop timer both report to
 * enforceAutoStopForMode, which pauses or starts the sleep fade and then switches auto-stop off.
 * The stop timer runs while playing is requested: a pause saves what is left of it and the next
 * play takes that up. Both timers are kept under mutex_, and each is moved out under the lock and
 * stopped after the lock is released.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Foundation/NSRunLoop.h"

namespace {

// The sleep fade steps the volume down every 50 ms.
constexpr double kSleepFadeTick = 0.05;

}  // namespace

// ---- Chapters --------------------------------------------------------------------------------------

bool QVAVPlayer::hasChapters() { return chapterCount() != 0; }

size_t QVAVPlayer::chapterCount() {
    auto item = currentItem();
    return item ? item->timeChapters().size() : 0;
}

std::shared_ptr<QVPlayerChapterInfo> QVAVPlayer::currentChapter() {
    auto item = currentItem();
    if (!item) return nullptr;
    auto chapters = item->timeChapters();
    const size_t index = currentChapterIndex();
    return index < chapters.size() ? chapters[index] : nullptr;
}

// Moving forward, by playback or by a jump, counts as the end of a chapter for auto-stop; moving
// back or staying does not. The comparison needs the old index, so it comes before the store.
void QVAVPlayer::setChapterIndex(size_t index) {
    if (currentChapterIndex_ < index) enforceAutoStopForMode(QVAVPlayerAutoStopEndOfChapter);
    currentChapterIndex_ = index;
}

// An index past the last chapter is ignored, which lets nextChapter and previousChapter pass their
// result on unchecked.
void QVAVPlayer::setCurrentChapterIndex(size_t index) {
    auto item = currentItem();
    if (!item) return;
    auto chapters = item->timeChapters();
    if (index >= chapters.size()) return;
    setChapterIndex(index);
    setCurrentTime(CMTimeGetSeconds(chapters[index]->assetTimeRange().start));
}

void QVAVPlayer::nextChapter() { setCurrentChapterIndex(currentChapterIndex() + 1); }

// The index is unsigned: from chapter 0 the subtraction wraps to the largest size_t, which the
// range check refuses, so nothing moves.
void QVAVPlayer::previousChapter() { setCurrentChapterIndex(currentChapterIndex() - 1); }

// Notifications about an item other than the current one are dropped. The work goes through
// perform because setupChapterTimeObservers asserts a background thread, and the item is looked up
// again there since it may have been cleared meanwhile.
void QVAVPlayer::onChaptersLoaded(const NSNotification& note) {
    auto item = currentItem();
    if (!item || note.object() != item) return;
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        if (!self->currentItem()) return;
        self->setupChapterTimeObservers();
        self->setupChapterAtTime(self->currentTime());
    });
}

void QVAVPlayer::setupChapterTimeObservers() {
    assertBackgroundThread();
    // The old observers go first, so that loading chapters a second time does not leave two
    // observers for one start.
    removeAllTimeObservers();
    auto item = currentItem();
    if (item)
        for (auto& chapter : item->chapters()) addCMTimeObserver(chapter->assetTimeRange().start);
    updateTimeObservers();
}

void QVAVPlayer::setupChapterAtTime(double seconds) {
    if (scrubbing_) return;
    auto item = currentItem();
    if (!item) return;
    const auto timeChapters = item->timeChapters();
    for (auto& chapter : item->chapters()) {
        const double start = CMTimeGetSeconds(chapter->assetTimeRange().start);
        const double length = CMTimeGetSeconds(chapter->assetTimeRange().duration);
        // A chapter begins 1 ms early, so a time that falls just short of its start by rounding
        // still matches. With a start of 60 and a length of 30, 59.9995 is inside and 90 is not.
        // The loop goes on after a match, since chapters of different types may overlap; where two
        // time chapters match, the later one in the list sets the index.
        if (!(seconds > start - 0.001 && seconds < start + length)) continue;
        if (chapter->type() == QVMediaChapterTime) {
            // The chapter index counts positions in timeChapters(), not in the mixed list walked
            // here, so the chapter is looked up there.
            auto it = std::find(timeChapters.begin(), timeChapters.end(), chapter);
            if (it != timeChapters.end()) {
                setChapterIndex(static_cast<size_t>(it - timeChapters.begin()));
                // Dropped before the now-playing update, so that the update does not find the
                // artwork cached for the previous chapter.
                item->setCachedArtworkItem(nullptr);
                updateNowPlayingInfo();
            }
        }
        bool tell;
        {
            std::lock_guard lock(mutex_);
            tell = delegateFlags_[QVAVPlayerDelegate::ChapterStarted];
        }
        if (tell) {
            auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
            // Called with the lock released; the delegate is fetched again on the main thread
            // because it may have gone by then.
            mainThread([self, chapter] {
                if (auto d = self->delegate()) d->player_chapterStarted(*self, chapter);
            });
        }
    }
}

// ---- Auto-stop --------------------------------------------------------------------------------------

void QVAVPlayer::setAutoStop(QVAVPlayerAutoStopMode mode) {
    if (autoStop_ == mode) return;
    clearAutoStop();
    autoStop_ = mode;
    if (mode == QVAVPlayerAutoStopTimer) setupAutoStopTimer();
}

void QVAVPlayer::setAutoStopTimerTime(double seconds) {
    autoStopTimerTime_ = seconds;
    clearAutoStopTimer();
    setupAutoStopTimer();
}

// Runs on each rate update while playing is requested, so an existing timer is left to run on
// rather than started afresh. A rest saved by a pause takes precedence over the full time.
void QVAVPlayer::setupAutoStopTimer() {
    if (autoStop_ != QVAVPlayerAutoStopTimer || !isPlaybackRequested()) return;
    double interval;
    {
        std::lock_guard lock(mutex_);
        if (autoStopTimer_) return;
        if (autoStopTimerPausedTime_ > 0) interval = autoStopTimerPausedTime_;
        else if (autoStopTimerTime_ > 0) interval = autoStopTimerTime_ - QVAVPlayerSleepFadeOutDuration;
        else return;
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        autoStopTimer_ = NSTimer::timerWithTimeInterval_repeats_block(std::max(0.0, interval), false, [weak](NSTimer&) {
            if (auto self = weak.lock()) self->autoStopTimerFired();
        });
        autoStopTimerPausedTime_ = 0;
        auto timer = autoStopTimer_;
        mainThread([timer] {
            // The timer may have been cleared before this block runs; an invalidated one is not
            // added.
            if (timer->isValid()) NSRunLoop::mainRunLoop()->addTimer_forMode(timer, NSDefaultRunLoopMode);
        });
    }
}

// The rest is read before the timer is dropped, since it comes from the fire date. The fade that
// autoStopTimeRemaining adds is taken off again, so a second pause saves the same rest. With
// auto-stop off the result is negative, which setupAutoStopTimer treats as no rest.
void QVAVPlayer::pauseAutoStopTimer() {
    const double remaining = autoStopTimeRemaining() - QVAVPlayerSleepFadeOutDuration;
    autoStopTimerPausedTime_ = remaining;
    clearAutoStopTimer();
}

void QVAVPlayer::clearAutoStopTimer() {
    std::shared_ptr<NSTimer> timer;
    {
        std::lock_guard lock(mutex_);
        timer = std::move(autoStopTimer_);
    }
    if (timer) timer->invalidate();
}

void QVAVPlayer::autoStopTimerFired() {
    {
        std::lock_guard lock(mutex_);
        autoStopTimer_.reset();
    }
    enforceAutoStopForMode(QVAVPlayerAutoStopTimer);
}

// Callers report their event without checking the mode; an event of another mode does nothing.
// Auto-stop is cleared afterwards, so a chosen stop happens once.
void QVAVPlayer::enforceAutoStopForMode(QVAVPlayerAutoStopMode mode) {
    if (mode != autoStop_) return;
    if (mode == QVAVPlayerAutoStopEndOfChapter || mode == QVAVPlayerAutoStopEndOfItem) pause();
    else sleep();
    clearAutoStop();
}

void QVAVPlayer::clearAutoStop() {
    // Switched off first: setAutoStopTimerTime below tries to start a timer, and this mode makes
    // it return at once.
    autoStop_ = QVAVPlayerAutoStopOff;
    autoStopTimerPausedTime_ = 0;
    setAutoStopTimerTime(0);
    clearAutoStopTimer();
}

double QVAVPlayer::autoStopTimeRemaining() {
    switch (autoStop_) {
    case QVAVPlayerAutoStopTimer: {
        double left = autoStopTimerPausedTime_;
        if (!(left > 0)) {
            std::shared_ptr<NSTimer> timer;
            {
                std::lock_guard lock(mutex_);
                timer = autoStopTimer_;
            }
            left = timer ? timer->fireDate().timeIntervalSinceNow() : 0;
        }
        // The time until silence, not until the timer fires, so the fade is counted in.
        return left + QVAVPlayerSleepFadeOutDuration;
    }
    case QVAVPlayerAutoStopEndOfChapter: {
        auto chapter = currentChapter();
        return chapter ? chapter->time() + chapter->duration() - currentTime() : 0;
    }
    case QVAVPlayerAutoStopEndOfItem:
        return duration() - currentTime() + 1;
    case QVAVPlayerAutoStopMediaTime:
        return autoStopMediaTime_ - currentTime();
    default:
        return 0;
    }
}

// ---- The sleep fade ----------------------------------------------------------------------------------

void QVAVPlayer::sleep() {
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    fadeOutWithDuration_completion(QVAVPlayerSleepFadeOutDuration, [weak] {
        if (auto self = weak.lock()) self->pause();
    });
}

void QVAVPlayer::fadeOut() { fadeOutWithDuration(QVAVPlayerSleepFadeOutDuration); }

void QVAVPlayer::fadeOutWithDuration(double seconds) { fadeOutWithDuration_completion(seconds, nullptr); }

bool QVAVPlayer::isFading() const {
    std::lock_guard lock(mutex_);
    return fadeOutTimer_ != nullptr;
}

// Lowers the volume in equal steps on the main queue, then calls the completion. While a fade is
// running a further call is ignored, its completion included. With nothing playing, or a length of
// zero, the completion is called at once and the volume stays.
void QVAVPlayer::fadeOutWithDuration_completion(double seconds, std::function<void()> completion) {
    auto p = player();
    {
        std::lock_guard lock(mutex_);
        if (fadeOutTimer_) return;
        if (p && p->currentItem() && isPlaybackActive() && seconds > std::numeric_limits<double>::epsilon()) {
            // The step is a share of full volume: a fade of 0.8 s gives 0.0625 and 16 steps.
            // Starting from volume 0.5 it reaches 0 at the 8th tick and ends early.
            const float step = static_cast<float>(kSleepFadeTick / seconds);
            const int steps = static_cast<int>(std::ceil(1.0f / step));
            auto source = dispatch_source_create(DISPATCH_SOURCE_TYPE_TIMER, 0, 0, dispatch_get_main_queue());
            dispatch_source_set_timer(source, dispatch_time(DISPATCH_TIME_NOW, 0), static_cast<uint64_t>(kSleepFadeTick * NSEC_PER_SEC), 0);
            std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
            auto count = std::make_shared<int>(0);
            auto done = std::make_shared<std::function<void()>>(std::move(completion));
            dispatch_source_set_event_handler(source, [weak, p, step, steps, count, done] {
                auto self = weak.lock();
                if (!self) return;
                ++*count;
                const float v = p->volume() - step;
                if (v <= std::numeric_limits<float>::epsilon() || *count >= steps) {
                    p->setVolume(0);
                    if (*done) {
                        // Moved out and emptied before the call, so the completion cannot run
                        // twice. It comes before the cancel, which puts the volume back to full.
                        auto call = std::move(*done);
                        *done = nullptr;
                        call();
                    }
                    self->cancelFadeOut();
                } else {
                    p->setVolume(v);
                }
            });
            // Runs however the fade ends, finished or cut short; the volume returns to 1, not to
            // its value before the fade.
            dispatch_source_set_cancel_handler(source, [p] { p->setVolume(1.0f); });
            fadeOutTimer_ = source;
            // A dispatch source is created suspended and does not tick until resumed.
            dispatch_resume(source);
            return;
        }
    }
    if (completion) completion();
}

// A fade cut short here does not reach its completion: a play() during the sleep fade therefore
// also drops the pause that was to follow.
void QVAVPlayer::cancelFadeOut() {
    dispatch_source_t source;
    {
        std::lock_guard lock(mutex_);
        source = std::move(fadeOutTimer_);
    }
    if (source) dispatch_source_cancel(source);
}
