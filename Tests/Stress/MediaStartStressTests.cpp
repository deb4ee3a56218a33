// Starting playback over and over on the GStreamer backend: each start must show its first picture
// at once. A start loads the asset (described from the playback's own preroll, which a worker of the
// shared pool waits for) beside the playback, whose reports reach its session through that same pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVGStreamerBackend.h"
#include "AVFoundation/AVPlayer.h"
#include "AVFoundation/AVPlayerItem.h"
#include "AVFoundation/AVPlayerLayer.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSURL.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TemporaryDirectory.h"
#include "System/UsableCPUs.h"

namespace {

constexpr int kStarts = 100;
// What a start may take to its first picture on show. Under the thread checker every memory access
// costs several times more: there the bound only tells a start from one that lost its preroll and
// waited for it (10 s, cut short at kGiveUpSeconds).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MB_START_UNDER_THREAD_CHECKER 1
#endif
#endif
#ifdef MB_START_UNDER_THREAD_CHECKER
constexpr double kFirstFrameBound = 2.5;
#else
constexpr double kFirstFrameBound = 0.5;
#endif
// Longer than that, shorter than the backend's wait for a preroll (10 s): a start that lost its
// preroll fails in this time rather than holding the run up for the whole wait.
constexpr double kGiveUpSeconds = 3;

// Keeps all but one of the shared pool's runnable workers busy, as other work (posters decoding, a
// feed parsing) does on a small machine, until released.
class BusyWorkers {
public:
    BusyWorkers() {
        const int busy = static_cast<int>(usableCPUCount()) - 1;
        for (int i = 0; i < busy; ++i)
            dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_LOW, 0), [this] {
                std::unique_lock lock(mutex_);
                ++running_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
                --running_;
                changed_.notify_all();
            });
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return running_ == busy; });
    }
    ~BusyWorkers() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return running_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int running_ = 0;
    bool released_ = false;
};

class MediaStartStress : public ::testing::Test {
protected:
    void SetUp() override {
        // A 720p clip of two seconds: a picture every 15th of a second and a sound track.
        clip_ = directory_.pathFor("start.webm");
        std::string error;
        ASSERT_TRUE(MPPlaybackPipeline::encode(
            "videotestsrc num-buffers=30 ! video/x-raw,format=I420,width=1280,height=720,framerate=15/1"
            " ! vp8enc deadline=1 ! queue ! webmmux name=mux ! filesink name=sink"
            " audiotestsrc num-buffers=20 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1"
            " ! audioconvert ! vorbisenc ! queue ! mux.",
            clip_, 120, &error))
            << error;
        AVGStreamerBackend::Options options;
        options.fakeAudio = true;
        AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(options));
    }
    void TearDown() override {
        AVMediaBackend::setCurrent(nullptr);
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(20));
    }

    TemporaryDirectory directory_;
    std::string clip_;
};

TEST_F(MediaStartStress, EveryStartShowsItsFirstFrameAtOnce) {
    BusyWorkers busy;
    dispatch_queue_t queue = dispatch_queue_create("MediaStartStress.player", nullptr);
    auto player = AVPlayer::playerWithDispatchQueue(queue);
    const auto url = NSURL::fileURLWithPath(clip_);
    std::vector<double> slow;
    for (int start = 0; start < kStarts && slow.size() < 3; ++start) {
        auto layer = AVPlayerLayer::playerLayerWithPlayer(player);
        const auto began = std::chrono::steady_clock::now();
        // As the engine does: the asset loads when the item is made, the playback opens on the
        // player's queue and is asked to play at once.
        auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL_options(url));
        dispatch_async(queue, [player, item] {
            player->replaceCurrentItemWithPlayerItem(item);
            player->setRate(1);
        });
        const bool shown = runMainLoopUntil([&] { return layer->isReadyForDisplay(); }, kGiveUpSeconds);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!shown || seconds > kFirstFrameBound) slow.push_back(seconds);
        dispatch_sync(queue, [player] {
            player->setRate(0);
            player->replaceCurrentItemWithPlayerItem(nullptr);
        });
        // The pictures and reports queued for the main thread go with the round.
        runMainLoopUntil([] { return false; }, 0.01);
    }
    EXPECT_TRUE(slow.empty()) << "starts slower than " << kFirstFrameBound << " s: " << ::testing::PrintToString(slow);
}

}  // namespace
