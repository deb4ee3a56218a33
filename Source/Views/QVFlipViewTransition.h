#pragma once

#include <memory>

#include "UIKit/UIControl.h"
#include "UIKit/UIImageView.h"
#include "UIKit/UIViewController.h"

class QVFlipViewTransition;

// Told of each half of a flip; all four calls are made.
class QVFlipViewTransitionDelegate {
public:
    virtual ~QVFlipViewTransitionDelegate() = default;
    virtual void flipViewOpenTransitionMidpoint(QVFlipViewTransition* view) = 0;
    virtual void flipViewOpenTransitionFinished(QVFlipViewTransition* view) = 0;
    virtual void flipViewClosedTransitionMidpoint(QVFlipViewTransition* view) = 0;
    virtual void flipViewClosedTransitionFinished(QVFlipViewTransition* view) = 0;
};

// The moving card's container: a plain view (its frame does only what a view's does).
class QVFlipRootView : public UIView {
public:
    using UIView::UIView;
};

// A full-screen control that opens a small card (the start picture, at `fromFrame`) into a large view
// (`toFrame`) by turning it over about its vertical axis with perspective while it moves and grows,
// and closes it the same way backwards. Halfway through each turn the card's face changes to the
// other picture; once open, the end view controller's live view takes the card's place, and a touch
// down anywhere on the control closes it (once). The background fades to `backgroundViewColor`
// while open; a shadow follows the card unless `noShadow`.
//
// Timing (d = transitionDuration, on the media clock): opening midpoint at d/2 (from the root
// bounds' first half), open at d (the root bounds' second half); closing midpoint at d/2, closed at
// d (from the turn's animation group). Usage:
//
//   auto flip = std::make_shared<QVFlipViewTransition>(tappedFrame);   // fromFrame
//   container->addSubview(flip);
//   flip->setStartView(std::make_shared<UIImageView>(snapshot));
//   flip->setToFrame(bigFrame);                   // before the end controller: it sizes its view
//   flip->setEndViewController(detail);
//   flip->setTransitionDuration(0.6);
//   flip->setDelegate(owner);                     // held weakly
//   flip->flipOpen();
class QVFlipViewTransition : public UIControl {
public:
    // Animation tags of the four steps.
    enum : int { kOpenMidpointTag = 100, kOpenEndTag = 200, kCloseMidpointTag = 300, kCloseEndTag = 400 };

    QVFlipViewTransition() : QVFlipViewTransition(CGRectZero) {}
    explicit QVFlipViewTransition(CGRect frame);

    CGRect fromFrame() const { return fromFrame_; }
    void setFromFrame(CGRect frame) { fromFrame_ = frame; }
    CGRect toFrame() const { return toFrame_; }
    // Also the frame of the root view and of the end controller's view.
    void setToFrame(CGRect frame);
    CGPoint startPosition() const { return startPosition_; }
    void setStartPosition(CGPoint p) { startPosition_ = p; }
    double transitionDuration() const { return transitionDuration_; }
    void setTransitionDuration(double d) { transitionDuration_ = d; }
    bool noShadow() const { return noShadow_; }
    void setNoShadow(bool n) { noShadow_ = n; }
    const UIColorRef& backgroundViewColor() const { return backgroundViewColor_; }
    void setBackgroundViewColor(UIColorRef c) { backgroundViewColor_ = std::move(c); }
    std::shared_ptr<QVFlipViewTransitionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVFlipViewTransitionDelegate>& d) { delegate_ = d; }

    const UIViewRef& startView() const { return startView_; }
    void setStartView(UIViewRef view);
    const UIViewRef& endView() const { return endView_; }
    void setEndView(UIViewRef view);
    const std::shared_ptr<UIViewController>& endViewController() const { return endViewController_; }
    // Snapshots the controller's view as the end picture and sizes its view to toFrame.
    void setEndViewController(std::shared_ptr<UIViewController> controller);
    // The pictures of the start and end views when those are image views.
    UIImageRef startImage() const;
    UIImageRef endImage() const;
    // The moving card's container, made at each opening.
    const std::shared_ptr<QVFlipRootView>& rootView() const { return rootView_; }

    static UIImageRef imageFromViewController(UIViewController& controller);
    void updateCenterPoint(CGPoint point);
    void updateShadowPath();

    void flipOpen();
    void flipClosed();
    // The four steps, run by the animations' ends.
    void startOpenSecondHalf();
    void endOpenTransition();
    void startCloseSecondHalf();
    void endCloseTransition();

private:
    CALayer* cardLayer() const;
    CAAnimationRef withTag(CAAnimationRef animation, int tag);

    CGRect fromFrame_{}, toFrame_{};
    CGPoint startPosition_{};
    UIViewRef startView_, endView_;
    std::shared_ptr<UIViewController> endViewController_;
    std::shared_ptr<QVFlipRootView> rootView_;
    double transitionDuration_ = 0.5;
    std::weak_ptr<QVFlipViewTransitionDelegate> delegate_;
    bool noShadow_ = false;
    UIColorRef backgroundViewColor_;
};
using QVFlipViewTransitionRef = std::shared_ptr<QVFlipViewTransition>;
