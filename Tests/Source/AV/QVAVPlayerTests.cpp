#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <future>

#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AVFoundation/AVAudioSession.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSUserActivity.h"
#include "Foundation/NSUserDefaults.h"
#include "Foundation/ValueObject.h"
#include "MediaPlayer/MPNowPlayingInfoCenter.h"
#include "MediaPlayer/SystemAudioController.h"
#include "PlayerEngineFixture.h"
#include "Support/RunLoopTestSupport.h"

namespace {

TEST(QVAVPlayerSpeeds, RatesAndStepsFollowTheTables) {
    const std::pair<float, unsigned> fromRate[] = {{0.5f, 1}, {0.75f, 1}, {0.76f, 0}, {1.0f, 0}, {1.25f, 4},
                                                   {1.4f, 4}, {1.5f, 2},  {1.75f, 2}, {1.76f, 3}, {3.0f, 3}};
    for (auto [rate, speed] : fromRate) EXPECT_EQ(QVAVPlayer::playbackSpeedForRate(rate), speed) << rate;
    const float rates[] = {1.0f, 0.5f, 1.5f, 2.0f, 1.25f};
    for (unsigned s = 0; s < 5; ++s) EXPECT_EQ(QVAVPlayer::rateForPlaybackSpeed(s), rates[s]);
    // The cycle 0.5 -> 1.0 -> 1.5 -> 2.0 -> 0.5 both ways; 1.25 steps to 2.0 and 1.0.
    const unsigned up[] = {2, 0, 3, 1, 3}, down[] = {1, 3, 0, 2, 0};
    for (unsigned s = 0; s < 5; ++s) {
        EXPECT_EQ(QVAVPlayer::incrementPlaybackSpeed(s), up[s]) << s;
        EXPECT_EQ(QVAVPlayer::decrementPlaybackSpeed(s), down[s]) << s;
    }
}

TEST_F(PlayerEngineTest, PlaysAtTheSpeedsRateOnceReadyAndPausesToZero) {
    AVScriptedMedia media;
    media.readyAfter = 2;
    auto episode = item("http://media.test/a.m4a", 120, media);
    engine->setCurrentItem(episode);
    engine->play();
    settle();
    EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);
    EXPECT_NE(engine->loadState(), QVAVPlayerLoadStatePlayable);  // its buffer is still empty
    EXPECT_EQ(engine->rate(), 0);  // requested, but not ready
    backend->advance(2);
    settle();
    EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStatePlayable);
    EXPECT_EQ(engine->rate(), 1.0f);
    EXPECT_TRUE(engine->isPlaybackActive());
    EXPECT_EQ(AVAudioSession::sharedInstance()->category(), AVAudioSessionCategoryPlayback);
    // The system lets this application start playback while it is not in front.
    EXPECT_EQ(SystemAudioController::sharedInstance()->attributeForKey(SystemAudioControllerTemporaryPlaybackAttribute),
              Value(NSUserActivity::applicationBundleIdentifier()));

    playTo(10);
    EXPECT_NEAR(engine->currentTime(), 10, 0.01);
    EXPECT_NEAR(episode->playhead(), 10, 0.01);

    // Paused remote audio lets go of its platform item (no loading while paused) and gets it back,
    // at the engine's time, on play.
    takeNotes();
    engine->pause();
    settle();
    EXPECT_EQ(engine->rate(), 0);
    EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStateLoadingPaused);
    EXPECT_EQ(engine->player()->currentItem(), nullptr);
    auto seen = takeNotes();
    EXPECT_NE(std::find(seen.begin(), seen.end(), QVAVPlayerNotification_StateDidChange), seen.end());
    // A second pause announces nothing.
    engine->pause();
    settle();
    seen = takeNotes();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string(QVAVPlayerNotification_StateDidChange)), 0);

    engine->play();
    settle();
    EXPECT_EQ(engine->player()->currentItem(), engine->playerItem());
    EXPECT_EQ(engine->rate(), 1.0f);
    EXPECT_NEAR(CMTimeGetSeconds(engine->playerItem()->currentTime()), 10, 0.01);
}

TEST_F(PlayerEngineTest, SpeedChangesApplyWhilePlayingAndAreStoredWhilePaused) {
    engine->setCurrentItem(item("http://media.test/b.m4a"));
    engine->play();
    settle();
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedOneAndHalf);
    settle();
    EXPECT_EQ(engine->rate(), 1.5f);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(QVAVPlayerPlaybackSpeedUserDefaultKey), 2);

    engine->pause();
    settle();
    takeNotes();
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedDouble);
    settle();
    EXPECT_EQ(engine->rate(), 0);
    auto seen = takeNotes();
    EXPECT_NE(std::find(seen.begin(), seen.end(), QVAVPlayerNotification_PlaybackSpeedChanged), seen.end());

    // Scanning wins over the speed until it ends; any play or pause ends it.
    engine->play();
    settle();
    engine->scanWithRate(4);
    settle();
    EXPECT_EQ(engine->rate(), 4.0f);
    EXPECT_EQ(engine->player()->volume(), 0.0f);
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedNormal);
    settle();
    EXPECT_EQ(engine->rate(), 4.0f);
    engine->play();
    settle();
    EXPECT_EQ(engine->rate(), 1.0f);
    EXPECT_EQ(engine->player()->volume(), 1.0f);

    // A new engine starts at the stored speed.
    auto again = std::make_shared<QVAVPlayer>();
    again->start();
    settle();
    EXPECT_EQ(again->playbackSpeed(), QVAVPlayerPlaybackSpeedNormal);
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedOneAndQuarter);
    auto third = std::make_shared<QVAVPlayer>();
    third->start();
    settle();
    EXPECT_EQ(third->playbackSpeed(), QVAVPlayerPlaybackSpeedOneAndQuarter);
}

TEST_F(PlayerEngineTest, AStallEndsOnlyWithMoreThanThirtySecondsLoadedAhead) {
    const std::string url = "http://media.test/stall.m4a";
    engine->setCurrentItem(item(url, 600));
    engine->play();
    settle();
    playTo(20);
    auto s = session(url);
    s->setLoadedAhead(10);
    s->stall();
    settle();
    EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStateStalled);
    // 30 whole seconds ahead of the playhead (20) is not enough; 31 is.
    s->setLoadedAhead(30.5);
    settle();
    EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStateStalled);
    s->setLoadedAhead(31);
    settle();
    EXPECT_EQ(engine->loadState(), QVAVPlayerLoadStatePlayable);
}

TEST_F(PlayerEngineTest, AFinishedItemMovesTheQueueOnAndLoopsReplay) {
    auto first = item("http://media.test/one.m4a", 5);
    auto second = item("http://media.test/two.m4a", 5);
    auto queue = ListManifest::make({first, second});
    engine->setManifest(queue);
    settle();
    ASSERT_EQ(engine->currentItem(), first);
    engine->setLoops(2);
    engine->play();
    settle();
    // Two loops: the first item plays three times before the queue moves on.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(engine->currentItem(), first) << round;
        backend->advance(5);
        settle();
    }
    EXPECT_EQ(engine->currentItem(), second);
    EXPECT_EQ(engine->state(), QVAVPlayerStatePlaying);  // the end did not pause it
    backend->advance(5);
    settle();
    // After the last item the queue ends: no item, paused.
    EXPECT_EQ(engine->currentItem(), nullptr);
    EXPECT_EQ(queue->currentIndex(), QVPlayerManifestNotFound);
    EXPECT_EQ(engine->state(), QVAVPlayerStatePaused);
}

class EngineRecordingDelegate : public QVAVPlayerDelegate {
public:
    void playerErrorDidOccur_error(QVAVPlayer&, const NSError& error) override { errors.push_back(error.code); }
    void player_chapterStarted(QVAVPlayer&, const std::shared_ptr<QVPlayerChapterInfo>& chapter) override {
        chapters.push_back(chapter->title() + (chapter->type() == QVMediaChapterTime ? "/time" : "/meta"));
    }
    void player_currentManifestItemChanged(QVAVPlayer&, const std::shared_ptr<QVPlayerItem>& item) override {
        items.push_back(item);
    }
    bool respondsToCallback(Callback c) const override {
        ++asked;
        return c == ErrorDidOccur || c == ChapterStarted || c == CurrentManifestItemChanged;
    }
    std::vector<int64_t> errors;
    std::vector<std::string> chapters;
    std::vector<std::shared_ptr<QVPlayerItem>> items;
    mutable int asked = 0;
};

TEST_F(PlayerEngineTest, FailuresPauseAndReachTheDelegateExceptAMediaServicesReset) {
    auto delegate = std::make_shared<EngineRecordingDelegate>();
    engine->setDelegate(delegate);
    engine->setDelegate(delegate);
    EXPECT_EQ(delegate->asked, QVAVPlayerDelegate::CallbackCount);  // asked once per callback, once

    struct Case {
        int64_t code;
        bool staysPlaying;
    } cases[] = {{AVErrorFileFormatNotRecognized, false}, {AVErrorMediaServicesWereReset, true}};
    int n = 0;
    for (auto c : cases) {
        AVScriptedMedia media;
        media.failure = NSError::errorWithDescription(AVFoundationErrorDomain, c.code, "broken");
        // The pipeline's other elements give up after it: consequences, not failures of their own.
        media.furtherFailures = {NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorUnknown, "internal data stream error")};
        auto broken = item("http://media.test/broken" + std::to_string(n++) + ".m4a", 10, media);
        engine->setCurrentItem(broken);
        takeNotes();
        delegate->errors.clear();
        engine->play();
        settle();
        EXPECT_NE(engine->loadState(), QVAVPlayerLoadStatePlayable);
        EXPECT_EQ(engine->isPlaybackRequested(), c.staysPlaying) << c.code;
        EXPECT_EQ(delegate->errors, std::vector<int64_t>{c.code});
        // Announced once, with its first error, naming the item that failed.
        int announced = 0;
        for (auto& note : noteObjects)
            if (note.name() == QVAVPlayerNotification_ErrorDidOccur) {
                ++announced;
                auto error = note.userInfo()[QVAVPlayerNotificationKey_Error].asObject<NSErrorObject>();
                EXPECT_TRUE(error && error->error().code == c.code) << c.code;
                EXPECT_EQ(note.userInfo()[QVAVPlayerNotificationKey_MediaItem].asObject<QVPlayerItem>(), broken);
            }
        EXPECT_EQ(announced, 1) << c.code;
    }

    // Playback that breaks off pauses and tells the delegate as well as the notification.
    AVScriptedMedia media;
    media.failToEndAt = 3;
    media.failToEndError = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorDecodeFailed, "cut");
    engine->setCurrentItem(item("http://media.test/cut.m4a", 10, media));
    engine->play();
    settle();
    backend->advance(4);
    settle();
    EXPECT_FALSE(engine->isPlaybackRequested());
    EXPECT_EQ(delegate->errors.back(), AVErrorDecodeFailed);
}

// Calls made back to back take effect in the order made, even while the player queue is still busy
// with earlier work: an item change queued behind a clear is not dropped as "the same item", and the
// clear's pause does not undo a play() that came after it.
TEST_F(PlayerEngineTest, ItemChangesAndPlayMadeBackToBackApplyInOrder) {
    auto delegate = std::make_shared<EngineRecordingDelegate>();
    engine->setDelegate(delegate);
    AVScriptedMedia undecodable;
    undecodable.failure = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized, "no media");
    const std::string brokenURL = "http://media.test/undecodable.m4a";
    engine->setCurrentItem(item("http://media.test/fine.m4a"));
    engine->play();
    settle();
    struct Case {
        const char* name;
        std::string url;  // of the item set after the clear
    } cases[] = {{"another file", brokenURL}, {"the same file again", brokenURL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto next = item(c.url, 10, undecodable);
        const size_t errorsBefore = delegate->errors.size();
        takeNotes();
        // The player queue is held, as a busy one would be, while the calls are made.
        auto gate = dispatch_semaphore_create(0);
        dispatch_async(QVAVPlayer::playerQueue(), [gate] { dispatch_semaphore_wait(gate, DISPATCH_TIME_FOREVER); });
        engine->setCurrentItem(nullptr);
        engine->setCurrentItem(next);
        engine->play();
        dispatch_semaphore_signal(gate);
        settle();
        EXPECT_EQ(engine->currentItem(), next);
        ASSERT_EQ(delegate->errors.size(), errorsBefore + 1);
        EXPECT_EQ(delegate->errors.back(), AVErrorFileFormatNotRecognized);
        const auto seen = takeNotes();
        EXPECT_NE(std::find(seen.begin(), seen.end(), QVAVPlayerNotification_ErrorDidOccur), seen.end());
        EXPECT_FALSE(engine->isPlaybackRequested());  // the error paused it
    }
}

// Audio languages: the asset's audible options, the first playing until another is picked; a pick
// made before the item has loaded waits for its session; an option of another file changes nothing.
TEST_F(PlayerEngineTest, AnAudioLanguagePickedPlaysThatTrack) {
    AVScriptedMedia media;
    media.description.tracks = {{1, AVMediaTypeVideo, "", {640, 360}}, {2, AVMediaTypeAudio, "eng", {}}, {3, AVMediaTypeAudio, "fra", {}}};
    const std::string url = "http://media.test/film.mp4";
    engine->setCurrentItem(item(url, 30, media));
    settle();
    const auto options = engine->audioOptions();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[1].languageCode, "fra");
    ASSERT_TRUE(engine->selectedAudioOption());
    EXPECT_EQ(*engine->selectedAudioOption(), options[0]);

    engine->selectAudioOption(options[1]);  // picked before playing
    engine->play();
    settle();
    ASSERT_TRUE(session(url));
    EXPECT_EQ(session(url)->selectedAudioStream(), 1);
    EXPECT_EQ(session(url)->audioLanguage(), "fra");
    EXPECT_EQ(*engine->selectedAudioOption(), options[1]);

    engine->selectAudioOption(options[0]);  // while playing
    settle();
    EXPECT_EQ(session(url)->selectedAudioStream(), 0);
    engine->selectAudioOption({AVMediaTypeAudio, "deu", 9});  // not this file's
    settle();
    EXPECT_EQ(session(url)->selectedAudioStream(), 0);
    EXPECT_EQ(*engine->selectedAudioOption(), options[0]);
}

TEST_F(PlayerEngineTest, SeeksClampAndAChainCatchesUpWithTheNewestTarget) {
    AVScriptedMedia media;
    media.holdSeeks = true;
    const std::string url = "http://media.test/seek.m4a";
    engine->setCurrentItem(item(url, 100, media));
    engine->play();
    settle();
    engine->setCurrentTime(-5);
    EXPECT_EQ(engine->currentTime(), 0);
    engine->setCurrentTime(500);
    EXPECT_EQ(engine->currentTime(), 100);

    engine->setCurrentTime(30);
    settle();
    EXPECT_TRUE(engine->isUpdatingCurrentTime());
    // Further targets while the seek is out only store their value...
    engine->setCurrentTime(40);
    engine->setCurrentTime(70);
    backend->completeSeeks();
    settle();
    // ...and the chain seeks again, straight to the newest, half a second later.
    ASSERT_TRUE(runMainLoopUntil([&] {
        backend->completeSeeks();
        return !engine->isUpdatingCurrentTime();
    }));
    EXPECT_NEAR(CMTimeGetSeconds(engine->playerItem()->currentTime()), 70, 0.01);
}

// Every time asked for is sought, however near the playhead it lies: a clip of half a second or
// less was never sought at all (its whole length counted as close enough), and a target moved by
// less than a second while a seek was out was dropped. Items of several lengths, paused a frame in,
// are sent to their last picture and, while that seek is out, to a time between.
TEST_F(PlayerEngineTest, EveryTimeAskedIsSoughtHoweverShortTheItem) {
    for (const double length : {0.25, 0.5, 0.75, 2.0}) {
        SCOPED_TRACE(length);
        AVScriptedMedia media;
        media.holdSeeks = true;
        const std::string url = "http://media.test/short-" + std::to_string(static_cast<int>(length * 100)) + ".mkv";
        engine->setCurrentItem(item(url, length, media));
        engine->play();
        settle();
        playTo(0.04);
        engine->pause();
        settle();
        const double last = length - 0.02;
        engine->setCurrentTime(last);
        settle();
        EXPECT_TRUE(engine->isUpdatingCurrentTime()) << "no seek went out";
        engine->setCurrentTime(last - 0.1);
        ASSERT_TRUE(runMainLoopUntil([&] {
            backend->completeSeeks();
            return !engine->isUpdatingCurrentTime();
        }));
        EXPECT_NEAR(session(url)->currentTime(), last - 0.1, 0.001);
        EXPECT_NEAR(engine->currentTime(), last - 0.1, 0.001);
    }
}

// A time asked for right after a change of item, while the change still waits its turn on the
// player queue, is a time in the new item: it neither moves the item being replaced nor is lost.
TEST_F(PlayerEngineTest, ATimeAskedRightAfterAChangeOfItemIsInTheNewItem) {
    const std::string first = "http://media.test/first.m4a", second = "http://media.test/second.m4a";
    engine->setCurrentItem(item(first, 60));
    engine->play();
    settle();
    engine->setCurrentTime(14);
    settle();
    auto replaced = session(first);
    ASSERT_NEAR(replaced->currentTime(), 14, 0.01);

    // The player queue is busy while the new item and its time are asked for.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    dispatch_async(QVAVPlayer::playerQueue(), [released] { released.wait(); });
    auto next = item(second, 60);
    engine->setCurrentItem(next);
    engine->setCurrentTime(18);
    release.set_value();
    settle();

    ASSERT_EQ(engine->currentItem(), next);
    EXPECT_NEAR(engine->currentTime(), 18, 0.01);
    ASSERT_TRUE(session(second));
    EXPECT_NEAR(session(second)->currentTime(), 18, 0.01);
    EXPECT_NEAR(replaced->currentTime(), 14, 0.01);
}

TEST_F(PlayerEngineTest, AnEarlierSeekStillQueuedDoesNotUndoANewerTime) {
    engine->setCurrentItem(item("http://media.test/skips.m4a", 100));
    engine->play();
    settle();

    // Two times asked for back to back while the player queue is busy; a look at the time taken
    // on that queue between the two seeks must already see the newer one.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    dispatch_async(QVAVPlayer::playerQueue(), [released] { released.wait(); });
    engine->setCurrentTime(5);
    auto seenBetween = std::make_shared<std::atomic<double>>(-1);
    dispatch_async(QVAVPlayer::playerQueue(), [this, seenBetween] { *seenBetween = engine->currentTime(); });
    engine->setCurrentTime(30);
    EXPECT_EQ(engine->currentTime(), 30);
    release.set_value();
    settle();

    EXPECT_EQ(*seenBetween, 30);
    EXPECT_NEAR(engine->currentTime(), 30, 0.01);
    auto playing = session("http://media.test/skips.m4a");
    ASSERT_TRUE(playing);
    EXPECT_NEAR(playing->currentTime(), 30, 0.01);
}

TEST_F(PlayerEngineTest, ASeekThatNeverFinishesIsGivenUp) {
    AVScriptedMedia media;
    media.holdSeeks = true;
    engine->setCurrentItem(item("http://media.test/hang.m4a", 100, media));
    engine->play();
    settle();
    engine->setCurrentTime(50);
    settle();
    ASSERT_TRUE(engine->isUpdatingCurrentTime());
    MonotonicClock::advanceSeconds(QVAVPlayer::kSeekGiveUpSeconds + 1);
    ASSERT_TRUE(runMainLoopUntil([&] { return !engine->isUpdatingCurrentTime(); }));
    backend->completeSeeks(false);
    settle();
}

TEST_F(PlayerEngineTest, InterruptionsAndRouteChanges) {
    engine->setCurrentItem(item("http://media.test/i.m4a"));
    auto session = AVAudioSession::sharedInstance();
    struct Case {
        uint64_t endOption;
        bool resumes;
    } cases[] = {{AVAudioSessionInterruptionOptionShouldResume, true}, {0, false}};
    for (auto c : cases) {
        engine->play();
        settle();
        session->simulateInterruption(AVAudioSessionInterruptionTypeBegan);
        settle();
        EXPECT_FALSE(engine->isPlaybackRequested());
        EXPECT_TRUE(engine->wasInterrupted());
        session->simulateInterruption(AVAudioSessionInterruptionTypeEnded, c.endOption);
        settle();
        EXPECT_EQ(engine->isPlaybackRequested(), c.resumes);
        EXPECT_FALSE(engine->wasInterrupted());
    }
    engine->play();
    settle();
    session->simulateRouteChange(AVAudioSessionRouteChangeReasonNewDeviceAvailable);
    settle();
    EXPECT_TRUE(engine->isPlaybackRequested());
    session->simulateRouteChange(AVAudioSessionRouteChangeReasonOldDeviceUnavailable);
    settle();
    EXPECT_FALSE(engine->isPlaybackRequested());
}

TEST_F(PlayerEngineTest, CurrentItemRulesAndAnnouncements) {
    auto a = item("http://media.test/x.m4a");
    engine->setCurrentItem(a);
    settle();
    auto seen = takeNotes();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), "QVMediaPlayerNotification_MediaItemWillChange"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "QVMediaPlayerNotification_MediaItemDidChange"), seen.end());
    // An equal item (same URL and index) changes nothing.
    engine->setCurrentItem(QVPlayerItem::initWithUrl(NSURL::URLWithString("http://media.test/x.m4a")));
    settle();
    seen = takeNotes();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), "QVMediaPlayerNotification_MediaItemWillChange"), seen.end());

    // With a manifest, only its current item may be set.
    auto queue = ListManifest::make({item("http://media.test/q1.m4a"), item("http://media.test/q2.m4a")});
    engine->setManifest(queue);
    settle();
    auto current = engine->currentItem();
    engine->setCurrentItem(item("http://media.test/other.m4a"));
    settle();
    EXPECT_EQ(engine->currentItem(), current);
    // Setting the same manifest again announces nothing; nil announces and clears.
    takeNotes();
    engine->setManifest(queue);
    settle();
    seen = takeNotes();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), QVAVPlayerNotification_ManifestWillChange), seen.end());
    engine->setAutoStop(QVAVPlayerAutoStopEndOfItem);
    engine->play();
    engine->setManifest(nullptr);
    settle();
    seen = takeNotes();
    EXPECT_NE(std::find(seen.begin(), seen.end(), QVAVPlayerNotification_ManifestDidChange), seen.end());
    EXPECT_EQ(engine->currentItem(), nullptr);
    EXPECT_EQ(engine->autoStop(), QVAVPlayerAutoStopOff);
    EXPECT_FALSE(engine->isPlaybackRequested());
}

class UnplayableItem : public QVPlayerItem {
public:
    bool isPlayable() const override { return false; }
    void notifyUserIsNotPlayable() override { ++told; }
    int told = 0;
};

TEST_F(PlayerEngineTest, AnUnplayableItemTellsTheUserAndStaysPaused) {
    auto bad = std::make_shared<UnplayableItem>();
    bad->setUrl(NSURL::URLWithString("http://media.test/locked.m4a"));
    engine->setCurrentItem(item("http://media.test/ok.m4a"));
    engine->play();
    settle();
    engine->setCurrentItem(bad);
    settle();
    EXPECT_EQ(bad->told, 1);
    EXPECT_FALSE(engine->isPlaybackRequested());
    engine->play();
    settle();
    EXPECT_EQ(bad->told, 2);
    EXPECT_FALSE(engine->isPlaybackRequested());
}

}  // namespace
