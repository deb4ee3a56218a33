/*
 * Keeps a process-wide table of system sounds and a log of each request to play one, all behind a
 * single mutex. Creating a sound hands out a number that the other calls look up. Playing logs the
 * request under the lock, then queues the sound's completion, if it has one, on that completion's
 * run loop after the lock is released.
 */
#include "AudioToolbox/AudioServices.h"

#include <map>
#include <mutex>

#include "Foundation/NSRunLoop.h"
#include "Foundation/NSURL.h"

namespace {

struct SoundCompletion {
    // Weak, so a registered completion doesn't keep its run loop alive; once the loop is gone,
    // playing is still logged but no completion is called.
    std::weak_ptr<NSRunLoop> runLoop;
    AudioServicesSystemSoundCompletionProc proc;
    void* clientData = nullptr;
};

struct Sound {
    std::string url;
    std::shared_ptr<SoundCompletion> completion;
};

struct SoundRegistry {
    std::mutex mutex;
    SystemSoundID next = 4097;  // clear of the numbers of the built-in sounds
    std::map<SystemSoundID, Sound> sounds;
    std::vector<AudioServicesRecordedSound> played;
};

SoundRegistry& soundRegistry() {
    // Allocated once and never destroyed, so calls made during static destruction at exit still
    // find a live mutex and table.
    static auto& r = *new SoundRegistry();
    return r;
}

void play(SystemSoundID sound, bool alert) {
    auto& r = soundRegistry();
    // Shares ownership beyond the lock, so disposing of the sound on another thread can't free the
    // completion before the block runs.
    std::shared_ptr<SoundCompletion> completion;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.sounds.find(sound);
        r.played.push_back({sound, it != r.sounds.end() ? it->second.url : std::string(), alert});
        if (it != r.sounds.end()) completion = it->second.completion;
    }
    if (!completion) return;
    auto loop = completion->runLoop.lock();
    if (!loop) return;
    loop->performBlock([sound, completion] {
        // A completion removed or replaced since the sound started still ends this playing, as the
        // platform holds the one that was current when it began.
        completion->proc(sound, completion->clientData);
    });
}

}  // namespace

OSStatus AudioServicesCreateSystemSoundID(const std::shared_ptr<const NSURL>& url, SystemSoundID* outSystemSoundID) {
    if (!outSystemSoundID) return kAudioServicesBadSpecifierSizeError;
    if (!url || !url->isFileURL()) return kAudioServicesSystemSoundUnspecifiedError;
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    // Numbers aren't reused on disposal: create gives 4097, and after disposing of it the next
    // create gives 4098, so a stale number doesn't reach a newer sound.
    const SystemSoundID sound = r.next++;
    r.sounds[sound] = Sound{url->absoluteString(), nullptr};
    *outSystemSoundID = sound;
    return kAudioServicesNoError;
}

OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID sound) {
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    return r.sounds.erase(sound) ? kAudioServicesNoError : kAudioServicesSystemSoundUnspecifiedError;
}

void AudioServicesPlaySystemSound(SystemSoundID sound) { play(sound, false); }

void AudioServicesPlayAlertSound(SystemSoundID sound) { play(sound, true); }

OSStatus AudioServicesAddSystemSoundCompletion(SystemSoundID sound, std::shared_ptr<NSRunLoop> runLoop,
                                               std::string_view, AudioServicesSystemSoundCompletionProc completion,
                                               void* clientData) {
    if (!completion) return kAudioServicesSystemSoundUnspecifiedError;
    if (!runLoop) runLoop = NSRunLoop::mainRunLoop();
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.sounds.find(sound);
    if (it == r.sounds.end()) return kAudioServicesSystemSoundUnspecifiedError;
    // Builds a new object instead of changing the old one, because blocks already queued share the
    // old one. Its client data must therefore stay valid until those blocks have run, even after
    // removal.
    it->second.completion = std::make_shared<SoundCompletion>(SoundCompletion{runLoop, std::move(completion), clientData});
    return kAudioServicesNoError;
}

void AudioServicesRemoveSystemSoundCompletion(SystemSoundID sound) {
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.sounds.find(sound);
    if (it != r.sounds.end()) it->second.completion.reset();
}

std::vector<AudioServicesRecordedSound> AudioServicesRecordedSounds() {
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    return r.played;
}

void AudioServicesClearRecordedSounds() {
    auto& r = soundRegistry();
    std::lock_guard lock(r.mutex);
    r.played.clear();
}
