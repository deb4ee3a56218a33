#pragma once

#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"
#include "Views/QVFlipViewTransition.h"

class QVFlipTransitionController;

// What a flip transition controller reports; every call has an empty default. Held weakly.
class QVFlipTransitionDelegate {
public:
    virtual ~QVFlipTransitionDelegate() = default;
    virtual void flipTransitionDidOpen(QVFlipTransitionController* /*controller*/) {}
    virtual void flipTransitionDidReachHalfOpen(QVFlipTransitionController* /*controller*/) {}
    virtual void flipTransitionDidClose(QVFlipTransitionController* /*controller*/) {}
    virtual void flipTransitionDidReachHalfClosed(QVFlipTransitionController* /*controller*/) {}
    virtual void flipTransition_willRotateToInterfaceOrientation_duration(QVFlipTransitionController* /*controller*/,
                                                                         UIInterfaceOrientation /*orientation*/, double /*duration*/) {}
    virtual void flipTransition_didRotateFromInterfaceOrientation(QVFlipTransitionController* /*controller*/,
                                                                  UIInterfaceOrientation /*from*/) {}
};

// Opens a small card (startImage at startFrame) into a full view controller by turning it over, and
// closes it back into the card. The turning is a QVFlipViewTransition, which is this controller's
// view; the opened controller is this controller's child while open. The opened view keeps 26
// points from the container's left edge and 36 from its right, and at least 12 from its bottom;
// one that comes within 12 points of the top is moved down to 26.
//
//   auto flip = std::make_shared<QVFlipTransitionController>();
//   flip->setStartImage(coverImage);
//   flip->setStartFrame(coverFrameInContainer);
//   flip->setEndFrame(CGRectMake(100, 100, 400, 600));
//   flip->setEndViewController(details);
//   flip->setDuration(0.6);
//   flip->openInView(container);        // ... later: flip->close();
class QVFlipTransitionController : public UIViewController, public QVFlipViewTransitionDelegate {
public:
    const UIImageRef& startImage() const { return startImage_; }
    void setStartImage(UIImageRef image) { startImage_ = std::move(image); }
    const UIViewControllerRef& endViewController() const { return endViewController_; }
    void setEndViewController(UIViewControllerRef controller) { endViewController_ = std::move(controller); }
    // True from openInView until close (or a touch on the open card closes it).
    bool isOpen() const { return open_; }
    void setOpen(bool open) { open_ = open; }
    CGRect startFrame() const { return startFrame_; }
    void setStartFrame(CGRect frame) { startFrame_ = frame; }
    CGRect endFrame() const { return endFrame_; }
    void setEndFrame(CGRect frame) { endFrame_ = frame; }
    float duration() const { return duration_; }
    void setDuration(float duration) { duration_ = duration; }
    std::shared_ptr<QVFlipTransitionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<QVFlipTransitionDelegate>& delegate) { delegate_ = delegate; }
    bool keepCenteredOnRotation() const { return keepCenteredOnRotation_; }
    void setKeepCenteredOnRotation(bool keep) { keepCenteredOnRotation_ = keep; }
    bool noShadow() const { return noShadow_; }
    void setNoShadow(bool noShadow) { noShadow_ = noShadow; }
    const UIColorRef& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(UIColorRef color) { backgroundColor_ = std::move(color); }

    // The flip control (loading the view when needed).
    std::shared_ptr<QVFlipViewTransition> flipView();

    void loadView() override;
    void openInView(UIView* container);
    void close();
    // The rectangle, its size kept, moved inside the view's frame by the margins above.
    CGRect modifyRect_inView(CGRect rect, const UIView* view) const;
    // Moves the card while open or opening: the opened frame follows, centred on it, inside the margins.
    void updateStartFrame(CGRect frame);
    // Re-centres the turn on the flip control's bounds.
    void centerFlip();

    void flipViewOpenTransitionMidpoint(QVFlipViewTransition* view) override;
    void flipViewOpenTransitionFinished(QVFlipViewTransition* view) override;
    void flipViewClosedTransitionMidpoint(QVFlipViewTransition* view) override;
    void flipViewClosedTransitionFinished(QVFlipViewTransition* view) override;

    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation) const override { return true; }
    void willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

private:
    void releaseEndViewController();

    UIImageRef startImage_;
    UIViewControllerRef endViewController_;
    bool open_ = false;
    CGRect startFrame_{}, endFrame_{};
    float duration_ = 0;
    std::weak_ptr<QVFlipTransitionDelegate> delegate_;
    bool keepCenteredOnRotation_ = false;
    bool noShadow_ = false;
    UIColorRef backgroundColor_;
};
using QVFlipTransitionControllerRef = std::shared_ptr<QVFlipTransitionController>;
