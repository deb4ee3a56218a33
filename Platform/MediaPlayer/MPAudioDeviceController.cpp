/*
 * Fronts a route source: queries and picks go straight to it with nothing cached here, and its
 * change callbacks become notifications on the main thread.
 */
#include "MediaPlayer/MPAudioDeviceController.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"

std::shared_ptr<MPAudioDeviceController> MPAudioDeviceController::controller(std::shared_ptr<MPAudioRouteSource> source) {
    if (!source) source = MPAudioRouteSource::speakerOnly();
    auto controller = std::shared_ptr<MPAudioDeviceController>(new MPAudioDeviceController(std::move(source)));
    // The controller owns the source and the source holds the handler, so a strong capture would
    // form a cycle and neither would be freed.
    std::weak_ptr<NSObject> weak = controller;
    // The source calls from its own thread: the news moves to the main thread, and a controller gone
    // by then posts nothing.
    controller->source_->setChangeHandler([weak] {
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto self = weak.lock())
                NSNotificationCenter::defaultCenter()->postNotificationName_object(MPAudioDeviceControllerRoutesDidChangeNotification,
                                                                                   self);
        });
    });
    return controller;
}

// The source is shared and may outlive the controller, so its handler is cleared here.
MPAudioDeviceController::~MPAudioDeviceController() { source_->setChangeHandler({}); }

std::vector<MPAudioRoute> MPAudioDeviceController::routes() const { return source_->routes(); }

std::optional<MPAudioRoute> MPAudioDeviceController::pickedRoute() const {
    // The first route marked as picked wins if the source marks several.
    for (auto& route : source_->routes())
        if (route.picked) return route;
    return std::nullopt;
}

bool MPAudioDeviceController::pickRoute(const std::string& identifier) { return source_->pickRoute(identifier); }

bool MPAudioDeviceController::wirelessRouteIsPicked() const {
    const auto picked = pickedRoute();
    // With no route picked the answer is false.
    return picked && picked->wireless;
}
