#include "Hosts/WindowHostEventWait.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>

#include "Foundation/NSRunLoop.h"

WindowHostEventWait::WindowHostEventWait() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !driverWaitBlocks(driver)) return;
    const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) return;
    channel_ = std::make_shared<Channel>();
    channel_->eventType = type;
    NSRunLoop::mainRunLoop()->setExternalWait({waitForEvents, [channel = channel_] {
                                                   std::lock_guard lock(channel->mutex);
                                                   if (!channel->open) return;
                                                   SDL_Event event{};
                                                   event.type = channel->eventType;
                                                   SDL_PushEvent(&event);
                                               }});
}

WindowHostEventWait::~WindowHostEventWait() {
    if (!channel_) return;
    NSRunLoop::mainRunLoop()->setExternalWait({});
    // A wake-up already on its way finishes first; none starts after.
    std::lock_guard lock(channel_->mutex);
    channel_->open = false;
}

void WindowHostEventWait::waitForEvents(MonotonicClock::time_point deadline) {
    int timeoutMs = -1;  // no deadline: until input or a wake-up
    if (deadline != MonotonicClock::time_point::max()) {
        const auto wait = MonotonicClock::waitTimeUntil(deadline);
        // Rounded up: waking a little early would only wake again at once.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        timeoutMs = static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
    }
    // Without an event to fill in, SDL leaves what came in its queue for the host's next pass.
    SDL_WaitEventTimeout(nullptr, timeoutMs);
}
