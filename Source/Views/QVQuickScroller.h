#pragma once

#include <memory>

#include "UIKit/UIControl.h"
#include "UIKit/UIImageView.h"

// A thin vertical control laid over the edge of a long list: a column of dots the user touches and
// drags along to jump anywhere. While a finger is on it a track shows behind the dots and `value`
// follows the finger from 0 (20 points below the top) to 1 (20 points above the bottom), each change
// sent as ValueChanged (except 0 from a touch above the control); lifting the finger sets -1 and
// sends nothing. A control 40 points high or less has no travel and gives 0.
//
//   auto scroller = std::make_shared<QVQuickScroller>(CGRectMake(width - 40, 0, 40, height));
//   scroller->addAction_forControlEvents([&](UIControl& c, UIEvent*) {
//       jumpTo(static_cast<QVQuickScroller&>(c).value());
//   }, UIControlEventValueChanged);
class QVQuickScroller : public UIControl {
public:
    QVQuickScroller() : QVQuickScroller(CGRectZero) {}
    explicit QVQuickScroller(CGRect frame);

    float value() const { return value_; }
    bool isUserScrolling() const { return userScrolling_; }
    const std::shared_ptr<UIImageView>& background() const { return background_; }
    const std::shared_ptr<UIImageView>& foreground() const { return foreground_; }

    // The track: "quickScroll-track" stretchable with top cap 13 (the size is not used).
    static UIImageRef backgroundForSize(CGSize size);
    // The dots for a control of that size, drawn once per size and kept for the process; none for
    // the zero size.
    static UIImageRef foregroundForSize(CGSize size);

    void layoutSubviews() override;
    bool beginTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    bool continueTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void endTrackingWithTouch_withEvent(UITouch* touch, UIEvent* event) override;
    void cancelTrackingWithEvent(UIEvent* event) override;
    // The value for a touch at y (in the control) of a control `height` high.
    static float valueForTouchY(CGFloat y, CGFloat height);

private:
    void updateValueForTouch(UITouch* touch);
    void endScrolling();

    std::shared_ptr<UIImageView> background_, foreground_;
    bool userScrolling_ = false;
    float value_ = -1;
};
using QVQuickScrollerRef = std::shared_ptr<QVQuickScroller>;
