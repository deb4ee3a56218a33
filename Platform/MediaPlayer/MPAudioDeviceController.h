#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSObject.h"
#include "MediaPlayer/MPAudioRouteSource.h"

// Posted on the main thread (object: the controller) when the routes or the picked one changed.
inline constexpr char MPAudioDeviceControllerRoutesDidChangeNotification[] =
    "MPAudioDeviceControllerRoutesDidChangeNotification";

// The routes sound can take, for the volume view's route button and the route list: what exists,
// which is picked, picking another. Made on the system's source (the sound server, or a single
// "Speaker"); tests give it a source of their own. Thread-safe; changes are posted on the main thread.
class MPAudioDeviceController : public NSObject {
public:
    static std::shared_ptr<MPAudioDeviceController> controller(
        std::shared_ptr<MPAudioRouteSource> source = MPAudioRouteSource::systemSource());
    ~MPAudioDeviceController() override;

    std::vector<MPAudioRoute> routes() const;
    std::optional<MPAudioRoute> pickedRoute() const;
    bool pickRoute(const std::string& identifier);
    // Whether the picked route is a wireless one (never, on this platform).
    bool wirelessRouteIsPicked() const;

    const std::shared_ptr<MPAudioRouteSource>& source() const { return source_; }

private:
    explicit MPAudioDeviceController(std::shared_ptr<MPAudioRouteSource> source) : source_(std::move(source)) {}

    const std::shared_ptr<MPAudioRouteSource> source_;
};
