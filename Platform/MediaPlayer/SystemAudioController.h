#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Posted on the main thread (object: the shared controller) when the route sound takes changed.
inline constexpr char SystemAudioControllerActiveAudioRouteDidChangeNotification[] =
    "SystemAudioControllerActiveAudioRouteDidChangeNotification";
// Names the application allowed to start playback while it is not in front (a bundle identifier).
inline constexpr char SystemAudioControllerTemporaryPlaybackAttribute[] = "SystemAudioControllerTemporaryPlaybackAttribute";
inline constexpr char SystemAudioControllerErrorDomain[] = "SystemAudioControllerErrorDomain";

// The system's sound as a whole: attributes an application sets on it, and the news that the active
// route changed (the picked route of any audio device controller). Thread-safe.
class SystemAudioController : public NSObject {
public:
    static std::shared_ptr<SystemAudioController> sharedInstance();
    ~SystemAudioController() override;

    // Stores `value` under `key`. Refused (NO, with `error` filled in) for a key it does not know or a
    // value of the wrong kind.
    bool setAttribute_forKey_error(const Value& value, const std::string& key, NSError* error = nullptr);
    Value attributeForKey(const std::string& key) const;

private:
    SystemAudioController();
    void routesDidChange(const NSObject* deviceController);

    mutable std::mutex mutex_;
    std::map<std::string, Value> attributes_;
    std::optional<std::string> activeRoute_;
};
