/*
 * Wraps a route list in an action sheet and reports the user's choice to the engine's video view.
 * The constructor prepares the list and the cancel button, and initWithType then connects the
 * delegate and installs the list as content. From there the list drives the sheet through the
 * delegate calls: changed contents measure and install it again, and a picked route closes the
 * sheet.
 */
#include "AV/Views/QVAVRoutingViewController.h"

#include <algorithm>

#include "AV/Views/QVAVVideoView.h"
#include "Foundation/NSBundle.h"

QVAVRoutingViewController::QVAVRoutingViewController(std::shared_ptr<QVAVPlayer> player, int64_t type, bool includeMirroring,
                                                     std::shared_ptr<MPAudioDeviceController> routes)
    : UIAlertController({}, {}, UIAlertControllerStyleActionSheet),
      player_(std::move(player)),
      routingViewController_(std::make_shared<MPAVRoutingViewController>(0, std::move(routes))) {
    routingViewController_->setCellBackgroundColor(UIColor::whiteColor());
    routingViewController_->setMediaItemType(type);
    routingViewController_->setAllowMirroring(includeMirroring);
    addAction(UIAlertAction::actionWithTitle_style_handler(NSLocalizedString("Cancel"), UIAlertActionStyleCancel, nullptr));
}

std::shared_ptr<QVAVRoutingViewController> QVAVRoutingViewController::initWithType(std::shared_ptr<QVAVPlayer> player, int64_t type,
                                                                                   std::shared_ptr<MPAudioDeviceController> routes) {
    // Mirroring is switched off for sheets made here; the constructor's flag is the way to allow
    // it.
    auto controller = std::make_shared<QVAVRoutingViewController>(std::move(player), type, false, std::move(routes));
    // The list becomes a child, and tells its delegate, only once the controller is shared.
    controller->routingViewController_->setDelegate(
        std::shared_ptr<MPAVRoutingViewControllerDelegate>(controller, static_cast<MPAVRoutingViewControllerDelegate*>(controller.get())));
    controller->updateContentViewController();
    return controller;
}

CGSize QVAVRoutingViewController::computedPreferredContentSize() const {
    CGSize size = routingViewController_->preferredContentSize();
    // A list 800 points high gives 500, one 320 points high stays at 320, and the width is left
    // alone.
    size.height = std::min(size.height, kMaximumHeight);
    return size;
}

void QVAVRoutingViewController::updateContentViewController() {
    preferredSize_ = computedPreferredContentSize();
    setPreferredContentSize(preferredSize_);
    setContentViewController(routingViewController_);
}

void QVAVRoutingViewController::routingViewController_didPickRoute(MPAVRoutingViewController&, const MPAudioRoute& route) {
    // The player and the name are copied before the dismissal, which may release the sheet and its
    // list, while the route is just a reference.
    auto player = player_;
    const std::string name = route.name;
    dismissViewControllerAnimated_completion(true);
    if (player)
        if (auto video = player->videoView()) video->setAirplayRouteName(name);
}

void QVAVRoutingViewController::routingViewControllerDidUpdateContents(MPAVRoutingViewController&) { updateContentViewController(); }

void QVAVRoutingViewController::routingViewControllerDidShowAirPlayDebugScreen(MPAVRoutingViewController&) {
    dismissViewControllerAnimated_completion(true);
}
