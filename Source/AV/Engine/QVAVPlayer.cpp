/*
 * Drives a platform AVPlayer from one serial player queue and keeps it in step with a current
 * item, set directly or supplied by a manifest. Calls that change the manifest, item or audio
 * choice go through perform onto that queue, while notifications, delegate calls and view work go
 * to the main thread. Fields shared between the threads are read and written under mutex_. A
 * manifest's item change arrives as a notification, passes through setCurrentItem, and ends in
 * updatePlayerForCurrentItem, which builds the platform item. start must follow construction,
 * because it creates the player, restores the stored speed and registers for system notifications.
 */
#include "AV/Engine/QVAVPlayer.h"

#include <cmath>

#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "AV/Views/QVAVPlayerLayerView.h"
#include "AV/Views/QVAVVideoView.h"
#include "AVFoundation/AVAudioSession.h"
#include "AVKit/AVPictureInPictureController.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/Accessibility/UIAccessibilityClosedCaptioning.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVDevicePredicates.h"
#include "Utilities/QVLogger.h"

namespace {

// Class-level state of the player queue, fixed by the first initializePlayerQueue.
struct PlayerQueueState {
    std::once_flag once;
    // True makes the main queue serve as the player queue; the default gives the engine a private
    // serial queue.
    std::atomic<bool> mainQueueMode{false};
    // Raised just before the shared player is constructed; from then on
    // setBackgroundAVPlayerQueueEnabled leaves the mode alone.
    std::atomic<bool> sharedMade{false};
    // A plain field is enough: it is written inside the call_once block, and playerQueue reads it
    // only after passing through the same call_once, which orders the write before the read.
    dispatch_queue_t queue;
};

// The state is allocated once and never deleted, so blocks still running during static destruction
// at exit find the queue and flags intact.
PlayerQueueState& playerQueueState() {
    static auto* state = new PlayerQueueState();
    return *state;
}

// Marks blocks running on the player queue.
const int kPlayerQueueSpecificKey = 0;

}  // namespace

// ---- The player queue ----------------------------------------------------------------------------

std::shared_ptr<QVAVPlayer> QVAVPlayer::sharedPlayer() {
    static std::once_flag once;
    // A pointer to a shared_ptr that is never deleted, so program exit does not run the shared
    // player's destructor through a static.
    static std::shared_ptr<QVAVPlayer>* shared = nullptr;
    std::call_once(once, [] {
        initializePlayerQueue();
        playerQueueState().sharedMade = true;
        // start has to be a separate step after make_shared: it calls shared_from_this, which
        // works only once a shared_ptr owns the object and so would fail inside the constructor.
        shared = new std::shared_ptr<QVAVPlayer>(std::make_shared<QVAVPlayer>());
        (*shared)->start();
    });
    return *shared;
}

// Chooses the queue mode ahead of the shared player: false selects the main queue, true the
// private one. A call made after sharedPlayer has begun building its instance is ignored.
void QVAVPlayer::setBackgroundAVPlayerQueueEnabled(bool enabled) {
    auto& state = playerQueueState();
    if (state.sharedMade) return;
    state.mainQueueMode = !enabled;
}

void QVAVPlayer::initializePlayerQueue() {
    auto& state = playerQueueState();
    std::call_once(state.once, [&state] {
        if (state.mainQueueMode) {
            state.queue = dispatch_get_main_queue();
        } else {
            state.queue = dispatch_queue_create("QVAVPlayer.playback_queue", DISPATCH_QUEUE_SERIAL);
            // The key's address serves as both key and value. Dispatch compares keys by pointer,
            // so the int being 0 does not matter; isPlayerThread only needs a non-null answer on
            // this queue.
            dispatch_queue_set_specific(state.queue, &kPlayerQueueSpecificKey, const_cast<int*>(&kPlayerQueueSpecificKey));
        }
    });
}

dispatch_queue_t QVAVPlayer::playerQueue() {
    initializePlayerQueue();
    return playerQueueState().queue;
}

// The main queue is never given the specific key, so main-queue mode has to ask for the main
// thread instead. In the private mode the key is found only by blocks running on the player queue.
bool QVAVPlayer::isPlayerThread() {
    auto& state = playerQueueState();
    if (state.mainQueueMode) return NSThread::isMainThread();
    return dispatch_get_specific(&kPlayerQueueSpecificKey) != nullptr;
}

// Runs the block inline when already on the player queue, so nested calls such as setCurrentItem
// from within setManifest finish before the caller goes on. From elsewhere the block is queued and
// the call returns at once, before the work is done.
void QVAVPlayer::perform(std::function<void()> block) {
    if (isPlayerThread()) block();
    else performAsync(std::move(block));
}

// Queues even when called on the player queue, so the block runs after the current one and after
// those already waiting. Use it instead of perform when that delay is wanted.
void QVAVPlayer::performAsync(std::function<void()> block) { dispatch_async(playerQueue(), std::move(block)); }

void QVAVPlayer::mainThread(std::function<void()> block) {
    if (NSThread::isMainThread()) block();
    else dispatch_async(dispatch_get_main_queue(), std::move(block));
}

// Because the queue is serial, the empty block runs only after the blocks queued before it, so
// returning means they are done. Work they handed on to the main thread is not covered. On the
// player queue itself the early return avoids dispatch_sync waiting on its own queue, a deadlock.
void QVAVPlayer::waitForPlayerQueue() {
    if (isPlayerThread()) return;
    dispatch_sync(playerQueue(), [] {});
}

// ---- Life -------------------------------------------------------------------------------------------

QVAVPlayer::QVAVPlayer() = default;

void QVAVPlayer::start() {
    // The atomic exchange lets only the first call through, even if two threads call start
    // together.
    if (started_.exchange(true)) return;
    // Held weakly so that a queued start does not keep a released player alive; the block then
    // simply does nothing.
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->createPlayer();
        const int64_t stored = NSUserDefaults::standardUserDefaults()->integerForKey(QVAVPlayerPlaybackSpeedUserDefaultKey);
        // Speeds are stored as an index from 0 to 4. A stored 3 is used as it is, while 7 or -1
        // falls back to 0, which is also what integerForKey gives when nothing was stored.
        self->setPlaybackSpeed(stored >= 0 && stored <= 4 ? static_cast<unsigned>(stored) : 0);
        self->registerNotifications();
    });
}

// Weak references have already expired here, so callbacks that lock one do nothing. The
// registrations keyed by the raw this pointer still have to go before the address can be reused.
QVAVPlayer::~QVAVPlayer() {
    unregisterNotifications();
    std::shared_ptr<AVPlayer> player;
    {
        std::lock_guard lock(mutex_);
        // The local copy keeps the player usable after the lock is released, when its current item
        // is cleared below.
        player = player_;
        if (player) {
            player->observers().remove(this);
            // A time observer token must be handed back to the player that issued it, so this
            // happens while that player is still at hand.
            for (auto& token : timeObservers_) player->removeTimeObserver(token);
            if (periodicTimeObserver_) player->removeTimeObserver(periodicTimeObserver_);
        }
        if (playerItem_) playerItem_->observers().remove(this);
        for (auto* timer : {&seekTimer_, &autoStopTimer_, &hdcpTimer_})
            if (*timer) (*timer)->invalidate();
        if (fadeOutTimer_) dispatch_source_cancel(fadeOutTimer_);
    }
    if (player) player->replaceCurrentItemWithPlayerItem(nullptr);
    // The external screen's window and view go on the main thread, where they live.
    std::shared_ptr<UIView> externalView;
    std::shared_ptr<UIWindow> externalWindow;
    {
        std::lock_guard lock(mutex_);
        externalView = std::move(externalVideoView_);
        externalWindow = std::move(externalVideoWindow_);
    }
    // The block takes its own references, which keep the view and window alive until the main
    // thread has detached and hidden them.
    if (externalView || externalWindow)
        dispatch_async(dispatch_get_main_queue(), [externalView, externalWindow] {
            if (externalView) externalView->removeFromSuperview();
            if (externalWindow) externalWindow->setHidden(true);
        });
    if (backgroundTask_) {
        // Copied to a local because the block runs later, when this object no longer exists and
        // must not be touched.
        const auto task = backgroundTask_;
        dispatch_async(dispatch_get_main_queue(), [task] { UIApplication::sharedApplication()->endBackgroundTask(task); });
    }
}

// Only logs when called on the wrong thread; the caller carries on regardless.
void QVAVPlayer::assertBackgroundThread() const {
    if (!isPlayerThread())
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__,
                                                            "This method must be run on the player's background queue!");
}

void QVAVPlayer::postNotificationName(const std::string& name, Value userInfo) {
    // Queued, never waited for: the main thread may itself be waiting for the player queue.
    auto self = shared_from_this();
    // The strong self keeps the sender alive until its observers have been told. A caller already
    // on the main thread has the notification delivered before this returns; from another thread
    // it is delivered later.
    mainThread([self, name, userInfo = std::move(userInfo)] {
        NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name, self, userInfo);
    });
}

std::shared_ptr<QVAVPlayerDelegate> QVAVPlayer::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

// The delegate is held weakly and its answers to respondsToCallback are cached, so later checks
// need only the flags. Setting the same delegate again returns early and does not ask again. Flags
// can outlast a delegate that has gone away, so callers must still test delegate() for null.
void QVAVPlayer::setDelegate(const std::shared_ptr<QVAVPlayerDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    if (delegate_.lock() == delegate) return;
    delegate_ = delegate;
    for (unsigned i = 0; i < QVAVPlayerDelegate::CallbackCount; ++i)
        delegateFlags_[i] = delegate && delegate->respondsToCallback(static_cast<QVAVPlayerDelegate::Callback>(i));
}

// Returns a reference taken under the lock, so the object stays alive for the caller even if
// another thread replaces the field meanwhile. The getters below follow the same pattern, and two
// calls in a row may see different objects.
std::shared_ptr<AVPlayer> QVAVPlayer::player() const {
    std::lock_guard lock(mutex_);
    return player_;
}

std::shared_ptr<AVPlayerItem> QVAVPlayer::playerItem() const {
    std::lock_guard lock(mutex_);
    return playerItem_;
}

std::shared_ptr<QVPlayerManifest> QVAVPlayer::manifest() const {
    std::lock_guard lock(mutex_);
    return manifest_;
}

std::shared_ptr<QVPlayerItem> QVAVPlayer::currentItem() const {
    std::lock_guard lock(mutex_);
    return currentItem_;
}

std::string QVAVPlayer::playerMode() const {
    std::lock_guard lock(mutex_);
    return playerMode_;
}

void QVAVPlayer::setPlayerMode(std::string mode) {
    std::lock_guard lock(mutex_);
    playerMode_ = std::move(mode);
}

void QVAVPlayer::createPlayer() {
    initializePlayerQueue();
    // On the private queue the platform player is given that same queue, so both work in one
    // serial order.
    auto player = playerQueueState().mainQueueMode ? AVPlayer::player() : AVPlayer::playerWithDispatchQueue(playerQueue());
    setPlayer(player);
    player->setActionAtItemEnd(AVPlayerActionAtItemEndPause);
}

// Swaps the platform player: everything tied to the old one is detached first, then the field
// changes, then the new one gets its view and observers. Passing the player already held does
// nothing, and null stops after the detaching.
void QVAVPlayer::setPlayer(std::shared_ptr<AVPlayer> player) {
    std::shared_ptr<AVPlayer> old;
    {
        std::lock_guard lock(mutex_);
        if (player_ == player) return;
        old = player_;
    }
    if (old) {
        old->observers().remove(this);
        setPlayerItem(nullptr);
    }
    // The controller is built on the old player's video layer, so it cannot carry over to the next
    // player.
    if (pictureInPictureController()) setPictureInPictureController(nullptr);
    // The time observers belong to the outgoing player, so they are taken off while player_ still
    // names it.
    removePeriodicTimeObserver();
    clearTimeObservers();
    {
        std::lock_guard lock(mutex_);
        player_ = player;
    }
    if (!player) return;
    if (providesVideoView_) {
        auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        mainThread([self, player] {
            // Another setPlayer may have run before the main thread got here; without this test a
            // view for the replaced player would be installed.
            if (self->player() != player) return;
            auto layerView = QVAVPlayerLayerView::playerLayerViewWithPlayer(player);
            self->setVideoLayerView(layerView);
            if (isHulvanOrLater()) self->setPictureInPictureController(AVPictureInPictureController::initWithPlayerLayer(layerView->videoLayer()));
        });
    }
    observePlatformPlayer(player);
}

void QVAVPlayer::observePlatformPlayer(const std::shared_ptr<AVPlayer>& player) {
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // The player's observer list holds only a weak reference to the engine. A strong one would
    // form a cycle, since the engine owns the player.
    player->observers().add(this, {"currentItem", "rate", "airPlayVideoActive"}, [weak](const std::string& key, const Value& old) {
        if (auto self = weak.lock()) self->platformPlayerChanged(key, old);
    });
    // The initial values: the current item (with no old value) and AirPlay.
    platformPlayerChanged("airPlayVideoActive", {});
    platformPlayerChanged("currentItem", {});
}

// Replaces the engine's own reference and stops observing the previous item. It does not hand the
// item to the AVPlayer, which is why clearing playback also needs
// replaceCurrentItemWithPlayerItem.
void QVAVPlayer::setPlayerItem(std::shared_ptr<AVPlayerItem> item) {
    std::shared_ptr<AVPlayerItem> old;
    {
        std::lock_guard lock(mutex_);
        old = playerItem_;
        playerItem_ = std::move(item);
    }
    if (old) stopObservingPlayerItem(old);
}

void QVAVPlayer::stopObservingPlayerItem(const std::shared_ptr<AVPlayerItem>& item) {
    if (item) item->observers().remove(this);
}

// ---- Manifest and current item ------------------------------------------------------------------------

void QVAVPlayer::setManifest(std::shared_ptr<QVPlayerManifest> manifest) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // Checked and changed on the player queue, so that it orders with the item changes.
    perform([self, manifest] {
        std::shared_ptr<QVPlayerManifest> old;
        {
            std::lock_guard lock(self->mutex_);
            old = self->manifest_;
            const bool same = old == manifest || (old && manifest && old->isEqual(Value(manifest)));
            const auto current = self->currentItem_;
            const auto theirs = manifest ? manifest->currentItem() : nullptr;
            const bool sameItem = current == theirs || (current && theirs && current->isEqualToItem(*theirs));
            // Both must match before the call is dropped: an equal manifest whose current item
            // differs from the engine's still goes through, so the item can catch up. Two nulls
            // count as equal.
            if (same && sameItem) return;
        }
        auto center = NSNotificationCenter::defaultCenter();
        // Removed before the swap, so the outgoing manifest's later item changes no longer reach
        // the engine.
        if (old) center->removeObserver_name_object(self.get(), QVPlayerManifestCurrentItemDidChange, old.get());
        self->postNotificationName(QVAVPlayerNotification_ManifestWillChange);
        {
            std::lock_guard lock(self->mutex_);
            self->manifest_ = manifest;
        }
        self->postNotificationName(QVAVPlayerNotification_ManifestDidChange);
        if (manifest) {
            std::weak_ptr<QVAVPlayer> weak = self;
            center->addObserver_selector_name_object(
                self.get(),
                [weak](const NSNotification&) {
                    if (auto s = weak.lock()) s->manifestCurrentItemDidChange();
                },
                QVPlayerManifestCurrentItemDidChange, manifest.get());
            // Loading starts only once the observer is in place, so a change of current item
            // posted during the load is not missed.
            manifest->load([] {});
        } else {
            // manifest_ is already null, so setCurrentItem's manifest rule does not refuse the
            // null item; being on the player queue, it runs inline.
            self->setCurrentItem(nullptr);
        }
    });
}

// Reads the item from the manifest held now rather than from the notification, so it agrees with
// what setCurrentItem checks against.
void QVAVPlayer::manifestCurrentItemDidChange() {
    auto m = manifest();
    if (m) setCurrentItem(m->currentItem());
}

// While a manifest is set, only its own current item is accepted. With the manifest at A, passing
// B is logged and dropped, and so is null; passing A goes on. Without a manifest, any item or null
// may be set.
void QVAVPlayer::setCurrentItem(std::shared_ptr<QVPlayerItem> item) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // Both rules are checked on the player queue, against the item and manifest that the changes
    // queued before this one leave: checked at the call, an item set just after a clear would be
    // taken for the one being cleared and dropped.
    perform([self, item] {
        Value info(Value::Dictionary{});
        std::shared_ptr<QVPlayerItem> old;
        {
            std::lock_guard lock(self->mutex_);
            if (self->manifest_) {
                auto theirs = self->manifest_->currentItem();
                const bool isTheirs = item == theirs || (item && theirs && item->isEqualToItem(*theirs));
                if (!isTheirs) {
                    QVLogger::sharedLogger()->logFile_lineNumber_format(
                        __FILE__, __LINE__, "You can not set a current item if a manifest is set!");
                    return;
                }
            }
            old = self->currentItem_;
            // An item equal to the current one changes nothing: no notification is posted and the
            // object already held stays.
            if (item == old || (item && old && item->isEqualToItem(*old))) return;
        }
        // A null side is left out of the dictionary: the first item set carries only the new key,
        // and a clear only the old one.
        if (old) info.set(QVAVPlayerNotificationKey_OldMediaItem, Value(old));
        if (item) info.set(QVAVPlayerNotificationKey_NewMediaItem, Value(item));
        // Posted before the field changes, but the main thread may receive it after the swap. The
        // old and new items travel in info so that observers need not rely on currentItem().
        self->postNotificationName(QVAVPlayerNotification_MediaItemWillChange, info);
        {
            std::lock_guard lock(self->mutex_);
            self->currentItem_ = item;
        }
        self->updatePlayerForCurrentItem();
        self->postNotificationName(QVAVPlayerNotification_MediaItemDidChange, info);
        bool tell = false;
        {
            std::lock_guard lock(self->mutex_);
            // The flag only saves a trip to the main thread. The delegate itself is fetched there,
            // as it may have gone or been replaced by then.
            tell = self->delegateFlags_[QVAVPlayerDelegate::CurrentManifestItemChanged];
        }
        if (tell)
            mainThread([self, item] {
                if (auto d = self->delegate()) d->player_currentManifestItemChanged(*self, item);
            });
    });
}

// Rebuilds playback around whatever currentItem() holds, so setCurrentItem stores the item before
// calling it. A null item tears the platform item down and pauses.
void QVAVPlayer::updatePlayerForCurrentItem() {
    isUpdatingCurrentTime_ = false;
    setLoadState(QVAVPlayerLoadStateUnknown);
    // Taken off before the time and platform item change, and added back only once the new
    // platform item is in place, so ticks are not observed halfway through the switch.
    removePeriodicTimeObserver();
    auto item = currentItem();
    auto player = this->player();
    if (item) {
        if (player) {
            // External playback follows the kind of item: allowed for video, turned off for audio,
            // and set again with each new item because the player outlives them.
            player->setAllowsExternalPlayback(item->isVideo());
            player->setUsesExternalPlaybackWhileExternalScreenIsActive(item->isVideo());
        }
        // The new item starts at its playhead: its platform item seeks there once ready. The outgoing
        // platform item is not moved (seeking a pipeline about to be let go of only delays the new one).
        currentTime_ = clampedTime(item->playhead());
        updatePlayerTimeCompleted(currentTime_, nullptr);
        auto platformItem = AVPlayerItem::playerItemWithAsset(item->asset(), false);
        // The time-domain algorithm keeps the pitch steady when the playback speed changes, at a
        // modest processing cost.
        platformItem->setAudioTimePitchAlgorithm(AVAudioTimePitchAlgorithmTimeDomain);
        platformItem->setAllowsExtendedReadAhead(true);
        // This also stops observing the outgoing platform item.
        setPlayerItem(platformItem);
        addPeriodicTimeObserver();
        // The user is told only if playback had been requested; merely selecting an unplayable
        // item stays silent.
        if (!item->isPlayable() && isPlaybackRequested()) {
            mainThread([item] { item->notifyUserIsNotPlayable(); });
            pause();
        }
    } else {
        setPlayerItem(nullptr);
        // The platform player lets go of the old item too.
        if (player) player->replaceCurrentItemWithPlayerItem(nullptr);
        clearAutoStop();
        pause();
    }
    updateLoadingState();
    if (item) {
        // What the file holds, and its chapters, start loading with the item, but behind the calls
        // already queued: a play() made right after setting the item opens its playback first, and
        // the backend then describes the file from that playback instead of decoding it a second
        // time beside it.
        performAsync([item] {
            if (auto asset = item->asset()) asset->loadValuesAsynchronouslyForKeys_completionHandler({"duration", "tracks"}, nullptr);
            item->loadChapters();
        });
    }
    updateRateForCurrentState();
    updateVideoView();
    updateNowPlayingInfo();
}

// Moves the manifest only; the new item comes back through its notification and setCurrentItem.
// The end-of-item auto stop is then enforced, so a skip counts for it as well, even without a
// manifest.
void QVAVPlayer::nextMediaItem() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        if (auto m = self->manifest()) m->next();
        self->enforceAutoStopForMode(QVAVPlayerAutoStopEndOfItem);
    });
}

// With A and B queued, calling this at B moves to A, and calling it at A seeks to 0. Without a
// current item there is nothing to restart, so a manifest, if set, is still asked to step back.
void QVAVPlayer::previousMediaItem() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        auto m = self->manifest();
        // Nothing comes before the first item (or an item played without a queue): "previous" starts
        // it again rather than ending the queue with nothing to play.
        if (self->currentItem() && (!m || !m->hasPrevious())) {
            self->setCurrentTime(0);
            return;
        }
        if (m) m->previous();
    });
}

// ---- Audio languages -----------------------------------------------------------------------------------

std::vector<AVMediaSelectionOption> QVAVPlayer::audioOptions() const {
    // The list is empty when there is no item, no asset or no audible group, so callers need no
    // separate check.
    auto item = currentItem();
    auto group = item && item->asset() ? item->asset()->mediaSelectionGroupForMediaCharacteristic(AVMediaCharacteristicAudible)
                                       : std::nullopt;
    return group ? group->options : std::vector<AVMediaSelectionOption>{};
}

// The group comes from the asset but the choice from the platform item, so both must exist;
// otherwise there is no value.
std::optional<AVMediaSelectionOption> QVAVPlayer::selectedAudioOption() const {
    auto item = currentItem();
    auto platformItem = playerItem();
    if (!item || !platformItem || !item->asset()) return std::nullopt;
    auto group = item->asset()->mediaSelectionGroupForMediaCharacteristic(AVMediaCharacteristicAudible);
    return group ? platformItem->selectedMediaOptionInMediaSelectionGroup(*group) : std::nullopt;
}

void QVAVPlayer::selectAudioOption(const AVMediaSelectionOption& option) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    // Item and group are looked up when the block runs, not at the call, so item changes queued
    // earlier take effect first.
    perform([self, option] {
        auto item = self->currentItem();
        auto platformItem = self->playerItem();
        if (!item || !platformItem || !item->asset()) return;
        auto group = item->asset()->mediaSelectionGroupForMediaCharacteristic(AVMediaCharacteristicAudible);
        if (group) platformItem->selectMediaOption_inMediaSelectionGroup(option, *group);
    });
}

// ---- Notifications of the system ----------------------------------------------------------------------

void QVAVPlayer::registerNotifications() {
    auto center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    auto session = AVAudioSession::sharedInstance();
    // Wraps a handler method so that it holds the engine weakly and is registered under this,
    // which lets one removeObserver call undo it. A null object means notifications from any
    // sender.
    auto on = [&](const char* name, const NSObject* object, void (QVAVPlayer::*handler)(const NSNotification&)) {
        center->addObserver_selector_name_object(
            this,
            [weak, handler](const NSNotification& note) {
                if (auto self = weak.lock()) ((*self).*handler)(note);
            },
            name, object);
    };
    on(AVAudioSessionInterruptionNotification, session.get(), &QVAVPlayer::handleInterruption);
    on(AVAudioSessionRouteChangeNotification, session.get(), &QVAVPlayer::onRouteChange);
    // Registered without the helper because resetPlayer takes no notification argument.
    center->addObserver_selector_name_object(
        this,
        [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->resetPlayer();
        },
        AVAudioSessionMediaServicesWereResetNotification, nullptr);
    // Accepts any sender because the platform item is replaced with each media item, while this
    // registration is made once.
    on(AVPlayerItemDidPlayToEndTimeNotification, nullptr, &QVAVPlayer::playerItemDidReachEnd);
    on(AVPlayerItemFailedToPlayToEndTimeNotification, nullptr, &QVAVPlayer::failedToPlayToEnd);
    center->addObserver_selector_name_object(
        this,
        [weak](const NSNotification& note) {
            auto self = weak.lock();
            // Only the engine's own item: another player's stall is not ours.
            if (self && note.object() && note.object() == self->playerItem()) self->playerStalled();
        },
        AVPlayerItemPlaybackStalledNotification, nullptr);
    on(QVMediaItemDidLoadChaptersNotification, nullptr, &QVAVPlayer::onChaptersLoaded);
    on(UIScreenDidConnectNotification, nullptr, &QVAVPlayer::onScreenConnection);
    on(UIScreenDidDisconnectNotification, nullptr, &QVAVPlayer::onScreenDisonnection);
    on(UIAccessibilityClosedCaptioningStatusDidChangeNotification, nullptr, &QVAVPlayer::onClosedCaptioningChanged);
}

// Removes by observer pointer alone, so it also drops the manifest observer that setManifest
// registered under the same pointer.
void QVAVPlayer::unregisterNotifications() { NSNotificationCenter::defaultCenter()->removeObserver(this); }
