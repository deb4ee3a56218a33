#pragma once

#include <map>
#include <vector>
#include <memory>

#include "Foundation/NSObject.h"
#include "Foundation/NSTimer.h"

// Decides whether the screen may dim and lock when the user does nothing: holders keep the idle timer
// disabled through a counted set; with a delay, the screen also stays awake that long after the
// user's last event (which needs QVApplication as the application class). Main thread only.
class QVSleepManager : public NSObject {
public:
    static std::shared_ptr<QVSleepManager> sharedInstance();
    ~QVSleepManager() override;

    // The holder is kept alive while it holds.
    void retainIdleTimerDisabledForObject(const std::shared_ptr<NSObject>& holder);
    void releaseIdleTimerDisabledForObject(const std::shared_ptr<NSObject>& holder);
    void retainIdleTimerDisabled();
    void releaseIdleTimerDisabled();
    bool hasObjectRetainedIdleTimerDisabled(const std::shared_ptr<NSObject>& holder) const;
    // Distinct holders, not the sum of their counts.
    size_t idleTimerDisableRefCount() const { return holders_.size(); }
    // The holders keeping the idle timer off, each once.
    std::vector<std::shared_ptr<NSObject>> objectsHoldingIdleTimerDisabled() const {
        std::vector<std::shared_ptr<NSObject>> out;
        for (const auto& [holder, count] : holders_) out.push_back(holder);
        return out;
    }
    bool idleTimerDisabled() const { return idleTimerDisableRefCount() != 0; }
    void reevaluateIdleTimerDisabled();

    double idleTimerDelay() const { return idleTimerDelay_; }
    void setIdleTimerDelay(double seconds);
    void startIdleTimer(double seconds);
    void cancelIdleTimer();
    void startInputCheck();
    // How often polling looks for fresh input.
    static constexpr double kInputCheckInterval = 15;

private:
    void idleTimerFired();
    void idleTimerInputCheck();
    double secondsSinceLastEvent() const;

    double idleTimerDelay_ = 0;
    std::shared_ptr<NSTimer> idleTimerReenableTimer_;
    std::shared_ptr<NSTimer> idleTimerInputCheck_;
    std::map<std::shared_ptr<NSObject>, int> holders_;
};
