/*
 * Shows the time in one label that fills the bar. Setting a text stores it and asks for layout;
 * the layout pass then chooses between that text and the local clock.
 */
#include "UIKit/UIStatusBar.h"

#include <ctime>

#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"

UIStatusBar::UIStatusBar() : UIView(CGRectMake(0, 0, 320, kHeight)) {
    setBackgroundColor(UIColor::clearColor());
    time_ = std::make_shared<UILabel>(CGRectZero);
    time_->setFont(UIFont::boldSystemFontOfSize(12));
    time_->setTextAlignment(NSTextAlignmentCenter);
    time_->setBackgroundColor(UIColor::clearColor());
    time_->setTextColor(UIColor::blackColor());
    addSubview(time_);
}

void UIStatusBar::requestStyle_animated(int64_t style, bool) {
    style_ = style;
    // Styles other than 1 give black text.
    time_->setTextColor(style == 1 ? UIColor::whiteColor() : UIColor::blackColor());
}

void UIStatusBar::setTimeText(std::string text) {
    fixedTime_ = std::move(text);
    setNeedsLayout();
}

void UIStatusBar::layoutSubviews() {
    UIView::layoutSubviews();
    std::string text = fixedTime_;
    // An empty fixed text selects the clock, so setting an empty string returns the bar to the
    // current time.
    if (text.empty()) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        // "14:05" needs five characters and the terminator, which fits in eight.
        char buffer[8];
        std::strftime(buffer, sizeof buffer, "%H:%M", &local);
        text = buffer;
    }
    time_->setText(text);
    time_->setFrame(bounds());
}
