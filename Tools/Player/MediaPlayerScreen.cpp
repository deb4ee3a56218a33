/*
 * Hosts a QVVideoViewController as a child controller and adds the player's own buttons to its
 * overlay. viewDidLoad() builds everything and subscribes to the player's notifications: speed,
 * state and periodic ones lead to refresh(), a new media item to itemChanged(). The two call each
 * other: refresh() calls itemChanged() when the overlay holds a different item, and itemChanged()
 * ends with a refresh.
 */
#include "Player/MediaPlayerScreen.h"

#include <algorithm>
#include <cstdio>

#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVAVRoutingViewController.h"
#include "AV/Views/QVSleepTimerController.h"
#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPAVItem.h"
#include "MediaPlayer/MPAudioDeviceController.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

namespace {

// Used for both the button's interval and the jump in skipBack(), so the two agree.
constexpr double kSkipBackSeconds = 15;

}  // namespace

MediaPlayerScreen::MediaPlayerScreen(std::shared_ptr<QVAVPlayer> player) : player_(std::move(player)) {}

// The observers registered in viewDidLoad() capture a bare `this`, so they must be gone before the
// object is.
MediaPlayerScreen::~MediaPlayerScreen() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

// playerView() casts the view to this type unchecked, so a different view class here would break
// it.
void MediaPlayerScreen::loadView() { setView(std::make_shared<MediaPlayerView>(CGRectMake(0, 0, 1024, 768), player_)); }

// Makes one overlay button that calls the given method on tap. The screen owns the button, so the
// handler holds the screen weakly to avoid a cycle. sizeToFit() comes after the title and font,
// which decide the size.
std::shared_ptr<QVKnockoutButton> MediaPlayerScreen::textButton(const std::string& title, const std::string& label,
                                                                void (MediaPlayerScreen::*tap)()) {
    auto button = QVKnockoutButton::easyTouchButtonWithType(UIButtonTypeCustom);
    button->setTitle_forState(title, UIControlStateNormal);
    button->setTitleColor_forState(UIColor::blackColor(), UIControlStateNormal);
    button->setTitleColor_forState(UIColor::whiteColor(), UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->setAccessibilityLabel(label);
    button->sizeToFit();
    std::weak_ptr<MediaPlayerScreen> weak = std::static_pointer_cast<MediaPlayerScreen>(sharedController());
    button->addAction_forControlEvents(
        [weak, tap](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) ((*self).*tap)();
        },
        UIControlEventTouchUpInside);
    return button;
}

void MediaPlayerScreen::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto self = std::static_pointer_cast<MediaPlayerScreen>(sharedController());
    video_ = std::make_shared<QVVideoViewController>(player_->currentItem(), player_);
    video_->setVideoViewControllerDelegate(self);
    // The usual UIKit containment order: add the child, place its view, then tell it that the move
    // is done.
    addChildViewController(video_);
    playerView()->setPictureView(video_->view(), subtitles_->label());
    video_->didMoveToParentViewController(this);
    video_->setCanShowControlsOverlay(true);

    skipBack_ = std::make_shared<QVSkipBackButton>(CGRectMake(0, 0, 44, 44));
    skipBack_->setTimeInterval(kSkipBackSeconds);
    skipBack_->setEnabled(true);
    // Drawn like the bar's other glyphs: dark on the light bar, not white.
    const auto ink = UIColor::colorWithWhite_alpha(0.4, 1);
    skipBack_->innerLabel()->setTextColor(ink);
    skipBack_->innerLabel()->setShadowColor(nullptr);
    if (auto ring = skipBack_->spinningOuter()->image()) {
        // Template rendering keeps only the image's shape and fills it with the tint colour;
        // without it the ink tint would not show.
        skipBack_->spinningOuter()->setImage(ring->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
        skipBack_->spinningOuter()->setTintColor(ink);
    }
    skipBack_->addAction_forControlEvents(
        [weak = std::weak_ptr<MediaPlayerScreen>(self)](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->skipBack();
        },
        UIControlEventTouchUpInside);
    speed_ = textButton("1x", "Speed", &MediaPlayerScreen::nextSpeed);
    sleep_ = textButton("Sleep", "Sleep Timer", &MediaPlayerScreen::showSleepSheet);
    route_ = textButton("Output", "Sound Output", &MediaPlayerScreen::showRoutes);
    nowPlaying_ = QVNowPlayingButton::make();
    nowPlaying_->sizeToFit();
    std::weak_ptr<MediaPlayerScreen> weak = self;
    nowPlaying_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto s = weak.lock()) s->video_->setControlsOverlayVisible(false);
        },
        UIControlEventTouchUpInside);
    // The developer's player scrubs finer as the pointer moves down from the bar.
    video_->videoOverlayView()->setAllowsDetailScrubbing(true);
    // The buttons must all exist by now; their order here is the order handed to the overlay.
    video_->videoOverlayView()->setAccessoryButtons({skipBack_, speed_, sleep_, route_, nowPlaying_});
    video_->setControlsOverlayVisible(true);

    auto center = NSNotificationCenter::defaultCenter();
    for (const char* name : {QVAVPlayerNotification_PlaybackSpeedChanged, QVAVPlayerNotification_PeriodicUpdate, QVAVPlayerNotification_StateDidChange})
        center->addObserver_selector_name_object(this, [this](const NSNotification&) { refresh(); }, name, player_.get());
    center->addObserver_selector_name_object(
        this, [this](const NSNotification&) { itemChanged(); }, QVAVPlayerNotification_MediaItemDidChange, player_.get());
    // Picks up an item that was current before the observers were added. It must follow the setup
    // above, as it uses the overlay and the buttons.
    itemChanged();
}

void MediaPlayerScreen::itemChanged() {
    auto overlay = video_->videoOverlayView();
    // The subtitle chosen in the overlay's list is drawn over the picture; the language chosen plays.
    observedItem_ = overlay->avItem();
    if (observedItem_) {
        std::weak_ptr<MediaPlayerScreen> weak = std::static_pointer_cast<MediaPlayerScreen>(sharedController());
        // The screen holds the item and the item holds this handler, so a strong capture would
        // keep both alive.
        observedItem_->onSelection = [weak](MPAVItem::AlternateType type, const std::optional<AVMediaSelectionOption>& option) {
            auto self = weak.lock();
            if (!self) return;
            // An audio selection without an option leaves the sound as it is. Selections of other
            // types go to the subtitles, where an empty option turns them off.
            if (type == MPAVItem::kAudible) {
                if (option) self->player_->selectAudioOption(*option);
                return;
            }
            auto item = self->player_->currentItem();
            self->subtitles_->choose(item && item->url() ? item->url()->absoluteString() : std::string(), option);
        };
    }
    auto item = player_->currentItem();
    const bool sound = item && !item->isVideo();
    // True when the button's visibility is wrong: hidden on a sound item, or shown on a video or
    // with no item. The overlay's buttons are laid out again only in that case.
    if (nowPlaying_->isHidden() == sound) {
        nowPlaying_->setHidden(!sound);
        overlay->configureAuxiliaryButtons(false);
    }
    refresh();
}

void MediaPlayerScreen::refresh() {
    char speed[16];
    // %g drops trailing zeros, so a rate of 1.0 reads "1x" and 1.5 reads "1.5x".
    std::snprintf(speed, sizeof speed, "%gx", QVAVPlayer::rateForPlaybackSpeed(player_->playbackSpeed()));
    // Periodic updates land here too, so the button is resized only when its text really changes.
    if (speed_->titleForState(UIControlStateNormal) != speed) {
        speed_->setTitle_forState(speed, UIControlStateNormal);
        speed_->sizeToFit();
        speed_->invalidateIntrinsicContentSize();
    }
    auto item = player_->currentItem();
    subtitles_->update(item && item->url() ? item->url()->absoluteString() : std::string(), player_->currentTime());
    // Catches an overlay item replaced outside a media item notification, so the selection handler
    // is attached to the new one.
    if (observedItem_ != video_->videoOverlayView()->avItem()) itemChanged();
}

// Stops at the start: from 10 s it goes to 0, not to -5.
void MediaPlayerScreen::skipBack() { player_->setCurrentTime(std::max(0.0, player_->currentTime() - kSkipBackSeconds)); }

// Leaves the button's title alone; the speed notification leads to refresh(), which sets it.
void MediaPlayerScreen::nextSpeed() { player_->setPlaybackSpeed(QVAVPlayer::incrementPlaybackSpeed(player_->playbackSpeed())); }

void MediaPlayerScreen::showSleepSheet() {
    auto controller = QVSleepTimerController::initWithPlayer(player_);
    // Keeps the controller alive while its alert is on screen.
    sleepController_ = controller;
    presentViewController_animated_completion(controller->alertControllerForSleepTimer(), true);
}

void MediaPlayerScreen::showRoutes() {
    // Made on first use, then kept for later openings.
    if (!routes_) routes_ = MPAudioDeviceController::controller();
    presentViewController_animated_completion(QVAVRoutingViewController::initWithType(player_, 0, routes_), true);
}

void MediaPlayerScreen::overlayBackButtonTapped(QVVideoViewController&) {
    if (onDone) onDone();
}
