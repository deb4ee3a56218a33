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
    std::shared_ptr<AVPictureInPictureController> controller(new AVPictureInPictureController());
    controller->playerLayer_ = layer;
    if (layer) {
        std::weak_ptr<AVPictureInPictureController> weak = controller;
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
    auto keep = shared_from_this();
    observers_.notify("pictureInPicturePossible", Value(!possible), nullptr);
}

CGRect AVPictureInPictureController::floatingFrameInBounds(CGRect bounds, CGSize pictureSize) {
    const double aspect = pictureSize.width > 0 && pictureSize.height > 0 && std::isfinite(pictureSize.width / pictureSize.height)
                              ? pictureSize.width / pictureSize.height
                              : 16.0 / 9.0;
    const CGFloat shorter = std::min(bounds.size.width, bounds.size.height);
    CGFloat width = std::round(shorter / 3 * std::max(1.0, aspect));
    width = std::min(width, std::max<CGFloat>(0, bounds.size.width - 2 * kPictureInPictureMargin));
    const CGFloat height = std::round(width / aspect);
    return CGRectMake(CGRectGetMaxX(bounds) - kPictureInPictureMargin - width,
                      CGRectGetMaxY(bounds) - kPictureInPictureMargin - height, width, height);
}

void AVPictureInPictureController::startPictureInPicture() {
    if (panel_) return;
    updatePossible();
    auto layer = playerLayer_.lock();
    UIWindow* window = layerWindow();
    auto player = layer ? layer->player() : nullptr;
    if (!possible_ || !window || !player) return;

    auto item = player->currentItem();
    auto pictureLayer = std::make_shared<AVPlayerLayer>();
    pictureLayer->setContentsGravity(kCAGravityResizeAspect);
    auto panel = std::make_shared<AVPictureInPicturePanelView>(
        floatingFrameInBounds(window->bounds(), item ? item->presentationSize() : CGSizeZero), pictureLayer);
    pictureLayer->setPlayer(player);
    // The picture on show now, so that a paused video does not float as a black box.
    pictureLayer->setContents(layer->contents());
    panel->setBackgroundColor(UIColor::blackColor());
    panel->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
    pictureLayer->setCornerRadius(6);
    pictureLayer->setMasksToBounds(true);
    pictureLayer->setBorderWidth(1);
    pictureLayer->setBorderColor(UIColor::colorWithWhite_alpha(1, 0.35)->CGColor());
    panel->setAccessibilityLabel("Picture in Picture");
    std::weak_ptr<AVPictureInPictureController> weak = std::static_pointer_cast<AVPictureInPictureController>(shared_from_this());
    panel->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(this, [weak](UIGestureRecognizer&) {
        if (auto self = weak.lock()) self->stopPictureInPicture();
    }));
    window->addSubview(panel);
    panel_ = panel;
    layer->setHidden(true);
    observers_.notify("pictureInPictureActive", Value(false), nullptr);
    if (auto d = delegate()) d->pictureInPictureControllerDidStartPictureInPicture(*this);
}

void AVPictureInPictureController::stopPictureInPicture() {
    if (!panel_) return;
    auto keep = shared_from_this();
    auto panel = std::move(panel_);
    panel_.reset();
    panel->removeFromSuperview();
    if (auto layer = playerLayer_.lock()) layer->setHidden(false);
    observers_.notify("pictureInPictureActive", Value(true), nullptr);
    if (auto d = delegate()) d->pictureInPictureControllerDidStopPictureInPicture(*this);
}
