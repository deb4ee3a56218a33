/*
 * Keeps a list of audio routes in memory and hands out copies of it. Replacing the list, or
 * picking a route by a known identifier, runs the installed change handler. One mutex guards both
 * the list and the handler.
 */
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaPlayer/MPAudioRouteSource.h"

// Routes a test sets; devices come and go when it says.
class ScriptedRouteSource : public MPAudioRouteSource {
public:
    std::vector<MPAudioRoute> routes() const override {
        std::lock_guard lock(mutex_);
        return routes_;
    }
    bool pickRoute(const std::string& identifier) override {
        bool found = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& r : routes_) found = found || r.identifier == identifier;
            // An unknown identifier leaves the earlier pick as it was and runs no handler.
            if (found)
                for (auto& r : routes_) r.picked = r.identifier == identifier;
        }
        if (found) changed();
        return found;
    }
    void setChangeHandler(ChangeHandler handler) override {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void setRoutes(std::vector<MPAudioRoute> routes) {
        {
            std::lock_guard lock(mutex_);
            routes_ = std::move(routes);
        }
        changed();
    }

private:
    void changed() {
        ChangeHandler h;
        {
            // Copied out so that it runs with the mutex free: a handler calling routes() would
            // otherwise lock a non-recursive mutex twice.
            std::lock_guard lock(mutex_);
            h = handler_;
        }
        if (h) h();
    }
    mutable std::mutex mutex_;
    std::vector<MPAudioRoute> routes_;
    ChangeHandler handler_;
};
