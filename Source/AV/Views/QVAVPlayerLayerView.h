#pragma once

#include <memory>

#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "UIKit/UIView.h"

// A view whose backing layer is a player layer, so the view shows the player's pictures.
class QVAVPlayerLayerView : public UIView {
public:
    QVAVPlayerLayerView();
    static std::shared_ptr<QVAVPlayerLayerView> playerLayerViewWithPlayer(const std::shared_ptr<AVPlayer>& player);

    std::shared_ptr<AVPlayerLayer> videoLayer() const { return std::static_pointer_cast<AVPlayerLayer>(layer()); }
    std::shared_ptr<AVPlayer> player() const { return videoLayer()->player(); }
    void setPlayer(const std::shared_ptr<AVPlayer>& player) { videoLayer()->setPlayer(player); }
    // The layer's observers (picture in picture) hear that it came into or left a window.
    void didMoveToWindow() override { videoLayer()->windowDidChange(); }
};
