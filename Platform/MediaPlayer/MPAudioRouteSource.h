#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// One place sound can go: an output device of the sound server.
struct MPAudioRoute {
    std::string identifier;  // the server's name for it; stable while it exists
    std::string name;        // what a person reads ("Speaker", "USB Headset")
    bool picked = false;     // new sound goes here
    bool wireless = false;   // never set here: no wireless routes exist on this platform

    bool operator==(const MPAudioRoute&) const = default;
};

// Where the routes come from: the sound server (MPPulseAudioRouteSource), the single built-in speaker
// where none runs, or a script of a test's own.
class MPAudioRouteSource {
public:
    virtual ~MPAudioRouteSource() = default;

    // The routes in the server's order; exactly one is picked when any exist.
    virtual std::vector<MPAudioRoute> routes() const = 0;
    // Sends new sound to the route; false when no route has that identifier (or the server refuses).
    virtual bool pickRoute(const std::string& identifier) = 0;
    // Called (on any thread) whenever the list or the picked route may have changed.
    using ChangeHandler = std::function<void()>;
    virtual void setChangeHandler(ChangeHandler handler) = 0;

    // A single picked "Speaker" that never changes: what a machine without a sound server has.
    static std::shared_ptr<MPAudioRouteSource> speakerOnly();
    // The sound server's routes, or speakerOnly() when no server answers.
    static std::shared_ptr<MPAudioRouteSource> systemSource();
};
