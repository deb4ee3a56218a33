// What the overlay's controls do: scrubbing, the skip buttons' tap and hold, the taps, the buttons each
// bar shows, the audio-and-subtitles list and the loading indicator.
#include <algorithm>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVAVVideoView.h"
#include "AV/Views/QVVideoPlaybackOverlayView.h"
#include "AV/Views/QVVideoPlayerImages.h"
#include "AVFoundation/AVPlayerItem.h"
#include "Foundation/NSBundle.h"
#include "MediaPlayer/MPAVItem.h"
#include "MediaPlayer/MPAudioAndSubtitlesController.h"
#include "MediaPlayer/MPVolumeSlider.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"
#include "UIKit/_UIBackdropView.h"
#include "Utilities/UIImage+QVAdditions.h"
#include "Views/QVKnockoutButton.h"

namespace {

constexpr double kScrubInstructionsAnimation = 0.3;
constexpr double kScrubInstructionsFadeDelay = 0.15;

// Width over height; 0 for no height.
double overlayAspectRatio(CGSize size) { return size.height > 0 ? size.width / size.height : 0; }

}  // namespace

// ---- Buttons ----

UIImageRef QVVideoPlaybackOverlayView::imageNamed(const std::string& name) const { return QVVideoPlayerImageNamed(name); }

void QVVideoPlaybackOverlayView::setButtonImage(QVKnockoutButton& button, const std::string& name) {
    const auto image = imageNamed(name);
    // A missing image leaves the button with the pictures and size it had.
    if (!image) return;
    button.setImage_forState(UIImage_QVAdditions::qv_flatImageWithColor(image, UIColor::blackColor()), UIControlStateNormal);
    button.setImage_forState(UIImage_QVAdditions::qv_flatImageWithColor(image, UIColor::whiteColor()), UIControlStateHighlighted);
    // Icons can differ in size, so the button is measured again after each change.
    button.sizeToFit();
}

// Besides the tap itself, the button gets the observers of observeControl. A tap is therefore
// reported as a general control event from touch down to touch up, in addition to whatever event
// the tap method sends.
std::shared_ptr<QVKnockoutButton> QVVideoPlaybackOverlayView::makeButton(const std::string& action,
                                                                         void (QVVideoPlaybackOverlayView::*tap)()) {
    auto button = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
    // Off because constraints place the button; an autoresizing mask turned into constraints would
    // conflict with them.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    button->addTarget_action_forControlEvents(
        this, action,
        [weak, tap](UIControl&, UIEvent*) {
            if (auto overlay = weak.lock()) ((*overlay).*tap)();
        },
        UIControlEventTouchUpInside);
    observeControl(*button);
    return button;
}

// Reports the life of a touch in three steps. Lifting the finger inside or outside the control
// both count as an end, and just a touch cancelled by the system counts as a cancellation.
void QVVideoPlaybackOverlayView::observeControl(UIControl& control) {
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    control.addTarget_action_forControlEvents(
        this, "_buttonInteractionBegan:",
        [weak](UIControl&, UIEvent*) {
            if (auto overlay = weak.lock()) overlay->notifyDelegateOfUserEventBegin(QVVideoOverlayUserEventControl);
        },
        UIControlEventTouchDown);
    control.addTarget_action_forControlEvents(
        this, "_buttonInteractionCanceled:",
        [weak](UIControl&, UIEvent*) {
            if (auto overlay = weak.lock()) overlay->notifyDelegateOfUserEventCancel(QVVideoOverlayUserEventControl);
        },
        UIControlEventTouchCancel);
    control.addTarget_action_forControlEvents(
        this, "_buttonInteractionEnded:",
        [weak](UIControl&, UIEvent*) {
            if (auto overlay = weak.lock()) overlay->notifyDelegateOfUserEventEnd(QVVideoOverlayUserEventControl);
        },
        UIControlEventTouchUpInside | UIControlEventTouchUpOutside);
}

void QVVideoPlaybackOverlayView::notifyDelegateOfUserEventBegin(uint32_t event) {
    if (auto d = delegate()) d->overlay_didBeginUserEvent(*this, event);
}
void QVVideoPlaybackOverlayView::notifyDelegateOfUserEventCancel(uint32_t event) {
    if (auto d = delegate()) d->overlay_didCancelUserEvent(*this, event);
}
void QVVideoPlaybackOverlayView::notifyDelegateOfUserEventEnd(uint32_t event) {
    if (auto d = delegate()) d->overlay_didEndUserEvent(*this, event);
}
// For actions without a duration, such as a tap: the begin is followed at once by its end, so the
// delegate can treat them like longer events.
void QVVideoPlaybackOverlayView::notifyDelegateOfUserEvent(uint32_t event) {
    notifyDelegateOfUserEventBegin(event);
    notifyDelegateOfUserEventEnd(event);
}

// ---- Scrubbing ----

void QVVideoPlaybackOverlayView::cancelDelayedStartTicking() {
    CAMediaClock::cancel(startTickingId_);
    // An id of 0 means that no restart is waiting.
    startTickingId_ = 0;
}

void QVVideoPlaybackOverlayView::detailSliderTrackingDidBegin(MPDetailSlider&) {
    // A restart left over from the previous scrub would otherwise set the ticks going in the
    // middle of this drag.
    cancelDelayedStartTicking();
    stopTicking();
    // The picture follows the finger; play goes on afterwards only if it was playing.
    if (player_) {
        // Read before pause(), which can change the answer. scrubbingEnded uses the flag to decide
        // whether to play again.
        shouldResumePlayback_ = player_->isPlaybackRequested();
        if (shouldResumePlayback_) player_->pause();
        player_->setScrubbing(true);
    }
    if (style_ == 2) showScrubInstructions();
    if (auto d = delegate()) d->overlayDidBeginScrubbing(*this);
    notifyDelegateOfUserEventBegin(QVVideoOverlayUserEventScrub);
}

void QVVideoPlaybackOverlayView::detailSlider_didChangeValue(MPDetailSlider&, float value) {
    if (!player_) return;
    double target = value;
    // A delegate that shows times shifted (say, from a clip's start) scrubs in its own times.
    if (auto d = delegate()) {
        // The distance between the player's time and the shown time is added to the slider value.
        // With the player at 130 and 10 shown, the offset is 120, so a value of 25 seeks to 145.
        // Without a delegate, or without an answer from it, the value is used as it is.
        const double now = player_->currentTime();
        if (const auto shown = d->overlay_interpretCurrentTime(*this, now)) target = value + (now - *shown);
    }
    // An offset can push the target below the start, so it stops at 0.
    player_->setCurrentTime(std::max(0.0, target));
}

void QVVideoPlaybackOverlayView::detailSlider_didChangeScrubSpeed(MPDetailSlider& slider, int) {
    if (scrubInstructions2_) scrubInstructions2_->setText(slider.localizedScrubSpeedText());
}

// A cancelled drag ends like a finished one: the video stays where the finger left it and does not
// go back to the starting position.
void QVVideoPlaybackOverlayView::detailSliderTrackingDidEnd(MPDetailSlider&) { scrubbingEnded(); }
void QVVideoPlaybackOverlayView::detailSliderTrackingDidCancel(MPDetailSlider&) { scrubbingEnded(); }

void QVVideoPlaybackOverlayView::scrubbingEnded() {
    if (player_) {
        // Scrubbing is switched off before playback resumes, the reverse of the order at the start
        // of the drag.
        player_->setScrubbing(false);
        if (shouldResumePlayback_) player_->play();
    }
    // The audio-and-subtitles list uses the same flag, so it is cleared once it has been acted on.
    shouldResumePlayback_ = false;
    hideScrubInstructions();
    // Keeps at most one restart waiting, as startTickingId_ has room for a single id.
    cancelDelayedStartTicking();
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    startTickingId_ = CAMediaClock::scheduleAfter(kTickRestartDelay, [weak] {
        if (auto overlay = weak.lock()) {
            // This task has run, so its id is forgotten before ticking starts and a later cancel
            // does not reach for it.
            overlay->startTickingId_ = 0;
            overlay->startTicking();
        }
    });
    if (auto d = delegate()) d->overlayDidEndScrubbing(*this);
    notifyDelegateOfUserEventEnd(QVVideoOverlayUserEventScrub);
}

void QVVideoPlaybackOverlayView::showScrubInstructions() {
    // Nothing to show without a scrubber or labels, or when the item's duration allows no detail
    // scrubbing.
    if (!scrubber_ || !scrubInstructions1_ || !scrubber_->detailScrubbingAvailableForCurrentDuration()) return;
    scrubInstructions2_->setText(scrubber_->localizedScrubSpeedText());
    // Made visible at alpha 0, so that the animation below has something to fade in.
    for (const auto& label : {scrubInstructions1_, scrubInstructions2_}) {
        label->setAlpha(0);
        label->setHidden(false);
    }
    // The constraint doubles as the sign that the instructions are showing. A second call while
    // they show does not add another, and hideScrubInstructions returns early when there is none.
    if (!topBarBottomConstraint_) {
        // The top bar grows down to uncover the two lines.
        topBarBottomConstraint_ = NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
            topBarBackdropView_, NSLayoutAttributeBottom, NSLayoutRelationEqual, scrubInstructions2_, NSLayoutAttributeBottom, 1, 5);
        topBarBackdropView_->addConstraint(topBarBottomConstraint_);
        // The bar's own frame is placed by the overlay's pass (the constraint asks only the bar for one).
        setNeedsLayout();
        layoutIfNeeded();
    }
    // Weak, so a running animation does not keep the labels alive.
    std::weak_ptr<UILabel> first = scrubInstructions1_, second = scrubInstructions2_;
    UIView::animateWithDuration_delay_options_animations_completion(
        kScrubInstructionsAnimation, kScrubInstructionsFadeDelay, 0,
        [first, second] {
            if (auto l = first.lock()) l->setAlpha(0.4);
            if (auto l = second.lock()) l->setAlpha(0.2);
        },
        nullptr);
}

void QVVideoPlaybackOverlayView::hideScrubInstructions() {
    if (!topBarBottomConstraint_) return;
    std::weak_ptr<UILabel> first = scrubInstructions1_, second = scrubInstructions2_;
    // Removed from the view that holds it before the pointer is dropped; otherwise the layout
    // below would still stretch the bar.
    if (topBarBottomConstraint_->ownerView()) topBarBottomConstraint_->ownerView()->removeConstraint(topBarBottomConstraint_);
    topBarBottomConstraint_.reset();
    setNeedsLayout();
    layoutIfNeeded();
    UIView::animateWithDuration_animations_completion(
        kScrubInstructionsAnimation,
        [first, second] {
            if (auto l = first.lock()) l->setAlpha(0);
            if (auto l = second.lock()) l->setAlpha(0);
        },
        [first, second](bool) {
            // Hidden after the fade has run, because a hidden label would vanish at once.
            if (auto l = first.lock()) l->setHidden(true);
            if (auto l = second.lock()) l->setHidden(true);
        });
}

// ---- Skip buttons ----

uint32_t QVVideoPlaybackOverlayView::skipEvent(const UIControl& button) const {
    // A control other than the left button counts as the right one; skipButtonTouchDown picks the
    // seek direction by the same test.
    return &button == leftButton_.get() ? QVVideoOverlayUserEventLeftButton : QVVideoOverlayUserEventRightButton;
}

void QVVideoPlaybackOverlayView::cancelStartSeeking() {
    CAMediaClock::cancel(startSeekingId_);
    startSeekingId_ = 0;
}

void QVVideoPlaybackOverlayView::endSeekIfRunning() {
    // Touch down and each way a touch can finish call this, so the flag makes a repeated call
    // harmless and keeps endSeek() paired with a startSeek().
    if (!seekRunning_) return;
    seekRunning_ = false;
    if (!player_) return;
    // A held button seeks at speed; letting go leaves the video playing or paused as it was.
    player_->endSeek();
    // Comes after endSeek(), and applies just when playback was not requested before the hold.
    if (!resumeAfterSeek_) player_->pause();
}

// Starts the wait that tells a tap from a hold. If the finger lifts before kHoldToSeekDelay has
// passed, the task is cancelled and the touch counts as a tap; otherwise startSeeking runs. A seek
// still going from an earlier touch is ended first, so two never overlap.
void QVVideoPlaybackOverlayView::skipButtonTouchDown(UIControl& button) {
    cancelStartSeeking();
    endSeekIfRunning();
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    startSeekingId_ = CAMediaClock::scheduleAfter(kHoldToSeekDelay, [weak] {
        if (auto overlay = weak.lock()) overlay->startSeeking();
    });
    ignoreTouchUp_ = false;
    // Kept in a member because startSeeking runs later, without the button at hand.
    seekForward_ = &button != leftButton_.get();
    notifyDelegateOfUserEventBegin(skipEvent(button));
}

void QVVideoPlaybackOverlayView::startSeeking() {
    cancelStartSeeking();
    if (player_) {
        // Read before the seek starts, so that it records what the user had asked for.
        resumeAfterSeek_ = player_->isPlaybackRequested();
        player_->startSeek(seekForward_);
        seekRunning_ = true;
    }
    // Set even without a player: the touch was a hold all the same, and its release must not skip.
    ignoreTouchUp_ = true;
}

void QVVideoPlaybackOverlayView::skipButtonTouchCancel(UIControl& button) {
    cancelStartSeeking();
    endSeekIfRunning();
    notifyDelegateOfUserEventCancel(skipEvent(button));
}

void QVVideoPlaybackOverlayView::skipButtonTouchUpOutside(UIControl& button) {
    // Whoever handles the transport, a seek the hold started must not run on.
    cancelStartSeeking();
    endSeekIfRunning();
    notifyDelegateOfUserEventEnd(skipEvent(button));
}

// Settles what a release inside the button means. After a hold it ends the seek and reports a
// cancellation. A left tap without fast reverse jumps back. Other taps change the item when the
// overlay handles transport itself, except a right tap while canSkipToSeekableEnd() is true, which
// is just reported.
void QVVideoPlaybackOverlayView::skipButtonTouchUpInside(UIControl& button) {
    cancelStartSeeking();
    endSeekIfRunning();
    const uint32_t event = skipEvent(button);
    if (ignoreTouchUp_) {
        // A hold: it sought, it does not skip.
        notifyDelegateOfUserEventCancel(event);
        return;
    }
    const bool left = &button == leftButton_.get();
    uint32_t ending = event;
    if (left && !canPlayFastReverse()) {
        // A position smaller than kJumpBackSeconds lands on 0. This branch does not ask
        // automaticallyHandleTransportControls_.
        if (player_) player_->setCurrentTime(std::max(0.0, player_->currentTime() - kJumpBackSeconds));
        // The touch began as a left button event and ends under this name, so a delegate that
        // pairs begins with ends must allow for both.
        ending = QVVideoOverlayUserEventJumpBack;
    } else if (automaticallyHandleTransportControls_ && !(!left && canSkipToSeekableEnd())) {
        auto d = delegate();
        // With no delegate the skip is accepted; with one, its answer decides whether the player
        // changes item.
        if (left) {
            if ((!d || d->overlayShouldAcceptSkipBackwardEvent(*this)) && player_) player_->previousMediaItem();
        } else if ((!d || d->overlayShouldAcceptSkipForwardEvent(*this)) && player_) {
            player_->nextMediaItem();
        }
    }
    notifyDelegateOfUserEventEnd(ending);
}

// ---- Transport and taps ----

void QVVideoPlaybackOverlayView::configureTransportControls() {
    if (leftButton_) {
        const bool reverse = canPlayFastReverse();
        setButtonImage(*leftButton_, reverse ? "VideoPlayer_Rewind" : "VideoPlayer_SkipBackward");
        leftButton_->setEnabled(reverse);
        leftButton_->setAccessibilityIdentifier("PrevButton");
    }
    playbackStateChanged();
    if (rightButton_) {
        setButtonImage(*rightButton_, "VideoPlayer_FastForward");
        rightButton_->setEnabled(true);
        rightButton_->setAccessibilityIdentifier("NextButton");
    }
    // The new icons can change the buttons' sizes, so the bars need another layout pass.
    setNeedsLayout();
}

void QVVideoPlaybackOverlayView::playbackStateChanged() {
    if (!playPauseButton_) return;
    // The button shows what a tap will do: "Pause" while playback is requested, "Play" otherwise,
    // which includes having no player.
    const bool playing = player_ && player_->isPlaybackRequested();
    setButtonImage(*playPauseButton_, playing ? "VideoPlayer_Pause" : "VideoPlayer_Play");
    playPauseButton_->setAccessibilityLabel(NSLocalizedString(playing ? "Pause" : "Play"));
}

void QVVideoPlaybackOverlayView::playPauseButtonTapped() {
    // When the overlay does not handle transport itself, the tap is just reported and the player
    // is left alone.
    if (automaticallyHandleTransportControls_ && player_) player_->togglePlayPause();
    notifyDelegateOfUserEvent(QVVideoOverlayUserEventPlayPause);
}

void QVVideoPlaybackOverlayView::scaleButtonTapped() {
    if (player_) player_->setVideoScale(player_->videoScale() == QVAVPlayerVideoScaleAspectFit ? 1 : 0);
    // Follows the change, because updateScaleButton reads the scale back from the player.
    updateScaleButton();
    notifyDelegateOfUserEvent(QVVideoOverlayUserEventScale);
}

void QVVideoPlaybackOverlayView::fullscreenButtonTapped() {
    if (auto d = delegate()) d->overlayTappedFullscreenButton(*this);
    notifyDelegateOfUserEvent(QVVideoOverlayUserEventFullscreen);
}

void QVVideoPlaybackOverlayView::pictureInPictureButtonTapped() {
    if (auto d = delegate()) d->overlayTappedPictureInPictureButton(*this);
    notifyDelegateOfUserEvent(QVVideoOverlayUserEventFullscreen);
}

void QVVideoPlaybackOverlayView::doneButtonTapped() {
    if (auto d = delegate()) d->overlayTappedBackButton(*this);
}

void QVVideoPlaybackOverlayView::updateScaleButton() {
    if (!scaleButton_) return;
    const bool fill = player_ && player_->videoScale() == QVAVPlayerVideoScaleAspectFit;
    // Remembers which icon is up, so the images are rebuilt just when the scale really changes.
    if (scaleShowsFill_ != static_cast<int>(fill)) {
        scaleShowsFill_ = fill;
        setButtonImage(*scaleButton_, fill ? "VideoPlayer_ScaleToFill" : "VideoPlayer_ScaleToFit");
        scaleButton_->setAccessibilityValue(NSLocalizedString(fill ? "Fill" : "Fit"));
    }
    // Outside the test above, since the bars' contents depend on more than the scale, such as the
    // player's load state.
    configureAuxiliaryButtons(false);
}

// ---- Auxiliary buttons ----

void QVVideoPlaybackOverlayView::configureAuxiliaryButtons(bool animated) {
    if (!bottomBarBackdropView_) return;
    // This style has a single button in its bottom bar, so the lists below do not apply to it.
    if (style_ == 1) {
        setButtons_inBar_animated({fullscreenButton_}, bottomBarBackdropView_.get(), animated);
        return;
    }
    std::vector<std::shared_ptr<UIView>> top;
    if (scaleButton_ && player_) {
        // Scaling only changes something when the picture and the screen are not both wide or both tall.
        const auto video = player_->videoView();
        const auto platformItem = player_->playerItem();
        const double picture = overlayAspectRatio(platformItem ? platformItem->presentationSize() : CGSizeZero);
        const double screen = overlayAspectRatio(video ? video->bounds().size : bounds().size);
        if ((picture >= 1) == (screen >= 1)) top.push_back(scaleButton_);
    }
    if (allowsExitFromFullscreen_) top.push_back(fullscreenButton_);
    if (topBarBackdropView_) setButtons_inBar_animated(top, topBarBackdropView_.get(), animated);

    std::vector<std::shared_ptr<UIView>> bottom;
    // The list is worth offering with at least two audio tracks, or with one subtitle track. One
    // audio track and no subtitles leaves nothing to choose.
    if (avItem_ && audioAndSubtitlesButton_ &&
        (avItem_->alternatesForType(MPAVItem::kAudible).size() > 1 || !avItem_->alternatesForType(MPAVItem::kSubtitle).empty()))
        bottom.push_back(audioAndSubtitlesButton_);
    // The button needs permission, a player that can do it now and a playable item. These change
    // over time, so the bar has to be configured again when they do.
    if (allowsPictureInPicture_ && player_ && player_->isPictureInPicturePossible() &&
        player_->loadState() == QVAVPlayerLoadStatePlayable)
        bottom.push_back(pictureInPictureButton_);
    // Hidden accessories are left out of the bar; after showing or hiding one, this method must
    // run again to take it in or drop it.
    for (const auto& button : accessoryButtons_)
        if (!button->isHidden()) bottom.push_back(button);
    setButtons_inBar_animated(bottom, bottomBarBackdropView_.get(), animated);
}

// Entries must not be null, because configuring the bar asks each one whether it is hidden. Those
// that are controls also report their touches to the delegate like the overlay's own buttons.
void QVVideoPlaybackOverlayView::setAccessoryButtons(std::vector<std::shared_ptr<UIView>> buttons) {
    accessoryButtons_ = std::move(buttons);
    for (const auto& button : accessoryButtons_)
        if (auto control = std::dynamic_pointer_cast<UIControl>(button)) observeControl(*control);
    configureAuxiliaryButtons(false);
}

// ---- Audio and subtitles ----

void QVVideoPlaybackOverlayView::audioAndSubtitlesButtonTapped() {
    // The stored controller marks the list as open, so a second tap while it is up does nothing.
    if (audioAndSubtitlesController_ || !avItem_) return;
    UIViewController* presenter = nullptr;
    // Climbs from this view through its superviews to the nearest one that has a view controller
    // to present from.
    for (const UIView* view = this; view && !presenter; view = view->superview())
        presenter = dynamic_cast<UIViewController*>(view->viewControllerResponder());
    if (!presenter) return;
    // Comes after the search for a presenter, so a tap that cannot open the list does not pause
    // the video.
    shouldResumePlayback_ = player_ && player_->isPlaybackRequested();
    if (player_) player_->pause();
    std::weak_ptr<QVVideoPlaybackOverlayView> weak = self();
    // The closing callback leads to handleDismissAudioAndSubtitlesController, which resumes
    // playback and reports the end of the event begun below.
    audioAndSubtitlesController_ = std::make_shared<MPAudioAndSubtitlesController>(avItem_, [weak] {
        if (auto overlay = weak.lock()) overlay->handleDismissAudioAndSubtitlesController();
    });
    // In a navigation controller for its title bar and Done button.
    auto navigation = std::make_shared<UINavigationController>(audioAndSubtitlesController_);
    navigation->setModalPresentationStyle(UIModalPresentationPopover);
    navigation->setPreferredContentSize(CGSizeMake(320, 400));
    // The anchor and the delegate are set before presenting: the popover needs a place to point
    // at, and its adaptive style and dismissal are answered by this overlay.
    if (auto popover = navigation->popoverPresentationController()) {
        popover->setSourceView(audioAndSubtitlesButton_.get());
        popover->setSourceRect(audioAndSubtitlesButton_->bounds());
        popover->setDelegate(self());
    }
    presenter->presentViewController_animated_completion(navigation, true);
    notifyDelegateOfUserEventBegin(QVVideoOverlayUserEventAlternateTracks);
}

UIModalPresentationStyle QVVideoPlaybackOverlayView::adaptivePresentationStyleForPresentationController(UIPresentationController*) {
    // Where the popover adapts to a small screen, the list covers it while the views underneath
    // stay in place.
    return UIModalPresentationOverFullScreen;
}

void QVVideoPlaybackOverlayView::popoverPresentationControllerDidDismissPopover(UIPopoverPresentationController*) {
    // The popover can be closed by a tap outside it. The controller is asked to finish, and the
    // member is cleared in the handler below, not here.
    if (audioAndSubtitlesController_) audioAndSubtitlesController_->finish();
}

void QVVideoPlaybackOverlayView::handleDismissAudioAndSubtitlesController() {
    // The first call clears the controller, so a second one cannot resume playback or report the
    // end twice.
    if (!audioAndSubtitlesController_) return;
    audioAndSubtitlesController_.reset();
    if (shouldResumePlayback_ && player_) player_->play();
    shouldResumePlayback_ = false;
    notifyDelegateOfUserEventEnd(QVVideoOverlayUserEventAlternateTracks);
}

// ---- Loading ----

bool QVVideoPlaybackOverlayView::playerIsLoading() const {
    if (!player_ || !player_->currentItem()) return false;
    // A paused item that stopped loading is waiting for nothing: no spinner for it.
    const auto state = player_->loadState();
    // An item whose state is not known yet counts as loading, as does one that has stalled.
    return state == QVAVPlayerLoadStateUnknown || state == QVAVPlayerLoadStateStalled;
}

// Swaps the scrubber for a spinner and label while an item loads in style 2, and puts it back
// afterwards. The two views are made when loading begins, reused by further calls during the same
// load and dropped when it is over.
void QVVideoPlaybackOverlayView::updateLoadingIndicator() {
    if (style_ == 2 && topBarBackdropView_ && playerIsLoading()) {
        if (!loadingIndicator_) {
            loadingIndicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhite);
            loadingIndicator_->setTranslatesAutoresizingMaskIntoConstraints(false);
            loadingIndicator_->setColor(UIColor::colorWithWhite_alpha(0, 0.4));
            loadingIndicator_->layer()->setCompositingFilter(CAFilterNameForBlendMode(kCGBlendModePlusDarker));
            loadingLabel_ = std::make_shared<UILabel>(CGRectZero);
            loadingLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
            loadingLabel_->setFont(UIFont::systemFontOfSize(15));
            loadingLabel_->setBackgroundColor(UIColor::clearColor());
            loadingLabel_->setTextColor(UIColor::colorWithWhite_alpha(0, 0.4));
            loadingLabel_->setText(NSLocalizedString("LOADING"));
            loadingLabel_->layer()->setCompositingFilter(CAFilterNameForBlendMode(kCGBlendModePlusDarker));
            auto top = topBarBackdropView_;
            top->contentView()->addSubview(loadingIndicator_);
            top->contentView()->addSubview(loadingLabel_);
            // Seven points plus one device pixel: 7.5 at scale 2, and 8 at scale 1. The lower
            // bound of 1 keeps a scale of 0 from dividing by zero.
            const double margin = 7 + 1 / std::max<CGFloat>(1, UIScreen::mainScreen()->scale());
            top->addConstraints(NSLayoutConstraint::constraintsWithVisualFormat_options_metrics_views(
                "[_loadingIndicator]-(TOP_BAR_MARGIN)-[_loadingLabel]", NSLayoutFormatAlignAllCenterY,
                Value::dictionary({{"TOP_BAR_MARGIN", Value(margin)}}),
                Value::dictionary({{"_loadingIndicator", Value(std::static_pointer_cast<NSObject>(loadingIndicator_))},
                                   {"_loadingLabel", Value(std::static_pointer_cast<NSObject>(loadingLabel_))}})));
            // Ties the same attribute of two items together with no offset.
            auto centre = [](const std::shared_ptr<NSObject>& a, NSLayoutAttribute attribute, const std::shared_ptr<NSObject>& b) {
                return NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                    a, attribute, NSLayoutRelationEqual, b, attribute, 1, 0);
            };
            // The spinner's own size (it has no intrinsic one).
            const CGSize spinner = loadingIndicator_->sizeThatFits(CGSizeZero);
            for (auto [attribute, length] : {std::pair{NSLayoutAttributeWidth, spinner.width}, std::pair{NSLayoutAttributeHeight, spinner.height}})
                loadingIndicator_->addConstraint(NSLayoutConstraint::constraintWithItem_attribute_relatedBy_toItem_attribute_multiplier_constant(
                    loadingIndicator_, attribute, NSLayoutRelationEqual, nullptr, NSLayoutAttributeNotAnAttribute, 1, length));
            // Just the label is centred. The spinner hangs off its leading side through the format
            // above, which also lines up their vertical centres.
            top->addConstraints({centre(loadingLabel_, NSLayoutAttributeCenterX, top),
                                 centre(loadingLabel_, NSLayoutAttributeCenterY, topBarLayoutGuide_)});
        }
        loadingIndicator_->startAnimating();
        if (scrubber_) scrubber_->setHidden(true);
        return;
    }
    // The label is made and dropped together with the spinner, so one test covers both. Taking
    // them out of the bar also removes the constraints that tie them to it, and the next load
    // builds a fresh pair.
    if (loadingIndicator_) {
        loadingIndicator_->stopAnimating();
        loadingIndicator_->removeFromSuperview();
        loadingLabel_->removeFromSuperview();
        loadingIndicator_.reset();
        loadingLabel_.reset();
    }
    // A width of 0 means the scrubber has not been laid out yet, so it stays visible; one that has
    // been laid out narrower than kMinimumScrubberWidth is hidden.
    if (scrubber_) scrubber_->setHidden(scrubber_->bounds().size.width > 0 && scrubber_->bounds().size.width < kMinimumScrubberWidth);
}
