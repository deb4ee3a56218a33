#pragma once

#include <functional>

#include "UIKit/UILabel.h"

// "Showtimes could not be loaded." in the secondary text colour, centred: what a showtimes list shows
// once a fetch has failed, in place of a spinner that would never stop. A tap on it runs the retry
// handler (asking for the showtimes again).
class ShowtimesLoadFailureLabel : public UILabel {
public:
    explicit ShowtimesLoadFailureLabel(CGRect frame);

    const std::function<void()>& retryHandler() const { return retryHandler_; }
    void setRetryHandler(std::function<void()> handler) { retryHandler_ = std::move(handler); }
    // What a tap does.
    void retry();

    static constexpr CGFloat kHeight = 60;

private:
    std::function<void()> retryHandler_;
};
