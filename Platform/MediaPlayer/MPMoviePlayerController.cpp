/*
 * Plays one movie through an MPPlaybackPipeline and presents it in a lazily built view with a
 * loading spinner and an overlay of controls. A load goes from None through Loading, with a stop
 * at SeekingToStart when a start time was asked for, to Loaded; settled() drives these steps and
 * then plays or stays paused. The pipeline's events and frames hop to the main queue and are
 * matched against link_ before they touch the player, so leftovers of an earlier load are dropped.
 * State changes and the finish are announced through notifications, whose observers may call back
 * into the player.
 */
#include "MediaPlayer/MPMoviePlayerController.h"

#include <cmath>

#include "CoreGraphics/CGColor.h"
#include "CoreGraphics/CGImage.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"
#include "MediaPlayer/MPVideoView.h"
#include "ObjC/ObjCClass.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIColor.h"
#include "UIKit/UITapGestureRecognizer.h"

OBJC_REGISTER_CLASS(MPMoviePlayerController, NSObject);

namespace {

// Process-wide settings, read when a load creates its pipeline; a change leaves a pipeline that
// already exists as it is.
std::atomic<bool> unsynchronisedSetting{false};
std::atomic<bool> fakeAudioSetting{false};
std::atomic<bool> everyFrameSetting{false};

// Holds the player view's children to its bounds.
constexpr UIViewAutoresizing kFill = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;

}  // namespace

// What the pipeline's callbacks reach: the player, weakly, and whether a frame is already on its way
// to the main thread (one at a time; the slot keeps the newest meanwhile).
struct MPMoviePlayerController::Link {
    std::weak_ptr<MPMoviePlayerController> player;
    std::atomic<bool> framePending{false};
};

void MPMoviePlayerController::setPlaysUnsynchronised(bool on) { unsynchronisedSetting = on; }
bool MPMoviePlayerController::playsUnsynchronised() { return unsynchronisedSetting; }
void MPMoviePlayerController::setUsesFakeAudioSink(bool on) { fakeAudioSetting = on; }
bool MPMoviePlayerController::usesFakeAudioSink() { return fakeAudioSetting; }
void MPMoviePlayerController::setShowsEveryFrame(bool on) { everyFrameSetting = on; }
bool MPMoviePlayerController::showsEveryFrame() { return everyFrameSetting; }

MPMoviePlayerController::MPMoviePlayerController(std::shared_ptr<NSURL> url) : contentURL_(std::move(url)) {}

MPMoviePlayerController::~MPMoviePlayerController() {
    // The pipeline's callbacks fall silent here; its threads end later, on the pipeline's own stop,
    // and reach nothing of the player's (only its link, weakly).
    pipeline_.reset();
}

// Built on first use and not in the constructor: the tap handler and the overlay need
// shared_from_this(), which works once a shared_ptr owns the player.
const std::shared_ptr<UIView>& MPMoviePlayerController::view() {
    if (!view_) {
        view_ = std::make_shared<UIView>(CGRectMake(0, 0, 320, 240));
        view_->setBackgroundColor(UIColor::blackColor());
        videoView_ = std::make_shared<MPVideoView>(view_->bounds());
        videoView_->setAutoresizingMask(kFill);
        view_->addSubview(videoView_);
        if (poster_ && !hasShownFrame_) videoView_->setFrameImage(poster_);
        // Says at once that a movie is on its way, from the moment the view shows until its first picture.
        loadingIndicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
        const CGRect bounds = view_->bounds();
        loadingIndicator_->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
        loadingIndicator_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                               UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin);
        view_->addSubview(loadingIndicator_);
        updateLoadingIndicator();
        // The view belongs to the player, so a strong capture here would form a cycle and neither
        // would be freed.
        std::weak_ptr<MPMoviePlayerController> weak = std::static_pointer_cast<MPMoviePlayerController>(shared_from_this());
        view_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer& tap) {
            auto self = weak.lock();
            if (!self || !self->overlay_) return;
            // A tap on one of the controls (the position bar is no button) is theirs alone.
            MPVideoPlaybackOverlayView* overlay = self->overlay_.get();
            if (overlay->hitTest_withEvent(tap.locationInView(overlay), nullptr)) return;
            overlay->toggle();
        }));
        // Makes up for a style set before the view existed, when setControlStyle() could just
        // record it; view_ is set by now, so the overlay gets built.
        setControlStyle(controlStyle_);
    }
    return view_;
}

const std::shared_ptr<MPVideoView>& MPMoviePlayerController::videoView() {
    view();
    return videoView_;
}

std::shared_ptr<MPVideoPlaybackOverlayView> MPMoviePlayerController::overlayView() {
    view();
    return overlay_;
}

void MPMoviePlayerController::setControlStyle(MPMovieControlStyle style) {
    controlStyle_ = style;
    if (!view_) return;
    const bool wanted = style != MPMovieControlStyleNone;
    if (wanted && !overlay_) {
        overlay_ = std::make_shared<MPVideoPlaybackOverlayView>(
            std::static_pointer_cast<MPMoviePlayerController>(shared_from_this()));
        overlay_->setFrame(view_->bounds());
        overlay_->setAutoresizingMask(kFill);
        view_->addSubview(overlay_);
        overlay_->update();
    } else if (!wanted && overlay_) {
        overlay_->removeFromSuperview();
        overlay_.reset();
    }
}

void MPMoviePlayerController::setPosterImage(CGImageRef image) {
    poster_ = std::move(image);
    if (videoView_ && !hasShownFrame_) videoView_->setFrameImage(poster_);
}

void MPMoviePlayerController::updateLoadingIndicator() {
    if (!loadingIndicator_) return;
    // Covers the time from the start of a load to its first picture, including a loaded but paused
    // movie without a frame yet. unload() zeroes framesShown_, so a replay shows the spinner
    // again.
    const bool waiting = load_ != Load::None && framesShown_ == 0;
    if (waiting && !loadingIndicator_->isAnimating()) loadingIndicator_->startAnimating();
    else if (!waiting && loadingIndicator_->isAnimating()) loadingIndicator_->stopAnimating();
}

uint64_t MPMoviePlayerController::framesDropped() const { return pipeline_ ? pipeline_->framesDropped() : 0; }

void MPMoviePlayerController::setContentURL(std::shared_ptr<NSURL> url) {
    // Unloading first drops the old link, so events still queued for the old movie are ignored.
    // The new one waits for prepareToPlay() or play() to load it.
    unload();
    contentURL_ = std::move(url);
    finished_ = false;
}

void MPMoviePlayerController::prepareToPlay() {
    if (load_ == Load::None) load();
}

void MPMoviePlayerController::play() {
    if (load_ == Load::None || finished_) {
        // A finished movie is loaded afresh rather than rewound; playWhenLoaded_ has to be set
        // after unload(), which clears it.
        if (finished_) unload();
        finished_ = false;
        playWhenLoaded_ = true;
        load();
        return;
    }
    if (load_ != Load::Loaded) {
        playWhenLoaded_ = true;
        return;
    }
    pipeline_->play();
    setPlaybackState(MPMoviePlaybackStatePlaying);
}

void MPMoviePlayerController::pause() {
    // Withdraws a play() made while still loading, so the movie settles paused unless
    // shouldAutoplay_ is set.
    playWhenLoaded_ = false;
    if (load_ != Load::Loaded) return;
    lastTime_ = currentPlaybackTime();
    pipeline_->pause();
    setPlaybackState(MPMoviePlaybackStatePaused);
}

void MPMoviePlayerController::stop() {
    unload();
    setPlaybackState(MPMoviePlaybackStateStopped);
}

double MPMoviePlayerController::currentPlaybackTime() const {
    if (load_ != Load::Loaded || !pipeline_) return load_ == Load::None ? 0 : lastTime_;
    // A position slightly past the end is cut to the duration, 30.02 of 30 reading as 30; a
    // duration of 0 means unknown and sets no limit.
    if (auto at = pipeline_->position()) return duration_ > 0 ? std::min(*at, duration_) : *at;
    return lastTime_;
}

void MPMoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!std::isfinite(seconds)) return;
    if (duration_ > 0) seconds = std::min(seconds, duration_);
    seconds = std::max(0.0, seconds);
    lastTime_ = seconds;
    if (load_ == Load::Loaded) {
        pipeline_->seek(seconds);
    } else {
        // No pipeline is ready to seek, so settled() applies this as the start position. unload()
        // leaves it set, so later loads start there too.
        initialPlaybackTime_ = seconds;
    }
    refreshOverlay();
}

void MPMoviePlayerController::finishByUser() {
    stop();
    finish(MPMovieFinishReasonUserExited);
}

void MPMoviePlayerController::load() {
    if (!contentURL_) return;
    // A new link marks each load. The player holds it strongly and the callbacks weakly, so after
    // unload() or another load an old callback finds it gone or different from link_ and does
    // nothing.
    auto link = std::make_shared<Link>();
    link->player = std::static_pointer_cast<MPMoviePlayerController>(shared_from_this());
    std::weak_ptr<Link> weakLink = link;
    // Everything the pipeline says is carried to the main thread and acted on there only when its
    // pipeline is still the one playing.
    auto onEvent = [weakLink](const MPPlaybackPipeline::Event& event) {
        dispatch_async(dispatch_get_main_queue(), [weakLink, event] {
            auto l = weakLink.lock();
            auto player = l ? l->player.lock() : nullptr;
            if (!player || player->link_ != l) return;
            switch (event.kind) {
            case MPPlaybackPipeline::Event::Settled: player->settled(); break;
            case MPPlaybackPipeline::Event::EndOfStream: player->ended(); break;
            case MPPlaybackPipeline::Event::Error: player->failed(event.message); break;
            // The trailers are short: the movie player keeps its load states without buffering levels.
            case MPPlaybackPipeline::Event::Buffering: break;
            }
        });
    };
    auto onFrame = [weakLink] {
        auto l = weakLink.lock();
        // exchange returns the old value, so a frame that finds a task already queued adds no
        // other: ten frames arriving while the main thread is busy cost one task, which shows the
        // newest.
        if (!l || l->framePending.exchange(true)) return;
        dispatch_async(dispatch_get_main_queue(), [weakLink] {
            auto current = weakLink.lock();
            if (!current) return;
            // Cleared before the frame is taken, so one arriving during the drawing queues another
            // task; clearing it afterwards could leave the last frame unshown.
            current->framePending = false;
            auto player = current->player.lock();
            if (player && player->link_ == current) player->showNewestFrame();
        });
    };
    link_ = link;
    load_ = Load::Loading;
    updateLoadingIndicator();
    // Captures this bare, so it may run at once or after a locked link has proved the player
    // alive, as the delayed path below does.
    auto start = [this, onEvent = std::move(onEvent), onFrame = std::move(onFrame), weakLink] {
        std::string error;
        MPPlaybackPipeline::Options options;
        options.unsynchronised = playsUnsynchronised();
        options.fakeAudio = usesFakeAudioSink();
        options.everyFrame = showsEveryFrame();
        pipeline_ = MPPlaybackPipeline::create(contentURL_->absoluteString(), options, onEvent, onFrame, &error);
        if (pipeline_) return;
        // Reported like any other playback error, from the main loop.
        dispatch_async(dispatch_get_main_queue(), [weakLink, error] {
            auto l = weakLink.lock();
            auto player = l ? l->player.lock() : nullptr;
            if (player && player->link_ == l) player->failed(error);
        });
    };
    if (MPPlaybackPipeline::isGStreamerStarted()) {
        start();
        return;
    }
    // GStreamer's first start builds its plugin registry (seconds in a fresh home): it runs off the
    // main thread, which keeps drawing (the spinner) meanwhile, and the load goes on once it is done
    // unless another load or an unload came first.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), [weakLink, start = std::move(start)] {
        MPPlaybackPipeline::startGStreamer(nullptr);
        dispatch_async(dispatch_get_main_queue(), [weakLink, start] {
            auto l = weakLink.lock();
            auto player = l ? l->player.lock() : nullptr;
            if (player && player->link_ == l && !player->pipeline_) start();
        });
    });
}

void MPMoviePlayerController::unload() {
    pipeline_.reset();
    link_.reset();
    load_ = Load::None;
    prepared_ = false;
    playWhenLoaded_ = false;
    duration_ = 0;
    lastTime_ = 0;
    framesShown_ = 0;
    shownFrameTime_ = 0;
    updateLoadingIndicator();
    // Comes last because its notification runs observers, which should find the fields above
    // already reset; nothing is posted when the state was Unknown already.
    if (loadState_ != MPMovieLoadStateUnknown) setLoadState(MPMovieLoadStateUnknown);
}

// Handles each Settled event. With a start time of 12 the first call seeks to 12 and waits, and
// the second completes the load; without one the first call completes it. Calls after that just
// refresh the overlay.
void MPMoviePlayerController::settled() {
    if (load_ == Load::Loading) {
        // Loaded paused at the start; go to the asked-for start first when there is one.
        if (auto length = pipeline_->duration()) duration_ = *length;
        // A refused seek falls through and the movie loads from its beginning.
        if (initialPlaybackTime_ > 0 && pipeline_->seek(initialPlaybackTime_)) {
            lastTime_ = initialPlaybackTime_;
            load_ = Load::SeekingToStart;
            return;
        }
    } else if (load_ != Load::SeekingToStart) {
        refreshOverlay();
        return;
    }
    load_ = Load::Loaded;
    prepared_ = true;
    if (auto length = pipeline_->duration()) duration_ = *length;
    setLoadState(MPMovieLoadStatePlayable | MPMovieLoadStatePlaythroughOK);
    if (load_ != Load::Loaded) return;  // an observer unloaded or changed the movie
    if (playWhenLoaded_ || shouldAutoplay_) {
        playWhenLoaded_ = false;
        play();
    } else {
        setPlaybackState(MPMoviePlaybackStatePaused);
    }
}

// The load is kept and merely paused; finished_, set by finish(), makes the next play() reload.
void MPMoviePlayerController::ended() {
    lastTime_ = duration_;
    if (pipeline_) pipeline_->pause();
    setPlaybackState(MPMoviePlaybackStatePaused);
    finish(MPMovieFinishReasonPlaybackEnded);
}

void MPMoviePlayerController::failed(const std::string& message) {
    NSLog("Movie player: cannot play %@: %@", contentURL_ ? contentURL_->absoluteString() : std::string("(no URL)"),
          message);
    // Done before the notifications, so that an observer answering the finish with a new load does
    // not have it torn down here.
    unload();
    setPlaybackState(MPMoviePlaybackStateStopped);
    finish(MPMovieFinishReasonPlaybackError, message);
}

void MPMoviePlayerController::finish(MPMovieFinishReason reason, const std::string& error) {
    if (finished_) return;
    // Set before posting, so an observer that calls finishByUser() gets no second notification and
    // one that calls play() starts a fresh load.
    finished_ = true;
    Value info;
    info.set(MPMoviePlayerPlaybackDidFinishReasonUserInfoKey, static_cast<int64_t>(reason));
    if (!error.empty()) info.set(MPMoviePlayerPlaybackDidFinishErrorUserInfoKey, error);
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        MPMoviePlayerPlaybackDidFinishNotification, shared_from_this(), info);
}

void MPMoviePlayerController::showNewestFrame() {
    if (!pipeline_) return;
    auto frame = pipeline_->takeFrame();
    // Can be empty: a frame that arrived between the flag's clearing and the previous take was
    // already shown by that earlier task.
    if (!frame) return;
    // Skip-first alpha with 32-bit little-endian order reads each pixel in memory as blue, green,
    // red and an ignored byte, so frames are drawn opaque.
    auto image = CGImageCreate(frame->width, frame->height, 8, 32, frame->bytesPerRow, CGColorSpaceCreateDeviceRGB(),
                               kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little,
                               std::make_shared<CGDataProvider>(std::move(frame->bytes)), nullptr, false);
    if (!image) return;
    naturalSize_ = CGSizeMake(frame->width, frame->height);
    ++framesShown_;
    hasShownFrame_ = true;
    shownFrameTime_ = frame->time;
    // videoView() builds the view if nobody has asked for it yet; hasShownFrame_ is already true,
    // so that leaves out the poster.
    videoView()->setFrameImage(std::move(image));
    if (framesShown_ == 1) updateLoadingIndicator();
    refreshOverlay();
}

void MPMoviePlayerController::setPlaybackState(MPMoviePlaybackState state) {
    if (state == playbackState_) return;
    // Stored before posting, so observers read the new state.
    playbackState_ = state;
    refreshOverlay();
    NSNotificationCenter::defaultCenter()->postNotificationName_object(MPMoviePlayerPlaybackStateDidChangeNotification,
                                                                       shared_from_this());
}

// Posts even when the state is the same, unlike setPlaybackState(), so unload() checks first.
void MPMoviePlayerController::setLoadState(MPMovieLoadState state) {
    loadState_ = state;
    NSNotificationCenter::defaultCenter()->postNotificationName_object(MPMoviePlayerLoadStateDidChangeNotification,
                                                                       shared_from_this());
}

void MPMoviePlayerController::refreshOverlay() {
    if (overlay_) overlay_->update();
}
