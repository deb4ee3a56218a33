/*
 * Builds a bar of playback controls around a shared QVAVPlayer: make() constructs the view, then
 * setUp() creates the subviews and connects their handlers to the player. In the other direction,
 * refresh() copies the player's state into the play button, the scrubber and the time texts, and
 * drops subtitle tracks read from an earlier item. A scrub runs from beginTracking to endTracking,
 * which pause and resume playback around it. Subtitle tracks are read on a background queue,
 * handed over on the main queue and offered in a list, whose choice decides the cue text shown.
 */
#include "Player/MediaPlayerControls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVAVRoutingViewController.h"
#include "AV/Views/QVSleepTimerController.h"
#include "Foundation/NSBundle.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIFont.h"
#include "UIKit/UINavigationController.h"

namespace {

// Indexed by the slider's speed step, 0 to 3. Each text is also the key given to
// NSLocalizedString, so rewording one changes the lookup too.
const char* const kControlsSpeedTexts[] = {"Hi-Speed Scrubbing", "Half-Speed Scrubbing", "Quarter-Speed Scrubbing", "Fine Scrubbing"};

std::shared_ptr<UILabel> controlsLabel(UIView* parent, CGFloat size, double white) {
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(UIFont::systemFontOfSize(size));
    label->setTextColor(UIColor::colorWithWhite_alpha(white, 1));
    label->setBackgroundColor(nullptr);
    parent->addSubview(label);
    return label;
}

std::shared_ptr<UIButton> controlsButton(UIView* parent, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setTitle_forState(title, UIControlStateNormal);
    button->setTintColor(UIColor::whiteColor());
    parent->addSubview(button);
    return button;
}

}  // namespace

// Rounds before splitting, so the seconds part never reads 60: 59.6 becomes 60 and gives "1:00".
// Minutes are not folded into hours: 3725 gives "62:05". NaN, infinity and negative times become 0
// first, because lround has no defined result for a non-finite value.
std::string MediaPlayerControls::clockText(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const long s = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

// Creates no subviews: their handlers need shared_from_this(), which does not work until a
// shared_ptr owns the object.
MediaPlayerControls::MediaPlayerControls(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present)
    : UIView(frame), player_(std::move(player)), present_(std::move(present)) {
    setBackgroundColor(UIColor::colorWithWhite_alpha(0.14, 0.92));
}

// The way to create the bar. Constructing it directly leaves the subview pointers null, and
// refresh() and layoutSubviews() dereference them unchecked.
std::shared_ptr<MediaPlayerControls> MediaPlayerControls::make(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present) {
    auto controls = std::make_shared<MediaPlayerControls>(frame, std::move(player), std::move(present));
    controls->setUp();
    return controls;
}

void MediaPlayerControls::setUp() {
    // The handlers hold the bar weakly. The bar owns its buttons and the buttons own their
    // handlers, so a strong capture would make a cycle that is never freed.
    std::weak_ptr<MediaPlayerControls> weak = std::static_pointer_cast<MediaPlayerControls>(shared_from_this());
    play_ = controlsButton(this, "Play");
    play_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) {
                self->player_->togglePlayPause();
                self->refresh();
            }
        },
        UIControlEventTouchUpInside);
    skipBack_ = std::make_shared<QVSkipBackButton>();
    skipBack_->setTimeInterval(15);
    skipBack_->setEnabled(true);
    skipBack_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            // The jump is read back from the button, so the 15 set above is the one value to
            // change.
            if (auto self = weak.lock()) self->player_->setCurrentTime(self->player_->currentTime() - self->skipBack_->timeInterval());
        },
        UIControlEventTouchUpInside);
    addSubview(skipBack_);

    scrubber_ = std::make_shared<QVCustomSlider>(CGRectZero);
    scrubber_->setFineScrubbing(true);
    scrubber_->setType(QVCustomSlider::kTypeTime);
    scrubber_->setAccessibilityLabel("Track position");
    scrubber_->setMinimumTrackTintColor(UIColor::whiteColor());
    scrubber_->setMaximumTrackTintColor(UIColor::colorWithWhite_alpha(1, 0.3));
    // The aliasing constructor gives a delegate pointer that shares this view's reference count; a
    // fresh shared_ptr made from `this` would delete the view a second time.
    scrubber_->setDelegate(std::shared_ptr<QVCustomSliderDelegate>(shared_from_this(), static_cast<QVCustomSliderDelegate*>(this)));
    // The position follows the finger; the engine seeks to it as it moves.
    scrubber_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) {
                // The slider's value is in seconds, since refresh() sets its maximum to the
                // duration. The elapsed text is set here because refresh() returns before the time
                // texts while the slider is tracking.
                self->player_->setCurrentTime(self->scrubber_->value());
                self->elapsed_->setText(clockText(self->scrubber_->value()));
            }
        },
        UIControlEventValueChanged);
    addSubview(scrubber_);

    elapsed_ = controlsLabel(this, 12, 0.85);
    remaining_ = controlsLabel(this, 12, 0.85);
    remaining_->setTextAlignment(NSTextAlignmentRight);
    speed_ = controlsLabel(this, 11, 0.9);
    speed_->setTextAlignment(NSTextAlignmentCenter);
    instructions_ = controlsLabel(this, 11, 0.55);
    instructions_->setTextAlignment(NSTextAlignmentCenter);
    instructions_->setText(NSLocalizedString("SCRUB_INSTRUCTIONS"));
    // Both scrubbing labels stay hidden until beginTracking shows them.
    instructions_->setHidden(true);
    speed_->setHidden(true);

    volume_ = std::make_shared<QVVolumeView>(CGRectZero);
    volume_->setTintColor(UIColor::whiteColor());
    volume_->setRouteButtonHandler([weak] {
        if (auto self = weak.lock()) self->showRoutes();
    });
    addSubview(volume_);

    sleep_ = controlsButton(this, "Sleep");
    sleep_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->showSleepSheet();
        },
        UIControlEventTouchUpInside);
    subtitles_ = controlsButton(this, "Subtitles");
    subtitles_->addAction_forControlEvents(
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->showSubtitles();
        },
        UIControlEventTouchUpInside);
    // Unlike the other labels this one is not added to the bar, so it has no parent or frame until
    // its user places it.
    subtitleLabel_ = std::make_shared<UILabel>(CGRectZero);
    subtitleLabel_->setFont(UIFont::boldSystemFontOfSize(18));
    subtitleLabel_->setTextColor(UIColor::whiteColor());
    subtitleLabel_->setShadowColor(UIColor::colorWithWhite_alpha(0, 0.9));
    subtitleLabel_->setShadowOffset(CGSizeMake(0, 1));
    subtitleLabel_->setTextAlignment(NSTextAlignmentCenter);
    subtitleLabel_->setBackgroundColor(nullptr);
    subtitleLabel_->setUserInteractionEnabled(false);
    // Must come last: it uses the play button, the scrubber, the time labels and the subtitle
    // label created above.
    refresh();
}

// The choice is dropped with the old tracks, because it is matched by track number and the same
// number can mean a different track in another file.
void MediaPlayerControls::setSubtitleTracks(std::vector<AVChapterReader::SubtitleTrack> tracks) {
    subtitleTracks_ = std::move(tracks);
    subtitleOption_.reset();
    updateSubtitle();
}

void MediaPlayerControls::showSubtitles() {
    auto item = player_->currentItem();
    const std::string url = item && item->url() ? item->url()->absoluteString() : std::string();
    // With no URL, or with tracks already read from this URL, the list opens at once from what is
    // held.
    if (url.empty() || url == subtitleTracksURL_) return presentSubtitleList();
    // The tracks are read from the file off the main thread (it may be fetched over HTTP).
    std::weak_ptr<MediaPlayerControls> weak = std::static_pointer_cast<MediaPlayerControls>(shared_from_this());
    // Members are touched only in the inner block, on the main queue. The weak pointer lets the
    // bar go away during a slow read, in which case the result is dropped.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [weak, url] {
        auto result = std::make_shared<AVChapterReader::Result>(AVChapterReader::readURL(url));
        dispatch_async(dispatch_get_main_queue(), [weak, url, result] {
            auto self = weak.lock();
            if (!self) return;
            // Recorded even when the file has no subtitle tracks, so opening the list again does
            // not repeat the read.
            self->subtitleTracksURL_ = url;
            self->setSubtitleTracks(std::move(result->subtitles));
            self->presentSubtitleList();
        });
    });
}

// Turns the held tracks into selection options. Each option carries its track's number, which
// updateSubtitle() later uses to find the track again.
void MediaPlayerControls::presentSubtitleList() {
    if (!present_) return;
    AVMediaSelectionGroup group;
    group.allowsEmptySelection = true;
    for (const auto& track : subtitleTracks_)
        group.options.push_back({AVMediaTypeSubtitle, track.locale, static_cast<int32_t>(track.trackID)});
    auto list = QVSubtitlesViewController::initWithSelectionGroup_selectionOption(group, subtitleOption_);
    list->setDelegate(std::shared_ptr<QVSubtitlesViewControllerDelegate>(shared_from_this(), static_cast<QVSubtitlesViewControllerDelegate*>(this)));
    auto navigation = std::make_shared<UINavigationController>(list);
    // Kept so that the delegate methods can dismiss the list.
    subtitleList_ = navigation;
    present_(navigation);
}

// Closes the list and leaves the earlier choice in force.
void MediaPlayerControls::subtitlesViewControllerDidCancel(QVSubtitlesViewController&) {
    if (subtitleList_) subtitleList_->dismissViewControllerAnimated_completion(true);
    subtitleList_.reset();
}

void MediaPlayerControls::subtitlesViewController_didSelectSelectionOption_inSelectionGroup(
    QVSubtitlesViewController&, const std::optional<AVMediaSelectionOption>& option, const AVMediaSelectionGroup&) {
    // An empty option means no subtitles: updateSubtitle() then finds no line and clears the
    // label.
    subtitleOption_ = option;
    updateSubtitle();
    if (subtitleList_) subtitleList_->dismissViewControllerAnimated_completion(true);
    subtitleList_.reset();
}

// Works out the line afresh from the playing time on each call, so the text also disappears when
// its cue ends. The time is counted in 1/600 s, so 2.5 s becomes 1500/600. If cues overlap, the
// last match in the track wins, and only a cue's first item is shown.
void MediaPlayerControls::updateSubtitle() {
    std::string line;
    if (subtitleOption_) {
        const CMTime now = CMTimeMakeWithSeconds(player_->currentTime(), 600);
        for (const auto& track : subtitleTracks_) {
            if (static_cast<int32_t>(track.trackID) != subtitleOption_->trackID) continue;
            for (const auto& cue : track.cues)
                if (CMTimeRangeContainsTime(cue.timeRange, now) && !cue.items.empty()) line = cue.items.front()->stringValue();
        }
    }
    subtitleLabel_->setText(line);
}

void MediaPlayerControls::showSleepSheet() {
    if (!present_) return;
    auto controller = QVSleepTimerController::initWithPlayer(player_);
    // The member keeps the controller alive after this method returns, while its alert is on
    // screen. Opening the sheet again replaces it.
    sleepController_ = controller;
    present_(controller->alertControllerForSleepTimer());
}

void MediaPlayerControls::showRoutes() {
    if (!present_) return;
    // Uses the volume view's own device controller, so the route list and the volume view work
    // with the same one.
    present_(QVAVRoutingViewController::initWithType(player_, 0, volume_->audioDeviceController()));
}

void MediaPlayerControls::refresh() {
    // Another item: its subtitle tracks are read again when the list next opens.
    auto item = player_->currentItem();
    const std::string url = item && item->url() ? item->url()->absoluteString() : std::string();
    // Tracks given directly to setSubtitleTracks() while no URL is recorded are left alone.
    // Otherwise a changed URL clears the tracks, the choice and the visible line together.
    if (!subtitleTracksURL_.empty() && url != subtitleTracksURL_) {
        subtitleTracksURL_.clear();
        setSubtitleTracks({});
    }
    updateSubtitle();
    play_->setTitle_forState(player_->isPlaybackRequested() ? "Pause" : "Play", UIControlStateNormal);
    const double duration = player_->duration();
    // A duration that is NaN, infinite or 0 counts as unknown: the scrubber's range shrinks to 0
    // and the remaining time is blank.
    const bool known = std::isfinite(duration) && duration > 0;
    scrubber_->setMaximumValue(known ? static_cast<float>(duration) : 0);
    // While the slider is held, the player's time must not pull the thumb away from the finger.
    // The button title, the range and the subtitle above are still updated.
    if (scrubber_->isTracking()) return;
    const double now = player_->currentTime();
    scrubber_->setValue(static_cast<float>(now));
    elapsed_->setText(clockText(now));
    // With a duration of 200 s and a position of 65.2 s, the elapsed text is "1:05" and the
    // remaining 134.8 s rounds to "-2:15".
    remaining_->setText(known ? "-" + clockText(duration - now) : "");
}

void MediaPlayerControls::fineScrubSpeedChanged(QVCustomSlider& slider) {
    // The clamp keeps the index inside the four speed texts whatever step the slider reports.
    const int step = std::clamp(slider.speed(), 0, 3);
    speed_->setText(NSLocalizedString(kControlsSpeedTexts[step]));
}

void MediaPlayerControls::beginTracking(QVCustomSlider&) {
    // Scrubbing pauses the picture; it plays again afterwards only if it was playing.
    resumeAfterScrub_ = player_->isPlaybackRequested();
    if (resumeAfterScrub_) player_->pause();
    player_->setScrubbing(true);
    speed_->setText(NSLocalizedString(kControlsSpeedTexts[0]));
    speed_->setHidden(false);
    instructions_->setHidden(false);
}

void MediaPlayerControls::endTracking(QVCustomSlider&) {
    player_->setScrubbing(false);
    speed_->setHidden(true);
    instructions_->setHidden(true);
    if (resumeAfterScrub_) player_->play();
    // Cleared so that the flag holds for one scrub only. The refresh that follows brings the time
    // texts up to date after the drag.
    resumeAfterScrub_ = false;
    refresh();
}

void MediaPlayerControls::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    const CGFloat m = 12, row1 = 8, row2 = 58;
    elapsed_->setFrame(CGRectMake(m, row1 + 6, 48, 20));
    remaining_->setFrame(CGRectMake(b.size.width - m - 52, row1 + 6, 52, 20));
    // At a width of 400 the elapsed text ends at 60, the scrubber runs from 66 to 330 and the
    // remaining text starts at 336. The 112 covers both texts and their gaps, so change them
    // together. Below a width of 136 the clamp stops the width from going negative.
    scrubber_->setFrame(CGRectMake(m + 54, row1, std::max<CGFloat>(0, b.size.width - 2 * m - 112), 31));
    speed_->setFrame(CGRectMake(m, row1 + 30, b.size.width - 2 * m, 14));
    instructions_->setFrame(CGRectMake(m, row1 + 44, b.size.width - 2 * m, 14));
    play_->setFrame(CGRectMake(m, row2, 56, 30));
    skipBack_->setFrame(CGRectMake(m + 60, row2 - 7, 44, 44));
    sleep_->setFrame(CGRectMake(b.size.width - m - 56, row2, 56, 30));
    subtitles_->setFrame(CGRectMake(b.size.width - m - 56 - 84, row2, 80, 30));
    // Takes what is left between the skip button and the subtitles button: at a width of 400 it
    // runs from 128 to 240, and the subtitles button starts at 248. Below a width of 288 it
    // shrinks to nothing.
    volume_->setFrame(CGRectMake(m + 116, row2 - 2, std::max<CGFloat>(0, b.size.width - 2 * m - 116 - 148), 34));
}
