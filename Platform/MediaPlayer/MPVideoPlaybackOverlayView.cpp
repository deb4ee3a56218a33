/*
 * Puts playback controls over a movie and turns taps on them into calls on the player. The
 * constructor builds the bars and wires their callbacks; update() pulls time, duration and state
 * from the player into the labels, scrubber and button. show() and hide() flip shown_ and animate
 * alpha, and hitTest_withEvent reads shown_ to decide whether touches land here. A single pending
 * timer, kept in hideId_, does the automatic hide. The player is held weakly, so calls to it are
 * skipped once it is gone.
 */
#include "MediaPlayer/MPVideoPlaybackOverlayView.h"

#include <cmath>
#include <cstdio>

#include "MediaPlayer/MPMoviePlayerController.h"
#include "Foundation/NSBundle.h"
#include "MediaPlayer/MPScrubberView.h"
#include "ObjC/ObjCClass.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"

// Makes alpha readable by key as a double, under the same key that setAlpha announces.
OBJC_REGISTER_CLASS(MPVideoPlaybackOverlayView, UIView)
    .property("alpha", [](const MPVideoPlaybackOverlayView& view) { return Value(static_cast<double>(view.alpha())); });

namespace {

// The play triangle or the two pause bars, white, 22 points.
UIImageRef transportGlyph(bool pause) {
    const CGFloat s = 22;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(s, s), false, 0);
    UIColor::whiteColor()->setFill();
    if (pause) {
        UIBezierPath::bezierPathWithRect(CGRectMake(4, 2, 5, s - 4))->fill();
        // Mirrors the first bar: that one spans x 4 to 9, this one 13 to 18, so both margins and
        // the gap are 4 points.
        UIBezierPath::bezierPathWithRect(CGRectMake(s - 9, 2, 5, s - 4))->fill();
    } else {
        auto path = UIBezierPath::bezierPath();
        path->moveToPoint(CGPointMake(5, 2));
        path->addLineToPoint(CGPointMake(s - 2, s / 2));
        path->addLineToPoint(CGPointMake(5, s - 2));
        path->closePath();
        path->fill();
    }
    UIImageRef image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::shared_ptr<UILabel> timeLabel(NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(UIFont::systemFontOfSize(13));
    label->setTextColor(UIColor::whiteColor());
    label->setTextAlignment(alignment);
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}  // namespace

MPVideoPlaybackOverlayView::MPVideoPlaybackOverlayView(const std::shared_ptr<MPMoviePlayerController>& player)
    : UIView(CGRectZero), player_(player) {
    setBackgroundColor(UIColor::clearColor());
    const auto bar = UIColor::colorWithWhite_alpha(0.08, 0.75);
    topBar_ = std::make_shared<UIView>(CGRectZero);
    topBar_->setBackgroundColor(bar);
    bottomBar_ = std::make_shared<UIView>(CGRectZero);
    bottomBar_->setBackgroundColor(bar);
    addSubview(topBar_);
    addSubview(bottomBar_);

    // The callbacks live as long as the controls do, so a strong capture would keep the player
    // alive with them, in a cycle if the player owns this overlay.
    std::weak_ptr<MPMoviePlayerController> weak = player;
    done_ = UIButton::buttonWithType(UIButtonTypeCustom);
    done_->setTitle_forState(NSLocalizedString("Done"), UIControlStateNormal);
    done_->setTitleColor_forState(UIColor::whiteColor(), UIControlStateNormal);
    done_->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    done_->addTarget_action_forControlEvents(
        this, "done:", [weak](UIControl&, UIEvent*) {
            if (auto p = weak.lock()) p->finishByUser();
        },
        UIControlEventTouchUpInside);
    topBar_->addSubview(done_);

    elapsed_ = timeLabel(NSTextAlignmentRight);
    remaining_ = timeLabel(NSTextAlignmentLeft);
    scrubber_ = std::make_shared<MPScrubberView>(CGRectZero);
    // Each scrub step seeks, then show() refreshes the labels and, during playback, restarts the
    // hide countdown.
    scrubber_->onScrub = [this, weak](double seconds) {
        if (auto p = weak.lock()) p->setCurrentPlaybackTime(seconds);
        show();
    };
    topBar_->addSubview(elapsed_);
    topBar_->addSubview(scrubber_);
    topBar_->addSubview(remaining_);

    playPause_ = UIButton::buttonWithType(UIButtonTypeCustom);
    playPause_->setImage_forState(transportGlyph(false), UIControlStateNormal);
    // A glyph alone says nothing to a screen reader: the button speaks what a tap does.
    playPause_->setAccessibilityIdentifier("PlayButton");
    playPause_->setAccessibilityLabel(NSLocalizedString("Play"));
    playPause_->addTarget_action_forControlEvents(
        this, "playPause:", [this, weak](UIControl&, UIEvent*) {
            auto p = weak.lock();
            if (!p) return;
            // Asks the player at the time of the tap instead of trusting showsPause_, which is
            // only as fresh as the last update().
            if (p->playbackState() == MPMoviePlaybackStatePlaying) {
                p->pause();
            } else {
                p->play();
            }
            show();
        },
        UIControlEventTouchUpInside);
    bottomBar_->addSubview(playPause_);
}

MPVideoPlaybackOverlayView::~MPVideoPlaybackOverlayView() { cancelHide(); }

void MPVideoPlaybackOverlayView::setAlpha(CGFloat alpha) {
    // Made before the base setter runs so that it spans the change; the fades in show() and hide()
    // pass through here too.
    objc::KeyValueChange change(*this, "alpha");
    UIView::setAlpha(alpha);
}

void MPVideoPlaybackOverlayView::layoutSubviews() {
    const CGRect b = bounds();
    const CGFloat w = b.size.width;
    topBar_->setFrame(CGRectMake(0, 0, w, kBarHeight));
    bottomBar_->setFrame(CGRectMake(0, b.size.height - kBarHeight, w, kBarHeight));
    done_->setFrame(CGRectMake(8, 3, 60, 44));
    const CGFloat labelWidth = 56;
    const CGFloat left = 76;
    const CGFloat right = w - 12;
    elapsed_->setFrame(CGRectMake(left, 3, labelWidth, 44));
    remaining_->setFrame(CGRectMake(right - labelWidth, 3, labelWidth, 44));
    // The scrubber takes what the labels leave, 8 points from each. At width 320 the labels span
    // 76 to 132 and 252 to 308, so it starts at 140 and is 104 wide. Below width 216 it would go
    // negative, hence the clamp to 0.
    scrubber_->setFrame(
        CGRectMake(left + labelWidth + 8, 3, std::max<CGFloat>(0, right - left - 2 * labelWidth - 16), 44));
    playPause_->setFrame(CGRectMake(std::round(w / 2 - 22), 3, 44, 44));
}

void MPVideoPlaybackOverlayView::update() {
    auto p = player_.lock();
    if (!p) return;
    const double duration = p->duration();
    const double now = std::max(0.0, p->currentPlaybackTime());
    // During a drag the player's time must not move the thumb from under the finger; the labels
    // then follow the scrubber's value instead.
    if (!scrubber_->isTracking()) scrubber_->setDuration_value(duration, now);
    const double shownTime = scrubber_->isTracking() ? scrubber_->value() : now;
    elapsed_->setText(timeText(shownTime));
    // Negated so that timeText adds the minus: duration 100 at time 40 gives "-1:00". A duration
    // shorter than the shown time is clamped and gives "0:00".
    remaining_->setText(timeText(-(std::max(0.0, duration - shownTime))));
    const bool playing = p->playbackState() == MPMoviePlaybackStatePlaying;
    // Acts only when the state flips. Restarting the countdown on each update() would push the
    // hide back again and again. Pausing cancels it, so the controls stay up.
    if (playing != showsPause_) {
        showsPause_ = playing;
        playPause_->setImage_forState(transportGlyph(playing), UIControlStateNormal);
        playPause_->setAccessibilityLabel(NSLocalizedString(playing ? "Pause" : "Play"));
        if (playing && shown_) scheduleHide();
        if (!playing) cancelHide();
    }
}

std::string MPVideoPlaybackOverlayView::timeText(double seconds) {
    const bool negative = seconds < 0;
    double magnitude = std::fabs(seconds);
    // 359999 seconds is 99:59:59. Larger, infinite and NaN values count as 0, which also keeps the
    // cast to long defined.
    if (!std::isfinite(magnitude) || magnitude > 359999) magnitude = 0;
    const auto total = static_cast<long>(std::floor(magnitude));
    char text[32];
    // 3599 gives "59:59", while 3723 takes this branch and gives "1:02:03".
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%s%ld:%02ld:%02ld", negative ? "-" : "", total / 3600, (total / 60) % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%s%ld:%02ld", negative ? "-" : "", total / 60, total % 60);
    }
    return text;
}

void MPVideoPlaybackOverlayView::show() {
    if (!shown_) {
        shown_ = true;
        UIView::animateWithDuration_animations(0.2, [this] { setAlpha(1); });
    }
    update();
    // Also reached when the controls were already up, so a repeated show() extends their stay. It
    // replaces a hide that update() may just have scheduled.
    if (auto p = player_.lock(); p && p->playbackState() == MPMoviePlaybackStatePlaying) scheduleHide();
}

void MPVideoPlaybackOverlayView::hide() {
    cancelHide();
    if (!shown_) return;
    // Cleared before the fade starts, so the controls stop taking touches at once, not when the
    // animation ends.
    shown_ = false;
    UIView::animateWithDuration_animations(0.3, [this] { setAlpha(0); });
}

void MPVideoPlaybackOverlayView::toggle() {
    if (shown_) {
        hide();
    } else {
        show();
    }
}

void MPVideoPlaybackOverlayView::scheduleHide() {
    cancelHide();
    // The weak reference keeps a pending timer from prolonging the view's life. shared_from_this()
    // needs a shared_ptr owner, so this cannot be called from the constructor.
    std::weak_ptr<UIView> weak = std::static_pointer_cast<UIView>(shared_from_this());
    hideId_ = CAMediaClock::scheduleAfter(kHideDelay, [weak] {
        if (auto self = std::static_pointer_cast<MPVideoPlaybackOverlayView>(weak.lock())) {
            // This timer has already fired; clearing its id first keeps hide() from cancelling it.
            self->hideId_ = 0;
            self->hide();
        }
    });
}

void MPVideoPlaybackOverlayView::cancelHide() {
    // An id of 0 means that no hide is pending.
    if (hideId_) CAMediaClock::cancel(hideId_);
    hideId_ = 0;
}

UIView* MPVideoPlaybackOverlayView::hitTest_withEvent(CGPoint point, UIEvent* event) {
    if (!shown_) return nullptr;
    UIView* hit = UIView::hitTest_withEvent(point, event);
    // The overlay itself and its two bars pass touches through; their controls do not.
    if (hit == this || hit == topBar_.get() || hit == bottomBar_.get()) return nullptr;
    return hit;
}
