#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The GStreamer side of the movie player and of the media engine's backend: a playbin on one URI, video
// kept as decoded in a one-frame slot and made opaque BGRx (blue, green, red, unused in memory: the
// window bitmap's layout) when taken, audio to the default output or a silent sink. Its callbacks run on GStreamer's threads and only report: the
// owner moves the work to the main thread. No GStreamer thread touches a view.
//
// Stopping never holds up the thread that lets the pipeline go: GStreamer stops it on a thread of
// its own (after any seek in flight has settled), which nobody waits for but waitForStops().
class MPPlaybackPipeline {
public:
    struct Event {
        enum Kind { Settled, EndOfStream, Error, Buffering };
        Kind kind;
        std::string message;  // Error: what went wrong
        int percent = 100;    // Buffering: how full the buffer is
    };
    struct Frame {
        int width = 0;
        int height = 0;
        int bytesPerRow = 0;
        std::shared_ptr<std::vector<uint8_t>> bytes;
        double time = 0;  // seconds from the start
    };
    struct Options {
        bool unsynchronised = false;  // as fast as it decodes, not at the clock's pace
        bool fakeAudio = false;       // a silent sink instead of the default output
        // A network file is kept as it is read (in a temporary file GStreamer removes), so that the
        // parts already loaded are known (bufferedRanges()) and seeking back into them reads nothing.
        bool download = false;
        // Every decoded picture waits for the one before it to be taken instead of replacing it (a
        // benchmark's player shows them all); a flush, or a second's wait, ends the wait.
        bool everyFrame = false;
    };
    // Both are called on GStreamer threads. `settled` covers the end of a preroll or a seek.
    using EventHandler = std::function<void(const Event&)>;
    // A frame went into an empty slot (later frames replace it until takeFrame()).
    using FrameHandler = std::function<void()>;

    // Whether `uri` may be handed to GStreamer: a file:// URI must name a regular file (a link is
    // followed), checked with stat() before anything opens it; else false and why ("The file “x”
    // couldn’t be opened because it isn’t a regular file."). A pipe would hold GStreamer's file source
    // in open() until a writer came, for ever; a device would be read without end. A regular file of
    // any size passes: a film runs to tens of gigabytes, and playback, description and pictures read
    // only the parts they need. Other URIs pass.
    static bool checkLocalFile(const std::string& uri, std::string* error);

    // nullptr and a message when GStreamer or its elements are missing, or the file is refused
    // (checkLocalFile). Starts paused (prerolling).
    static std::unique_ptr<MPPlaybackPipeline> create(const std::string& uri, Options options, EventHandler onEvent,
                                                      FrameHandler onFrame, std::string* error);
    // Silences the callbacks (none starts once it returns; one already running may still finish)
    // and hands the pipeline to a thread of its own to stop; returns at once.
    ~MPPlaybackPipeline();
    MPPlaybackPipeline(const MPPlaybackPipeline&) = delete;
    MPPlaybackPipeline& operator=(const MPPlaybackPipeline&) = delete;

    void play();
    void pause();
    // An accurate, flushing seek (at the playback rate); Settled follows when it is done.
    bool seek(double seconds);
    // Plays at `rate` from where it is (from where a seek in flight goes): a flushing seek when the rate
    // changes (Settled follows). A negative rate plays backwards where the demuxer allows it; false
    // (and the rate unchanged) when the seek is refused. 0 changes nothing.
    bool setRate(double rate);
    double playbackRate() const;
    // 0 to 1.
    void setVolume(double volume);
    // Whether pictures reach the owner (an audio item with a picture track plays as sound). The
    // decoder keeps running either way: playbin is never relinked while it plays.
    void setVideoEnabled(bool enabled);
    std::optional<double> position() const;
    std::optional<double> duration() const;
    // The parts of the media loaded so far, in seconds from the start, in order; nullopt while
    // GStreamer cannot tell (before the length is known, or a source that answers no buffering query).
    std::optional<std::vector<std::pair<double, double>>> bufferedRanges() const;
    // The audio stream that plays: the nth of the file's audio tracks (0 the first). An index past
    // the last is ignored.
    void setAudioStream(int index);
    int audioStream() const;
    // The language the stream playing is tagged with ("fr", "fra"); empty when untagged.
    std::string audioLanguage() const;

    // The newest decoded frame, emptying the slot; converted to BGRx here, on the caller's thread (a
    // picture replaced in the slot before anyone took it is never converted).
    std::optional<Frame> takeFrame();
    // Empties the slot without converting what it held.
    void dropFrame();
    // Frames decoded, and frames replaced in the slot before anyone took them.
    uint64_t framesDecoded() const;
    uint64_t framesDropped() const;

    // What a file holds, read without playing it (GStreamer's discoverer).
    struct MediaInfo {
        double duration = 0;  // NaN when indefinite (a live stream)
        struct Track {
            std::string kind;  // "video", "audio", "subtitle"
            std::string language;
            int width = 0, height = 0;
        };
        std::vector<Track> tracks;
    };
    // A refused file (checkLocalFile) answers nullopt at once.
    static std::optional<MediaInfo> describe(const std::string& uri, double timeoutSeconds, std::string* error);
    // The same, read from this pipeline once it has prerolled (playbin's own stream counts, tags and
    // caps), so that a file being played is not decoded a second time to be described; nullopt
    // while it cannot tell (not prerolled, or no length known, as for a live stream).
    std::optional<MediaInfo> playingInfo() const;
    // The decoded picture nearest `seconds`, scaled down (aspect kept) to fit maxWidth x maxHeight
    // (0: as decoded); *actualTime is the picture's time. Blocks the calling thread (not for a
    // refused file).
    static std::optional<Frame> copyFrame(const std::string& uri, double seconds, int maxWidth, int maxHeight,
                                          double* actualTime, std::string* error);

    // One picture as a file stores it: a sample of the sample-entry `format` ("avc1", "avc3", "hvc1",
    // "hev1", "jpeg", "png "), with its decoder configuration (the "avcC" or "hvcC" payload; empty for
    // a still-image codec), decoded. Blocks the calling thread; nullopt and why when it cannot be.
    static std::optional<Frame> decodeSample(const std::string& format, const std::vector<uint8_t>& configuration,
                                             const std::vector<uint8_t>& sample, std::string* error);

    // Runs a pipeline description (gst-launch syntax) whose "encodingfilesink name=sink" writes
    // `location` (MPEncodingFileSink: the file is opened and written through FileCalls), until its end;
    // false and a message on failure or after `timeoutSeconds`, with errno the failure of opening or
    // writing the file when that is what failed, else 0. `prepare` is given the built pipeline (a
    // GstElement*) before it starts, to connect an element's signals.
    using EncodePrepare = std::function<void(void* pipeline)>;
    // `cancel`, when given, gives the encoding up (false, "cancelled") soon after it turns true. A
    // pipeline that does not come to rest within seconds of its end (a streaming thread stuck) is left
    // to do so on a thread of its own, and the encoding fails: the call never waits for it.
    static bool encode(const std::string& description, const std::string& location, double timeoutSeconds,
                       std::string* error, const EncodePrepare& prepare = {}, const std::atomic<bool>* cancel = nullptr);

    // Starts GStreamer once for the process; false and a message when it cannot. In a fresh home
    // GStreamer first scans every plugin to build its registry, seconds of work: blocks meanwhile.
    static bool startGStreamer(std::string* error);
    // Starts GStreamer on a thread of its own (once), then loads the plugins of the media the program
    // plays (`plugins`, GStreamer's plugin names) and those every playback uses, so that its first
    // playback waits neither for the registry nor for the plugins' libraries.
    static void startGStreamerInBackground(std::vector<std::string> plugins = {});
    // True once GStreamer has started (or failed to): create() then no longer blocks on the start.
    static bool isGStreamerStarted();

    // Pipelines let go of but not yet stopped (their threads still running).
    static int stopsInProgress();
    // Waits until every pipeline let go of has stopped; false when `seconds` pass first.
    static bool waitForStops(double seconds);

    // What the GStreamer callbacks reach: the handlers, the slot, and whether the owner has let go.
    // Shared with the thread that stops the pipeline, so it outlives every callback.
    struct Shared;

private:
    MPPlaybackPipeline() = default;
    static std::atomic<bool>& gstreamerReady();

    void* pipeline_ = nullptr;  // GstElement*
    std::shared_ptr<Shared> shared_;
};
