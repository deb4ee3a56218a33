#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"

// Categories and modes (their values are their names).
inline constexpr char AVAudioSessionCategoryAmbient[] = "AVAudioSessionCategoryAmbient";
inline constexpr char AVAudioSessionCategorySoloAmbient[] = "AVAudioSessionCategorySoloAmbient";
inline constexpr char AVAudioSessionCategoryPlayback[] = "AVAudioSessionCategoryPlayback";
inline constexpr char AVAudioSessionCategoryRecord[] = "AVAudioSessionCategoryRecord";
inline constexpr char AVAudioSessionCategoryPlayAndRecord[] = "AVAudioSessionCategoryPlayAndRecord";
inline constexpr char AVAudioSessionModeDefault[] = "AVAudioSessionModeDefault";
inline constexpr char AVAudioSessionModeMoviePlayback[] = "AVAudioSessionModeMoviePlayback";
inline constexpr char AVAudioSessionModeSpokenAudio[] = "AVAudioSessionModeSpokenAudio";

// Notifications (object: the shared session) and their user-info keys.
inline constexpr char AVAudioSessionInterruptionNotification[] = "AVAudioSessionInterruptionNotification";
inline constexpr char AVAudioSessionRouteChangeNotification[] = "AVAudioSessionRouteChangeNotification";
inline constexpr char AVAudioSessionMediaServicesWereResetNotification[] =
    "AVAudioSessionMediaServicesWereResetNotification";
// Posted on the setting thread (object: the shared session) when the output volume changes.
inline constexpr char AVAudioSessionOutputVolumeDidChangeNotification[] = "AVAudioSessionOutputVolumeDidChangeNotification";
inline constexpr char AVAudioSessionInterruptionTypeKey[] = "AVAudioSessionInterruptionTypeKey";
inline constexpr char AVAudioSessionInterruptionOptionKey[] = "AVAudioSessionInterruptionOptionKey";
inline constexpr char AVAudioSessionRouteChangeReasonKey[] = "AVAudioSessionRouteChangeReasonKey";

enum AVAudioSessionInterruptionType : uint64_t {
    AVAudioSessionInterruptionTypeEnded = 0,
    AVAudioSessionInterruptionTypeBegan = 1,
};
inline constexpr uint64_t AVAudioSessionInterruptionOptionShouldResume = 1;
enum AVAudioSessionRouteChangeReason : uint64_t {
    AVAudioSessionRouteChangeReasonUnknown = 0,
    AVAudioSessionRouteChangeReasonNewDeviceAvailable = 1,
    AVAudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
    AVAudioSessionRouteChangeReasonCategoryChange = 3,
};

// The process's audio session. Nothing here plays sound: the session records what it was asked
// (category, mode, active) so that tests and the hosts can read it, and refuses names it does not
// know with an NSOSStatusErrorDomain error (code -50), as the platform refuses bad parameters.
// Tests make the session announce interruptions and route changes. Thread-safe.
class AVAudioSession : public NSObject {
public:
    static std::shared_ptr<AVAudioSession> sharedInstance();

    // Answer false and fill *error (when given) for an unknown name.
    bool setCategory_error(const std::string& category, NSError* error);
    bool setMode_error(const std::string& mode, NSError* error);
    bool setActive_error(bool active, NSError* error);

    std::string category() const;
    std::string mode() const;
    bool isActive() const;

    // The volume of this process's sound, 0 to 1 (1 at launch): what the volume slider sets. Every
    // player's own volume is scaled by it.
    float outputVolume() const;
    void setOutputVolume(float volume);

    // Every successful call, in order: "category <name>", "mode <name>", "active YES|NO".
    std::vector<std::string> recordedCalls() const;
    // Back to the launch state: solo ambient, default mode, inactive, nothing recorded.
    void reset();

    // Post the session's notifications on the calling thread.
    void simulateInterruption(AVAudioSessionInterruptionType type, uint64_t options = 0);
    void simulateRouteChange(AVAudioSessionRouteChangeReason reason);
    void simulateMediaServicesReset();

private:
    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    std::string mode_ = AVAudioSessionModeDefault;
    bool active_ = false;
    float outputVolume_ = 1;
    std::vector<std::string> calls_;
};
