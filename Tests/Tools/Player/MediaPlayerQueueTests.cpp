// The developer player's view over a queue on the scripted engine: items that cannot be played, and
// the queue's end.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Player/MediaPlayerView.h"
#include "Source/AV/PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"

namespace {

// The view alone in a window, over a queue whose items the test gives (unscripted URLs cannot be
// opened).
class MediaPlayerQueueViewTest : public PlayerEngineTest {
protected:
    void show(std::vector<std::shared_ptr<QVPlayerItem>> items) {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 768, 1024));
        view = std::make_shared<MediaPlayerView>(window->bounds(), engine);
        window->addSubview(view);
        window->makeKeyAndVisible();
        engine->setManifest(ListManifest::make(std::move(items)));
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
