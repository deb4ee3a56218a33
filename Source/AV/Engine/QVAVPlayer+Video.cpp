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
#include "UIKit/UIScreen.h"
#include "Utilities/QVLogger.h"

namespace {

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
    if (!item || !item->isVideo() || !view) return;
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self, view] {
        if (view->window()) self->updateVideoView();
    });
}

void QVAVPlayer::updateVideoView() {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self] {
        if (!self->providesVideoView()) return;
        std::shared_ptr<QVAVVideoView> view;
        std::shared_ptr<QVAVPlayerLayerView> layerView;
        {
            std::lock_guard lock(self->mutex_);
            view = self->videoView_;
            layerView = self->videoLayerView_;
        }
        // No AirPlay receivers or external screens exist here: the picture always stays local.
        if (!view) return;
        view->setAirplayActive(false);
        view->setExternalDisplay(false);
        view->updateAirplayNoContentView();
        view->setVideoLayerView(layerView);
        // The picture stays hidden while it floats in picture in picture.
        auto pip = self->pictureInPictureController();
        if (auto layer = view->videoLayer()) layer->setHidden(pip && pip->isPictureInPictureActive());
        self->updateVideoViewScale();
    });
}

void QVAVPlayer::updateVideoViewScale() {
    std::shared_ptr<QVAVVideoView> view;
    {
        std::lock_guard lock(mutex_);
        view = videoView_;
    }
    const char* gravity = videoGravityForScale(videoScale_);
    if (!gravity || !view) return;
    if (auto layer = view->videoLayer()) layer->setVideoGravity(gravity);
}

void QVAVPlayer::setVideoScale(unsigned scale) {
    if (scale == static_cast<unsigned>(videoScale_.load())) return;
    if (scale > QVAVPlayerVideoScaleStretch) return;
    videoScale_ = static_cast<QVAVPlayerVideoScale>(scale);
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    mainThread([self] { self->updateVideoViewScale(); });
}

void QVAVPlayer::videoView_willMoveToWindow(QVAVVideoView&, UIWindow*) {
    auto self = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
    perform([self] {
        self->resumeLoading();
        self->updateVideoViewIfNeeded();
    });
}

std::shared_ptr<UIImage> QVAVPlayer::stillFrameAt_maxSize_scale(double seconds, CGSize maxSize, float scale) {
    auto item = currentItem();
    if (!item) return nullptr;
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(item->asset());
    const double screenScale = UIScreen::mainScreen()->scale();
    const double s = scale < 1 ? screenScale : scale;
    generator->setMaximumSize({maxSize.width * s, maxSize.height * s});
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
    float rate = 0;
    if (isPlaybackRequested()) {
        rate = this->rate();
        if (isSeeking() && !seekForward_) rate = -rate;
    }
    info.set(MPNowPlayingInfoPropertyPlaybackRate, static_cast<double>(rate));
    info.set(MPNowPlayingInfoPropertyDefaultPlaybackRate, static_cast<double>(rateForPlaybackSpeed(playbackSpeed())));
    info.set(MPNowPlayingInfoPropertySupportsRewind15Seconds, true);
    info.set(MPNowPlayingInfoPropertySupportsFastForward15Seconds, true);
    if (info[MPMediaItemPropertyArtwork].isNull()) {
        auto published = std::make_shared<std::atomic<bool>>(false);
        auto shared = std::make_shared<Value>(info);
        std::weak_ptr<QVAVPlayer> weak = std::static_pointer_cast<QVAVPlayer>(shared_from_this());
        item->retrieveArtwork_withSize_atTime(
            [weak, item, shared, published](std::shared_ptr<UIImage> image) {
                auto self = weak.lock();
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
