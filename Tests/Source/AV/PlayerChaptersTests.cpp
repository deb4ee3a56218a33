#include <gtest/gtest.h>

#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AVFoundation/AVChapterReader.h"
#include "ContentHost/AVChapterWriter.h"
#include "Foundation/NSLocale.h"
#include "CoreGraphics/CGContext.h"
#include "Dispatch/MonotonicClock.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "MediaPlayer/MPNowPlayingInfoCenter.h"
#include "PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

std::vector<uint8_t> chapterTestPNG(int width, int height) {
    UIGraphicsBeginImageContextWithOptions({static_cast<double>(width), static_cast<double>(height)}, true, 1);
    CGContextSetRGBFillColor(UIGraphicsGetCurrentContext(), 0.2, 0.4, 0.6, 1);
    CGContextFillRect(UIGraphicsGetCurrentContext(), {{0, 0}, {static_cast<double>(width), static_cast<double>(height)}});
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return UIImagePNGRepresentation(image).value_or(std::vector<uint8_t>{});
}

// Loads the chapters of a scripted item and waits for the announcement.
std::vector<std::shared_ptr<QVPlayerChapterInfo>> loadedChapters(const std::shared_ptr<QVPlayerItem>& item) {
    item->loadChapters();
    EXPECT_TRUE(runMainLoopUntil([&] { return item->areChaptersLoaded(); }));
    return item->chapters();
}

TEST_F(PlayerEngineTest, TimeChaptersTileTheItemAndLinksStayMetadata) {
    AVScriptedMedia media;
    media.description = scriptedChapterFile(120.4, {{10, 5, "Intro"}, {60, 20, "Middle"}, {90, 5, "   "}, {95, 3, "Site", "https://example.test/"}});
    auto episode = item("http://media.test/show.M4A", 0, media);
    auto chapters = loadedChapters(episode);
    auto timed = episode->timeChapters();
    ASSERT_EQ(timed.size(), 2u);
    EXPECT_EQ(timed[0]->title(), "Intro");
    EXPECT_EQ(timed[0]->time(), 0);
    EXPECT_EQ(timed[0]->duration(), 60);
    EXPECT_EQ(timed[1]->time(), 60);
    EXPECT_EQ(timed[1]->duration(), 60);  // to 120: the duration in whole seconds
    // The blank title is dropped; the link stays a metadata chapter with its link and no time chapter.
    auto meta = episode->metadataChapters();
    ASSERT_EQ(meta.size(), 3u);
    EXPECT_EQ(meta[2]->metadataType(), QVMediaChapterUrl);
    EXPECT_EQ(meta[2]->externalURL()->absoluteString(), "https://example.test/");
    EXPECT_EQ(meta[2]->title(), "Site");

    // Files of the MPEG-4 family (in any case) have chapters; others do not.
    for (const char* name : {"film.mp4", "film.M4V", "book.m4b", "clip.mov"}) {
        SCOPED_TRACE(name);
        auto film = item(std::string("http://media.test/") + name, 0, media);
        EXPECT_EQ(loadedChapters(film).size(), chapters.size());
    }
    auto mp3 = item("http://media.test/show.mp3", 0, media);
    mp3->loadChapters();
    EXPECT_FALSE(mp3->areChaptersLoading());
    EXPECT_TRUE(mp3->chapters().empty());
    // A file with no chapters at all has finished loading them.
    auto plain = item("http://media.test/plain.m4a", 60);
    EXPECT_TRUE(loadedChapters(plain).empty());
}

// A file that could not be read yet (missing, or the host down) is asked again on a later request,
// not answered with the first failure for ever.
TEST_F(PlayerEngineTest, ChaptersThatFailedToLoadAreAskedForAgain) {
    auto episode = QVPlayerItem::initWithUrl(NSURL::URLWithString("http://media.test/later.m4a"));
    episode->loadChapters();
    ASSERT_TRUE(runMainLoopUntil([&] { return !episode->areChaptersLoading(); }));
    EXPECT_FALSE(episode->areChaptersLoaded());
    EXPECT_TRUE(episode->chapters().empty());
    ASSERT_TRUE(runMainLoopUntil([&] { return !episode->areChaptersLoading(); }));

    AVScriptedMedia media;
    media.description = scriptedChapterFile(60, {{0, 30, "First"}, {30, 30, "Second"}});
    backend->setMedia("http://media.test/later.m4a", media);
    // Asked again at once, it waits a moment: a screen asking on every refresh does not read the
    // broken file over and over.
    episode->chapters();
    EXPECT_FALSE(episode->areChaptersLoading());
    MonotonicClock::advanceSeconds(QVPlayerItem::kChapterRetryDelay);
    episode->chapters();
    ASSERT_TRUE(runMainLoopUntil([&] { return episode->areChaptersLoaded(); }));
    ASSERT_EQ(episode->timeChapters().size(), 2u);
    EXPECT_EQ(episode->timeChapters()[1]->title(), "Second");
}

// A file with its chapter titles in English and French: the user's preferred languages pick them.
TEST_F(PlayerEngineTest, PreferredLanguagesChooseTheChapterTitles) {
    auto file = AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(60), {{0, 30, "Morning", "", {}}, {30, 30, "Evening", "", {}}}, "eng");
    ASSERT_TRUE(file);
    file = AVChapterWriter::addChapters(*file, {{0, 30, "Matin", "", {}}, {30, 30, "Soir", "", {}}}, "fra");
    ASSERT_TRUE(file);
    const auto read = AVChapterReader::readData(file->data(), file->size());
    AVScriptedMedia media;
    media.description.chapterLocales = read.locales;
    media.description.chapterGroups = read.groups;
    const struct {
        std::vector<std::string> languages;
        std::vector<std::string> titles;
    } table[] = {{{"fr-CA", "en"}, {"Matin", "Soir"}}, {{"de", "en-GB"}, {"Morning", "Evening"}}, {{"ja"}, {"Morning", "Evening"}}};
    const auto saved = NSLocale::preferredLanguages();
    int n = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.languages.front());
        NSLocale::setPreferredLanguages(row.languages);
        auto episode = item("http://media.test/bilingual" + std::to_string(++n) + ".m4a", 60, media);
        loadedChapters(episode);
        std::vector<std::string> titles;
        for (auto& c : episode->timeChapters()) titles.push_back(c->title());
        EXPECT_EQ(titles, row.titles);
    }
    NSLocale::setPreferredLanguages(saved);
}

TEST_F(PlayerEngineTest, ChaptersTrackPlaybackAndNameTheNowPlayingTitle) {
    AVScriptedMedia media;
    media.description = scriptedChapterFile(100, {{0, 30, "Intro"}, {30, 40, "Talk"}, {70, 30, "Outro"}});
    auto episode = item("http://media.test/talk.m4a", 0, media);
    engine->setCurrentItem(episode);
    ASSERT_TRUE(runMainLoopUntil([&] { return episode->areChaptersLoaded(); }));
    settle();
    engine->play();
    settle();
    playTo(35);
    EXPECT_EQ(engine->currentChapterIndex(), 1u);
    auto info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    EXPECT_EQ(info[MPMediaItemPropertyTitle].stringValue(), "Talk - Episode 1");
    EXPECT_EQ(info[MPNowPlayingInfoPropertyChapterNumber].integerValue(), 1);
    EXPECT_EQ(info[MPNowPlayingInfoPropertyPlaybackQueueIndex].integerValue(), 0);
    EXPECT_EQ(info[MPNowPlayingInfoPropertyPlaybackQueueCount].integerValue(), 1);
    engine->setChapterMetadataMode(QVAVPlayerChapterMetadataAlbum);
    engine->updateNowPlayingInfo();
    info = MPNowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    EXPECT_EQ(info[MPMediaItemPropertyTitle].stringValue(), "Talk");
    EXPECT_EQ(info[MPMediaItemPropertyAlbumTitle].stringValue(), "Episode 1");

    // "Previous" within 4 s of a chapter's start goes back a chapter; later it restarts the chapter.
    engine->setCurrentTime(33);
    settle();
    engine->previousRemote();
    settle();
    EXPECT_EQ(engine->currentChapterIndex(), 0u);
    EXPECT_NEAR(engine->currentTime(), 0, 0.01);
    engine->setCurrentTime(40);
    settle();
    engine->previousRemote();
    settle();
    EXPECT_EQ(engine->currentChapterIndex(), 1u);
    EXPECT_NEAR(engine->currentTime(), 30, 0.01);
    // "Next" moves a chapter, and from the last chapter to the next item (none here: the item clears).
    engine->nextRemote();
    settle();
    EXPECT_EQ(engine->currentChapterIndex(), 2u);
    EXPECT_NEAR(engine->currentTime(), 70, 0.01);
}

TEST_F(PlayerEngineTest, AutoStopAtTheEndOfAChapterPausesAndSkippingBackDoesNot) {
    AVScriptedMedia media;
    media.description = scriptedChapterFile(100, {{0, 30, "A"}, {30, 40, "B"}, {70, 30, "C"}});
    auto episode = item("http://media.test/stop.m4a", 0, media);
    engine->setCurrentItem(episode);
    ASSERT_TRUE(runMainLoopUntil([&] { return episode->areChaptersLoaded(); }));
    settle();
    engine->play();
    settle();
    engine->setAutoStop(QVAVPlayerAutoStopEndOfChapter);
    playTo(20);
    EXPECT_TRUE(engine->isPlaybackRequested());
    EXPECT_NEAR(engine->autoStopTimeRemaining(), 10, 0.5);
    playTo(31);
    EXPECT_FALSE(engine->isPlaybackRequested());
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopOff);

    engine->setAutoStop(QVAVPlayerAutoStopEndOfChapter);
    engine->play();
    settle();
    engine->previousChapter();
    settle();
    EXPECT_TRUE(engine->isPlaybackRequested());
    engine->nextChapter();
    settle();
    EXPECT_FALSE(engine->isPlaybackRequested());
}

TEST_F(PlayerEngineTest, TimerAndMediaTimeAutoStopFadeThenPause) {
    engine->setCurrentItem(item("http://media.test/sleep.m4a", 3600));
    engine->play();
    settle();
    engine->setAutoStop(QVAVPlayerAutoStopTimer);
    engine->setAutoStopTimerTime(300);
    settle();
    EXPECT_NEAR(engine->autoStopTimeRemaining(), 300, 1);
    // 100 s in, a pause keeps the time left until the fade.
    MonotonicClock::advanceSeconds(100);
    settle();
    engine->pause();
    settle();
    EXPECT_NEAR(engine->autoStopTimerPausedTime(), 198, 1);
    engine->play();
    settle();
    MonotonicClock::advanceSeconds(198);
    ASSERT_TRUE(runMainLoopUntil([&] { return engine->isFading() || !engine->isPlaybackRequested(); }));
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine->isPlaybackRequested(); }, 10));
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopOff);
    settle();
    EXPECT_EQ(engine->player()->volume(), 1.0f);  // the fade's end puts the volume back

    // A fade asked for while paused completes at once; a second fade during a fade is ignored.
    int completions = 0;
    engine->fadeOutWithDuration_completion(2, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    engine->play();
    settle();
    engine->fadeOutWithDuration_completion(2, [&] { ++completions; });
    engine->fadeOutWithDuration_completion(2, [&] { completions += 100; });
    ASSERT_TRUE(runMainLoopUntil([&] { return completions == 2; }, 10));
    settle();
    EXPECT_EQ(completions, 2);

    // Media-time mode: the fade starts when a periodic event reports the target plus two seconds.
    engine->play();
    settle();
    engine->setAutoStop(QVAVPlayerAutoStopMediaTime);
    engine->setAutoStopMediaTime(600);
    engine->sendPeriodicTimeEvent_duration_finished(601, 3600, false);
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopMediaTime);
    engine->sendPeriodicTimeEvent_duration_finished(602, 3600, false);
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopOff);
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine->isPlaybackRequested(); }, 10));
}

TEST(QVPlayerChapterInfo, EqualityByTitleAndLinkAndArtworkSquaring) {
    auto make = [](std::string title, std::string link, double time) {
        auto c = std::make_shared<QVPlayerChapterInfo>();
        c->setTitle(std::move(title));
        if (!link.empty()) c->setExternalURL(NSURL::URLWithString(link));
        c->setTime(time);
        return c;
    };
    EXPECT_TRUE(make("A", "", 1)->isEqualToChapter(*make("A", "", 50)));
    EXPECT_FALSE(make("A", "http://x.test/", 1)->isEqualToChapter(*make("A", "http://y.test/", 1)));
    auto bare = make("", "", 0);
    EXPECT_FALSE(bare->isEqualToChapter(*make("", "", 0)));
    EXPECT_TRUE(bare->isEqualToChapter(*bare));

    struct Case {
        int width, height;
        double side;
    } cases[] = {{1200, 600, 600}, {100, 50, 140}, {500, 500, 500}};
    for (auto c : cases) {
        auto chapter = make("Art", "", 0);
        chapter->setArtworkData(chapterTestPNG(c.width, c.height));
        auto art = chapter->artwork();
        ASSERT_TRUE(art) << c.width;
        EXPECT_EQ(art->size().width, c.side) << c.width;
        EXPECT_EQ(art->size().height, c.side) << c.width;
    }
    // Undecodable data prepares nothing.
    auto broken = make("Art", "", 0);
    broken->setArtworkData({1, 2, 3});
    EXPECT_EQ(broken->artwork(), nullptr);
}

}  // namespace
