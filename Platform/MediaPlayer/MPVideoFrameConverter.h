#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "MediaPlayer/MPPlaybackPipeline.h"

// Turns a decoded picture, in whatever raw format its decoder gave it, into opaque BGRx (the window
// bitmap's layout). Sinks take the decoder's own formats so that GStreamer converts nothing before
// a picture reaches us; the conversion happens here, once per picture actually taken. GStreamer's
// converter is made for the first picture and kept while the format and size stay the same.
class MPVideoFrameConverter {
public:
    MPVideoFrameConverter();
    ~MPVideoFrameConverter();
    MPVideoFrameConverter(const MPVideoFrameConverter&) = delete;
    MPVideoFrameConverter& operator=(const MPVideoFrameConverter&) = delete;

    // `sample` is a GstSample* of raw video in system memory (the caller keeps it). nullopt when it
    // holds no picture this can read. Safe to call from several threads (one converts at a time).
    std::optional<MPPlaybackPipeline::Frame> convert(void* sample);

    // The raw pictures convert() takes, as a caps description for a sink: any format in ordinary
    // memory, so that playbin's own converter passes the decoder's pictures through untouched.
    static const char* sinkCaps();

private:
    struct State;
    std::mutex mutex_;
    std::unique_ptr<State> state_;
};
