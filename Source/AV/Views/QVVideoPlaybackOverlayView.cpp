/*
 * Binds an overlay to one player and mirrors that player's item, length and position into the
 * scrubber, along with fading, layout upkeep and touch filtering. setPlayer swaps the engine and
 * reruns the set-up; after that the engine's notifications bring data in through itemChanged and
 * tick. There is no timer here: ticking_ only decides whether a periodic notification refreshes
 * the display. item_ and avItem_ are rebuilt together by itemChanged, and handlers compare item_
 * with the player's current item before they trust a time. Many views depend on the style that was
 * built, hence the null checks.
 */
#include "AV/Views/QVVideoPlaybackOverlayView.h"

#include <algorithm>
#include <cmath>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPAVItem.h"
#include "MediaPlayer/MPAudioAndSubtitlesController.h"
#include "MediaPlayer/MPAudioDeviceController.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "MediaPlayer/SystemAudioController.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIWindow.h"
#include "UIKit/_UIBackdropView.h"
#include "Views/QVKnockoutButton.h"

OBJC_REGISTER_CLASS(QVVideoPlaybackOverlayView, UIView);

QVVideoPlaybackOverlayView::QVVideoPlaybackOverlayView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { activeAudioRouteDidChange(); }, MPAudioDeviceControllerRoutesDidChangeNotification,
        nullptr);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { activeAudioRouteDidChange(); }, SystemAudioControllerActiveAudioRouteDidChangeNotification,
        SystemAudioController::sharedInstance().get());
}

QVVideoPlaybackOverlayView::~QVVideoPlaybackOverlayView() {
    auto center = NSNotificationCenter::defaultCenter();
    // The handlers registered in this file capture a raw this, so they have to go before the
    // members do. This one call covers the route, player and item observers together.
    center->removeObserver(this);
    CAMediaClock::cancel(startTickingId_);
    CAMediaClock::cancel(startSeekingId_);
    // The buttons may outlive the overlay (a test or a caller holding one): they must not call back.
    for (const auto* button : {&doneButton_, &leftButton_, &playPauseButton_, &rightButton_, &audioAndSubtitlesButton_,
                               &scaleButton_, &fullscreenButton_, &pictureInPictureButton_}) {
        // A button is null when the style has none. The empty action stands for whatever actions
        // this target registered.
        if (*button) (*button)->removeTarget_action_forControlEvents(this, {}, UIControlEventAllEvents);
    }
    if (volumeSlider_) volumeSlider_->removeTarget_action_forControlEvents(this, {}, UIControlEventAllEvents);
    if (scrubber_) scrubber_->setDelegate(nullptr);
}

std::shared_ptr<QVVideoPlaybackOverlayView> QVVideoPlaybackOverlayView::self() {
    // Needs an overlay already owned by a shared_ptr, so it cannot be used from the constructor or
    // the destructor.
    return std::static_pointer_cast<QVVideoPlaybackOverlayView>(shared_from_this());
}

// ---- State ----

void QVVideoPlaybackOverlayView::setPlayer(const std::shared_ptr<QVAVPlayer>& player) {
    if (player == player_) return;
    // Both stops come before player_ changes: the observers are removed by the old player's
    // address, and startTicking returns early while ticking_ is still set, which would skip the
    // immediate refresh for the new player.
    stopTicking();
    stopObservingPlayer();
    player_ = player;
    // Picks up the item the new player already has, for which no change notification would arrive.
    // With a null player this clears item_ and avItem_.
    itemChanged();
    updateScaleButton();
    configureTransportControls();
    observePlayer();
    startTicking();
}

void QVVideoPlaybackOverlayView::setAllowsExitFromFullscreen(bool allows) {
    if (allows == allowsExitFromFullscreen_) return;
    allowsExitFromFullscreen_ = allows;
    configureAuxiliaryButtons(true);
}

void QVVideoPlaybackOverlayView::setAllowsPictureInPicture(bool allows) {
    if (allows == allowsPictureInPicture_) return;
    allowsPictureInPicture_ = allows;
    configureAuxiliaryButtons(true);
}

// The setting lives in the scrubber alone: without one this reads false, and the setter below has
// no effect.
bool QVVideoPlaybackOverlayView::allowsScrubbing() const { return scrubber_ && scrubber_->allowsScrubbing(); }
void QVVideoPlaybackOverlayView::setAllowsScrubbing(bool allows) {
    if (scrubber_) scrubber_->setAllowsScrubbing(allows);
}
bool QVVideoPlaybackOverlayView::allowsDetailScrubbing() const { return scrubber_ && scrubber_->allowsDetailScrubbing(); }
void QVVideoPlaybackOverlayView::setAllowsDetailScrubbing(bool allows) {
    if (scrubber_) scrubber_->setAllowsDetailScrubbing(allows);
}

CGFloat QVVideoPlaybackOverlayView::bottomBarHeight() const {
    // The height asked for by the constraint, not the laid-out frame; 0 until the constraint
    // exists.
    return bottomBarHeightConstraint_ ? bottomBarHeightConstraint_->constant() : 0;
}

// ---- Time display ----

double QVVideoPlaybackOverlayView::itemDuration() const {
    double duration = item_ ? item_->duration() : 0;
    // An item that has not loaded its asset yet knows no length; the engine may.
    if ((!std::isfinite(duration) || duration <= 0) && player_ && player_->currentItem() == item_) duration = player_->duration();
    // NaN, infinite, zero and negative lengths all come out as 0, so callers can subtract from the
    // result. For example, an item reporting NaN with a player reporting 125 gives 125; if both
    // report infinity the answer is 0.
    return std::isfinite(duration) && duration > 0 ? duration : 0;
}

void QVVideoPlaybackOverlayView::setScrubberDuration() {
    double duration = itemDuration();
    // The delegate has the last word on the length shown; nullopt, or no delegate, keeps the
    // item's own.
    if (auto d = delegate()) duration = d->overlay_interpretDuration(*this, duration).value_or(duration);
    // No null check here: callers make sure there is a scrubber first.
    scrubber_->setDuration(duration);
}

bool QVVideoPlaybackOverlayView::updateTimeBasedValues() {
    // A hidden overlay does no work per tick; setHidden(false) catches up when it is shown again.
    if (isHidden() || !scrubber_) return true;
    setScrubberDuration();
    // The finger decides where the thumb is while it scrubs.
    if (!scrubber_->isTracking()) {
        double now = player_ ? player_->currentTime() : 0;
        if (auto d = delegate()) now = d->overlay_interpretCurrentTime(*this, now).value_or(now);
        scrubber_->setValue_seconds(static_cast<float>(now));
    }
    // The item's length less the thumb's position: 120 s with the thumb at 45 gives 75. The lower
    // bound of 0 covers an unknown length and a thumb past the end.
    scrubber_->setAvailableDuration(std::max(0.0, itemDuration() - scrubber_->value()));
    scrubber_->setTimeLabelStyle(0);
    return true;
}

void QVVideoPlaybackOverlayView::startTicking() {
    // Without a player ticking stays off, so a later setPlayer can still start it.
    if (ticking_ || !player_) return;
    ticking_ = true;
    updateTimeBasedValues();
}

// Periodic notifications keep arriving after this; tick drops them.
void QVVideoPlaybackOverlayView::stopTicking() { ticking_ = false; }

void QVVideoPlaybackOverlayView::tick(const QVAVPlayer& player) {
    // The player may have moved on before itemChanged has run here; its time would then be paired
    // with the old item's length.
    if (!ticking_ || player.currentItem() != item_) return;
    updateTimeBasedValues();
}

// ---- Engine observation ----

void QVVideoPlaybackOverlayView::observePlayer() {
    if (!player_) return;
    auto center = NSNotificationCenter::defaultCenter();
    // The handlers hold the player weakly, so a registration does not keep the engine alive.
    std::weak_ptr<QVAVPlayer> weak = player_;
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { itemChanged(); }, QVAVPlayerNotification_MediaItemDidChange, player_.get());
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { playbackStateChanged(); }, QVAVPlayerNotification_StateDidChange, player_.get());
    center->addObserver_selector_name_object(
        this,
        [this, weak](const NSNotification&) {
            if (auto player = weak.lock()) tick(*player);
        },
        QVAVPlayerNotification_PeriodicUpdate, player_.get());
    center->addObserver_selector_name_object(
        this,
        [this, weak](const NSNotification&) {
            auto player = weak.lock();
            // A length reported for an item other than the one on display is ignored.
            if (!player || player->currentItem() != item_ || !scrubber_) return;
            setScrubberDuration();
            scrubber_->setAvailableDuration(std::max(0.0, itemDuration() - scrubber_->value()));
        },
        QVAVPlayerNotification_DurationAvailable, player_.get());
    // The loading indicator goes once the item can play.
    center->addObserver_selector_name_object(
        this,
        [this](const NSNotification&) {
            updateLoadingIndicator();
            configureAuxiliaryButtons(true);
            // avItem_ is made as soon as the item changes, perhaps before its asset has loaded, so
            // the alternates are asked for again.
            if (avItem_) avItem_->reloadAlternates();
        },
        QVAVPlayerNotification_LoadStateChanged, player_.get());
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { configureAuxiliaryButtons(true); },
        QVAVPlayerNotification_PictureInPicturePossibleChanged, player_.get());
}

void QVVideoPlaybackOverlayView::stopObservingPlayer() {
    if (!player_) return;
    auto center = NSNotificationCenter::defaultCenter();
    // This list has to match the names in observePlayer; one left out would keep its handler on
    // the old player. A plain removeObserver(this) would also drop the audio route and avItem_
    // observers.
    for (const char* name : {QVAVPlayerNotification_MediaItemDidChange, QVAVPlayerNotification_StateDidChange,
                             QVAVPlayerNotification_PeriodicUpdate, QVAVPlayerNotification_DurationAvailable,
                             QVAVPlayerNotification_LoadStateChanged, QVAVPlayerNotification_PictureInPicturePossibleChanged})
        center->removeObserver_name_object(this, name, player_.get());
}

void QVVideoPlaybackOverlayView::itemChanged() {
    auto center = NSNotificationCenter::defaultCenter();
    // Must precede the replacement of avItem_, whose address identifies the registration.
    if (avItem_) center->removeObserver_name_object(this, MPAVItemAlternateTracksAvailableNotification, avItem_.get());
    item_ = player_ ? player_->currentItem() : nullptr;
    auto asset = item_ ? item_->asset() : nullptr;
    avItem_ = asset ? std::make_shared<MPAVItem>(asset) : nullptr;
    if (scrubber_) setScrubberDuration();
    if (avItem_) {
        center->addObserver_selector_name_object(
            this, [this](const NSNotification&) { configureAuxiliaryButtons(true); }, MPAVItemAlternateTracksAvailableNotification,
            avItem_.get());
    }
    updateLoadingIndicator();
    configureAuxiliaryButtons(true);
}

// ---- Showing and hiding ----

void QVVideoPlaybackOverlayView::setHidden(bool hidden) {
    UIView::setHidden(hidden);
    // Updates are skipped while hidden, so the times may be stale at this moment.
    if (!hidden) updateTimeBasedValues();
}

void QVVideoPlaybackOverlayView::setHidden_animated(bool hidden, bool animated, std::function<void()> completion) {
    setHidden_animated_animateAlongside_completion(hidden, animated, nullptr, std::move(completion));
}

void QVVideoPlaybackOverlayView::setHidden_animated_animateAlongside_completion(bool hidden, bool animated,
                                                                                 std::function<void()> alongside,
                                                                                 std::function<void()> completion) {
    // The fade runs on a visible overlay; touches wait until it is done (its completion always runs,
    // so they never stay blocked).
    setUserInteractionEnabled(false);
    // A hidden view would not show the fade, so showing unhides first, while hiding waits for the
    // completion below.
    if (!hidden) setHidden(false);
    const CGFloat target = hidden ? 0 : 1;
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    UIView::animateWithDuration_animations_completion(
        animated ? kHideDuration : 0,
        [this, target, alongside] {
            setAlpha(target);
            if (scrubber_) scrubber_->setAlpha(target);
            if (volumeSlider_) volumeSlider_->setAlpha(target);
            if (alongside) alongside();
        },
        [weak, hidden, completion](bool) {
            // The overlay may be gone by the time the fade ends; the caller's completion runs
            // regardless.
            if (auto view = weak.lock()) {
                view->setHidden(hidden);
                view->setUserInteractionEnabled(true);
            }
            if (completion) completion();
        });
}

// ---- Views ----

void QVVideoPlaybackOverlayView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    // Both marks are needed: this one makes updateConstraints run again, the next one
    // layoutSubviews, which judges the scrubber's width anew.
    setNeedsUpdateConstraints();
    setNeedsLayout();
}

void QVVideoPlaybackOverlayView::setBounds(CGRect bounds) {
    UIView::setBounds(bounds);
    setNeedsUpdateConstraints();
    setNeedsLayout();
}

void QVVideoPlaybackOverlayView::traitCollectionDidChange(const UITraitCollectionRef& previous) {
    UIView::traitCollectionDidChange(previous);
    setNeedsUpdateConstraints();
    setNeedsLayout();
}

void QVVideoPlaybackOverlayView::layoutSubviews() {
    UIView::layoutSubviews();
    updateScaleButton();
    const bool loadingShown = loadingIndicator_ && loadingIndicator_->window() && !loadingIndicator_->isHidden();
    // Too short a bar to aim at: none at all.
    if (!loadingShown && scrubber_) scrubber_->setHidden(scrubber_->bounds().size.width < kMinimumScrubberWidth);
}

void QVVideoPlaybackOverlayView::didMoveToWindow() {
    UIView::didMoveToWindow();
    // Off a window there is nothing to refresh; coming back restarts the updates, provided a
    // player is set.
    if (window()) startTicking(); else stopTicking();
}

void QVVideoPlaybackOverlayView::willMoveToSuperview(UIView* superview) {
    UIView::willMoveToSuperview(superview);
    // Only removal closes the list; a move to another superview leaves it open.
    if (superview || !audioAndSubtitlesController_) return;
    // The local copy keeps the controller alive until finish() returns, even if dismissing it
    // clears the member.
    auto controller = audioAndSubtitlesController_;
    if (controller->presentingViewController() || controller->navigationController())
        controller->dismissViewControllerAnimated_completion(true);
    controller->finish();
}

bool QVVideoPlaybackOverlayView::pointInside_withEvent(CGPoint point, UIEvent* event) const {
    // While the audio-and-subtitles list exists the overlay claims every point, not just those on
    // its bars.
    if (audioAndSubtitlesController_) return true;
    for (const auto* bar : {&topBarBackdropView_, &bottomBarBackdropView_}) {
        // The point is in the overlay's coordinates, which match a bar's frame only if the bar is
        // its direct subview. A point outside both visible bars gets false, so the touch passes to
        // what lies beneath.
        if (*bar && !(*bar)->isHidden() && (*bar)->superview() == this && CGRectContainsPoint((*bar)->frame(), point)) return true;
    }
    (void)event;
    return false;
}
