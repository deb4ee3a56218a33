#pragma once

#include <functional>
#include <memory>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/Views/QVCustomSlider.h"
#include "AV/Views/QVSkipBackButton.h"
#include "AV/Views/QVSubtitlesViewController.h"
#include "AVFoundation/AVChapterReader.h"
#include "AV/Views/QVVolumeView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"

// The developer player's control bar: play/pause, skip back 15 s, a scrubber with fine speeds (drag
// away from it to slow down; the speed and the instructions show while scrubbing), elapsed and
// remaining time, the volume with its route button, the sleep timer, and the subtitles list (the
// file's subtitle tracks, read from it; the chosen track's line shows in `subtitleLabel`, which the
// screen places over the picture). Sheets are presented by the `present` callback (the window's root
// controller).
class MediaPlayerControls : public UIView, public QVCustomSliderDelegate, public QVSubtitlesViewControllerDelegate {
public:
    static constexpr CGFloat kHeight = 96;
    using Present = std::function<void(std::shared_ptr<UIViewController>)>;

    MediaPlayerControls(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present);
    static std::shared_ptr<MediaPlayerControls> make(CGRect frame, std::shared_ptr<QVAVPlayer> player, Present present);

    // "m:ss" of a playing time (0:00 for one not known).
    static std::string clockText(double seconds);
    // Times and the play button from the engine (main thread); the scrubber stays while it is held.
    void refresh();
    void layoutSubviews() override;

    const std::shared_ptr<QVCustomSlider>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UIButton>& playButton() const { return play_; }
    const std::shared_ptr<QVSkipBackButton>& skipBackButton() const { return skipBack_; }
    const std::shared_ptr<UIButton>& sleepButton() const { return sleep_; }
    const std::shared_ptr<QVVolumeView>& volumeView() const { return volume_; }
    const std::shared_ptr<UIButton>& subtitlesButton() const { return subtitles_; }
    // The chosen subtitle track's line at the playing time (empty: none).
    const std::shared_ptr<UILabel>& subtitleLabel() const { return subtitleLabel_; }
    // The subtitle tracks a list offers (read from the playing file when the list opens).
    void setSubtitleTracks(std::vector<AVChapterReader::SubtitleTrack> tracks);
    void showSubtitles();

    void subtitlesViewControllerDidCancel(QVSubtitlesViewController& controller) override;
    void subtitlesViewController_didSelectSelectionOption_inSelectionGroup(QVSubtitlesViewController& controller,
                                                                          const std::optional<AVMediaSelectionOption>& option,
                                                                          const AVMediaSelectionGroup& group) override;

    void fineScrubSpeedChanged(QVCustomSlider& slider) override;
    void beginTracking(QVCustomSlider& slider) override;
    void endTracking(QVCustomSlider& slider) override;

private:
    void setUp();
    void showSleepSheet();
    void showRoutes();
    void presentSubtitleList();
    void updateSubtitle();

    std::shared_ptr<QVAVPlayer> player_;
    Present present_;
    std::shared_ptr<QVCustomSlider> scrubber_;
    std::shared_ptr<UIButton> play_, sleep_, subtitles_;
    std::shared_ptr<QVSkipBackButton> skipBack_;
    std::shared_ptr<QVVolumeView> volume_;
    std::shared_ptr<UILabel> elapsed_, remaining_, speed_, instructions_;
    std::shared_ptr<NSObject> sleepController_;
    std::shared_ptr<UILabel> subtitleLabel_;
    std::vector<AVChapterReader::SubtitleTrack> subtitleTracks_;
    std::optional<AVMediaSelectionOption> subtitleOption_;
    std::shared_ptr<UIViewController> subtitleList_;
    std::string subtitleTracksURL_;
    bool resumeAfterScrub_ = false;
};
