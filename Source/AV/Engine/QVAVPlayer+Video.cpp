/*
 * Decides where the current video shows, and publishes the now playing info. updateVideoView
 * picks, on the main thread, between a window on a second screen and the local view, gives the
 * chosen one its layer, then refreshes gravity and captions; screen and window changes reach it
 * through updateVideoViewIfNeeded. The views, the external window and the picture in picture
 * controller are shared fields guarded by mutex_. updateNowPlayingInfo builds a dictionary from
 * the item, chapter, manifest and rate, and setNowPlayingInfo hands it to the system only when it
 * differs.
 */
#include <cmath>
#include <utility>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "AV/Views/QVAVPlayerLayerView.h"
#include "AV/Views/QVAVVideoView.h"
#include "AVFoundation/AVAssetImageGenerator.h"
#include "AVKit/AVPictureInPictureController.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSThread.h"
#include "UIKit/Accessibility/UIAccessibilityClosedCaptioning.h"
#include "UIKit/UIExternalScreen.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIWindow.h"
#include "Utilities/QVLogger.h"

namespace {

// Stands between the video view and the player and holds the player weakly, so that a view which
// outlives the player does not keep it alive; after that, window changes are ignored.
class QVAVPlayerVideoViewLink : public QVAVVideoViewDelegate {
public:
    explicit QVAVPlayerVideoViewLink(std::weak_ptr<QVAVPlayer> player) : player_(std::move(player)) {}
    void videoView_willMoveToWindow(QVAVVideoView& view, UIWindow* window) override {
        if (auto p = player_.lock()) p->videoView_willMoveToWindow(view, window);
    }

private:
    std::weak_ptr<QVAVPlayer> player_;
};

const char* videoGravityForScale(unsigned scale) {
    switch (scale) {
    case QVAVPlayerVideoScaleAspectFit:
        return AVLayerVideoGravityResizeAspect;
    case QVAVPlayerVideoScaleAspectFill:
        return AVLayerVideoGravityResizeAspectFill;
    case QVAVPlayerVideoScaleStretch:
        return AVLayerVideoGravityResize;
    default:
        return nullptr;
    }
}

}  // namespace

// Made on first request and then kept. A player that provides no video view returns null. Off the
// main thread a message is logged and the call still goes on.
std::shared_ptr<QVAVVideoView> QVAVPlayer::videoView() {
    if (!NSThread::isMainThread())
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "This method must be run on the main thread");
    if (!providesVideoView_) return nullptr;
    std::lock_guard lock(mutex_);
    if (!videoView_) {
        videoView_ = std::make_shared<QVAVVideoView>(CGRectZero);
        videoView_->setBackgroundColor(UIColor::blackColor());
        videoViewDelegate_ = std::make_shared<QVAVPlayerVideoViewLink>(std::static_pointer_cast<QVAVPlayer>(shared_from_this()));
        videoView_->setDelegate(videoViewDelegate_);
        videoView_->setPlayer(std::static_pointer_cast<QVAVPlayer>(shared_from_this()));
        // Covers a layer view that was set before this view existed; setVideoLayerView covers the
        // other order.
        if (videoLayerView_) videoView_->setVideoLayerView(videoLayerView_);
    }
    return videoView_;
}

std::shared_ptr<QVAVPlayerLayerView> QVAVPlayer::videoLayerView() const {
    std::lock_guard lock(mutex_);
    return videoLayerView_;
}

void QVAVPlayer::setVideoLayerView(std::shared_ptr<QVAVPlayerLayerView> view) {
    std::shared_ptr<QVAVVideoView> videoView;
    {
        std::lock_guard lock(mutex_);
        videoLayerView_ = view;
        videoView = videoView_;
    }
    if (videoView) videoView->setVideoLayerView(view);
}

std::shared_ptr<AVPictureInPictureController> QVAVPlayer::pictureInPictureController() const {
    std::lock_guard lock(mutex_);
    return pictureInPictureController_;
}

// Moves the player's observation from the old controller to the new one. Setting the same
// controller again changes nothing, and null only detaches and stops the old one, without a
// notification.
void QVAVPlayer::setPictureInPictureController(std::shared_ptr<AVPictureInPictureController> controller) {
    std::shared_ptr<AVPictureInPictureController> old;
    {
        std::lock_guard lock(mutex_);
        if (pictureInPictureController_ == controller) return;
        old = std::exchange(pictureInPictureController_, controller);
    }
    if (old) {
        old->observers().remove(this);
        // A floating picture of the old player goes, on the main thread, where the controller lives.
        mainThread([old] { old->stopPictureInPicture(); });
    }
    if (!controller) return;
    std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    controller->observers().add(this, {"pictureInPicturePossible"}, [weak](const std::string&, const Value&) {
        if (auto self = weak.lock()) self->postNotificationName(QVAVPlayerNotification_PictureInPicturePossibleChanged);
    });
    // Observers learn the first answer too.
    postNotificationName(QVAVPlayerNotification_PictureInPicturePossibleChanged);
}

bool QVAVPlayer::isPictureInPicturePossible() const {
    auto controller = pictureInPictureController();
    return controller && controller->isPictureInPicturePossible();
}

void QVAVPlayer::updateVideoViewIfNeeded() {
    auto item = currentItem();
    std::shared_ptr<QVAVVideoView> view;
    {
        std::lock_guard lock(mutex_);
        view = videoView_;
    }
    // Without a video item or a view that was already made there is nothing to update; the field
    // is read directly because videoView() would create one.
    if (!item || !item->isVideo() || !view) return;
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self, view] {
        // Checked inside the block, because the window is to be read on the main thread and may
        // have changed by the time the block runs.
        if (view->window()) self->updateVideoView();
    });
}

bool QVAVPlayer::airplayVideoActive() const {
    auto p = player();
    return p && p->isExternalPlaybackActive() && p->externalPlaybackType() == 1;
}

void QVAVPlayer::updateVideoView() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self] {
        if (!self->providesVideoView()) return;
        // A video that plays goes to the second screen when there is one; anything else comes back.
        const auto screens = UIExternalScreen::screens();
        auto item = self->currentItem();
        // The choice comes first, because both calls change externalVideoView_ and
        // externalDisplay_, which are read below. A second screen is used only for a video item
        // whose playback is requested and which is not already shown over AirPlay.
        if (screens.size() > 1 && item && item->isVideo() && self->isPlaybackRequested() && !self->airplayVideoActive())
            self->createExternalDisplayOnScreen(screens[1]);
        else
            self->destroyExternalDisplay();

        std::shared_ptr<QVAVVideoView> view;
        std::shared_ptr<QVAVPlayerLayerView> layerView;
        std::shared_ptr<QVAVExternalVideoView> externalView;
        {
            std::lock_guard lock(self->mutex_);
            view = self->videoView_;
            layerView = self->videoLayerView_;
            externalView = self->externalVideoView_;
        }
        const bool external = self->externalDisplay();
        const bool airplay = self->airplayVideoActive();
        if (view) {
            view->setAirplayActive(airplay);
            view->setExternalDisplay(external);
            view->updateAirplayNoContentView();
        }
        if (external && externalView) {
            // The layer is made once per external view; later updates keep it, so the picture is
            // not rebuilt.
            if (!externalView->videoLayer()) externalView->setVideoLayer(AVPlayerLayer::playerLayerWithPlayer(self->player()));
        } else if (view) {
            view->setVideoLayerView(layerView);
        }
        // The local picture hides while it shows elsewhere, and while it floats in picture in picture.
        if (view) {
            auto pip = self->pictureInPictureController();
            if (auto layer = view->videoLayer()) layer->setHidden(external || airplay || (pip && pip->isPictureInPictureActive()));
        }
        // Run after the layers are attached, so that a new one gets the current gravity.
        self->updateVideoViewScale();
        self->updateClosedCaptionState();
    });
}

// Builds the window and view the first time and only sets the flag on later calls. A null screen,
// or one that is not a UIExternalScreen, is turned away and leaves the flag as it was.
void QVAVPlayer::createExternalDisplayOnScreen(const std::shared_ptr<UIScreen>& screen) {
    if (!NSThread::isMainThread())
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "This method must be run on the main thread");
    if (!screen) return;
    auto external = std::dynamic_pointer_cast<UIExternalScreen>(screen);
    if (!external) return;  // the main screen already shows the program
    std::shared_ptr<UIWindow> window;
    {
        std::lock_guard lock(mutex_);
        if (!externalVideoView_ && !externalVideoWindow_) {
            const CGRect bounds = external->bounds();
            window = std::make_shared<UIWindow>(bounds);
            // This link is how onScreenDisonnection and destroyExternalDisplay find the screen
            // that holds the window.
            external->setWindow(window);
            external->setOverscanCompensation(UIScreenOverscanCompensationNone);
            externalVideoView_ = std::make_shared<QVAVExternalVideoView>(bounds);
            externalVideoView_->setBackgroundColor(UIColor::blackColor());
            window->addSubview(externalVideoView_);
            externalVideoWindow_ = window;
        }
    }
    // Shown on its screen; the program's own window stays the key window, where the keys go.
    if (window) window->setHidden(false);
    externalDisplay_ = true;
}

// Both pointers are moved out under the lock, so a second call finds nothing to take down and just
// clears the flag. That is the usual case when updateVideoView runs without a second screen.
void QVAVPlayer::destroyExternalDisplay() {
    if (!NSThread::isMainThread())
        QVLogger::sharedLogger()->logFile_lineNumber_format(__FILE__, __LINE__, "This method must be run on the main thread");
    std::shared_ptr<QVAVExternalVideoView> view;
    std::shared_ptr<UIWindow> window;
    {
        std::lock_guard lock(mutex_);
        view = std::move(externalVideoView_);
        window = std::move(externalVideoWindow_);
    }
    if (view) {
        view->setVideoLayer(nullptr);
        view->removeFromSuperview();
    }
    if (window) {
        window->setHidden(true);
        for (auto& screen : UIExternalScreen::connectedScreens())
            if (screen->window() == window) screen->setWindow(nullptr);
    }
    externalDisplay_ = false;
}

std::shared_ptr<QVAVExternalVideoView> QVAVPlayer::externalVideoView() const {
    std::lock_guard lock(mutex_);
    return externalVideoView_;
}

std::shared_ptr<UIWindow> QVAVPlayer::externalVideoWindow() const {
    std::lock_guard lock(mutex_);
    return externalVideoWindow_;
}

void QVAVPlayer::onScreenConnection(const NSNotification&) { updateVideoViewIfNeeded(); }

void QVAVPlayer::onScreenDisonnection(const NSNotification& note) {
    // The window on a screen that went away goes at once, whether or not a video view shows.
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    auto gone = note.object();
    mainThread([self, gone] {
        auto window = self->externalVideoWindow();
        auto screen = std::dynamic_pointer_cast<UIExternalScreen>(gone);
        // Only the screen that carries this player's window takes the display down; the loss of
        // another one leaves it in place.
        if (window && screen && screen->window() == window) self->destroyExternalDisplay();
        std::shared_ptr<QVAVVideoView> view;
        {
            std::lock_guard lock(self->mutex_);
            view = self->videoView_;
        }
        // Reset here directly, because updateVideoViewIfNeeded does nothing when the item is not a
        // video or the view has no window, and the local picture would stay hidden.
        if (view && !self->externalDisplay()) {
            view->setExternalDisplay(false);
            view->updateAirplayNoContentView();
            if (auto layer = view->videoLayer()) layer->setHidden(false);
        }
    });
    updateVideoViewIfNeeded();
}

void QVAVPlayer::onClosedCaptioningChanged(const NSNotification&) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self] { self->updateClosedCaptionState(); });
}

void QVAVPlayer::updateClosedCaptionState() {
    if (auto p = player()) p->setClosedCaptionDisplayEnabled(UIAccessibilityIsClosedCaptioningEnabled());
}

void QVAVPlayer::updateVideoViewScale() {
    std::shared_ptr<QVAVVideoView> view;
    std::shared_ptr<QVAVExternalVideoView> externalView;
    {
        std::lock_guard lock(mutex_);
        view = videoView_;
        externalView = externalVideoView_;
    }
    const char* gravity = videoGravityForScale(videoScale_);
    if (!gravity) return;
    if (view)
        if (auto layer = view->videoLayer()) layer->setVideoGravity(gravity);
    if (externalView)
        if (auto layer = externalView->videoLayer()) layer->setVideoGravity(gravity);
}

void QVAVPlayer::setVideoScale(unsigned scale) {
    // Any value is kept (a later build may know more scales); only the known ones change the gravity.
    if (scale == static_cast<unsigned>(videoScale_.load())) return;
    videoScale_ = static_cast<QVAVPlayerVideoScale>(scale);
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self] { self->updateVideoViewScale(); });
}

// Neither argument is used. The work is queued instead of done inside the callback, and
// updateVideoViewIfNeeded reads the window itself when its block runs, so a view that is in no
// window by then is not updated.
void QVAVPlayer::videoView_willMoveToWindow(QVAVVideoView&, UIWindow*) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        self->resumeLoading();
        self->updateVideoViewIfNeeded();
    });
}

// Returns null with no item or when no frame can be made. maxSize is multiplied by the scale, and
// a scale below 1 stands for the screen's own, so 160 by 90 at scale 0 on a screen of scale 2
// allows 320 by 180 pixels.
std::shared_ptr<UIImage> QVAVPlayer::stillFrameAt_maxSize_scale(double seconds, CGSize maxSize, float scale) {
    auto item = currentItem();
    if (!item) return nullptr;
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(item->asset());
    const double screenScale = UIScreen::mainScreen()->scale();
    const double s = scale < 1 ? screenScale : scale;
    generator->setMaximumSize({maxSize.width * s, maxSize.height * s});
    // With infinite tolerance the generator may take a frame near the time that is quicker to
    // reach, so the picture need not be the exact one.
    generator->setRequestedTimeToleranceBefore(kCMTimePositiveInfinity);
    generator->setRequestedTimeToleranceAfter(kCMTimePositiveInfinity);
    NSError error;
    auto image = generator->copyCGImageAtTime_actualTime_error(CMTimeMakeWithSeconds(seconds, kCMTimeNanosecondScale), nullptr, &error);
    if (!image) {
        NSLog("QVAVPlayer::stillFrameAt error: %s", error.localizedDescription().c_str());
        return nullptr;
    }
    return UIImage::imageWithCGImage_scale_orientation(image, screenScale, UIImageOrientationUp);
}

// ---- Now playing -------------------------------------------------------------------------------------

void QVAVPlayer::setNowPlayingInfo(const Value& info) {
    auto center = MPNowPlayingInfoCenter::defaultCenter();
    if (center->nowPlayingInfo() == info) return;
    center->setNowPlayingInfo(info);
}

// Starts from the item's own info and overlays chapter, queue, time and rate. With no item, an
// empty dictionary replaces what was published.
void QVAVPlayer::updateNowPlayingInfo() {
    auto item = currentItem();
    if (!item) {
        setNowPlayingInfo(Value(Value::Dictionary{}));
        return;
    }
    Value info = item->nowPlayingInfo();
    const auto chapters = item->timeChapters();
    const size_t index = currentChapterIndex();
    if (index < chapters.size()) {
        const std::string chapterTitle = chapters[index]->title();
        const std::string itemTitle = item->title();
        if (!chapterTitle.empty()) {
            // With chapter "Intro" and item "Show", album mode gives title "Intro" and album
            // "Show"; otherwise the title becomes "Intro - Show". If the item has no title, album
            // mode still shows the chapter, while the other case leaves the title alone.
            if (chapterMetadataMode_ == QVAVPlayerChapterMetadataAlbum) {
                info.set(MPMediaItemPropertyTitle, chapterTitle);
                if (!itemTitle.empty()) info.set(MPMediaItemPropertyAlbumTitle, itemTitle);
            } else if (!itemTitle.empty()) {
                info.set(MPMediaItemPropertyTitle, chapterTitle + " - " + itemTitle);
            }
        }
        info.set(MPNowPlayingInfoPropertyChapterNumber, static_cast<int64_t>(index));
    }
    if (auto m = manifest()) {
        // A manifest without a current position reports index -1; with no manifest at all the item
        // counts as a queue of one, at index 0.
        const size_t current = m->currentIndex();
        info.set(MPNowPlayingInfoPropertyPlaybackQueueIndex,
                 current == QVPlayerManifestNotFound ? Value(int64_t{-1}) : Value(static_cast<int64_t>(current)));
        info.set(MPNowPlayingInfoPropertyPlaybackQueueCount, static_cast<int64_t>(m->count()));
    } else {
        info.set(MPNowPlayingInfoPropertyPlaybackQueueIndex, int64_t{0});
        info.set(MPNowPlayingInfoPropertyPlaybackQueueCount, int64_t{1});
    }
    info.set(MPNowPlayingInfoPropertyElapsedPlaybackTime, currentTime());
    info.set(MPMediaItemPropertyPlaybackDuration, duration());
    // Stays 0 unless playback is requested; during a backward step seek the player's rate is
    // reported with its sign flipped.
    float rate = 0;
    if (isPlaybackRequested()) {
        rate = this->rate();
        if (isSeeking() && !seekForward_) rate = -rate;
    }
    info.set(MPNowPlayingInfoPropertyPlaybackRate, static_cast<double>(rate));
    info.set(MPNowPlayingInfoPropertyDefaultPlaybackRate, static_cast<double>(rateForPlaybackSpeed(playbackSpeed())));
    info.set(MPNowPlayingInfoPropertySupportsRewind15Seconds, true);
    info.set(MPNowPlayingInfoPropertySupportsFastForward15Seconds, true);
    // The callback may run before retrieveArtwork_withSize_atTime returns, or later. In the first
    // case published is already true and the plain info below is skipped, so it cannot replace the
    // one with artwork. In the second the plain info goes out now, and the callback later sends a
    // copy with the artwork added.
    if (info[MPMediaItemPropertyArtwork].isNull()) {
        auto published = std::make_shared<std::atomic<bool>>(false);
        auto shared = std::make_shared<Value>(info);
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        item->retrieveArtwork_withSize_atTime(
            [weak, item, shared, published](std::shared_ptr<UIImage> image) {
                auto self = weak.lock();
                // Artwork that arrives after a change of item is dropped, so it cannot appear
                // against the new one.
                if (!image || !self || self->currentItem() != item) return;
                auto artwork = std::make_shared<MPMediaItemArtwork>(image);
                Value withArtwork = *shared;
                withArtwork.set(MPMediaItemPropertyArtwork, Value(artwork));
                item->setCachedArtworkItem(artwork);
                self->setNowPlayingInfo(withArtwork);
                *published = true;
            },
            kQVAVPlayerArtworkSize, currentTime());
        if (*published) return;
    }
    setNowPlayingInfo(info);
}
