#pragma once

#include <memory>
#include <string>
#include <vector>

#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UILabel.h"

// A one-line label that, when its text is wider than it, scrolls the text sideways once on request
// and stops showing the start again. Marquee labels that share a superview and all need to scroll
// start and finish together, timed by the widest text among them.
class QVMarqueeLabel : public UILabel {
public:
    static constexpr const char* kAnimationKey = "QVMarqueeLabelLayerContentOriginXAnimationKey";
    static constexpr CGFloat kGap = 40;            // between the end of the text and its repeated start
    static constexpr CGFloat kPointsPerSecond = 30;
    static constexpr CFTimeInterval kInitialPause = 1.5;

    QVMarqueeLabel() : QVMarqueeLabel(CGRectZero) {}
    explicit QVMarqueeLabel(CGRect frame);

    // Always one line; any other count is logged and ignored.
    void setNumberOfLines(int lines);
    // A different text clears needsAnimation (a running marquee keeps showing the old text).
    void setText(std::string text);
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;

    UIEdgeInsets edgeInsets() const { return edgeInsets_; }
    void setEdgeInsets(UIEdgeInsets insets) {
        edgeInsets_ = insets;
        setNeedsDisplay();
    }
    // Whether the text did not fit at the last static draw.
    bool needsAnimation() const { return needsAnimation_; }
    bool noDelay() const { return noDelay_; }
    bool isRunning() const { return marquee_ != nullptr; }
    // The scrolling picture while a marquee runs.
    const std::shared_ptr<UIImageView>& marquee() const { return marquee_; }

    CGSize textSizeForWidth(CGFloat width) const;
    void drawTextInRect(CGRect rect) override;

    void runOnce();
    // Starts without the initial pause, now and in every later run.
    void runOnceWithoutDelay();
    void setRunning(bool running);
    void startMarqueeIfNecessary();
    void stopMarqueeWithRedisplay(bool redisplay);
    std::vector<QVMarqueeLabel*> siblingMarqueeLabels() const;
    CGFloat maximumMarqueeTextWidth() const;
    void coordinateBeginTimeForMarqueeAnimations(CFTimeInterval beginTime);

private:
    void startMarquee();

    bool noDelay_ = false;
    bool needsAnimation_ = false;
    std::shared_ptr<UIImageView> marquee_;
    UIEdgeInsets edgeInsets_{};
};
