#pragma once

#include <atomic>
#include <string>

// The sink an encoding writes its file with ("encodingfilesink" in a pipeline description, see
// MPPlaybackPipeline::encode). It writes through FileCalls, on a descriptor its owner opened, so that
// a failure to open or write the file (a full disk, no descriptor left, an I/O error) comes back with
// its errno, for the owner to judge as it judges its other files, and can be tried in tests like them.
// A muxer writes what it knows only at the end (an MP4's sizes, a WebM's segment length and index)
// over the file's start: the sink says it can seek, and follows each new segment in bytes there.
class MPEncodingFileSink {
public:
    static constexpr const char* kFactoryName = "encodingfilesink";

    // What a sink writes to: the descriptor, the path it was opened from (for FileCalls), and the
    // errno of the first write or seek that failed (0 while none has).
    struct Target {
        int fd = -1;
        std::string path;
        std::atomic<int> failure{0};
    };

    // Makes the element known to GStreamer, once; GStreamer must have started.
    static void registerElement();
    // Points a sink (a GstElement*) at `target`, which must outlive the pipeline's running; false when
    // the element is no such sink.
    static bool attach(void* element, Target* target);
};
