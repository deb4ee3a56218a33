#include "ContentHost/TrailerClipPreparer.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "System/ThreadStart.h"

std::vector<TrailerClips::Quality> TrailerClipPreparer::likelyOrder() {
    // The application plays the Wi-Fi quality first on a connected phone, HD on a tablet.
    return {TrailerClips::Quality::SD480, TrailerClips::Quality::HD720, TrailerClips::Quality::Low320};
}

TrailerClipPreparer::TrailerClipPreparer(TrailerClips& clips, std::vector<TrailerClips::Quality> order) : clips_(clips) {
    const int failure = ThreadStart::joinable("clip making", thread_, [this, order = std::move(order)] {
        pthread_setname_np(pthread_self(), "clip making");
        // Made beside a launch on the same processors: the encoding (and the streaming threads it
        // starts, which inherit this) yields to the program's own work rather than slow its first
        // screen down.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        for (auto quality : order) clips_.clip(quality);  // a failure is tried again by the first request
        std::lock_guard lock(mutex_);
        done_ = true;
        doneChanged_.notify_all();
    });
    // No thread to be had (a thread limit): nothing is made ahead, and each clip is made when first
    // asked for.
    if (failure != 0) done_ = true;
}

TrailerClipPreparer::~TrailerClipPreparer() {
    clips_.cancelEncodings();
    if (thread_.joinable()) thread_.join();
}

bool TrailerClipPreparer::waitUntilDone(double seconds) {
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; });
}
