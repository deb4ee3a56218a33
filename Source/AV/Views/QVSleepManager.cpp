/*
 * Keeps the application's idle timer off while a counted map of holders is not empty. A delay
 * works through the same map: startIdleTimer makes the manager a holder of itself for what is left
 * of the delay since the last user event. When that one-shot timer fires, the manager lets go and
 * polls for input, and a recent event starts the cycle again. Timer blocks hold the manager
 * weakly, so a pending timer does not keep it alive.
 */
#include "AV/Views/QVSleepManager.h"

#include <mutex>

#include "AV/Views/QVApplication.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSLog.h"

namespace {

// The holder of retainIdleTimerDisabled(), one for the process.
const std::shared_ptr<NSObject>& sleepManagerSharedHolder() {
    // Allocated once and not deleted, so the key stays valid while other statics are destroyed at
    // exit.
    static auto* holder = new std::shared_ptr<NSObject>(std::make_shared<NSObject>());
    return *holder;
}

std::shared_ptr<QVApplication> sleepManagerApplication() {
    return std::dynamic_pointer_cast<QVApplication>(UIApplication::sharedApplication());
}

}  // namespace

std::shared_ptr<QVSleepManager> QVSleepManager::sharedInstance() {
    static std::once_flag once;
    static std::shared_ptr<QVSleepManager>* shared = nullptr;
    std::call_once(once, [] { shared = new std::shared_ptr<QVSleepManager>(std::make_shared<QVSleepManager>()); });
    return *shared;
}

QVSleepManager::~QVSleepManager() {
    holders_.clear();
    if (idleTimerReenableTimer_) idleTimerReenableTimer_->invalidate();
    if (idleTimerInputCheck_) idleTimerInputCheck_->invalidate();
}

void QVSleepManager::retainIdleTimerDisabledForObject(const std::shared_ptr<NSObject>& holder) {
    if (!holder) return;
    // A new holder's count starts at 0 through operator[], so its first retain makes it 1.
    ++holders_[holder];
    reevaluateIdleTimerDisabled();
}

void QVSleepManager::releaseIdleTimerDisabledForObject(const std::shared_ptr<NSObject>& holder) {
    auto it = holders_.find(holder);
    // A holder retained twice goes from 2 to 1 and stays; the next release reaches 0 and erases
    // it. An unknown holder changes nothing.
    if (it != holders_.end() && --it->second <= 0) holders_.erase(it);
    reevaluateIdleTimerDisabled();
}

void QVSleepManager::retainIdleTimerDisabled() { retainIdleTimerDisabledForObject(sleepManagerSharedHolder()); }

void QVSleepManager::releaseIdleTimerDisabled() { releaseIdleTimerDisabledForObject(sleepManagerSharedHolder()); }

bool QVSleepManager::hasObjectRetainedIdleTimerDisabled(const std::shared_ptr<NSObject>& holder) const {
    return holders_.count(holder) != 0;
}

void QVSleepManager::reevaluateIdleTimerDisabled() { UIApplication::sharedApplication()->setIdleTimerDisabled(idleTimerDisableRefCount() != 0); }

double QVSleepManager::secondsSinceLastEvent() const {
    auto app = sleepManagerApplication();
    return app ? NSDate::date().timeIntervalSinceReferenceDate() - app->lastEventDate() : 0;
}

void QVSleepManager::setIdleTimerDelay(double seconds) {
    if (!sleepManagerApplication()) {
        NSLog("-[QVSleepManager setIdleTimerDelay: requires QVApplication as app class.  Doing nothing now");
        return;
    }
    if (seconds == idleTimerDelay_) return;
    idleTimerDelay_ = seconds;
    startIdleTimer(seconds);
}

void QVSleepManager::startIdleTimer(double seconds) {
    // Drops an earlier timer together with the manager's own hold, so restarts do not pile up
    // counts on it.
    cancelIdleTimer();
    const double idle = secondsSinceLastEvent();
    // With a delay of 300 and 40 seconds idle, the timer runs for 260. A delay of 0 stops here,
    // after the cancel, which turns the feature off.
    if (!(seconds > 0) || seconds <= idle) return;
    std::weak_ptr<QVSleepManager> weak = std::static_pointer_cast<QVSleepManager>(shared_from_this());
    idleTimerReenableTimer_ = NSTimer::scheduledTimerWithTimeInterval_repeats_block(seconds - idle, false, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->idleTimerFired();
    });
    retainIdleTimerDisabledForObject(shared_from_this());
}

void QVSleepManager::idleTimerFired() {
    cancelIdleTimer();
    startInputCheck();
}

void QVSleepManager::startInputCheck() {
    std::weak_ptr<QVSleepManager> weak = std::static_pointer_cast<QVSleepManager>(shared_from_this());
    idleTimerInputCheck_ = NSTimer::scheduledTimerWithTimeInterval_repeats_block(kInputCheckInterval, false, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->idleTimerInputCheck();
    });
}

void QVSleepManager::idleTimerInputCheck() {
    idleTimerInputCheck_.reset();
    // With a delay of 300, an event 10 seconds ago starts a timer of 290.
    if (secondsSinceLastEvent() < idleTimerDelay_) startIdleTimer(idleTimerDelay_);
    else startInputCheck();
}

void QVSleepManager::cancelIdleTimer() {
    if (idleTimerInputCheck_) {
        idleTimerInputCheck_->invalidate();
        idleTimerInputCheck_.reset();
    }
    // This timer exists just while the manager holds itself, so the release below matches one
    // retain.
    if (idleTimerReenableTimer_) {
        idleTimerReenableTimer_->invalidate();
        idleTimerReenableTimer_.reset();
        // Holding itself keeps the manager alive: the release can end the last reference but one.
        auto self = shared_from_this();
        releaseIdleTimerDisabledForObject(self);
    }
}
