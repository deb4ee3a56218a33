/*
 * Builds the view around a player layer of its own and hands out instances that fit the whole
 * picture without distorting it.
 */
#include "AV/Views/QVAVPlayerLayerView.h"

QVAVPlayerLayerView::QVAVPlayerLayerView() : UIView(CGRectZero, std::make_shared<AVPlayerLayer>()) {}

std::shared_ptr<QVAVPlayerLayerView> QVAVPlayerLayerView::playerLayerViewWithPlayer(const std::shared_ptr<AVPlayer>& player) {
    auto view = std::make_shared<QVAVPlayerLayerView>();
    view->videoLayer()->setContentsGravity(kCAGravityResizeAspect);
    view->setPlayer(player);
    return view;
}
