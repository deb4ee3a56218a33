/*
 * Keeps one audio session for the process: a category and mode checked against tables, an active
 * flag, a volume and a log of successful calls, all guarded by one mutex. The category and mode
 * setters check the name before they lock, then change the field and the log under the same lock
 * so that the two stay in step. The simulate methods change no state and only post notifications.
 * Each post happens with the mutex free, so an observer can call back into the session.
 */
#include "AVFoundation/AVAudioSession.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "Foundation/NSNotificationCenter.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(AVAudioSession, NSObject)
    .property("category", &AVAudioSession::category)
    .property("mode", &AVAudioSession::mode);

namespace {

// Held as string_view so that std::find compares text and not addresses. A setter refuses a name
// missing from its table, so a new category or mode has to be added here as well as in the header.
constexpr std::array<std::string_view, 5> kCategories{AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient,
                                                      AVAudioSessionCategoryPlayback, AVAudioSessionCategoryRecord,
                                                      AVAudioSessionCategoryPlayAndRecord};
constexpr std::array<std::string_view, 3> kModes{AVAudioSessionModeDefault, AVAudioSessionModeMoviePlayback,
                                                 AVAudioSessionModeSpokenAudio};
constexpr char kOSStatusErrorDomain[] = "NSOSStatusErrorDomain";
constexpr int64_t kParameterError = -50;

template <size_t N>
bool known(const std::array<std::string_view, N>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Answers false so that a setter can fill the error and leave in one return statement.
bool refuse(NSError* error, const std::string& what) {
    if (error) *error = NSError::errorWithDescription(kOSStatusErrorDomain, kParameterError, "Unknown audio session " + what);
    return false;
}

}  // namespace

std::shared_ptr<AVAudioSession> AVAudioSession::sharedInstance() {
    // The pointer is never freed, so the session outlives static destruction and code running at
    // exit can still use it.
    static const auto* session = new std::shared_ptr<AVAudioSession>(std::make_shared<AVAudioSession>());
    return *session;
}

bool AVAudioSession::setCategory_error(const std::string& category, NSError* error) {
    if (!known(kCategories, category)) return refuse(error, "category " + category);
    std::lock_guard lock(mutex_);
    category_ = category;
    calls_.push_back("category " + category);
    return true;
}

bool AVAudioSession::setMode_error(const std::string& mode, NSError* error) {
    if (!known(kModes, mode)) return refuse(error, "mode " + mode);
    std::lock_guard lock(mutex_);
    mode_ = mode;
    calls_.push_back("mode " + mode);
    return true;
}

bool AVAudioSession::setActive_error(bool active, NSError*) {
    std::lock_guard lock(mutex_);
    active_ = active;
    // Logged even when the flag already has this value: two equal calls leave two entries.
    calls_.push_back(active ? "active YES" : "active NO");
    return true;
}

std::string AVAudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

std::string AVAudioSession::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

bool AVAudioSession::isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

float AVAudioSession::outputVolume() const {
    std::lock_guard lock(mutex_);
    return outputVolume_;
}

void AVAudioSession::setOutputVolume(float volume) {
    // Not a number counts as silence, so a bad value never reaches a pipeline.
    volume = std::isnan(volume) ? 0 : std::clamp(volume, 0.0f, 1.0f);
    {
        // The block ends the lock before the post below. An observer that reads outputVolume() on
        // this thread would otherwise lock a std::mutex its own thread already holds.
        std::lock_guard lock(mutex_);
        // Compared after clamping: at volume 1, a request for 3 becomes 1 and posts nothing.
        if (volume == outputVolume_) return;
        outputVolume_ = volume;
    }
    NSNotificationCenter::defaultCenter()->postNotificationName_object(AVAudioSessionOutputVolumeDidChangeNotification,
                                                                       sharedInstance());
}

std::vector<std::string> AVAudioSession::recordedCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void AVAudioSession::reset() {
    std::lock_guard lock(mutex_);
    category_ = AVAudioSessionCategorySoloAmbient;
    mode_ = AVAudioSessionModeDefault;
    active_ = false;
    // Written directly and not through setOutputVolume, so observers aren't told of this change.
    outputVolume_ = 1;
    calls_.clear();
}

void AVAudioSession::simulateInterruption(AVAudioSessionInterruptionType type, uint64_t options) {
    Value info = Value::dictionary({{AVAudioSessionInterruptionTypeKey, static_cast<int64_t>(type)}});
    // Options go only with an ended interruption. For one that begins, the argument is dropped and
    // the key is absent.
    if (type == AVAudioSessionInterruptionTypeEnded) info.set(AVAudioSessionInterruptionOptionKey, static_cast<int64_t>(options));
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(AVAudioSessionInterruptionNotification,
                                                                                sharedInstance(), info);
}

void AVAudioSession::simulateRouteChange(AVAudioSessionRouteChangeReason reason) {
    NSNotificationCenter::defaultCenter()->postNotificationName_object_userInfo(
        AVAudioSessionRouteChangeNotification, sharedInstance(),
        Value::dictionary({{AVAudioSessionRouteChangeReasonKey, static_cast<int64_t>(reason)}}));
}

void AVAudioSession::simulateMediaServicesReset() {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(AVAudioSessionMediaServicesWereResetNotification,
                                                                       sharedInstance());
}
