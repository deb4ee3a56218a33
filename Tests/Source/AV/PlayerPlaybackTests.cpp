/*
 * Plays real media through the whole chain: the content host serves a file, GStreamer decodes it
 * and the engine reports on it. Nothing here moves a clock by hand, so each step waits on the main
 * loop for a state of the engine, with a limit in seconds, before the checks that depend on it.
 * The tests cover a two-item queue played to its end, files that fail, and a still frame taken
 * without playing. An observer counts error notifications in `errors`.
 */
#include <gtest/gtest.h>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AVFoundation/AVGStreamerBackend.h"
#include "ContentHost/SampleMedia.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSNotificationCenter.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "PlayerEngineFixture.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

// The engine on GStreamer against the content host's sample media, silent and as fast as it decodes.
class PlayerPlaybackTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it is checked
        // here. TearDown still runs then, with no engine.
        if (HasFatalFailure()) return;
        AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(AVGStreamerBackend::Options{true, true}));
        engine = std::make_shared<QVAVPlayer>();
        engine->start();
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this, [this](const NSNotification&) { ++errors; }, QVAVPlayerNotification_ErrorDidOccur, nullptr);
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        if (engine) {
            engine->setManifest(nullptr);
            engine->setCurrentItem(nullptr);
            QVAVPlayer::waitForPlayerQueue();
            // The condition is never true, so the main loop runs for the full 0.2 seconds and
            // handles what the clearing posted.
            runMainLoopUntil([] { return false; }, 0.2);
        }
        engine.reset();
        AVMediaBackend::setCurrent(nullptr);
        // Comes after the engine is released and before the host's own teardown, so pipelines have
        // stopped before the host they read from goes. It is an EXPECT so that the base TearDown
        // runs even on a timeout.
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
        ContentHostTest::TearDown();
    }
    // The host encodes a file on its first request: not while the engine waits.
    std::shared_ptr<QVPlayerItem> sample(const std::string& path, bool video = false) {
        EXPECT_EQ(host().answer(path, path, {}, "").status, 200) << path;
        auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(url(path)));
        item->setIsVideo(video);
        return item;
    }

    std::shared_ptr<QVAVPlayer> engine;
    int errors = 0;
};

TEST_F(PlayerPlaybackTest, SampleEpisodesPlayWithChaptersSeekAndMoveOn) {
    auto first = sample("/media/audio/1.m4a");
    auto second = sample("/media/audio/2.m4a");
    auto queue = ListManifest::make({first, second});
    engine->setManifest(queue);
    engine->play();
    ASSERT_TRUE(runMainLoopUntil([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable; }, 60));
    // Chapters load separately from the media, so a playable item may not have them yet.
    ASSERT_TRUE(runMainLoopUntil([&] { return first->areChaptersLoaded(); }, 30));
    // The chapter with a link stays a metadata chapter: two time chapters tile the episode.
    auto timed = first->timeChapters();
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0]->title(), "Welcome");
    EXPECT_EQ(timed[1]->title(), "Wrapping up");
    EXPECT_NEAR(timed[1]->time(), 16, 0.01);
    bool link = false, picture = false;
    // Looks through all of them, so their order does not matter. The type is tested first because
    // only a link chapter is asked for its URL.
    for (auto& c : first->metadataChapters()) {
        link |= c->metadataType() == QVMediaChapterUrl && c->externalURL()->absoluteString() == "https://example.com/guest";
        picture |= c->metadataType() == QVMediaChapterArtwork && c->artwork() != nullptr;
    }
    EXPECT_TRUE(link);
    EXPECT_TRUE(picture);
    EXPECT_NEAR(engine->duration(), SampleMedia::kAudioSeconds, 0.5);

    // Paused first, since playback as fast as it decodes would soon leave the target behind.
    engine->pause();
    engine->setCurrentTime(10);
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine->isUpdatingCurrentTime(); }, 30));
    EXPECT_NEAR(CMTimeGetSeconds(engine->playerItem()->currentTime()), 10, 0.5);
    // 10 lies before the second time chapter's start at 16, so the index is still 0.
    EXPECT_EQ(engine->currentChapterIndex(), 0u);

    // Played to the end, the queue moves on and keeps playing.
    engine->play();
    ASSERT_TRUE(runMainLoopUntil([&] { return engine->currentItem() == second; }, 60));
    EXPECT_TRUE(engine->isPlaybackRequested());
    // The request to play outlasts the change of item, but the second file has to load before
    // playback is active again.
    ASSERT_TRUE(runMainLoopUntil([&] { return engine->isPlaybackActive(); }, 60));
    EXPECT_EQ(errors, 0);
}

TEST_F(PlayerPlaybackTest, MissingAndUndecodableFilesReportErrors) {
    for (const std::string path : {"/media/audio/404.m4a", "/media/broken.m4a"}) {
        // Reset for each path, or the first file's error would end the wait for the second.
        errors = 0;
        // Built directly, because sample() expects the host to answer 200.
        auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(url(path)));
        engine->setCurrentItem(item);
        engine->play();
        ASSERT_TRUE(runMainLoopUntil([&] { return errors > 0; }, 60)) << path;
        EXPECT_FALSE(engine->isPlaybackRequested()) << path;
        EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStateUnknown) << path;
    }
}

TEST_F(PlayerPlaybackTest, StillFramesAtATimeAndSize) {
    // The 480p sample trailer: 854 x 480.
    auto film = sample("/videos/" + host().catalogue().movies().front().uid + "/1/480p.m4v", true);
    engine->setCurrentItem(film);
    // The change of item is carried out on the player queue, so the frame is asked for only after
    // that queue has run.
    QVAVPlayer::waitForPlayerQueue();
    auto image = engine->stillFrameAt_maxSize_scale(5, {300, 300}, 1);
    ASSERT_TRUE(image);
    // Size times scale gives pixels. Fitted into 300 x 300, an 854 x 480 picture becomes 300 wide
    // and about 169 high, and rounding the height stays within the 0.05 allowed for the ratio.
    EXPECT_LE(image->size().width * image->scale(), 300);
    EXPECT_NEAR(image->size().width / image->size().height, 854.0 / 480.0, 0.05);

    const Value manifest = fetchJSON("/media/manifest.json");
    EXPECT_EQ(manifest["items"].count(), static_cast<size_t>(SampleMedia::kAudioItems));
    EXPECT_EQ(fetch("/media/audio/9.m4a").status, 404);
}

}  // namespace
