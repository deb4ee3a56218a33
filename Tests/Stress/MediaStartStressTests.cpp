// Starting playback over and over on the GStreamer backend, with all but one of the shared pool's
// workers busy: no start's first picture may wait for the description of its own file. A start loads
// the asset (described from the playback's own preroll, which a worker of the shared pool waits for)
// beside the playback, whose reports reach its session through that same pool: were the waiting
// worker the last one, the reports would wait behind the very wait that waits for them. The backend's
// waits are made far longer than the test waits for a picture, so that such a start shows as one that
// never comes; how soon a start shows its picture is the media engine benchmark's to measure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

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
// Longer than any start takes, however slow the machine, and shorter than the backend's waits below:
// a start whose picture waited behind the description fails in this time rather than never.
constexpr double kGiveUpSeconds = 120;
constexpr double kBackendWaitSeconds = 1800;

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
    ~BusyWorkers() { release(); }
    void release() {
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
            " ! vp8enc deadline=1 ! queue ! webmmux name=mux ! encodingfilesink name=sink"
            " audiotestsrc num-buffers=20 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=1"
            " ! audioconvert ! vorbisenc ! queue ! mux.",
            clip_, 120, &error))
            << error;
        AVGStreamerBackend::Options options;
        options.fakeAudio = true;
        options.playbackOpenSeconds = kBackendWaitSeconds;
        options.prerollSeconds = kBackendWaitSeconds;
        AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(options));
    }
    void TearDown() override {
        AVMediaBackend::setCurrent(nullptr);
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(20));
    }

    TemporaryDirectory directory_;
    std::string clip_;
};

TEST_F(MediaStartStress, NoStartsFirstFrameWaitsForTheDescriptionOfItsFile) {
    BusyWorkers busy;
    dispatch_queue_t queue = dispatch_queue_create("MediaStartStress.player", nullptr);
    auto player = AVPlayer::playerWithDispatchQueue(queue);
    const auto url = NSURL::fileURLWithPath(clip_);
    int shown = 0;
    for (int start = 0; start < kStarts && shown == start; ++start) {
        auto layer = AVPlayerLayer::playerLayerWithPlayer(player);
        // As the engine does: the asset loads when the item is made, the playback opens on the
        // player's queue and is asked to play at once.
        auto item = AVPlayerItem::playerItemWithAsset(AVURLAsset::URLAssetWithURL_options(url));
        dispatch_async(queue, [player, item] {
            player->replaceCurrentItemWithPlayerItem(item);
            player->setRate(1);
        });
        if (runMainLoopUntil([&] { return layer->isReadyForDisplay(); }, kGiveUpSeconds)) ++shown;
        // A start that waits behind the description holds the pool's last worker, and the player
        // queue's work waits behind it too: the busy workers go, so that the test fails, not hangs.
        else busy.release();
        dispatch_sync(queue, [player] {
            player->setRate(0);
            player->replaceCurrentItemWithPlayerItem(nullptr);
        });
        // The pictures and reports queued for the main thread go with the round.
        runMainLoopUntil([] { return false; }, 0.01);
    }
    EXPECT_EQ(shown, kStarts) << "start " << shown << " showed no picture within " << kGiveUpSeconds << " s";
}

}  // namespace
