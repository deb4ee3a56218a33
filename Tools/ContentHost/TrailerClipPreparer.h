#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ContentHost/TrailerClips.h"

// Makes the sample trailers as soon as the host starts, one quality after another on a thread of its
// own, so that the first viewer of a trailer is not the one who waits for its whole encoding (seconds,
// far more on a busy machine). A clip already kept in the cache folder is only read. A request that
// comes while its clip is being made waits for that encoding, already under way, not for a new one.
// Letting it go gives up the encoding under way (the clips' own `cancelEncodings`) and waits for the
// thread.
class TrailerClipPreparer {
public:
    // The qualities in the order a first trailer is most likely to ask for them.
    static std::vector<TrailerClips::Quality> likelyOrder();

    TrailerClipPreparer(TrailerClips& clips, std::vector<TrailerClips::Quality> order);
    ~TrailerClipPreparer();
    TrailerClipPreparer(const TrailerClipPreparer&) = delete;
    TrailerClipPreparer& operator=(const TrailerClipPreparer&) = delete;

    // Waits until every clip is made (or failed), at most `seconds`; true when done.
    bool waitUntilDone(double seconds);

private:
    TrailerClips& clips_;
    std::mutex mutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
    std::thread thread_;
};
