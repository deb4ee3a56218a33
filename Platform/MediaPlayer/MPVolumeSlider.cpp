/*
 * Ties a slider to the audio session's output volume in both directions. The value-changed action
 * writes the slider's value to the session, and the session's notification brings changes back
 * through volumeChanged(), which ignores them during a drag.
 */
#include "MediaPlayer/MPVolumeSlider.h"

#include "AVFoundation/AVAudioSession.h"
#include "Foundation/NSNotificationCenter.h"

MPVolumeSlider::MPVolumeSlider(CGRect frame, int style) : UISlider(frame), style_(style) {
    setValue(AVAudioSession::sharedInstance()->outputVolume());
    setAccessibilityLabel("Volume");
    if (style_ == 1) {
        setMinimumTrackTintColor(UIColor::whiteColor());
        setMaximumTrackTintColor(UIColor::colorWithWhite_alpha(1, 0.3));
    }
    addAction_forControlEvents(
        [](UIControl& sender, UIEvent*) {
            AVAudioSession::sharedInstance()->setOutputVolume(static_cast<MPVolumeSlider&>(sender).value());
        },
        UIControlEventValueChanged);
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this, [this](const NSNotification&) { volumeChanged(); }, AVAudioSessionOutputVolumeDidChangeNotification, nullptr);
}

// The observer's block captures this, so it must be removed before the slider goes.
MPVolumeSlider::~MPVolumeSlider() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

void MPVolumeSlider::volumeChanged() {
    // While the finger holds the thumb, the finger wins.
    if (isTracking()) return;
    setValue(AVAudioSession::sharedInstance()->outputVolume());
}

bool MPVolumeSlider::pointInside_withEvent(CGPoint point, UIEvent* event) const {
    // Extends the touch area upward only: with an inset of 10, y from -10 to just under 0 counts,
    // within the slider's width.
    if (hitTopInset_ > 0 && point.y < 0 && point.y >= -hitTopInset_ && point.x >= 0 && point.x <= bounds().size.width) return true;
    return UISlider::pointInside_withEvent(point, event);
}
