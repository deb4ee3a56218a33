#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class NSRunLoop;
class NSURL;

using OSStatus = int32_t;
using SystemSoundID = uint32_t;

inline constexpr OSStatus kAudioServicesNoError = 0;
inline constexpr OSStatus kAudioServicesSystemSoundUnspecifiedError = -1500;
inline constexpr OSStatus kAudioServicesBadSpecifierSizeError = 0x21737063;  // '!spc'
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 0x00000FFF;

// The completion of a system sound: the sound and the client data given when it was added.
using AudioServicesSystemSoundCompletionProc = std::function<void(SystemSoundID, void* clientData)>;

// System sounds are recorded, never played: creating one remembers its file URL; playing one adds a
// record (AudioServicesRecordedSounds) and, when a completion was added, calls it in the next turn of
// the run loop it was added with (the main run loop when none), since nothing is heard that could
// take time. Thread-safe.

// Registers a sound for a file URL (the file is not read). Fails for a missing or non-file URL or a
// null out-pointer.
OSStatus AudioServicesCreateSystemSoundID(const std::shared_ptr<const NSURL>& url, SystemSoundID* outSystemSoundID);
// Forgets the sound and its completion; an unknown sound is an error.
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID sound);
void AudioServicesPlaySystemSound(SystemSoundID sound);
void AudioServicesPlayAlertSound(SystemSoundID sound);
// One completion per sound (a later one replaces it). The mode is accepted and ignored.
OSStatus AudioServicesAddSystemSoundCompletion(SystemSoundID sound, std::shared_ptr<NSRunLoop> runLoop,
                                               std::string_view runLoopMode,
                                               AudioServicesSystemSoundCompletionProc completion, void* clientData);
void AudioServicesRemoveSystemSoundCompletion(SystemSoundID sound);

// What was played, oldest first: the sound, its file URL (empty for a sound not made from a file,
// such as kSystemSoundID_Vibrate or an unknown one) and whether it was played as an alert.
struct AudioServicesRecordedSound {
    SystemSoundID sound;
    std::string url;
    bool alert;
};
std::vector<AudioServicesRecordedSound> AudioServicesRecordedSounds();
void AudioServicesClearRecordedSounds();
