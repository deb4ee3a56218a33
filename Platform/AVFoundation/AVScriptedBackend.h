#pragma once

#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVMediaBackend.h"

// A backend that plays nothing: each URL plays as its script says, on a virtual clock that only
// moves when advance() is called. Tests drive the engine's state machines with it (loading, stalls,
// seeks that finish late, ends and failures) without waiting for real media.
struct AVScriptedMedia {
    AVMediaDescription description;
    // Virtual seconds from opening until ready (or failed); 0: ready as soon as it is opened.
    double readyAfter = 0;
    // Fails instead of becoming ready.
    std::optional<NSError> failure;
    // More errors reported right after the failure, as a pipeline whose elements each report one.
    std::vector<NSError> furtherFailures;
    // Playback breaks off at this media time with this error.
    std::optional<double> failToEndAt;
    NSError failToEndError;
    // Seconds of media loaded ahead of the playhead (the loaded range is [0, playhead + ahead]).
    double loadedAhead = std::numeric_limits<double>::infinity();
    // Seeks finish only when completeSeeks() is called.
    bool holdSeeks = false;
    CGSize presentationSize;
    // Pictures: a solid frame of this size is made for copyImage() and players (zero: none).
    CGSize frameSize;
};

class AVScriptedBackend : public AVMediaBackend {
public:
    class Session;

    AVScriptedBackend();
    ~AVScriptedBackend() override;

    // URLs without a script fail to open with "file format not recognized".
    void setMedia(const std::string& url, AVScriptedMedia media);

    // Moves the virtual clock: pending loads count down, playing sessions move by rate x seconds
    // (in steps of at most `step` seconds, so time observers see every second), reaching their end
    // or their scripted failure on the way. Reports are made on the calling thread.
    void advance(double seconds, double step = 0.25);
    // Finishes every held seek (false: reports them not finished).
    void completeSeeks(bool finished = true);
    // A running session of `url` (the newest), for scripting stalls and buffer reports.
    std::shared_ptr<Session> sessionFor(const std::string& url) const;
    int openedSessions(const std::string& url) const;

    void describe(const std::string& url, DescribeHandler done) override;
    std::shared_ptr<AVMediaSession> openSession(const std::string& url, AVMediaSession::Listener listener) override;
    CGImageRef copyImage(const std::string& url, double seconds, CGSize maxSize, double* actualTime,
                         NSError* error) override;

private:
    std::optional<AVScriptedMedia> mediaFor(const std::string& url) const;

    mutable std::mutex mutex_;
    std::map<std::string, AVScriptedMedia> media_;
    std::vector<std::weak_ptr<Session>> sessions_;
    std::map<std::string, int> opened_;
};

class AVScriptedBackend::Session : public AVMediaSession, public std::enable_shared_from_this<Session> {
public:
    Session(std::string url, std::optional<AVScriptedMedia> media, Listener listener);

    void setRate(float rate) override;
    void seek(double seconds, std::function<void(bool finished)> done) override;
    double currentTime() const override;
    void setVolume(float volume) override;
    bool isPlaybackLikelyToKeepUp() const override;
    bool isPlaybackBufferEmpty() const override;
    std::vector<CMTimeRange> loadedTimeRanges() const override;
    CGSize presentationSize() const override;
    void setTrackEnabled(int32_t trackID, bool enabled) override;
    void selectAudioStream(int index) override;
    // The language of the audio track selected, from the script's description.
    std::string audioLanguage() const override;
    CGImageRef takeFrame(double* time) override;

    // Scripting: the buffer runs dry (a stall while playing) or fills again.
    void stall();
    void setBuffer(bool likelyToKeepUp, bool empty);
    void setLoadedAhead(double seconds);
    float rate() const;
    float volume() const;
    bool isTrackEnabled(int32_t trackID) const;
    int selectedAudioStream() const;
    bool isReady() const;

    void advance(double seconds);
    void completeSeeks(bool finished);
    const std::string& url() const { return url_; }

private:
    void report(const Report& report);

    const std::string url_;
    const std::optional<AVScriptedMedia> media_;
    const Listener listener_;
    mutable std::mutex mutex_;
    double waited_ = 0;
    bool ready_ = false, failed_ = false, ended_ = false, brokeOff_ = false;
    bool likely_ = false, empty_ = true, stalled_ = false;
    double time_ = 0;
    float rate_ = 0, volume_ = 1;
    double loadedAhead_;
    std::map<int32_t, bool> enabled_;
    int audioStream_ = 0;
    std::vector<std::pair<double, std::function<void(bool)>>> heldSeeks_;
    bool frameWaiting_ = false;
};
