#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSObject.h"
#include "Foundation/Value.h"

// Delayed messages to a weakly held target: the run loop keeps the proxy, not the target, so a
// pending message never keeps its target alive; once the target is gone, messages already scheduled
// are swallowed. Messages run on the run loop of the thread that scheduled them; teardown() must be
// called on that thread to cancel them.
//
// A message is a selector name and how the target answers it; the first one given for a name is kept
// (as the target's signature for it), so later messages of that name can be scheduled by name alone.
class QVPerformSelectorProxy : public NSObject {
public:
    using Message = std::function<void(NSObject& target, const Value& object)>;

    explicit QVPerformSelectorProxy(const std::shared_ptr<NSObject>& target) : target_(target) {}

    // The target, or nullptr once it has gone (or after teardown).
    std::shared_ptr<NSObject> target() const;

    // Schedules the message after the delay (seconds) on the current run loop. The target must be
    // alive at scheduling time for a new selector name; false (nothing scheduled) when it is not or
    // when neither a message nor a kept one exists for the name.
    bool performSelector_withObject_afterDelay(const std::string& selector, const Value& object, NSTimeInterval delay,
                                               Message message = {});

    // Drops the target and cancels every pending message of this proxy on the current run loop.
    void teardown();

    // True when a message is kept for the selector name.
    bool respondsToSelector(std::string_view selector) const;

    // Delivers a message now: to the target while it lives; swallowed once it has gone. Answers false
    // for a selector that was never scheduled through the proxy (an unrecognized message).
    bool forwardInvocation(const std::string& selector, const Value& object);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<NSObject> target_;
    std::map<std::string, Message, std::less<>> signatures_;
};
