#pragma once

#include <functional>
#include <memory>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/Views/QVCustomSlider.h"
#include "AV/Views/QVSkipBackButton.h"
#include "AV/Views/QVVolumeView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"

// The developer player's control bar: play/pause, skip back 15 s, a scrubber with fine speeds (drag
// away from it to slow down; the speed and the instructions show while scrubbing), elapsed and
// remaining time, the volume with its route button, and the sleep timer. Sheets are presented by the
// `present` callback (the window's root controller).
class MediaPlayerControls : public UIView, public QVCustomSliderDelegate {
public:
    static constexpr CGFloat kHeight = 96;
    using Present = std::function<void(std::shared_ptr<UIViewController>)>;

    MediaPlayerControls(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present);
    static std::shared_ptr<MediaPlayerControls> make(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present);

    // Times and the play button from the engine (main thread); the scrubber stays while it is held.
    void refresh();
    void layoutSubviews() override;

    const std::shared_ptr<QVCustomSlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UIButton>& playButton() const { return play_; }
    const std::shared_ptr<QVSkipBackButton>& skipBackButton() const { return skipBack_; }
    const std::shared_ptr<UIButton>& sleepButton() const { return sleep_; }
    const std::shared_ptr<QVVolumeView>& volumeView() const { return volume_; }

    void fineScrubSpeedChanged(QVCustomSlider& slider) override;
    void beginTracking(QVCustomSlider& slider) override;
    void endTracking(QVCustomSlider& slider) override;

private:
    void setUp();
    void showSleepSheet();
    void showRoutes();

    std::shared_ptr<QVAVPlayer> player_;
    Present present_;
    std::shared_ptr<QVCustomSlider> scrubber_;
    std::shared_ptr<UIButton> play_, sleep_;
    std::shared_ptr<QVSkipBackButton> skipBack_;
    std::shared_ptr<QVVolumeView> volume_;
    std::shared_ptr<UILabel> elapsed_, remaining_, speed_, instructions_;
    std::shared_ptr<NSObject> sleepController_;
    bool resumeAfterScrub_ = false;
};
