/*
 * Holds one current item plus a rate and volume that stay when the item changes, and links that
 * item to whoever watches playback. Rate and volume flow down to the item, while its progress and
 * picture reports come back up, to time observers on their own queues and to layers on the main
 * queue. mutex_ guards the item, rate, volume and the observer and layer lists, and is released
 * before the item is called or a block is queued. Reports from an item that is no longer current
 * are ignored.
 */
#include "AVFoundation/AVPlayer.h"

#include <algorithm>
#include <cmath>

#include "AVFoundation/AVPlayerLayer.h"
#include "UIKit/UIExternalScreen.h"

// Doubles as the token handed to the caller, so removal compares pointers. When periodic is set,
// interval and periodicBlock are used, otherwise times and boundaryBlock.
struct AVPlayer::TimeObserver : public NSObject {
    bool periodic = false;
    double interval = 0;
    std::vector<double> times;
    dispatch_queue_t queue;
    std::function<void(CMTime)> periodicBlock;
    std::function<void()> boundaryBlock;
};

std::shared_ptr<AVPlayer> AVPlayer::player() { return playerWithDispatchQueue(dispatch_get_main_queue()); }

std::shared_ptr<AVPlayer> AVPlayer::playerWithDispatchQueue(dispatch_queue_t queue) {
    if (!queue) queue = dispatch_get_main_queue();
    return std::shared_ptr<AVPlayer>(new AVPlayer(std::move(queue)));
}

AVPlayer::AVPlayer(dispatch_queue_t queue) : queue_(std::move(queue)) {}

AVPlayer::~AVPlayer() {
    if (item_) item_->detachFromPlayer();
}

std::shared_ptr<AVPlayerItem> AVPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    return item_;
}

void AVPlayer::replaceCurrentItemWithPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    std::shared_ptr<AVPlayerItem> old;
    float rate;
    float volume;
    {
        std::lock_guard lock(mutex_);
        // Setting the same item again must not detach and reattach it, nor notify observers.
        if (item_ == item) return;
        old = item_;
        item_ = item;
        rate = rate_;
        volume = volume_;
    }
    // The old item lets go before the new one attaches; the rate and volume copied under the lock
    // then carry over, so a player already set to rate 1 starts the new item at 1.
    if (old) old->detachFromPlayer();
    if (item) {
        item->attachToPlayer(std::static_pointer_cast<AVPlayer>(shared_from_this()));
        item->setSessionVolume(volume);
        item->setSessionRate(rate);
    }
    observers_.notify("currentItem", old ? Value(old) : Value(), queue_);
}

float AVPlayer::rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

void AVPlayer::setRate(float rate) {
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        // An unchanged rate neither reaches the item nor notifies observers.
        if (rate_ == rate) return;
        rate_ = rate;
        item = item_;
    }
    if (item) item->setSessionRate(rate);
    observers_.notify("rate", Value(), queue_);
}

float AVPlayer::volume() const {
    std::lock_guard lock(mutex_);
    return volume_;
}

void AVPlayer::setVolume(float volume) {
    std::shared_ptr<AVPlayerItem> item;
    {
        std::lock_guard lock(mutex_);
        volume_ = std::clamp(volume, 0.0f, 1.0f);
        item = item_;
        // Takes the clamped value, so 1.5 reaches the item as 1.
        volume = volume_;
    }
    if (item) item->setSessionVolume(volume);
}

std::shared_ptr<NSObject> AVPlayer::addPeriodicTimeObserverForInterval_queue_usingBlock(CMTime interval,
                                                                                        dispatch_queue_t queue,
                                                                                        std::function<void(CMTime)> block) {
    auto observer = std::make_shared<TimeObserver>();
    observer->periodic = true;
    observer->interval = CMTimeGetSeconds(interval);
    // Written as a negation so that NaN falls back to one second as well as zero and negative
    // intervals, which itemDidPlay() could not divide by or step through.
    if (!(observer->interval > 0)) observer->interval = 1;
    observer->queue = queue ? queue : dispatch_get_main_queue();
    observer->periodicBlock = std::move(block);
    std::lock_guard lock(mutex_);
    timeObservers_.push_back(observer);
    return observer;
}

std::shared_ptr<NSObject> AVPlayer::addBoundaryTimeObserverForTimes_queue_usingBlock(std::vector<CMTime> times,
                                                                                     dispatch_queue_t queue,
                                                                                     std::function<void()> block) {
    auto observer = std::make_shared<TimeObserver>();
    for (auto& t : times)
        if (t.isNumeric()) observer->times.push_back(CMTimeGetSeconds(t));
    observer->queue = queue ? queue : dispatch_get_main_queue();
    observer->boundaryBlock = std::move(block);
    std::lock_guard lock(mutex_);
    timeObservers_.push_back(observer);
    return observer;
}

// Also silences calls already queued, since each looks its observer up in this list before
// running. A block that has already begun is not waited for.
void AVPlayer::removeTimeObserver(const std::shared_ptr<NSObject>& token) {
    std::lock_guard lock(mutex_);
    std::erase_if(timeObservers_, [&](const auto& o) { return o == token; });
}

size_t AVPlayer::timeObserverCount() const {
    std::lock_guard lock(mutex_);
    return timeObservers_.size();
}

void AVPlayer::itemDidPlay(AVPlayerItem* item, double from, double to) {
    std::vector<std::shared_ptr<TimeObserver>> observers;
    {
        std::lock_guard lock(mutex_);
        if (item_.get() != item) return;
        observers = timeObservers_;
    }
    // A weak reference, so queued calls do not keep the player alive; once it is gone they do
    // nothing.
    std::weak_ptr<AVPlayer> weak = std::static_pointer_cast<AVPlayer>(shared_from_this());
    // Calls for a removed observer are dropped when they come to run.
    auto live = [weak](const std::shared_ptr<TimeObserver>& o) {
        auto self = weak.lock();
        if (!self) return false;
        std::lock_guard lock(self->mutex_);
        return std::find(self->timeObservers_.begin(), self->timeObservers_.end(), o) != self->timeObservers_.end();
    };
    // Playing backwards reports from above to, so the span is put in order first.
    const double lo = std::min(from, to), hi = std::max(from, to);
    for (auto& o : observers) {
        if (o->periodic) {
            // Each multiple of the interval passed, at most a minute's worth per report.
            double k = std::floor(lo / o->interval) + 1;
            // With interval 0.5 and a move from 0.9 to 1.6, k starts at 2 and the block is queued
            // for 1.0 and 1.5. The small tolerance keeps a multiple that rounding puts just above
            // the end.
            for (int n = 0; k * o->interval <= hi + 1e-9 && n < 60; ++k, ++n) {
                const CMTime at = CMTimeMakeWithSeconds(k * o->interval, kCMTimeNanosecondScale);
                dispatch_async(o->queue, [o, at, live] {
                    if (live(o)) o->periodicBlock(at);
                });
            }
        } else {
            // The span leaves out its lower end, so with reports 1.0 to 1.1 and 1.1 to 1.2 a
            // boundary at 1.1 fires once, in the first.
            for (double t : o->times)
                if (t > lo && t <= hi)
                    dispatch_async(o->queue, [o, live] {
                        if (live(o)) o->boundaryBlock();
                    });
        }
    }
}

// Returns true only when this call stopped the player. The rate becomes 0 without a notification
// here; tellRateAfterEnd() queues that separately.
bool AVPlayer::stopAtEnd(AVPlayerItem* item) {
    std::shared_ptr<AVPlayerItem> current;
    {
        std::lock_guard lock(mutex_);
        if (item_.get() != item || actionAtItemEnd_ == AVPlayerActionAtItemEndNone || rate_ == 0) return false;
        rate_ = 0;
        current = item_;
    }
    current->setSessionRate(0);
    return true;
}

void AVPlayer::tellRateAfterEnd() { observers_.notify("rate", Value(), queue_); }

bool AVPlayer::isExternalPlaybackActive() const {
    return allowsExternalPlayback_ && usesExternalWhileScreen_ && !UIExternalScreen::connectedScreens().empty();
}

void AVPlayer::itemFrameAvailable(AVPlayerItem* item) {
    std::vector<std::shared_ptr<AVPlayerLayer>> layers;
    std::shared_ptr<AVPlayerItem> current;
    {
        std::lock_guard lock(mutex_);
        if (item_.get() != item) return;
        current = item_;
        // Layers are held weakly, so entries of destroyed ones are cleared out as pictures arrive.
        std::erase_if(layers_, [](const auto& w) { return w.expired(); });
        for (auto& w : layers_)
            if (auto l = w.lock()) layers.push_back(l);
    }
    if (layers.empty()) {
        current->dropFrame();  // nobody shows it: keep the slot free for the next one
        return;
    }
    // The block holds the item and the layers strongly, so they last until it runs.
    dispatch_async(dispatch_get_main_queue(), [layers, current] {
        double time = 0;
        CGImageRef frame = current->takeFrame(&time);
        // Several blocks may be queued before the main queue gets to them; the first takes the
        // newest picture and a later one can find none.
        if (!frame) return;
        for (auto& l : layers) l->showFrame(frame, time);
    });
}

void AVPlayer::addLayer(const std::shared_ptr<AVPlayerLayer>& layer) {
    std::lock_guard lock(mutex_);
    layers_.push_back(layer);
}

void AVPlayer::removeLayer(const AVPlayerLayer* layer) {
    std::lock_guard lock(mutex_);
    std::erase_if(layers_, [&](const auto& w) {
        auto l = w.lock();
        // Expired entries go too, so a layer already in its destructor, whose weak pointer no
        // longer locks, is still dropped.
        return !l || l.get() == layer;
    });
}
