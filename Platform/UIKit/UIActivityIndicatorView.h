#pragma once

#include "UIKit/UIView.h"

enum UIActivityIndicatorViewStyle {
    UIActivityIndicatorViewStyleWhiteLarge,
    UIActivityIndicatorViewStyleWhite,
    UIActivityIndicatorViewStyleGray,
};

// Twelve spokes; while animating, the bright spoke steps round twelve times a second on the media clock.
// The clock only ticks for it while it is in a window: a spinner left animating in a view that is
// not shown (a list loaded behind another) costs no frames and keeps no animation running. Each step
// wakes the clock once and redraws the spinner's own rectangle (UIWindow draws only what changed); the
// steps are endless (CAMediaClock::scheduleEndlessStepAt), so a screen whose only motion is a spinner
// counts as settled.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite);
    explicit UIActivityIndicatorView(CGRect frame);
    ~UIActivityIndicatorView() override;

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    const UIColorRef& color() const { return color_; }
    void setColor(UIColorRef color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool h);
    void startAnimating();
    // Virtual so that a spinner with a delayed start can also cancel the start it has scheduled.
    virtual void stopAnimating();
    bool isAnimating() const { return animating_; }
    // The bright spoke, 0 to 11.
    int step() const { return step_; }
    static constexpr double kStepsPerSecond = 12;

    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    void didMoveToWindow() override;

private:
    // Steps while animating in a window, else not.
    void updateStepping();
    // Shows the spoke of now and schedules the next.
    void scheduleNextStep();

    UIActivityIndicatorViewStyle style_;
    UIColorRef color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    CFTimeInterval animationStart_ = 0;
    uint64_t nextStep_ = 0;  // the clock's call for the next spoke
    int step_ = 0;
};

// A bar showing progress from 0 to 1 over a track.
class UIProgressView : public UIView {
public:
    explicit UIProgressView(CGRect frame = CGRectMake(0, 0, 150, 2));
    float progress() const { return progress_; }
    void setProgress(float p);
    // Animated changes move on the media clock over 0.25 s.
    void setProgress_animated(float p, bool animated);
    const UIColorRef& progressTintColor() const { return progressTint_; }
    void setProgressTintColor(UIColorRef c) { progressTint_ = std::move(c), setNeedsDisplay(); }
    const UIColorRef& trackTintColor() const { return trackTint_; }
    void setTrackTintColor(UIColorRef c) { trackTint_ = std::move(c), setNeedsDisplay(); }
    CGSize sizeThatFits(CGSize size) const override { return {size.width > 0 ? size.width : bounds().size.width, 2}; }
    void drawRect(CGRect rect) override;
    void tintColorDidChange() override { setNeedsDisplay(); }

private:
    float progress_ = 0;
    float shown_ = 0;
    uint64_t ticker_ = 0;
    UIColorRef progressTint_, trackTint_;
};
