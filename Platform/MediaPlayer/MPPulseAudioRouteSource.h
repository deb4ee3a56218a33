#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaPlayer/MPAudioRouteSource.h"

// The sound server's output devices (sinks) through libpulse, which PipeWire's server answers too.
// Its own thread keeps the list: it subscribes to the server's sink and server events, so devices
// that come and go and a default changed elsewhere reach the change handler. Picking a route makes
// it the server's default output and moves this process's playing streams to it.
class MPPulseAudioRouteSource : public MPAudioRouteSource, public std::enable_shared_from_this<MPPulseAudioRouteSource> {
public:
    // Connects (never starting a server) and reads the list; nullptr when no server answers within
    // `timeoutSeconds` or the connection fails.
    static std::shared_ptr<MPPulseAudioRouteSource> connect(double timeoutSeconds = 2);
    ~MPPulseAudioRouteSource() override;

    std::vector<MPAudioRoute> routes() const override;
    bool pickRoute(const std::string& identifier) override;
    void setChangeHandler(ChangeHandler handler) override;

    struct Connection;

private:
    MPPulseAudioRouteSource() = default;

    std::unique_ptr<Connection> connection_;
};
