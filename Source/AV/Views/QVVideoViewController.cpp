/*
 * Shows a player's video with two overlays above it, one for transport controls and one laid over
 * the picture itself. Taps, the permission setters and the overlay's delegate calls all end in the
 * two visibility setters or the idle timer. An overlay appears only if its permission flag is set,
 * and both share a single timer whose id is zero when none is armed. The overlays are made on
 * demand, so the flags and visibility may be set before the view loads; code that touches the view
 * checks for that first.
 */
#include "AV/Views/QVVideoViewController.h"

#include <algorithm>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVAVVideoView.h"
#include "AV/Views/QVVideoPlaybackInlineView.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVKit/AVPictureInPictureController.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITraitCollection.h"
#include "Utilities/QVDeviceSettings.h"

OBJC_REGISTER_CLASS(QVVideoViewController, UIViewController);

QVVideoViewController::QVVideoViewController(std::shared_ptr<QVPlayerItem> item, std::shared_ptr<QVAVPlayer> player)
    : player_(std::move(player)), item_(std::move(item)) {}

// The timer's closure holds the controller weakly, so a late firing would do nothing; cancelling
// drops the pending callback as well.
QVVideoViewController::~QVVideoViewController() { CAMediaClock::cancel(idleTimer_); }

// Builds the overlay once and hands it the player and item this controller was made with. Later
// calls return the same view, so settings changed on it afterwards are kept.
std::shared_ptr<QVVideoPlaybackOverlayView> QVVideoViewController::videoOverlayView() {
    if (videoOverlayView_) return videoOverlayView_;
    videoOverlayView_ = QVVideoPlaybackOverlayView::make(CGRectZero, 2);
    videoOverlayView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    videoOverlayView_->setDelegate(std::dynamic_pointer_cast<QVVideoViewController>(sharedController()));
    videoOverlayView_->setPlayer(player_);
    videoOverlayView_->setItem(item_);
    videoOverlayView_->setAllowsDetailScrubbing(false);
    videoOverlayView_->setAllowsWirelessPlayback(false);
    videoOverlayView_->setAutomaticallyHandleTransportControls(true);
    videoOverlayView_->setAllowsPictureInPicture(AVPictureInPictureController::isPictureInPictureSupported());
    videoOverlayView_->updateTimeBasedValues();
    return videoOverlayView_;
}

std::shared_ptr<QVVideoPlaybackInlineView> QVVideoViewController::videoInlineView() {
    if (!videoInlineView_) videoInlineView_ = std::make_shared<QVVideoPlaybackInlineView>();
    return videoInlineView_;
}

void QVVideoViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    if (player_) {
        // The video goes in before the overlays, because later subviews lie on top of earlier
        // ones.
        if (auto video = player_->videoView()) view()->addSubview(video);
    }
    view()->addSubview(videoOverlayView());
    view()->addSubview(videoInlineView());
    // The controller owns the recognizers and they own these closures, so a strong capture would
    // form a cycle and the controller would never be freed.
    std::weak_ptr<QVVideoViewController> weak = std::dynamic_pointer_cast<QVVideoViewController>(sharedController());
    tap_ = std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->toggleOverlayVisible();
    });
    // The permission may have been set before the view loaded, when there was no recognizer to
    // enable, so it is applied here.
    tap_->setEnabled(canShowControlsOverlay_);
    view()->addGestureRecognizer(tap_);
    pipTap_ = std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->enablePictureInPicture();
    });
    pipTap_->setNumberOfTapsRequired(2);
    pipTap_->setNumberOfTouchesRequired(2);
    view()->addGestureRecognizer(pipTap_);
    updateBackground();
}

void QVVideoViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    if (player_) {
        if (auto video = player_->videoView()) video->setFrame(view()->bounds());
    }
    // A hidden overlay is skipped, as it is given the current bounds when it is next shown.
    if (videoOverlayView_ && !videoOverlayView_->isHidden()) videoOverlayView_->setFrame(view()->bounds());
}

void QVVideoViewController::traitCollectionDidChange(const UITraitCollectionRef& previous) {
    UIViewController::traitCollectionDidChange(previous);
    updateBackground();
}

void QVVideoViewController::updateBackground() {
    // The permission setters call this at any time, and asking for the view here would load it too
    // early.
    if (!isViewLoaded()) return;
    const auto traits = traitCollection();
    if (!traits) return;
    if (traits->horizontalSizeClass() == UIUserInterfaceSizeClassCompact) {
        view()->setBackgroundColor(UIColor::blackColor());
    } else if (traits->horizontalSizeClass() == UIUserInterfaceSizeClassRegular) {
        // On a tablet's wide screen a video that has no inline controls sits on what lies behind it.
        const bool phone = QVDeviceSettings::idiom() == QVDeviceIdiom::Phone;
        // A phone gets black whatever the flag says; elsewhere black needs the inline overlay to
        // be allowed. An unspecified size class reaches neither branch and keeps the present
        // colour.
        view()->setBackgroundColor(phone || canShowInlineOverlay_ ? UIColor::blackColor() : UIColor::clearColor());
    }
}

void QVVideoViewController::setCanShowControlsOverlay(bool can) {
    canShowControlsOverlay_ = can;
    if (!can) setControlsOverlayVisible(false);
    if (tap_) tap_->setEnabled(can);
    updateBackground();
}

// The animate and force arguments are ignored, so every variant acts at once. Asking to show
// without permission takes the hiding branch.
void QVVideoViewController::setControlsOverlayVisible_animate_force(bool visible, bool, bool) {
    auto overlay = videoOverlayView();
    if (visible && canShowControlsOverlay_) {
        overlay->setHidden(false);
        if (isViewLoaded()) {
            // Adding a view that is already a subview moves it to the front, which puts the
            // controls above the inline overlay.
            view()->addSubview(overlay);
            overlay->setFrame(view()->bounds());
        }
        startIdleTimer(kIdleDelay);
        controlsOverlayVisible_ = true;
    } else {
        cancelIdleTimer();
        overlay->setHidden(true);
        controlsOverlayVisible_ = false;
    }
}

void QVVideoViewController::setCanShowInlineOverlay(bool can) {
    canShowInlineOverlay_ = can;
    if (!can) setInlineOverlayVisible(false);
    updateBackground();
}

// Fits the picture by the smaller of the two ratios. For a 1280 x 720 picture in a 320 x 480 view
// the ratios are 0.25 and 0.67, so the size is 320 x 180 and the origin (0, 150), leaving equal
// bands above and below.
CGRect QVVideoViewController::videoRect() const {
    const CGRect bounds = isViewLoaded() ? const_cast<QVVideoViewController*>(this)->view()->bounds() : CGRectZero;
    const auto platformItem = player_ ? player_->playerItem() : nullptr;
    const CGSize picture = platformItem ? platformItem->presentationSize() : CGSizeZero;
    // An unknown picture size or an empty view falls back to the whole bounds, which also keeps
    // the divisions below away from zero.
    if (picture.width <= 0 || picture.height <= 0 || bounds.size.width <= 0 || bounds.size.height <= 0) return bounds;
    // The picture fits the view, keeping its shape, centred.
    const CGFloat scale = std::min(bounds.size.width / picture.width, bounds.size.height / picture.height);
    const CGSize size = CGSizeMake(picture.width * scale, picture.height * scale);
    return CGRectMake(bounds.origin.x + (bounds.size.width - size.width) / 2, bounds.origin.y + (bounds.size.height - size.height) / 2,
                      size.width, size.height);
}

void QVVideoViewController::setInlineOverlayVisible(bool visible) {
    auto inlineView = videoInlineView();
    if (visible && canShowInlineOverlay_) {
        inlineView->setHidden(false);
        if (isViewLoaded()) view()->addSubview(inlineView);
        // Covers the picture alone, while the controls overlay covers the whole view.
        inlineView->setFrame(videoRect());
        startIdleTimer(kIdleDelay);
        inlineOverlayVisible_ = true;
    } else {
        cancelIdleTimer();
        inlineView->setHidden(true);
        inlineOverlayVisible_ = false;
    }
}

// Each overlay is asked for the opposite of its own hidden state, so two that differ swap rather
// than line up. One without permission stays hidden.
void QVVideoViewController::toggleOverlayVisible() {
    setControlsOverlayVisible(videoOverlayView()->isHidden());
    setInlineOverlayVisible(videoInlineView()->isHidden());
}

void QVVideoViewController::startIdleTimer(double seconds) {
    // An armed timer is left as it is, not extended; to restart the delay, cancel first.
    if (idleTimer_) return;
    std::weak_ptr<QVVideoViewController> weak = std::dynamic_pointer_cast<QVVideoViewController>(sharedController());
    idleTimer_ = CAMediaClock::scheduleAfter(seconds, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // This timer has already fired, so its id is cleared first; the hiding calls below then
        // find nothing to cancel.
        self->idleTimer_ = 0;
        self->setControlsOverlayVisible(false);
        self->setInlineOverlayVisible(false);
    });
}

void QVVideoViewController::cancelIdleTimer() {
    if (!idleTimer_) return;
    CAMediaClock::cancel(idleTimer_);
    idleTimer_ = 0;
}

void QVVideoViewController::overlayTappedBackButton(QVVideoPlaybackOverlayView&) {
    if (auto d = videoViewControllerDelegate()) d->overlayBackButtonTapped(*this);
}

// Clearing the timer here lets the matching end or cancel arm a fresh, full delay, since a start
// is ignored while one is pending.
void QVVideoViewController::overlay_didBeginUserEvent(QVVideoPlaybackOverlayView&, uint32_t) { cancelIdleTimer(); }
void QVVideoViewController::overlay_didCancelUserEvent(QVVideoPlaybackOverlayView&, uint32_t) { startIdleTimer(kIdleDelay); }
void QVVideoViewController::overlay_didEndUserEvent(QVVideoPlaybackOverlayView&, uint32_t) { startIdleTimer(kIdleDelay); }

void QVVideoViewController::overlayTappedPictureInPictureButton(QVVideoPlaybackOverlayView&) { enablePictureInPicture(); }

// Reached from both the two-finger double tap and the overlay's button. It quietly does nothing
// without platform support, a player or a picture-in-picture controller.
void QVVideoViewController::enablePictureInPicture() {
    if (!AVPictureInPictureController::isPictureInPictureSupported() || !player_) return;
    if (auto pip = player_->pictureInPictureController()) pip->startPictureInPicture();
}
