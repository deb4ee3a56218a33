#pragma once

#include <memory>

#include "BaseDateView.h"
#include "UIKit/UITextView.h"

// The message a showtimes list shows in place of its rows when no theater near the place in use
// shows the movie on the chosen day. It is written again whenever the day changes.
class NoShowtimesView : public BaseDateView {
public:
    explicit NoShowtimesView(CGRect frame);

    const std::shared_ptr<UITextView>& textView() const { return textView_; }

    void layoutSubviews() override;
    void update() override;

private:
    std::shared_ptr<UITextView> textView_;
};
