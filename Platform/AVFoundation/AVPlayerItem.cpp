/*
 * Plays one asset through a media session that is opened when a player first takes the item. Calls
 * made before then (a seek, an audio pick) are kept in fields, and attachToPlayer() hands them to
 * the new session. The session's reports come back through a listener that moves them to the
 * player's queue, where handleReport() turns them into status changes, key notices, notifications
 * and calls on the player. mutex_ guards the shared fields and is released before calls into the
 * session, the player or observers, since those may come back into methods that lock it.
 */
#include "AVFoundation/AVPlayerItem.h"

#include <algorithm>
#include <cmath>

#include "AVFoundation/AVAudioSession.h"
#include "AVFoundation/AVPlayer.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/ValueObject.h"

void AVPlayerItemTrack::setEnabled(bool enabled) {
    // The exchange lets just a real change through: enabling a track that is already enabled does
    // not reach the session.
    if (enabled_.exchange(enabled) != enabled && apply_) apply_(assetTrack_->trackID(), enabled);
}

std::shared_ptr<AVPlayerItem> AVPlayerItem::playerItemWithAsset(std::shared_ptr<AVAsset> asset, bool loadsAsset) {
    // The constructor is private, so std::make_shared could not call it.
    auto item = std::shared_ptr<AVPlayerItem>(new AVPlayerItem(std::move(asset)));
    // The asset's tracks are loaded while the item loads, as the platform does.
    if (loadsAsset && item->asset_) item->asset_->loadValuesAsynchronouslyForKeys_completionHandler({"duration", "tracks"}, nullptr);
    return item;
}

AVPlayerItem::AVPlayerItem(std::shared_ptr<AVAsset> asset) : asset_(std::move(asset)) {}

AVPlayerItem::~AVPlayerItem() {
    // The centre knows this observer by its raw address, so the registration must go before the
    // address can be reused.
    if (observesOutputVolume_) NSNotificationCenter::defaultCenter()->removeObserver(this);
}

AVPlayerItemStatus AVPlayerItem::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

std::optional<NSError> AVPlayerItem::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

std::shared_ptr<AVMediaSession> AVPlayerItem::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

CMTime AVPlayerItem::currentTime() const {
    // session() takes and releases mutex_ itself; the lock further down would deadlock if it were
    // still held here.
    auto s = session();
    double t;
    if (s) {
        t = s->currentTime();
    } else {
        std::lock_guard lock(mutex_);
        t = pendingTime_;
    }
    return CMTimeMakeWithSeconds(t, kCMTimeNanosecondScale);
}

CMTime AVPlayerItem::duration() const {
    // Until the asset has loaded the key, the answer is indefinite, not zero, so callers must be
    // ready for a time that is not a number of seconds.
    if (!asset_ || asset_->statusOfValueForKey_error("duration", nullptr) != AVKeyValueStatusLoaded) return kCMTimeIndefinite;
    return asset_->duration();
}

// Falls back to the main queue while the item has no player or the player is gone. It locks
// mutex_, so it must not be called with that lock held.
dispatch_queue_t AVPlayerItem::deliveryQueue() const {
    std::lock_guard lock(mutex_);
    if (auto p = player_.lock()) return p->queue();
    return dispatch_get_main_queue();
}

void AVPlayerItem::seekToTime_toleranceBefore_toleranceAfter_completionHandler(CMTime time, CMTime before, CMTime after,
                                                                               std::function<void(bool)> done) {
    (void)before;
    (void)after;
    double seconds = CMTimeGetSeconds(time);
    // Times that are not finite and negative ones go to the start: -3 becomes 0.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // The queue is fixed when the seek is asked for; moving the item to another player meanwhile
    // does not move the completion.
    auto queue = deliveryQueue();
    std::function<void(bool)> deliver;
    if (done)
        deliver = [queue, done = std::move(done)](bool finished) { dispatch_async(queue, [done, finished] { done(finished); }); };
    auto s = session();
    if (s) {
        s->seek(seconds, std::move(deliver));
        return;
    }
    {
        // With no session yet, the position waits here for attachToPlayer(), and currentTime()
        // already answers with it. The seek then counts as finished.
        std::lock_guard lock(mutex_);
        pendingTime_ = seconds;
    }
    if (deliver) deliver(true);
}

std::vector<CMTimeRange> AVPlayerItem::loadedTimeRanges() const {
    auto s = session();
    return s ? s->loadedTimeRanges() : std::vector<CMTimeRange>{};
}

bool AVPlayerItem::isPlaybackLikelyToKeepUp() const {
    auto s = session();
    return s && s->isPlaybackLikelyToKeepUp();
}

bool AVPlayerItem::isPlaybackBufferEmpty() const {
    auto s = session();
    // An item without a session has nothing buffered, so it counts as empty.
    return !s || s->isPlaybackBufferEmpty();
}

std::vector<std::shared_ptr<AVPlayerItemTrack>> AVPlayerItem::tracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

CGSize AVPlayerItem::presentationSize() const {
    auto s = session();
    return s ? s->presentationSize() : CGSize{};
}

std::string AVPlayerItem::audioTimePitchAlgorithm() const {
    std::lock_guard lock(mutex_);
    return pitchAlgorithm_;
}

void AVPlayerItem::setAudioTimePitchAlgorithm(std::string algorithm) {
    std::lock_guard lock(mutex_);
    pitchAlgorithm_ = std::move(algorithm);
}

void AVPlayerItem::selectMediaOption_inMediaSelectionGroup(const std::optional<AVMediaSelectionOption>& option,
                                                          const AVMediaSelectionGroup& group) {
    // Picking nothing clears just the subtitle choice, and just where the group permits it; the
    // audio pick stays, as there is no way back to having none.
    if (!option) {
        if (group.allowsEmptySelection) {
            std::lock_guard lock(mutex_);
            legibleOption_.reset();
        }
        return;
    }
    if (std::find(group.options.begin(), group.options.end(), *option) == group.options.end()) return;
    if (option->mediaType != AVMediaTypeAudio) {
        std::lock_guard lock(mutex_);
        legibleOption_ = option;
        return;
    }
    // The session counts the file's audio tracks in order.
    int index = -1, n = 0;
    // The index counts audio tracks alone. With video track 1 and audio tracks 2 and 3, an option
    // for track 3 gives index 1.
    for (const auto& track : asset_ ? asset_->tracksWithMediaType(AVMediaTypeAudio) : std::vector<std::shared_ptr<AVAssetTrack>>{}) {
        if (track->trackID() == option->trackID) index = n;
        ++n;
    }
    if (index < 0) return;
    // The session is copied under the lock and called after it. Without a session the index stays
    // in audioStream_ until one opens.
    std::shared_ptr<AVMediaSession> s;
    {
        std::lock_guard lock(mutex_);
        audioOption_ = option;
        audioStream_ = index;
        s = session_;
    }
    if (s) s->selectAudioStream(index);
}

std::optional<AVMediaSelectionOption> AVPlayerItem::selectedMediaOptionInMediaSelectionGroup(const AVMediaSelectionGroup& group) const {
    // Picks are not stored by group, so a pick belongs to `group` when it is found among the
    // group's options.
    auto in = [&](const std::optional<AVMediaSelectionOption>& o) {
        return o && std::find(group.options.begin(), group.options.end(), *o) != group.options.end();
    };
    std::lock_guard lock(mutex_);
    if (in(audioOption_)) return audioOption_;
    if (in(legibleOption_)) return legibleOption_;
    // Nothing picked: an audio group answers with its first option, other groups with none.
    if (!group.options.empty() && group.options.front().mediaType == AVMediaTypeAudio) return group.options.front();
    return std::nullopt;
}

void AVPlayerItem::attachToPlayer(const std::shared_ptr<AVPlayer>& player) {
    std::shared_ptr<AVMediaSession> opened;
    double startAt = 0;
    {
        std::lock_guard lock(mutex_);
        player_ = player;
        // An item that already has its session just changes player and keeps its position. Without
        // an asset or a backend there is nothing to open.
        if (session_ || !asset_ || !asset_->backend()) return;
        startAt = pendingTime_;
    }
    // The callbacks below hold the item weakly, otherwise the session it owns would keep it alive
    // through the listener.
    std::weak_ptr<AVPlayerItem> weak = std::static_pointer_cast<AVPlayerItem>(shared_from_this());
    if (!observesOutputVolume_) {
        // The output volume (the volume slider's) scales every item that plays.
        observesOutputVolume_ = true;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [weak](const NSNotification&) {
                // Applies the player's own volume again, so that the new output volume scales it
                // afresh instead of scaling the previous product.
                if (auto self = weak.lock()) self->setSessionVolume(self->playerVolume_);
            },
            AVAudioSessionOutputVolumeDidChangeNotification, nullptr);
    }
    // The backend may report before openSession() returns, as the scripted one does, and the
    // listener locks mutex_ through deliveryQueue(). The lock must therefore be free here.
    opened = asset_->backend()->openSession(asset_->urlString(), [weak](const AVMediaSession::Report& report) {
        auto self = weak.lock();
        if (!self) return;
        dispatch_async(self->deliveryQueue(), [weak, report] {
            if (auto item = weak.lock()) item->handleReport(report);
        });
    });
    int audioStream;
    {
        // Storing the session and reading the pick under one lock leaves no gap: a concurrent
        // selectMediaOption either stored its index before this, or sees the session and tells it
        // directly.
        std::lock_guard lock(mutex_);
        session_ = opened;
        audioStream = audioStream_;
    }
    if (opened && audioStream >= 0) opened->selectAudioStream(audioStream);
    if (opened && startAt > 0) opened->seek(startAt, nullptr);
}

// player_ is left set, so reports that still arrive go to that player and its queue.
void AVPlayerItem::detachFromPlayer() {
    // The session stays (paused): taking the item back resumes where it was.
    setSessionRate(0);
}

void AVPlayerItem::setSessionRate(float rate) {
    if (auto s = session()) s->setRate(rate);
}

void AVPlayerItem::setSessionVolume(float volume) {
    // Remembered even without a session, for the output volume observer. A player volume of 0.5 at
    // an output volume of 0.8 plays at 0.4.
    playerVolume_ = volume;
    if (auto s = session()) s->setVolume(volume * AVAudioSession::sharedInstance()->outputVolume());
}

CGImageRef AVPlayerItem::takeFrame(double* time) {
    auto s = session();
    return s ? s->takeFrame(time) : nullptr;
}

void AVPlayerItem::dropFrame() {
    if (auto s = session()) s->dropFrame();
}

// Call it after the new value is stored and with mutex_ free, because an observer may read the
// getters, which lock it.
void AVPlayerItem::change(const std::string& key, const Value& old) { observers_.notify(key, old, nullptr); }

void AVPlayerItem::buildTracks() {
    // A track may outlive its item, so its callback holds the item weakly and looks up the session
    // when the track is switched.
    std::weak_ptr<AVPlayerItem> weak = std::static_pointer_cast<AVPlayerItem>(shared_from_this());
    std::vector<std::shared_ptr<AVPlayerItemTrack>> built;
    for (auto& track : asset_->tracks())
        built.push_back(std::make_shared<AVPlayerItemTrack>(track, [weak](int32_t id, bool enabled) {
            if (auto item = weak.lock())
                if (auto s = item->session()) s->setTrackEnabled(id, enabled);
        }));
    std::lock_guard lock(mutex_);
    tracks_ = std::move(built);
}

void AVPlayerItem::handleReport(const AVMediaSession::Report& report) {
    using Event = AVMediaSession::Event;
    // Keeps the item alive while observers run, and serves as the object of the notifications.
    auto self = shared_from_this();
    auto center = NSNotificationCenter::defaultCenter();
    switch (report.event) {
    case Event::Ready: {
        // The old status is read first so that a second Ready does not announce "status" again.
        const auto old = status();
        {
            std::lock_guard lock(mutex_);
            status_ = AVPlayerItemStatusReadyToPlay;
        }
        if (old != AVPlayerItemStatusReadyToPlay) change("status");
        // The tracks are known once the asset has described the file.
        std::weak_ptr<AVPlayerItem> weak = std::static_pointer_cast<AVPlayerItem>(self);
        asset_->loadValuesAsynchronouslyForKeys_completionHandler({"tracks"}, [weak] {
            auto item = weak.lock();
            if (!item) return;
            // The completion hops to the delivery queue, so the tracks are built and announced
            // there like the other changes.
            dispatch_async(item->deliveryQueue(), [weak] {
                auto again = weak.lock();
                // A repeated Ready finds the list filled and leaves it alone, so track objects
                // already handed out stay the ones in use.
                if (!again || !again->tracks().empty()) return;
                again->buildTracks();
                again->change("tracks");
            });
        });
        break;
    }
    case Event::Failed: {
        // The first error is the reason; the ones after it (a pipeline's other elements giving up in
        // turn) are its consequences, and the status does not change again.
        {
            std::lock_guard lock(mutex_);
            if (status_ == AVPlayerItemStatusFailed) break;
            status_ = AVPlayerItemStatusFailed;
            error_ = report.error;
        }
        change("status");
        break;
    }
    case Event::BufferChanged:
        // The report does not say which of the two values changed, so both keys are announced.
        change("playbackLikelyToKeepUp");
        change("playbackBufferEmpty");
        break;
    case Event::LoadedRangesChanged:
        change("loadedTimeRanges");
        break;
    case Event::PresentationSizeChanged:
        change("presentationSize");
        break;
    case Event::Stalled:
        center->postNotificationName_object(AVPlayerItemPlaybackStalledNotification, self);
        break;
    case Event::Ended: {
        std::shared_ptr<AVPlayer> player;
        {
            std::lock_guard lock(mutex_);
            player = player_.lock();
        }
        // The end is heard before the rate's drop to 0.
        const bool stopped = player && player->stopAtEnd(this);
        center->postNotificationName_object(AVPlayerItemDidPlayToEndTimeNotification, self);
        // Without a player, or when it did not stop, there is no change of rate to tell.
        if (stopped) player->tellRateAfterEnd();
        break;
    }
    case Event::FailedToPlayToEnd: {
        Value info = Value::dictionary(
            {{AVPlayerItemFailedToPlayToEndTimeErrorKey, Value(std::make_shared<NSErrorObject>(report.error))}});
        center->postNotificationName_object_userInfo(AVPlayerItemFailedToPlayToEndTimeNotification, self, info);
        break;
    }
    case Event::TimeAdvanced:
    case Event::FrameAvailable: {
        // Time and frames concern the player alone; without one the report is dropped.
        std::shared_ptr<AVPlayer> player;
        {
            std::lock_guard lock(mutex_);
            player = player_.lock();
        }
        if (!player) break;
        if (report.event == Event::TimeAdvanced) player->itemDidPlay(this, report.from, report.to);
        else player->itemFrameAvailable(this);
        break;
    }
    }
}
