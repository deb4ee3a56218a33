// The developer player's view over a queue on the scripted engine: items that cannot be played, and
// the queue's end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AVFoundation/AVGStreamerBackend.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "Player/MediaPlayerQueue.h"
#include "Player/MediaPlayerView.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"

namespace {

// The view alone in a window, over a queue whose items the test gives (unscripted URLs cannot be
// opened).
class MediaPlayerQueueViewTest : public PlayerEngineTest {
protected:
    void show(std::vector<std::shared_ptr<QVPlayerItem>> items) { show(ListManifest::make(std::move(items))); }
    void show(std::shared_ptr<QVPlayerManifest> manifest) {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 768, 1024));
        view = std::make_shared<MediaPlayerView>(window->bounds(), engine);
        window->addSubview(view);
        window->makeKeyAndVisible();
        engine->setManifest(std::move(manifest));
        engine->play();
        settle();
    }
    void TearDown() override {
        view.reset();
        window.reset();
        PlayerEngineTest::TearDown();
    }
    std::shared_ptr<QVPlayerItem> unknown(const std::string& url) {
        auto broken = QVPlayerItem::initWithUrl(NSURL::URLWithString(url));
        broken->setTitle(NSURL::URLWithString(url)->lastPathComponent());
        return broken;
    }
    std::string chapterLine() { return view->textLabels()[1]->text(); }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MediaPlayerView> view;
};

}  // namespace

// A queue mixing bad items with good ones: each bad item is reported once, under its own name with its
// own reason (the first error of a file whose pipeline reports several), and every playable item
// plays; the playing item's chapter replaces the notice about the last one skipped.
TEST_F(MediaPlayerQueueViewTest, EachBadItemIsReportedOnceByItsOwnNameAndEveryPlayableOnePlays) {
    const auto broken = [&](const std::string& url, const std::string& reason, std::vector<std::string> further) {
        AVScriptedMedia media;
        media.failure = NSError::errorWithDescription("Media", 1, reason);
        for (const auto& text : further) media.furtherFailures.push_back(NSError::errorWithDescription("Media", 2, text));
        auto bad = item(url, 60, media);
        bad->setTitle(NSURL::URLWithString(url)->lastPathComponent());
        return bad;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<std::string>>> bad;  // (file, reasons: the first is its own)
        bool unknownFirst;  // an unscripted item ahead of the broken ones
    };
    const Case cases[] = {
        {"three bad, then a clip",
         {{"fake.mp4", {"Not a film.", "Internal data stream error.", "No decoder."}},
          {"missing.mp4", {"Resource not found.", "Internal data stream error."}}},
         true},
        {"one bad, then a clip", {{"fake.mp4", {"Not a film."}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::shared_ptr<QVPlayerItem>> items;
        std::vector<std::string> expected;
        if (c.unknownFirst) items.push_back(unknown("http://media.test/nonexistent.mp4"));
        for (const auto& [file, reasons] : c.bad) {
            items.push_back(broken("http://media.test/" + file, reasons[0], {reasons.begin() + 1, reasons.end()}));
            expected.push_back("media-player: Skipped " + file + ": " + reasons[0]);
        }
        AVScriptedMedia clipMedia;
        clipMedia.description = scriptedChapterFile(60, {{0, 30, "Opening"}, {30, 30, "Credits"}});
        auto clip = item("http://media.test/clip.mp4", 60, clipMedia);
        clip->setTitle("clip.mp4");
        items.push_back(clip);

        ::testing::internal::CaptureStderr();
        show(items);
        const bool played = runMainLoopUntil([&] {
            settle();
            return engine->currentItem() == clip && engine->isPlaybackRequested() && clip->areChaptersLoaded();
        });
        playTo(3);
        settle();
        std::istringstream said(::testing::internal::GetCapturedStderr());
        ASSERT_TRUE(played) << engine->currentItem().get();
        EXPECT_GT(engine->currentTime(), 2);
        std::vector<std::string> lines;
        for (std::string line; std::getline(said, line);)
            if (line.rfind("media-player: ", 0) == 0) lines.push_back(line);
        if (c.unknownFirst) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].rfind("media-player: Skipped nonexistent.mp4: ", 0), 0u) << lines[0];
            lines.erase(lines.begin());
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(view->failure(), expected.back().substr(std::strlen("media-player: Skipped ")));
        EXPECT_EQ(chapterLine(), "Chapter 1: Opening");
        engine->setManifest(nullptr);
        settle();
    }
}

// Past the queue's end nothing is current; space plays the queue again from its first item, from its
// start (not from the end where it finished), and so does "p".
TEST_F(MediaPlayerQueueViewTest, AtTheQueuesEndSpaceAndPPlayItAgain) {
    auto first = item("http://media.test/first.m4a", 4);
    auto second = item("http://media.test/second.m4a", 4);
    show({first, second});
    for (char key : {' ', 'p'}) {
        SCOPED_TRACE(std::string(1, key));
        for (int i = 0; i < 2; ++i) {
            backend->advance(5);
            settle();
        }
        ASSERT_FALSE(engine->currentItem());
        EXPECT_EQ(view->titleLabel()->text(), "Nothing to play");
        EXPECT_TRUE(view->handleKey(key));
        settle();
        EXPECT_EQ(engine->currentItem(), first);
        EXPECT_TRUE(engine->isPlaybackRequested());
        EXPECT_LT(engine->currentTime(), 1);
        EXPECT_EQ(view->titleLabel()->text(), "Episode 1");
        playTo(2);
        EXPECT_EQ(engine->currentItem(), first);
        EXPECT_GT(engine->currentTime(), 1);
    }
}

// "p" within the first seconds of an item goes to the item before it, and later starts the item
// again; at the first item there is none before it, and "p" starts it again, playing, instead of
// ending the queue.
TEST_F(MediaPlayerQueueViewTest, PreviousAtTheFirstItemStartsItAgain) {
    auto first = item("http://media.test/first.m4a", 60);
    auto second = item("http://media.test/second.m4a", 60);
    show({first, second});
    struct Case {
        const char* name;
        std::shared_ptr<QVPlayerItem> from;
        double at;
        std::shared_ptr<QVPlayerItem> to;
    };
    const Case cases[] = {
        {"the first item, at once", first, 2, first},
        {"the first item, later", first, 20, first},
        {"the second item, at once", second, 2, first},
        {"the second item, later", second, 20, second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->manifest()->setCurrentIndex(c.from->manifestIndex());
        engine->play();
        settle();
        ASSERT_EQ(engine->currentItem(), c.from);
        // The item left keeps its place; going back to it is the test's subject, from its start.
        for (const auto& each : {first, second})
            if (each != c.from) each->setPlayhead(0);
        playTo(c.at);
        ASSERT_GE(engine->currentTime(), c.at - 0.5);
        EXPECT_TRUE(view->handleKey('p'));
        settle();
        ASSERT_EQ(engine->currentItem(), c.to);
        EXPECT_LT(engine->currentTime(), 1);
        EXPECT_TRUE(engine->isPlaybackRequested());
        EXPECT_NE(view->titleLabel()->text(), "Nothing to play");
        playTo(1.5);
        EXPECT_EQ(engine->currentItem(), c.to);
    }
}

// On the real backend, local files that are no media files are each skipped at once, with why,
// before anything opens them: a pipe (which held the queue for ever, GStreamer's file source waiting
// in open() for a writer) and a link to a socket. The queue goes on to the film after them, a
// regular file of 20 GB (sparse past the clip it begins with), which plays: a film's size is no
// reason to refuse it.
TEST_F(MediaPlayerQueueViewTest, APipeAndASocketAreSkippedAtOnceAndA20GBFilmAfterThemPlays) {
    AVGStreamerBackend::Options options;
    options.fakeAudio = true;
    AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(options));
    TemporaryDirectory folder;
    const std::string pipe = folder.pathFor("pipe.mp4"), socket = folder.pathFor("socket.mp4"), film = folder.pathFor("film.mkv");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(placeSocketFile(folder.pathFor("socket")));
    std::filesystem::create_symlink(folder.pathFor("socket"), socket);
    std::string error;
    ASSERT_TRUE(MPPlaybackPipeline::encode("videotestsrc num-buffers=48 ! video/x-raw,format=I420,width=64,height=48,framerate=12/1 ! "
                                           "matroskamux ! encodingfilesink name=sink",
                                           film, 60, &error))
        << error;
    ASSERT_EQ(::truncate(film.c_str(), static_cast<off_t>(uint64_t{20} << 30)), 0);
    auto queue = MediaPlayerQueue::withLocations({pipe, socket, film});
    ASSERT_EQ(queue->count(), 3u);

    // A reader stuck in open() on the pipe (and the player queue behind it) is let go, once the test
    // has waited long enough, by a writer that comes and goes: the test then fails (letGo) instead of
    // hanging. The wait only stops a hang: skipped, the pipe is never opened.
    std::promise<void> finished;
    std::atomic<bool> letGo{false};
    std::thread writer([&pipe, &letGo, over = finished.get_future()] {
        if (over.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
        letGo = true;
        do {
            if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        } while (over.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
    });
    ::testing::internal::CaptureStderr();
    show(queue);
    const bool refused = runMainLoopUntil([&] { return view->failure().rfind("socket.mp4: ", 0) == 0; }, 120);
    finished.set_value();
    const bool played = runMainLoopUntil([&] { return engine->currentItem() == queue->objectAtIndex(2) && engine->currentTime() > 0.5; }, 60);
    std::istringstream said(::testing::internal::GetCapturedStderr());
    writer.join();
    ASSERT_TRUE(refused) << view->failure();
    EXPECT_FALSE(letGo) << "the queue waited in open() on the pipe until a writer let it go";
    EXPECT_TRUE(played) << view->failure();
    std::vector<std::string> lines;
    for (std::string line; std::getline(said, line);)
        if (line.rfind("media-player: ", 0) == 0) lines.push_back(line);
    const std::vector<std::string> expected = {
        "media-player: Skipped pipe.mp4: The file \u201cpipe.mp4\u201d couldn\u2019t be opened because it isn\u2019t a regular file.",
        "media-player: Skipped socket.mp4: The file \u201csocket.mp4\u201d couldn\u2019t be opened because it isn\u2019t a regular file.",
    };
    EXPECT_EQ(lines, expected);
    engine->setManifest(nullptr);
    settle();
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
}
