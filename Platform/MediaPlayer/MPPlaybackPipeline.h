#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The GStreamer side of the movie player: a playbin on one URI, video decoded to opaque BGRA (blue,
// green, red, unused in memory: the window bitmap's layout) into a one-frame slot, audio to the
// default output or a silent sink. Its callbacks run on GStreamer's threads and only report: the
// owner moves the work to the main thread. No GStreamer thread touches a view.
class MPPlaybackPipeline {
public:
    struct Event {
        enum Kind { Settled, EndOfStream, Error };
        Kind kind;
        std::string message;  // Error: what went wrong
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
    };
    // Both are called on GStreamer threads. `settled` covers the end of a preroll or a seek.
    using EventHandler = std::function<void(const Event&)>;
    // A frame went into an empty slot (later frames replace it until takeFrame()).
    using FrameHandler = std::function<void()>;

    // nullptr and a message when GStreamer or its elements are missing. Starts paused (prerolling).
    static std::unique_ptr<MPPlaybackPipeline> create(const std::string& uri, Options options, EventHandler onEvent,
                                                      FrameHandler onFrame, std::string* error);
    // Stops the pipeline; no callback runs once it returns.
    ~MPPlaybackPipeline();
    MPPlaybackPipeline(const MPPlaybackPipeline&) = delete;
    MPPlaybackPipeline& operator=(const MPPlaybackPipeline&) = delete;

    void play();
    void pause();
    // An accurate, flushing seek; Settled follows when it is done.
    bool seek(double seconds);
    std::optional<double> position() const;
    std::optional<double> duration() const;

    // The newest decoded frame, emptying the slot.
    std::optional<Frame> takeFrame();
    // Frames decoded, and frames replaced in the slot before anyone took them.
    uint64_t framesDecoded() const { return decoded_; }
    uint64_t framesDropped() const { return dropped_; }

    // Starts GStreamer once for the process; false and a message when it cannot.
    static bool startGStreamer(std::string* error);

    // Used by the GStreamer callbacks: what they call back with, and the slot's filling.
    struct Callbacks;
    void deliver(Frame frame, const Callbacks& callbacks);

private:
    MPPlaybackPipeline() = default;

    void* pipeline_ = nullptr;  // GstElement*
    std::unique_ptr<Callbacks> callbacks_;
    mutable std::mutex slotMutex_;
    std::optional<Frame> slot_;
    std::atomic<uint64_t> decoded_{0}, dropped_{0};
};
