#pragma once

#include <functional>

// Runs the main run loop (on the main thread, which is the test thread) until `condition` holds or
// `timeoutSeconds` pass; answers whether it holds. The loop sleeps until work arrives (main-queue
// blocks, timers, performs, NSRunLoop::wakeUp) or the deadline; a condition changed by another
// thread without waking the loop is still noticed within a short re-check interval.
bool runMainLoopUntil(const std::function<bool()>& condition, double timeoutSeconds = 5);
