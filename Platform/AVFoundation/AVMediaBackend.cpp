/*
 * Holds the one media backend the process shares, behind a mutex, and makes the GStreamer one on
 * first use if none was set.
 */
#include "AVFoundation/AVMediaBackend.h"

#include <mutex>

#include "AVFoundation/AVGStreamerBackend.h"

namespace {

std::mutex& mediaBackendMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AVMediaBackend>& mediaBackendSlot() {
    // Never freed, so the slot stays usable during static destruction.
    static auto* slot = new std::shared_ptr<AVMediaBackend>();
    return *slot;
}

}  // namespace

std::shared_ptr<AVMediaBackend> AVMediaBackend::current() {
    std::lock_guard lock(mediaBackendMutex());
    auto& slot = mediaBackendSlot();
    if (!slot) slot = std::make_shared<AVGStreamerBackend>();
    return slot;
}

void AVMediaBackend::setCurrent(std::shared_ptr<AVMediaBackend> backend) {
    std::lock_guard lock(mediaBackendMutex());
    mediaBackendSlot() = std::move(backend);
}
