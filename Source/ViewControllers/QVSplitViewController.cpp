/*
 * Lays out two child controllers in a left and a right pane with a divider between them. The child
 * slots outlive the view: replaceChild fills them at any time, and viewDidLoad places the views of
 * those set earlier. All geometry comes from _layout, which works from the view's bounds, the
 * orientation and the stored distances. usesDidLayoutSubviews_ decides whether the loading,
 * appearance and rotation callbacks run it or leave it to the layout pass.
 */
#include "ViewControllers/QVSplitViewController.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ObjC/ObjCClass.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIScreen.h"
#include "UIKit/_UIBackdropView.h"
#include "Utilities/QVDevicePredicates.h"
#include "ViewControllers/ViewControllerContaining/UIViewController+QVViewControllerContaining.h"

OBJC_REGISTER_CLASS(QVSplitViewController, QVViewController);

using namespace UIViewController_QVViewControllerContaining;

QVSplitViewController::~QVSplitViewController() = default;

void QVSplitViewController::initCommon() {
    QVViewController::initCommon();
    // The setter asks for a layout, which returns at once while no view is loaded.
    setDistance(216);
    setDividerWidth(1);
    setLeftViewControllerWidth(320);
}

void QVSplitViewController::releaseViews() {
    leftView_.reset();
    rightView_.reset();
    // Must go with the view: _layout creates a divider only when there is none, so a kept one
    // would never be added to the next view.
    divider_.reset();
    backdropView_.reset();
    QVViewController::releaseViews();
}

// slot is the member itself, so assigning it changes the left or right controller. A null
// controller just empties the slot. While the view is not loaded only the parent link is made, and
// viewDidLoad places the child's view.
void QVSplitViewController::replaceChild(UIViewControllerRef& slot, const UIViewControllerRef& controller, const UIViewRef& pane) {
    if (slot == controller) return;
    if (slot) {
        // The check keeps a view from being loaded merely to be removed.
        if (slot->isViewLoaded()) slot->view()->removeFromSuperview();
        qv_removeFromParentViewController(*slot);
    }
    slot = controller;
    if (!controller) return;
    // A controller arriving while the split view is being edited joins in that state.
    controller->setEditing(isEditing());
    qv_addChildViewController(*this, controller);
    if (isViewLoaded() && pane) {
        controller->view()->setFrame(pane->bounds());
        pane->addSubview(controller->view());
    }
}

void QVSplitViewController::setLeftViewController(const UIViewControllerRef& controller) {
    replaceChild(leftViewController_, controller, leftView_);
}

void QVSplitViewController::setRightViewController(const UIViewControllerRef& controller) {
    replaceChild(rightViewController_, controller, rightView_);
}

void QVSplitViewController::setDistance(CGFloat distance) {
    if (distance == distance_) return;
    distance_ = distance;
    // Runs at once, even when usesDidLayoutSubviews_ leaves the other layouts to the layout pass.
    _layout();
}

void QVSplitViewController::setPortraitDistance(CGFloat distance) {
    if (std::fabs(distance - portraitDistance_) <= std::numeric_limits<double>::epsilon()) return;
    portraitDistance_ = distance;
    _layout();
}

// An empty pane does not object. Once the left controller refuses, the right one is not asked.
bool QVSplitViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const {
    bool answer = true;
    if (leftViewController_) answer = answer && leftViewController_->shouldAutorotateToInterfaceOrientation(orientation);
    if (rightViewController_) answer = answer && rightViewController_->shouldAutorotateToInterfaceOrientation(orientation);
    return answer;
}

void QVSplitViewController::setEditing_animated(bool editing, bool animated) {
    QVViewController::setEditing_animated(editing, animated);
    if (leftViewController_) leftViewController_->setEditing_animated(editing, animated);
    if (rightViewController_) rightViewController_->setEditing_animated(editing, animated);
}

void QVSplitViewController::loadView() {
    auto root = std::make_shared<UIView>(UIScreen::mainScreen()->bounds());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // The left pane starts as tall as the view (layout passes keep its height) but without a width,
    // so a first portrait pass parks it at leftViewControllerWidth.
    leftView_ = std::make_shared<UIView>(CGRectMake(0, 0, 0, root->bounds().size.height));
    leftView_->setAutoresizingMask(UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleRightMargin);
    rightView_ = std::make_shared<UIView>(root->bounds());
    rightView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    root->addSubview(leftView_);
    root->addSubview(rightView_);
    if (usesBackdropView_) {
        auto backdrop = std::make_shared<_UIBackdropView>(root->bounds(), 0);
        backdrop->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        backdrop->setUserInteractionEnabled(true);
        root->addSubview(backdrop);
        // Added last but sent behind both panes, so it shows through them rather than covering
        // them.
        root->sendSubviewToBack(backdrop.get());
        backdropView_ = backdrop;
    }
    setView(root);
}

void QVSplitViewController::viewDidLoad() {
    QVViewController::viewDidLoad();
    // Handles controllers set before the view existed, and those kept across releaseViews. Asking
    // for their views here loads them.
    for (auto [controller, pane] : {std::pair{leftViewController_.get(), leftView_.get()}, {rightViewController_.get(), rightView_.get()}})
        if (controller && pane) {
            controller->view()->setFrame(pane->bounds());
            pane->addSubview(controller->view());
        }
    layoutUnlessDeferred();
}

void QVSplitViewController::layoutUnlessDeferred() {
    if (!usesDidLayoutSubviews_) _layout();
}

// Works out t, the divider's position, and w, where the right pane starts, then sets every frame
// from the two. Nothing happens until the view and both panes exist.
void QVSplitViewController::_layout() {
    if (!isViewLoaded() || !leftView_ || !rightView_) return;
    const CGRect v = view()->bounds();
    if (backdropView_) backdropView_->setFrame(v);
    // The bounds, not the frame: portrait parks the pane at a negative x, and taking that origin
    // over would keep it off screen in landscape.
    const CGRect l = leftView_->bounds();
    const bool portrait = isPortrait();
    CGFloat t = 0;
    if (!(portrait && ignoresDistanceInPortrait_)) {
        const CGFloat limit = portrait ? v.size.height : v.size.width;
        // The distance is held between 0 and the view's extent along the split. The inner max
        // keeps the upper limit from falling below 0, which std::clamp does not allow.
        t = std::clamp<CGFloat>(portrait ? portraitDistance_ : distance_, 0, std::max<CGFloat>(0, limit));
    }
    const CGFloat u = dividerWidth_ < 0 ? 0 : dividerWidth_;
    // Rounded down so the right pane starts on a whole point: 216.5 + 1 gives 217, while the
    // divider stays at 216.5.
    const CGFloat w = std::floor(t + u);
    CGRect dividerFrame;
    if (!portrait || showLeftViewInPortrait_) {
        // In a landscape view of 1024 by 768 with distance 216 and divider 1, the left pane is 216
        // wide, the divider sits at 216, and the right pane starts at 217 with a width of 807.
        leftView_->setFrame(CGRectMake(l.origin.x, l.origin.y, t, l.size.height));
        rightView_->setFrame(CGRectMake(v.origin.x + w, v.origin.y, v.size.width - w, v.size.height));
        dividerFrame = CGRectMake(v.origin.x + t, v.origin.y, u, v.size.height);
    } else {
        // The pane keeps the width of its last layout, for example 216 after landscape, and is
        // moved just beyond the left edge. leftViewControllerWidth_ serves when it has no width
        // yet.
        const CGFloat width = l.size.width == 0 ? leftViewControllerWidth_ : l.size.width;
        leftView_->setFrame(CGRectMake(-width, l.origin.y, width, l.size.height));
        // Here the distance runs downwards. With portraitDistance 100 and divider 1 in a view of
        // 768 by 1024, the right pane starts at y 101 with a height of 923, below a horizontal
        // divider at y 100.
        rightView_->setFrame(CGRectMake(v.origin.x, v.origin.y + w, v.size.width, v.size.height - w));
        dividerFrame = CGRectMake(v.origin.x, v.origin.y + t, v.size.width, u);
    }
    if (leftViewController_ && leftViewController_->isViewLoaded()) leftViewController_->view()->setFrame(leftView_->bounds());
    if (rightViewController_ && rightViewController_->isViewLoaded()) rightViewController_->view()->setFrame(rightView_->bounds());
    // Created on the first pass, after the panes, so it lies above them. Its colour and image are
    // set again on every pass, which picks up changed values.
    if (!divider_) {
        divider_ = std::make_shared<UIImageView>(CGRectZero);
        divider_->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
        view()->addSubview(divider_);
    }
    divider_->setBackgroundColor(dividerColor_);
    divider_->setImage(dividerImage_);
    divider_->setFrame(dividerFrame);
}

void QVSplitViewController::viewWillAppear(bool animated) {
    QVViewController::viewWillAppear(animated);
    layoutUnlessDeferred();
}

void QVSplitViewController::viewDidAppear(bool animated) {
    QVViewController::viewDidAppear(animated);
    // Brings back a divider hidden for a rotation without waiting for
    // didRotateFromInterfaceOrientation.
    if (divider_) divider_->setHidden(false);
}

void QVSplitViewController::viewDidLayoutSubviews() {
    QVViewController::viewDidLayoutSubviews();
    if (usesDidLayoutSubviews_) _layout();
}

void QVSplitViewController::willRotateToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    // The backdrop stays hidden until didRotateFromInterfaceOrientation shows it again.
    if (backdropView_) backdropView_->setHidden(true);
    QVViewController::willRotateToInterfaceOrientation_duration(orientation, duration);
    if (divider_ && !showDividerDuringRotation_) divider_->setHidden(true);
    layoutUnlessDeferred();
}

void QVSplitViewController::willAnimateRotationToInterfaceOrientation_duration(UIInterfaceOrientation orientation, double duration) {
    QVViewController::willAnimateRotationToInterfaceOrientation_duration(orientation, duration);
    // Repeated because the layout in the willRotate step may have just created the divider, and
    // viewDidAppear may have shown it since.
    if (divider_ && !showDividerDuringRotation_) divider_->setHidden(true);
    layoutUnlessDeferred();
}

// Counterpart of the willRotate step: shows what was hidden there, then lays out for the
// orientation reached.
void QVSplitViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    if (backdropView_) backdropView_->setHidden(false);
    QVViewController::didRotateFromInterfaceOrientation(from);
    if (divider_ && !showDividerDuringRotation_) divider_->setHidden(false);
    layoutUnlessDeferred();
}
