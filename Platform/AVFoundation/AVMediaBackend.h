#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVMetadataItem.h"
#include "CoreGraphics/CGGeometry.h"
#include "CoreGraphics/CGImage.h"
#include "CoreMedia/CMTime.h"
#include "Foundation/NSError.h"

// Media types of tracks.
inline constexpr char AVMediaTypeVideo[] = "vide";
inline constexpr char AVMediaTypeAudio[] = "soun";
inline constexpr char AVMediaTypeText[] = "text";
inline constexpr char AVMediaTypeSubtitle[] = "sbtl";

inline constexpr char AVFoundationErrorDomain[] = "AVFoundationErrorDomain";
inline constexpr int64_t AVErrorUnknown = -11800;
inline constexpr int64_t AVErrorMediaServicesWereReset = -11819;
inline constexpr int64_t AVErrorDecodeFailed = -11821;
inline constexpr int64_t AVErrorFileFormatNotRecognized = -11828;
inline constexpr int64_t AVErrorContentIsUnavailable = -11863;

// One track of a media file.
struct AVMediaTrackDescription {
    int32_t trackID = 0;
    std::string mediaType;     // AVMediaType...
    std::string languageCode;  // ISO 639-2 ("eng"), empty when unknown
    CGSize naturalSize;        // video only
};

// What a media file holds, as far as assets report it.
struct AVMediaDescription {
    double duration = 0;  // seconds; NaN for an indefinite stream
    std::vector<AVMediaTrackDescription> tracks;
    std::vector<std::string> chapterLocales;               // locale identifiers of the chapter titles
    std::vector<AVTimedMetadataGroup> chapterGroups;        // every chapter group, each with its locale
    std::vector<std::shared_ptr<AVMetadataItem>> metadata;  // the file's own metadata (title, artwork...)
};

// One playback of one media file, made for a player item when a player first takes it. Its reports
// arrive on any thread (GStreamer's, or the thread that moves a scripted clock) and only tell: the
// item moves them to its player's queue.
class AVMediaSession {
public:
    enum class Event {
        Ready,               // the media can play from the current time
        Failed,              // it cannot be played at all (error)
        FailedToPlayToEnd,   // playback broke off (error)
        Ended,               // playback reached the end
        Stalled,             // the buffer ran dry while playing
        BufferChanged,       // likely-to-keep-up or buffer-empty changed
        LoadedRangesChanged,
        PresentationSizeChanged,
        TimeAdvanced,        // playback moved from `from` to `to` without a seek
        FrameAvailable,      // a new picture waits in takeFrame()
    };
    struct Report {
        Report(Event e, NSError err = {}, double f = 0, double t = 0) : event(e), error(std::move(err)), from(f), to(t) {}
        Event event;
        NSError error;
        double from = 0, to = 0;
    };
    using Listener = std::function<void(const Report&)>;

    virtual ~AVMediaSession() = default;

    // 0 pauses. A rate before the media is ready is kept and applied once it is.
    virtual void setRate(float rate) = 0;
    // Moves to `seconds` (kept for later when the media is not ready yet); `done` runs once, on any
    // thread, with whether the seek finished (false when a later seek or the end of the session
    // replaced it).
    virtual void seek(double seconds, std::function<void(bool finished)> done) = 0;
    virtual double currentTime() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual bool isPlaybackLikelyToKeepUp() const = 0;
    virtual bool isPlaybackBufferEmpty() const = 0;
    virtual std::vector<CMTimeRange> loadedTimeRanges() const = 0;
    virtual CGSize presentationSize() const = 0;
    virtual void setTrackEnabled(int32_t trackID, bool enabled) = 0;
    // Plays the nth of the file's audio tracks (0 the first, in the order describe() lists them);
    // kept until the media is ready.
    virtual void selectAudioStream(int index) = 0;
    // The language the audio playing is tagged with ("fr", "fra"); empty when unknown.
    virtual std::string audioLanguage() const = 0;
    // The newest picture not yet taken (nullptr when none), with the media time it shows.
    virtual CGImageRef takeFrame(double* time) = 0;
    // Lets go of the picture waiting, if any, without making an image of it (nobody shows it).
    virtual void dropFrame() { (void)takeFrame(nullptr); }
};

// What plays media: GStreamer in the program, a scripted stand-in on a virtual clock in tests.
class AVMediaBackend {
public:
    virtual ~AVMediaBackend() = default;

    using DescribeHandler = std::function<void(std::optional<AVMediaDescription>, NSError)>;
    // Reads what `url` holds; `done` runs once, on any thread.
    virtual void describe(const std::string& url, DescribeHandler done) = 0;
    // Starts loading `url` (paused at 0); `listener` hears its reports from now on.
    virtual std::shared_ptr<AVMediaSession> openSession(const std::string& url, AVMediaSession::Listener listener) = 0;
    // A picture of `url` near `seconds`, scaled down to fit `maxSize` pixels (a zero size: as
    // decoded); nullptr and *error when there is none. Runs on the calling thread.
    virtual CGImageRef copyImage(const std::string& url, double seconds, CGSize maxSize, double* actualTime,
                                 NSError* error) = 0;

    // The backend that new assets use: GStreamer unless a test set another.
    static std::shared_ptr<AVMediaBackend> current();
    static void setCurrent(std::shared_ptr<AVMediaBackend> backend);
};
