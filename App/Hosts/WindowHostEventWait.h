#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include "Dispatch/MonotonicClock.h"

// The main thread's wait while a window is open: SDL's own wait for the window system's input, so a
// still window sleeps until input comes, and the main run loop's wake-ups (work from other threads,
// timers added, answers) reach that wait as an SDL event of its own (NSRunLoop::ExternalWait). Only
// video drivers whose wait blocks on the window system's connection take it (X11, Wayland): on the
// others SDL's wait looks at its queue every millisecond, so the host stays on the run loop's own wait
// there and looks at SDL's queue now and then itself.
class WindowHostEventWait {
public:
    // Becomes the main run loop's wait when the current video driver's wait blocks (isActive()).
    // Make it after SDL's video has started, on the main thread.
    WindowHostEventWait();
    // Gives the main run loop its own wait back; no wake-up reaches SDL after this (before SDL stops).
    ~WindowHostEventWait();
    WindowHostEventWait(const WindowHostEventWait&) = delete;
    WindowHostEventWait& operator=(const WindowHostEventWait&) = delete;

    bool isActive() const { return channel_ != nullptr; }
    // Whether an event from SDL's queue is this wait's wake-up, which carries nothing else.
    bool isWakeUp(uint32_t eventType) const { return channel_ && eventType == channel_->eventType; }

    // Whether SDL's wait blocks on the named video driver (SDL_GetCurrentVideoDriver) until input or a
    // pushed event comes.
    static bool driverWaitBlocks(std::string_view driver) { return driver == "x11" || driver == "wayland"; }

    // Waits in SDL until input, a wake-up or the deadline (on MonotonicClock; max(): none).
    static void waitForEvents(MonotonicClock::time_point deadline);

private:
    // What a wake-up from another thread needs; closed, under its lock, before SDL's events stop.
    struct Channel {
        std::mutex mutex;
        uint32_t eventType = 0;
        bool open = true;
    };
    std::shared_ptr<Channel> channel_;
};
