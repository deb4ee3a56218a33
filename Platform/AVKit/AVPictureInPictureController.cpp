/*
 * Shows a player layer's picture in a small draggable panel added to the layer's own window, and
 * puts it back when the panel is tapped. Starting builds a second player layer on the same player,
 * wraps it in a view, and hides the original layer until the stop. Whether that is possible is
 * cached in possible_ and worked out again when the layer's window changes and at each start. The
 * corner chosen by the last drag is kept between runs, and the geometry for starting and for
 * settling after a drag comes from one static function.
 */
#include "AVKit/AVPictureInPictureController.h"

#include <algorithm>
#include <cmath>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "UIKit/UIColor.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {

constexpr CGFloat kPictureInPictureMargin = 12;

// The floating panel: a view backed by its own player layer on the same player.
class AVPictureInPicturePanelView : public UIView {
public:
    AVPictureInPicturePanelView(CGRect frame, std::shared_ptr<AVPlayerLayer> layer) : UIView(frame, std::move(layer)) {}
};

}  // namespace

std::shared_ptr<AVPictureInPictureController> AVPictureInPictureController::initWithPlayerLayer(
    const std::shared_ptr<AVPlayerLayer>& layer) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<AVPictureInPictureController> controller(new AVPictureInPictureController());
    controller->playerLayer_ = layer;
    if (layer) {
        std::weak_ptr<AVPictureInPictureController> weak = controller;
        // The controller's address is the key under which the destructor removes this observer.
        // The closure holds it weakly, so watching the layer does not keep the controller alive.
        layer->observers().add(controller.get(), {"window"}, [weak](const std::string&, const Value&) {
            if (auto self = weak.lock()) self->updatePossible();
        });
    }
    controller->possible_ = controller->layerWindow() && layer && layer->player();
    return controller;
}

AVPictureInPictureController::~AVPictureInPictureController() {
    if (auto layer = playerLayer_.lock()) {
        layer->observers().remove(this);
        layer->setHidden(false);
    }
    if (panel_) panel_->removeFromSuperview();
}

// Starts at the player layer itself and stops at the first layer whose delegate is a view, even if
// that view is in no window; the answer is then null.
UIWindow* AVPictureInPictureController::layerWindow() const {
    auto layer = playerLayer_.lock();
    // A layer's delegate is the view it backs; the nearest such view up the tree has the window.
    for (CALayer* l = layer.get(); l; l = l->superlayer())
        if (auto* view = dynamic_cast<UIView*>(l->delegate())) return view->window();
    return nullptr;
}

void AVPictureInPictureController::updatePossible() {
    auto layer = playerLayer_.lock();
    const bool possible = layer && layer->player() && layerWindow();
    if (possible == possible_) return;
    possible_ = possible;
    // An observer may let go of the last outside reference during the call below; this one keeps
    // the object alive until the method returns.
    auto keep = shared_from_this();
    observers_.notify("pictureInPicturePossible", Value(!possible), nullptr);
}

CGRect AVPictureInPictureController::floatingFrameInBounds(CGRect bounds, CGSize pictureSize, Corner corner) {
    const double aspect = pictureSize.width > 0 && pictureSize.height > 0 && std::isfinite(pictureSize.width / pictureSize.height)
                              ? pictureSize.width / pictureSize.height
                              : 16.0 / 9.0;
    const CGFloat shorter = std::min(bounds.size.width, bounds.size.height);
    // The picture's shorter side gets a third of the window's. In 390 x 844, a 16:9 picture is 231
    // wide and 130 high, resting bottom right at (147, 702); a 9:16 one is 130 wide and 231 high.
    // A 4:1 picture would be 520 wide, so the next line cuts it to 366 and the height follows as
    // 92.
    CGFloat width = std::round(shorter / 3 * std::max(1.0, aspect));
    width = std::min(width, std::max<CGFloat>(0, bounds.size.width - 2 * kPictureInPictureMargin));
    const CGFloat height = std::round(width / aspect);
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    return CGRectMake(left ? CGRectGetMinX(bounds) + kPictureInPictureMargin : CGRectGetMaxX(bounds) - kPictureInPictureMargin - width,
                      top ? CGRectGetMinY(bounds) + kPictureInPictureMargin : CGRectGetMaxY(bounds) - kPictureInPictureMargin - height,
                      width, height);
}

namespace {

// A panel in a corner keeps its distance from that corner's edges as the window changes size.
UIViewAutoresizing pictureInPictureAutoresizing(AVPictureInPictureController::Corner corner) {
    using Corner = AVPictureInPictureController::Corner;
    const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
    const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
    return (left ? UIViewAutoresizingFlexibleRightMargin : UIViewAutoresizingFlexibleLeftMargin) |
           (top ? UIViewAutoresizingFlexibleBottomMargin : UIViewAutoresizingFlexibleTopMargin);
}

constexpr double kPictureInPictureSnapSeconds = 0.25;

}  // namespace

void AVPictureInPictureController::panelDragged(UIPanGestureRecognizer& pan) {
    auto panel = panel_;
    UIWindow* window = panel ? panel->window() : nullptr;
    if (!window) return;
    switch (pan.state()) {
    case UIGestureRecognizerStateBegan:
        // A snap still running from the last drop would compete with the finger for the panel's
        // position.
        panel->layer()->removeAllAnimations();
        dragStart_ = panel->center();
        [[fallthrough]];
    case UIGestureRecognizerStateChanged: {
        const CGPoint moved = pan.translationInView(window);
        // The translation is added to the centre saved at the start, not to the current one, which
        // already includes the earlier movement.
        panel->setCenter(CGPointMake(dragStart_.x + moved.x, dragStart_.y + moved.y));
        break;
    }
    case UIGestureRecognizerStateEnded:
    case UIGestureRecognizerStateCancelled: {
        const CGRect bounds = UIEdgeInsetsInsetRect(window->bounds(), floatingInsets_);
        const CGPoint at = panel->center();
        // The panel's centre is compared with the middle of the inset bounds. With 390 x 844 and
        // no insets, a drop at (100, 500) is left of 195 and below 422, so it settles bottom left.
        // A centre exactly on a middle line counts as right or bottom.
        const bool left = at.x < CGRectGetMidX(bounds), top = at.y < CGRectGetMidY(bounds);
        corner_ = top ? (left ? Corner::TopLeft : Corner::TopRight) : (left ? Corner::BottomLeft : Corner::BottomRight);
        panel->setAutoresizingMask(pictureInPictureAutoresizing(corner_));
        const CGRect rest = floatingFrameInBounds(bounds, pictureSize_, corner_);
        UIView::animateWithDuration_delay_options_animations_completion(
            kPictureInPictureSnapSeconds, 0, UIViewAnimationOptionCurveEaseOut, [panel, rest] { panel->setFrame(rest); }, nullptr);
        break;
    }
    default:
        break;
    }
}

void AVPictureInPictureController::startPictureInPicture() {
    if (panel_) return;
    // The observer set up at creation listens for "window" only, so a player given to the layer
    // since then is noticed here.
    updatePossible();
    auto layer = playerLayer_.lock();
    UIWindow* window = layerWindow();
    auto player = layer ? layer->player() : nullptr;
    if (!possible_ || !window || !player) return;

    auto item = player->currentItem();
    auto pictureLayer = std::make_shared<AVPlayerLayer>();
    pictureLayer->setContentsGravity(kCAGravityResizeAspect);
    // Kept for later drags, so the panel holds this shape until the next start. Without an item
    // the zero size leads to 16:9.
    pictureSize_ = item ? item->presentationSize() : CGSizeZero;
    auto panel = std::make_shared<AVPictureInPicturePanelView>(floatingFrameInBounds(UIEdgeInsetsInsetRect(window->bounds(), floatingInsets_), pictureSize_, corner_), pictureLayer);
    pictureLayer->setPlayer(player);
    // The picture on show now, so that a paused video does not float as a black box.
    pictureLayer->setContents(layer->contents());
    panel->setBackgroundColor(UIColor::blackColor());
    panel->setAutoresizingMask(pictureInPictureAutoresizing(corner_));
    pictureLayer->setCornerRadius(6);
    pictureLayer->setMasksToBounds(true);
    pictureLayer->setBorderWidth(1);
    pictureLayer->setBorderColor(UIColor::colorWithWhite_alpha(1, 0.35)->CGColor());
    panel->setAccessibilityLabel("Picture in Picture");
    // The controller owns the panel, so gesture closures holding it strongly could keep both alive
    // for good.
    std::weak_ptr<AVPictureInPictureController> weak = std::static_pointer_cast<AVPictureInPictureController>(shared_from_this());
    panel->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->stopPictureInPicture();
    }));
    panel->addGestureRecognizer(std::make_shared<UIPanGestureRecognizer>(this, [weak](UIGestureRecognizer& recognizer) {
        if (auto self = weak.lock()) self->panelDragged(static_cast<UIPanGestureRecognizer&>(recognizer));
    }));
    window->addSubview(panel);
    // Set before anyone is told, so observers and the delegate already find the controller active.
    panel_ = panel;
    layer->setHidden(true);
    observers_.notify("pictureInPictureActive", Value(false), nullptr);
    if (auto d = delegate()) d->pictureInPictureControllerDidStartPictureInPicture(*this);
}

void AVPictureInPictureController::stopPictureInPicture() {
    if (!panel_) return;
    auto keep = shared_from_this();
    // Emptying panel_ first makes a nested stop return at once and lets observers see the inactive
    // state. The local reference keeps the panel alive to the end, since the tap that led here may
    // come from its own recognizer.
    auto panel = std::move(panel_);
    panel_.reset();
    panel->removeFromSuperview();
    if (auto layer = playerLayer_.lock()) layer->setHidden(false);
    observers_.notify("pictureInPictureActive", Value(true), nullptr);
    if (auto d = delegate()) d->pictureInPictureControllerDidStopPictureInPicture(*this);
}
