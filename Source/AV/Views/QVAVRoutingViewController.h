#pragma once

#include <memory>

#include "AV/Engine/QVAVPlayer.h"
#include "MediaPlayer/MPAVRoutingViewController.h"
#include "UIKit/UIAlertController.h"

// An action sheet holding the route list, sized to it (at most 500 points high) and following its
// size as routes come and go. Picking a route dismisses the sheet and names the route on the
// engine's video view.
class QVAVRoutingViewController : public UIAlertController, public MPAVRoutingViewControllerDelegate {
public:
    static constexpr CGFloat kMaximumHeight = 500;

    // Made through initWithType, which installs the list once the controller is shared.
    QVAVRoutingViewController(std::shared_ptr<QVAVPlayer> player, int64_t type, bool includeMirroring,
                              std::shared_ptr<MPAudioDeviceController> routes = nullptr);
    static std::shared_ptr<QVAVRoutingViewController> initWithType(std::shared_ptr<QVAVPlayer> player, int64_t type,
                                                                   std::shared_ptr<MPAudioDeviceController> routes = nullptr);

    const std::shared_ptr<QVAVPlayer>& player() const { return player_; }
    const std::shared_ptr<MPAVRoutingViewController>& routingViewController() const { return routingViewController_; }
    CGSize preferredSize() const { return preferredSize_; }

    void updateContentViewController();
    // The list's preferred size with its height held to kMaximumHeight.
    CGSize computedPreferredContentSize() const;

    void routingViewController_didPickRoute(MPAVRoutingViewController& controller, const MPAudioRoute& route) override;
    void routingViewControllerDidUpdateContents(MPAVRoutingViewController& controller) override;
    // Dismisses the sheet.
    void routingViewControllerDidShowAirPlayDebugScreen(MPAVRoutingViewController& controller) override;

private:
    std::shared_ptr<QVAVPlayer> player_;
    std::shared_ptr<MPAVRoutingViewController> routingViewController_;
    CGSize preferredSize_{};
};
