#pragma once

#include <memory>

#include "Transitions/QVTransition.h"
#include "UIKit/UIImageView.h"

// A transition from one child view controller's view to another's inside their parent's view.
//
// Prepared (animated path): a clipping container view is put where the outgoing view is (just above
// it when it sits directly in the parent view), both controllers' views take the outgoing view's
// place in it, the appearance calls begin, and the outgoing view, then the incoming one, are added
// to the container. Cleaned up: the incoming view takes the container's place in the parent view,
// the container leaves with the outgoing view, the appearance calls end. Without animation the
// incoming view simply replaces the outgoing one. The outgoing controller stays a child of the
// parent; only its view leaves.
//
// fromView / toView are what a style animates: the live views, or image snapshots of them when
// useSnapshots is set. A plain QVViewControllerTransition never animates.
class QVViewControllerTransition : public QVTransition {
public:
    const std::shared_ptr<UIViewController>& fromViewController() const { return fromViewController_; }
    void setFromViewController(std::shared_ptr<UIViewController> controller) { fromViewController_ = std::move(controller); }
    const std::shared_ptr<UIViewController>& toViewController() const { return toViewController_; }
    void setToViewController(std::shared_ptr<UIViewController> controller) { toViewController_ = std::move(controller); }

    // The snapshot when useSnapshots is set, else the controller's view.
    UIViewRef fromView();
    UIViewRef toView();
    // An image view of the controller's view at its frame, made on first use; nullptr (and tried
    // again next time) while the view has no area.
    std::shared_ptr<UIImageView> fromViewSnapshot();
    std::shared_ptr<UIImageView> toViewSnapshot();
    void setFromViewSnapshot(std::shared_ptr<UIImageView> snapshot) { fromViewSnapshot_ = std::move(snapshot); }
    void setToViewSnapshot(std::shared_ptr<UIImageView> snapshot) { toViewSnapshot_ = std::move(snapshot); }
    // A change of direction discards the snapshots.
    void setReverse(bool reverse) override;

    // Makes the incoming controller load its view.
    void loadToView();
    void beginTransition() override;
    void prepareTransition() override;
    void cleanupTransition() override;
    void performNonAnimatedTransition() override;
    void transitionDidEnd() override;
    // The appearance calls to both controllers, when the parent's view is in a window.
    void beginAppearanceTransition();
    void endAppearanceTransition();

    // Outgoing 2, incoming 1 (and controllers inside them), else the base's answer.
    QVTransitionRole roleForViewController(const UIViewController* controller) const override;
    // The container view's bounds (zero without one).
    CGRect fillBoundsTargetRect() const;
    // `transform` scaled by the target's size over the source's size.
    CATransform3D fillBoundsScaleTransformFromTransform_sourceRect(const CATransform3D& transform, CGRect source) const;

    std::string description() const override;

protected:
    // Only subclasses (the styles) animate by default.
    bool defaultAnimated() const override;
    std::shared_ptr<QVTransition> makeInstance() const override;
    void copyFieldsTo(QVTransition& copy) const override;

private:
    std::shared_ptr<UIImageView> snapshotOf(const std::shared_ptr<UIViewController>& controller,
                                            std::shared_ptr<UIImageView>& slot);

    std::shared_ptr<UIViewController> fromViewController_, toViewController_;
    std::shared_ptr<UIImageView> fromViewSnapshot_, toViewSnapshot_;
};
using QVViewControllerTransitionRef = std::shared_ptr<QVViewControllerTransition>;
