/*
 * Ties a layer to its player: the layer holds the player weakly and registers with it, and the
 * frames the player hands over become the layer's contents.
 */
#include "AVFoundation/AVPlayerLayer.h"

#include "AVFoundation/AVPlayer.h"

std::shared_ptr<AVPlayerLayer> AVPlayerLayer::playerLayerWithPlayer(const std::shared_ptr<AVPlayer>& player) {
    auto layer = std::make_shared<AVPlayerLayer>();
    layer->setContentsGravity(kCAGravityResizeAspect);
    layer->setPlayer(player);
    return layer;
}

AVPlayerLayer::~AVPlayerLayer() {
    // The weak pointers to this layer have expired by now, so it is identified by its address.
    if (auto p = player_.lock()) p->removeLayer(this);
}

void AVPlayerLayer::setPlayer(const std::shared_ptr<AVPlayer>& player) {
    auto old = player_.lock();
    if (old == player) return;
    if (old) old->removeLayer(this);
    player_ = player;
    if (player) player->addLayer(std::static_pointer_cast<AVPlayerLayer>(shared_from_this()));
}

void AVPlayerLayer::setVideoGravity(const std::string& gravity) {
    videoGravity_ = gravity;
    if (gravity == AVLayerVideoGravityResizeAspectFill) setContentsGravity(kCAGravityResizeAspectFill);
    else if (gravity == AVLayerVideoGravityResize) setContentsGravity(kCAGravityResize);
    else setContentsGravity(kCAGravityResizeAspect);
}

void AVPlayerLayer::showFrame(const CGImageRef& frame, double time) {
    setContents(frame);
    shownFrameTime_ = time;
    if (!readyForDisplay_) {
        readyForDisplay_ = true;
        // Sent once, after the contents and time are set. readyForDisplay_ stays true when the
        // player changes.
        observers_.notify("readyForDisplay", Value(false), nullptr);
    }
}
