/*
 * Implements remote commands as lists of handlers with a few settings, and the center that owns
 * one object per command. Senders go through send(), which copies the handlers under the command's
 * mutex and calls them after releasing it. The getters return copies for the same reason: nothing
 * guarded by the mutex is handed out by reference.
 */
#include "MediaPlayer/MPRemoteCommandCenter.h"

#include <algorithm>

void MPRemoteCommand::addTarget(const void* target, Handler handler) {
    std::lock_guard lock(mutex_);
    targets_.emplace_back(target, std::move(handler));
}

// Removes every handler registered under this pointer, and does nothing if there is none.
void MPRemoteCommand::removeTarget(const void* target) {
    std::lock_guard lock(mutex_);
    std::erase_if(targets_, [&](const auto& t) { return t.first == target; });
}

bool MPRemoteCommand::hasTargets() const {
    std::lock_guard lock(mutex_);
    return !targets_.empty();
}

bool MPRemoteCommand::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void MPRemoteCommand::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

// Since the handlers run unlocked, one of them may add or remove targets or disable the command
// without deadlocking; such changes apply from the next send. A disabled command fails before its
// targets are looked at. If three targets answer 200, 0 and 0, the result is 200.
MPRemoteCommandHandlerStatus MPRemoteCommand::send(const MPRemoteCommandEvent& event) {
    std::vector<Handler> handlers;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) return MPRemoteCommandHandlerStatusCommandFailed;
        for (auto& t : targets_) handlers.push_back(t.second);
    }
    if (handlers.empty()) return MPRemoteCommandHandlerStatusNoSuchContent;
    MPRemoteCommandHandlerStatus first = MPRemoteCommandHandlerStatusSuccess;
    for (size_t i = 0; i < handlers.size(); ++i) {
        const auto status = handlers[i](event);
        if (i == 0) first = status;
    }
    return first;
}

std::vector<double> MPRemoteCommand::preferredIntervals() const {
    std::lock_guard lock(mutex_);
    return intervals_;
}

void MPRemoteCommand::setPreferredIntervals(std::vector<double> intervals) {
    std::lock_guard lock(mutex_);
    intervals_ = std::move(intervals);
}

std::vector<float> MPRemoteCommand::supportedPlaybackRates() const {
    std::lock_guard lock(mutex_);
    return rates_;
}

void MPRemoteCommand::setSupportedPlaybackRates(std::vector<float> rates) {
    std::lock_guard lock(mutex_);
    rates_ = std::move(rates);
}

bool MPRemoteCommand::canBeControlledByScrubbing() const {
    std::lock_guard lock(mutex_);
    return scrubbing_;
}

void MPRemoteCommand::setCanBeControlledByScrubbing(bool can) {
    std::lock_guard lock(mutex_);
    scrubbing_ = can;
}

std::shared_ptr<MPRemoteCommandCenter> MPRemoteCommandCenter::sharedCommandCenter() {
    // The pointer is allocated once and never deleted, so the center remains usable while other
    // static objects are destroyed at exit.
    static auto* center = new std::shared_ptr<MPRemoteCommandCenter>(std::make_shared<MPRemoteCommandCenter>());
    return *center;
}

std::vector<std::shared_ptr<MPRemoteCommand>> MPRemoteCommandCenter::allCommands() const {
    return {pause_, play_, stop_, toggle_, next_, previous_, seekForward_, seekBackward_, rate_, skipBackward_, skipForward_, position_};
}

std::vector<std::shared_ptr<MPRemoteCommand>> MPRemoteCommandCenter::copySupportedCommands() const {
    auto all = allCommands();
    std::erase_if(all, [](const auto& c) { return !c->hasTargets(); });
    return all;
}
