#pragma once

#include <memory>
#include <string>

#include "AVFoundation/AVMediaBackend.h"

// The backend that really plays: one GStreamer pipeline per session (the pipeline module the movie
// player uses too); what a file holds read from its playback once prerolled (the discoverer for a
// file nobody plays), our own MP4 chapter reader for its chapters, and a pipeline of its own for
// still pictures.
class AVGStreamerBackend : public AVMediaBackend {
public:
    struct Options {
        bool unsynchronised = false;  // decode as fast as possible (tests, benchmarks)
        bool fakeAudio = false;       // never open a sound output
        // How long describing a file nobody plays waits for a playback of it to open. The engine
        // starts loading an item's asset when the item is set; a play() made right after may reach
        // the player queue just behind that, and without this wait the discoverer decoded the file
        // beside the playback in about half of such starts (the first picture then came a third later).
        double playbackOpenSeconds = 0.5;
        // How long describing a file waits for its playback pipeline to preroll before it goes ahead
        // alone.
        double prerollSeconds = 10;
    };
    AVGStreamerBackend() = default;
    explicit AVGStreamerBackend(Options options) : options_(options) {}

    void describe(const std::string& url, DescribeHandler done) override;
    std::shared_ptr<AVMediaSession> openSession(const std::string& url, AVMediaSession::Listener listener) override;
    CGImageRef copyImage(const std::string& url, double seconds, CGSize maxSize, double* actualTime,
                         NSError* error) override;

    // How often a playing session reports its time.
    static constexpr double kProgressInterval = 0.1;

private:
    Options options_;
};
