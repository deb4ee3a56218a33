/*
 * Keeps one mutex-guarded log of beeps. A beep appends its name on the calling thread, then a
 * block on the main run loop raises the disposed count, so that count lags until the loop turns.
 */
#include "QVSound.h"

#include <mutex>

#include "Foundation/NSRunLoop.h"

namespace {

struct SoundLog {
    std::mutex mutex;
    std::vector<std::string> played;
    size_t disposed = 0;
};

// Immortal: a worker thread may beep while the process exits.
SoundLog& soundLog() {
    static auto* log = new SoundLog;
    return *log;
}

} // namespace

void QVSoundBeep(int32_t type) {
    static const char* const names[] = {"Tink", "Tock", "iPod Click"};
    // Must come before the indexing below, since names has just the entries 0 to 2.
    if (type < 0 || type > 2) return;
    {
        std::lock_guard lock(soundLog().mutex);
        soundLog().played.emplace_back(names[type]);
    }
    // Queued after the lock's scope has ended, so the mutex is not held while calling into the run
    // loop.
    NSRunLoop::mainRunLoop()->performBlock([] {
        std::lock_guard lock(soundLog().mutex);
        ++soundLog().disposed;
    });
}

std::vector<std::string> QVSound::playedSounds() {
    std::lock_guard lock(soundLog().mutex);
    return soundLog().played;
}

size_t QVSound::disposedSoundCount() {
    std::lock_guard lock(soundLog().mutex);
    return soundLog().disposed;
}

void QVSound::resetPlayedSounds() {
    std::lock_guard lock(soundLog().mutex);
    soundLog().played.clear();
    soundLog().disposed = 0;
}
