#pragma once

#include <memory>
#include <string>

#include "UIKit/UIView.h"

class UILabel;

// A status bar drawn inside a view (as full-screen media controls carry one in their top bar): the
// time of day, centred, in black (style 0) or white (style 1). Its height is kHeight.
class UIStatusBar : public UIView {
public:
    static constexpr CGFloat kHeight = 20;

    UIStatusBar();

    int64_t requestedStyle() const { return style_; }
    void requestStyle_animated(int64_t style, bool animated);
    bool legacy() const { return legacy_; }
    void setLegacy(bool legacy) { legacy_ = legacy; }
    CGFloat currentHeight() const { return kHeight; }

    // The time shown ("14:05"); empty: the current local time, read when the bar lays out.
    const std::string& timeText() const { return fixedTime_; }
    void setTimeText(std::string text);
    const std::shared_ptr<UILabel>& timeLabel() const { return time_; }

    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kHeight}; }
    void layoutSubviews() override;

private:
    int64_t style_ = 0;
    bool legacy_ = false;
    std::string fixedTime_;
    std::shared_ptr<UILabel> time_;
};
