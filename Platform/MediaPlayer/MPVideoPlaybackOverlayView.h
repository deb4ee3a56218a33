#pragma once

#include <cstdint>
#include <memory>

#include "UIKit/UIView.h"

class MPMoviePlayerController;
class MPScrubberView;
class UIButton;
class UILabel;

// The movie player's controls over the video: along the top Done, the playing time, the position bar
// and the time left; along the bottom play/pause. A tap on the video shows them, another hides them;
// after 5 seconds of playing they fade out by themselves. "alpha" is observable, so what sits in the
// controls can close itself when they fade.
class MPVideoPlaybackOverlayView : public UIView {
public:
    static constexpr double kHideDelay = 5;
    static constexpr CGFloat kBarHeight = 50;

    explicit MPVideoPlaybackOverlayView(const std::shared_ptr<MPMoviePlayerController>& player);
    ~MPVideoPlaybackOverlayView() override;

    void setAlpha(CGFloat alpha) override;
    bool isShown() const { return shown_; }
    // Shows the controls (animated) and, while the movie plays, hides them again after kHideDelay.
    void show();
    void hide();
    // Shows when hidden, hides when shown (a tap on the video).
    void toggle();

    // Takes in the player's time, duration and state (the player calls it once the overlay is its own).
    void update();

    const std::shared_ptr<UIButton>& doneButton() const { return done_; }
    const std::shared_ptr<UIButton>& playPauseButton() const { return playPause_; }
    const std::shared_ptr<MPScrubberView>& scrubber() const { return scrubber_; }
    const std::shared_ptr<UILabel>& elapsedLabel() const { return elapsed_; }
    const std::shared_ptr<UILabel>& remainingLabel() const { return remaining_; }

    // Touches reach only the controls and what was added to the overlay; elsewhere they fall through
    // to the video (whose tap shows and hides the controls).
    UIView* hitTest_withEvent(CGPoint point, UIEvent* event) override;
    void layoutSubviews() override;

    // "0:07", "1:02:03"; negative times as "-0:03".
    static std::string timeText(double seconds);

private:
    void scheduleHide();
    void cancelHide();

    std::weak_ptr<MPMoviePlayerController> player_;
    std::shared_ptr<UIView> topBar_, bottomBar_;
    std::shared_ptr<UIButton> done_, playPause_;
    std::shared_ptr<MPScrubberView> scrubber_;
    std::shared_ptr<UILabel> elapsed_, remaining_;
    bool shown_ = true;
    bool showsPause_ = false;
    uint64_t hideId_ = 0;
};
