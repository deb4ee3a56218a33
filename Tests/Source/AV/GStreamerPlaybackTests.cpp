// The engine on the real backend: the content host's sample media over HTTP on 127.0.0.1, decoded
// by GStreamer at the clock's pace into silent sinks. Every wait has a time-out, and every
// pipeline let go of must have stopped before the test ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AVFoundation/AVAssetImageGenerator.h"
#include "AVFoundation/AVGStreamerBackend.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSUserDefaults.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "PlayerEngineFixture.h"
#include "Support/ContentHostFixture.h"
#include "Support/RunLoopTestSupport.h"
#include "Support/TestHTTPServer.h"

namespace {

// The first request makes the sample files; later ones read them from the host's cache.
constexpr double kGStreamerPlaybackWait = 15;

// A file the test writes, removed when the test ends.
struct RemovedAtEnd {
    std::filesystem::path path;
    ~RemovedAtEnd() { std::filesystem::remove(path); }
};

class GStreamerPlaybackTest : public ContentHostTest {
protected:
    void SetUp() override {
        ContentHostTest::SetUp();
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVAVPlayerPlaybackSpeedUserDefaultKey);
        AVGStreamerBackend::Options options;
        options.fakeAudio = true;
        AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(options));
        engine = std::make_shared<QVAVPlayer>();
        engine->start();
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            this,
            [this](const NSNotification& n) {
                if (n.object() == engine) notes.push_back(n.name());
            },
            "", nullptr);
    }

    void TearDown() override {
        NSNotificationCenter::defaultCenter()->removeObserver(this);
        // A test's speed and languages stay with it.
        NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVAVPlayerPlaybackSpeedUserDefaultKey);
        NSLocale::setPreferredLanguages({});
        engine->setManifest(nullptr);
        engine->setCurrentItem(nullptr);
        QVAVPlayer::waitForPlayerQueue();
        runMainLoopUntil([] { return false; }, 0.05);
        engine.reset();
        // Letting go never waits for GStreamer; the stops end on their own, soon after.
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(20)) << MPPlaybackPipeline::stopsInProgress() << " still stopping";
        AVMediaBackend::setCurrent(nullptr);
        ContentHostTest::TearDown();
    }

    std::shared_ptr<QVPlayerItem> sample(const std::string& path) {
        auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(url(path)));
        item->setTitle(path);
        return item;
    }

    bool waitFor(const std::function<bool()>& condition) {
        return runMainLoopUntil(condition, kGStreamerPlaybackWait);
    }

    bool noted(const std::string& name) const { return std::find(notes.begin(), notes.end(), name) != notes.end(); }

    std::shared_ptr<QVAVPlayer> engine;
    std::vector<std::string> notes;
};

TEST_F(GStreamerPlaybackTest, AnEpisodeIsReadyWithItsChaptersSeeksPlaysToItsEndAndTheQueueMovesOn) {
    auto first = sample("/media/audio/1.m4a");
    auto second = sample("/media/audio/2.m4a");
    engine->setManifest(ListManifest::make({first, second}));

    // Ready: the length and the chapters (the second has a link, so it stays a metadata chapter).
    engine->play();
    ASSERT_TRUE(waitFor([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable && engine->isDurationReady(); }));
    EXPECT_NEAR(engine->duration(), 24, 0.5);
    ASSERT_TRUE(waitFor([&] { return first->areChaptersLoaded(); }));
    std::vector<std::string> titles;
    std::vector<double> starts;
    for (auto& c : first->timeChapters()) {
        titles.push_back(c->title());
        starts.push_back(c->time());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Welcome", "Wrapping up"}));
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[1], 16, 0.1);
    EXPECT_FALSE(first->metadataChapters().empty());

    // A seek near the end lands there, and playing on reaches the end, which moves the queue on
    // to the next episode, playing.
    engine->setCurrentTime(23);
    ASSERT_TRUE(waitFor([&] { return !engine->isSeeking() && engine->currentTime() >= 22.5; })) << engine->currentTime();
    ASSERT_TRUE(waitFor([&] { return engine->currentItem() == second; })) << engine->currentTime();
    EXPECT_FALSE(noted(QVAVPlayerNotification_ErrorDidOccur));
    EXPECT_TRUE(engine->isPlaybackRequested());
    ASSERT_TRUE(waitFor([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable && engine->currentTime() > 0; }));
}

TEST_F(GStreamerPlaybackTest, AMissingOrUndecodableFileIsAnErrorAndPauses) {
    for (const char* path : {"/media/broken.m4a", "/media/no-such-file.m4a"}) {
        SCOPED_TRACE(path);
        notes.clear();
        auto item = sample(path);
        engine->setCurrentItem(item);
        ASSERT_TRUE(waitFor([&] { return engine->currentItem() == item; }));
        engine->play();
        ASSERT_TRUE(waitFor([&] { return noted(QVAVPlayerNotification_ErrorDidOccur); })) << ::testing::PrintToString(notes);
        ASSERT_TRUE(waitFor([&] { return !engine->isPlaybackRequested(); }));
        EXPECT_NE(engine->loadState(), QVAVPlayerLoadStatePlayable);
        engine->setCurrentItem(nullptr);
    }
}

// The usual way to play a file: set it and play at once, without waiting between the calls, with
// the clear of the one before still queued. Every round must end in the file's error, never in a
// silent pause.
TEST_F(GStreamerPlaybackTest, SettingAnUndecodableFileAndPlayingAtOnceAlwaysReportsItsError) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        notes.clear();
        auto item = sample("/media/broken.m4a");
        engine->setCurrentItem(item);
        engine->play();
        ASSERT_TRUE(waitFor([&] { return noted(QVAVPlayerNotification_ErrorDidOccur); }))
            << ::testing::PrintToString(notes) << " current " << (engine->currentItem() == item);
        ASSERT_TRUE(waitFor([&] { return !engine->isPlaybackRequested(); }));
        EXPECT_EQ(engine->currentItem(), item);
        engine->setCurrentItem(nullptr);
    }
}

}  // namespace

namespace {

// Still pictures of the film (640 x 360) at a time, scaled down to fit the size asked for.
TEST_F(GStreamerPlaybackTest, StillFramesComeFromTheTimeAskedAndFitTheSizeAsked) {
    struct Case {
        double seconds;
        CGSize maximum;
        size_t width, height;
    };
    const Case cases[] = {
        {5, {600, 600}, 600, 337},  // aspect kept
        {12.5, {0, 0}, 640, 360},   // a zero size keeps the decoded size
        {0, {160, 90}, 160, 90},
    };
    // A local copy: over HTTP each picture would first read the whole file (its index is at the end).
    const auto film = fetch("/media/video/1.mp4");
    ASSERT_EQ(film.status, 200);
    const auto path = std::filesystem::temp_directory_path() / ("still-frames-" + std::to_string(::getpid()) + ".mp4");
    std::ofstream(path, std::ios::binary) << film.body;
    RemovedAtEnd removeFilm{path};
    auto asset = AVURLAsset::URLAssetWithURL_options(NSURL::fileURLWithPath(path.string()));
    auto generator = AVAssetImageGenerator::assetImageGeneratorWithAsset(asset);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        generator->setMaximumSize(c.maximum);
        CMTime actual = kCMTimeInvalid;
        NSError error;
        CGImageRef image = generator->copyCGImageAtTime_actualTime_error(CMTimeMakeWithSeconds(c.seconds, 600), &actual, &error);
        ASSERT_TRUE(image) << error.localizedDescription();
        EXPECT_EQ(CGImageGetWidth(image), c.width);
        EXPECT_EQ(CGImageGetHeight(image), c.height);
        // The film has 24 frames a second: the picture is the one on show at that time.
        EXPECT_NEAR(CMTimeGetSeconds(actual), c.seconds, 1.0 / 24 + 1e-6);
    }

    // A file with no media gives no picture, and says why.
    const auto brokenPath = path.string() + ".broken.mp4";
    std::ofstream(brokenPath, std::ios::binary) << std::string(4096, 'x');
    RemovedAtEnd removeBroken{brokenPath};
    auto broken = AVAssetImageGenerator::assetImageGeneratorWithAsset(
        AVURLAsset::URLAssetWithURL_options(NSURL::fileURLWithPath(brokenPath)));
    NSError error;
    EXPECT_FALSE(broken->copyCGImageAtTime_actualTime_error(CMTimeMakeWithSeconds(1, 600), nullptr, &error));
    EXPECT_FALSE(error.localizedDescription().empty());
}

}  // namespace

namespace {

// The loaded range follows what has arrived: a host that sends half the file and then holds the
// rest shows about half loaded while the item plays, and the whole once the rest comes.
TEST_F(GStreamerPlaybackTest, LoadedRangesFollowTheDownload) {
    // 24 s of sound with its index first, so that it plays before the rest has come.
    const auto path = std::filesystem::temp_directory_path() / ("held-" + std::to_string(::getpid()) + ".m4a");
    RemovedAtEnd removeFile{path};
    std::string error;
    ASSERT_TRUE(MPPlaybackPipeline::encode("audiotestsrc num-buffers=240 samplesperbuffer=4410 wave=sine volume=0.1"
                                           " ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! avenc_aac bitrate=64000"
                                           " ! mp4mux faststart=true ! encodingfilesink name=sink",
                                           path.string(), 60, &error))
        << error;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t half = bytes.size() / 2;
    TestHTTPServer server;
    server.get("/held.m4a", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(bytes.size(), "audio/mp4", [&](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset >= half && !server.gate().wait(std::chrono::seconds(30))) return false;
            const size_t end = std::min({offset + length, bytes.size(), offset < half ? half : bytes.size()});
            return sink.write(bytes.data() + offset, end - offset);
        });
    });

    auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(server.url("/held.m4a")));
    engine->setCurrentItem(item);
    engine->play();
    // (The asset's own description reads the file too, so it waits for the rest like everything else.)
    ASSERT_TRUE(waitFor([&] { return engine->loadedDuration() > 0; }));
    const double length = 24;
    auto ranges = engine->playerItem()->loadedTimeRanges();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_NEAR(CMTimeGetSeconds(ranges[0].start), 0, 0.01);
    EXPECT_GT(engine->loadedDuration(), 0.3 * length);
    EXPECT_LT(engine->loadedDuration(), 0.7 * length);
    EXPECT_TRUE(noted(QVAVPlayerNotification_LoadedDurationDidChange));

    server.gate().open();
    ASSERT_TRUE(waitFor([&] { return engine->loadedDuration() > length - 0.1; })) << engine->loadedDuration();
    engine->setCurrentItem(nullptr);
}

// The film has an English and a French sound track: picking French makes playbin play that one,
// while the picture goes on.
TEST_F(GStreamerPlaybackTest, PickingAnAudioLanguageSwitchesTheSoundTrack) {
    auto film = sample("/media/video/1.mp4");
    engine->setCurrentItem(film);
    engine->play();
    ASSERT_TRUE(waitFor([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable && engine->audioOptions().size() == 2; }));
    const auto options = engine->audioOptions();
    auto language = [](const std::string& code) { return code.substr(0, 2); };
    EXPECT_EQ(language(options[0].languageCode), "en");
    EXPECT_EQ(language(options[1].languageCode), "fr");
    ASSERT_TRUE(engine->selectedAudioOption());
    EXPECT_EQ(*engine->selectedAudioOption(), options[0]);
    auto playing = [&] {
        auto session = engine->playerItem() ? engine->playerItem()->session() : nullptr;
        return session ? language(session->audioLanguage()) : std::string();
    };
    ASSERT_TRUE(waitFor([&] { return playing() == "en"; })) << playing();

    engine->selectAudioOption(options[1]);
    ASSERT_TRUE(waitFor([&] { return playing() == "fr"; })) << playing();
    EXPECT_EQ(*engine->selectedAudioOption(), options[1]);
    const double at = engine->currentTime();
    ASSERT_TRUE(waitFor([&] { return engine->currentTime() > at + 0.5; }));
    EXPECT_FALSE(noted(QVAVPlayerNotification_ErrorDidOccur));
}

// Describing a file that is being opened for playback waits for its pipeline's preroll and reads
// the file from that playback: decoding the same first pictures side by side, the two would each
// wait for the other. What it tells is what the file holds: an episode's chapter pictures are no
// video track, the film has its picture, two sound tracks and two subtitle tracks with languages.
TEST_F(GStreamerPlaybackTest, AFileBeingPlayedIsDescribedFromItsPlaybackOnceItHasPrerolled) {
    struct Case {
        const char* path;
        const char* suffix;
        double duration;
        size_t videos, audios, subtitles;
        CGSize pictureSize;
    };
    for (const Case& c : {Case{"/media/audio/1.m4a", ".m4a", 24, 0, 1, 0, {}}, Case{"/media/video/1.mp4", ".mp4", 30, 1, 2, 2, {640, 360}}}) {
        SCOPED_TRACE(c.path);
        const auto file = fetch(c.path);
        ASSERT_EQ(file.status, 200);
        const auto path = std::filesystem::temp_directory_path() / ("preroll-" + std::to_string(::getpid()) + c.suffix);
        std::ofstream(path, std::ios::binary) << file.body;
        RemovedAtEnd removeFile{path};
        struct Order {
            std::atomic<int> next{0}, ready{0}, described{0};
            std::optional<AVMediaDescription> description;
        };
        auto order = std::make_shared<Order>();
        const std::string url = "file://" + path.string();
        auto backend = AVMediaBackend::current();
        auto session = backend->openSession(url, [order](const AVMediaSession::Report& r) {
            if (r.event == AVMediaSession::Event::Ready && order->ready == 0) order->ready = ++order->next;
        });
        backend->describe(url, [order](std::optional<AVMediaDescription> description, NSError) {
            order->description = std::move(description);
            order->described = order->description ? ++order->next : -1;
        });
        ASSERT_TRUE(waitFor([&] { return order->ready != 0 && order->described != 0; }));
        // The description and the session's Ready report both follow the one preroll, each on its own
        // thread: either may arrive first.
        ASSERT_GT(order->described, 0);
        const auto& d = *order->description;
        EXPECT_NEAR(d.duration, c.duration, 0.5);
        auto count = [&](const char* type) {
            return static_cast<size_t>(std::count_if(d.tracks.begin(), d.tracks.end(), [&](const auto& t) { return t.mediaType == type; }));
        };
        EXPECT_EQ(count(AVMediaTypeVideo), c.videos);
        EXPECT_EQ(count(AVMediaTypeAudio), c.audios);
        EXPECT_EQ(count(AVMediaTypeSubtitle), c.subtitles);
        std::vector<std::string> languages;
        for (const auto& t : d.tracks) {
            if (t.mediaType == AVMediaTypeVideo) {
                EXPECT_EQ(t.naturalSize, c.pictureSize);
            } else {
                languages.push_back(t.languageCode.substr(0, 2));
            }
        }
        if (c.videos > 0) {
            EXPECT_EQ(languages, (std::vector<std::string>{"en", "fr", "en", "fr"}));
        }
        EXPECT_FALSE(d.chapterGroups.empty());
        session.reset();
    }
}

// A speed change made right after a seek plays from where the seek went, not from where playback
// was while it was on its way (the position the pipeline reports mid-seek).
TEST_F(GStreamerPlaybackTest, ASpeedChangeRightAfterASeekKeepsTheSeek) {
    auto film = sample("/media/video/1.mp4");
    engine->setCurrentItem(film);
    engine->play();
    ASSERT_TRUE(waitFor([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable && engine->currentTime() > 0.3; }));
    engine->setCurrentTime(15);
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedDouble);
    auto sessionTime = [&] {
        auto session = engine->playerItem() ? engine->playerItem()->session() : nullptr;
        return session ? session->currentTime() : -1;
    };
    // The seek lands, and playing on at double speed never goes back to where it was before.
    ASSERT_TRUE(waitFor([&] { return !engine->isSeeking() && sessionTime() >= 14.5; })) << sessionTime();
    double lowest = 1e9;
    ASSERT_TRUE(waitFor([&] {
        lowest = std::min({lowest, engine->currentTime(), sessionTime()});
        return engine->currentTime() > 18;
    })) << engine->currentTime();
    EXPECT_GE(lowest, 14.5);
    EXPECT_NEAR(sessionTime(), engine->currentTime(), 1);
    EXPECT_FALSE(noted(QVAVPlayerNotification_ErrorDidOccur));
}

// The bilingual episode: chapter titles in English and French, and chapter pictures from the second
// chapter (8 s) on. The titles follow the preferred languages, the pictures sit where they show, and
// the playing time is the sound's: the first picture's time is not taken for the position.
TEST_F(GStreamerPlaybackTest, ALatePictureTrackNeitherMovesThePositionNorTheChapterArt) {
    NSLocale::setPreferredLanguages({"fr-FR"});
    auto episode = sample("/media/audio/bilingual.m4a");
    engine->setCurrentItem(episode);
    ASSERT_TRUE(waitFor([&] { return episode->areChaptersLoaded(); })) << episode->areChaptersLoading();
    std::vector<std::string> titles;
    for (auto& c : episode->timeChapters()) titles.push_back(c->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Bienvenue", "Pour finir"}));  // the second has a link
    std::vector<double> pictures;
    for (auto& c : episode->metadataChapters())
        if (c->metadataType() == QVMediaChapterArtwork) pictures.push_back(c->time());
    ASSERT_FALSE(pictures.empty());
    EXPECT_NEAR(pictures.front(), 8, 0.1);

    engine->play();
    ASSERT_TRUE(waitFor([&] { return engine->loadState() == QVAVPlayerLoadStatePlayable && engine->currentTime() > 0.3; }))
        << engine->loadState() << " " << engine->currentTime();
    EXPECT_LT(engine->currentTime(), 4);
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedOneAndHalf);
    ASSERT_TRUE(waitFor([&] { return engine->currentTime() > 1.5; }));
    EXPECT_LT(engine->currentTime(), 6) << "the speed change jumped to the first picture";
    engine->setPlaybackSpeed(QVAVPlayerPlaybackSpeedNormal);
}

// Scanning backwards moves the playing time back on the real backend too, on the film and on an
// episode, and playing again goes on forwards from there.
TEST_F(GStreamerPlaybackTest, ScanningBackwardsMovesTheTimeBack) {
    for (const char* path : {"/media/video/1.mp4", "/media/audio/1.m4a"}) {
        SCOPED_TRACE(path);
        auto item = sample(path);
        engine->setCurrentItem(item);
        engine->play();
        ASSERT_TRUE(waitFor([&] {
            return engine->currentItem() == item && engine->loadState() == QVAVPlayerLoadStatePlayable && engine->currentTime() > 0.2;
        })) << "load state " << engine->loadState() << ", time " << engine->currentTime() << ", seeking " << engine->isSeeking()
            << (engine->currentItem() == item ? "" : ", another item");
        engine->setCurrentTime(18);
        ASSERT_TRUE(waitFor([&] { return !engine->isSeeking() && engine->currentTime() >= 17.5; })) << engine->currentTime();
        engine->scanWithRate(-4);
        ASSERT_TRUE(waitFor([&] { return engine->currentTime() < 14; })) << engine->currentTime();
        engine->scanWithRate(0);
        engine->play();
        const double from = engine->currentTime();
        ASSERT_TRUE(waitFor([&] { return engine->currentTime() > from + 0.5; })) << engine->currentTime();
        EXPECT_LT(engine->currentTime(), 17);
        EXPECT_FALSE(noted(QVAVPlayerNotification_ErrorDidOccur));
        engine->setCurrentItem(nullptr);
    }
}

}  // namespace
