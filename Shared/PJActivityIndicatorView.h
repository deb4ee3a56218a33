#pragma once

#include <memory>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIColor.h"

// A spinner that can start after a short delay, so that a load which ends quickly never shows one.
//
// startAnimatingWithDelay schedules the spinner's start on the calling thread's run loop
// kStartDelaySeconds later; stopAnimating cancels every start still pending and stops the spinner.
// willOrIsAnimating is true from a delayed start until the spinner is stopped, whether or not the
// delay has run out. Main thread only, like every view.
class NSRunLoop;

class PJActivityIndicatorView : public UIActivityIndicatorView {
public:
    static constexpr double kStartDelaySeconds = 0.3;

    explicit PJActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyleWhite);
    explicit PJActivityIndicatorView(CGRect frame);
    ~PJActivityIndicatorView() override;

    // Black at alpha 0.6: the colour every spinner of the application takes.
    static UIColorRef lightModeColor();
    // White at alpha 0.9, for a dark appearance; nothing applies it yet.
    static UIColorRef darkModeColor();

    bool willOrIsAnimating() const { return willOrIsAnimating_; }
    // Each call schedules one more start; one stopAnimating cancels them all.
    void startAnimatingWithDelay();
    void stopAnimating() override;

private:
    void _updateColor();
    void cancelDelayedStarts();

    bool willOrIsAnimating_ = false;
    std::weak_ptr<NSRunLoop> startLoop_;  // where the delayed starts wait
};
