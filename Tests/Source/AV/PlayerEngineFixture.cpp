/*
 * Sets up the world the engine tests run in and tears it down again. A test scripts a file with
 * item(), which stores the script in the backend under its URL, and hands the item to the engine.
 * The session the engine then plays is found by that same URL and moves only when the backend's
 * clock is advanced. Engine work hops between the player queue and the main queue, so results are
 * read after settle().
 */
#include "PlayerEngineFixture.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSUserDefaults.h"
#include "MediaPlayer/MPNowPlayingInfoCenter.h"
#include "Support/RunLoopTestSupport.h"

std::shared_ptr<ListManifest> ListManifest::make(std::vector<std::shared_ptr<QVPlayerItem>> items, size_t start) {
    for (size_t i = 0; i < items.size(); ++i) items[i]->setManifestIndex(i);
    auto m = std::make_shared<ListManifest>(items, start);
    // A second pass, because the items need the shared pointer and that exists only once the
    // manifest is built.
    for (auto& i : items) i->setManifest(m);
    return m;
}

void PlayerEngineTest::SetUp() {
    backend = std::make_shared<AVScriptedBackend>();
    AVMediaBackend::setCurrent(backend);
    // A new engine starts at the stored speed, so a value left by another test would change its
    // rate.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVAVPlayerPlaybackSpeedUserDefaultKey);
    engine = std::make_shared<QVAVPlayer>();
    engine->start();
    settle();
    // Added after settle(), so what start() posts is not recorded. The object check keeps out
    // other engines a test creates.
    NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
        this,
        [this](const NSNotification& n) {
            if (n.object() == engine) {
                notes.push_back(n.name());
                noteObjects.push_back(n);
            }
        },
        "", nullptr);
}

void PlayerEngineTest::TearDown() {
    NSNotificationCenter::defaultCenter()->removeObserver(this);
    if (engine) {
        // The manifest goes first: while one is set, the engine accepts only that manifest's
        // current item.
        engine->setManifest(nullptr);
        engine->setCurrentItem(nullptr);
        settle();
    }
    engine.reset();
    settle();
    AVMediaBackend::setCurrent(nullptr);
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(QVAVPlayerPlaybackSpeedUserDefaultKey);
    MPNowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo({});
}

void PlayerEngineTest::settle() {
    // Work on one queue can post to the other, so one pass is not enough; eight rounds cover a
    // chain of such hops.
    for (int round = 0; round < 8; ++round) {
        QVAVPlayer::waitForPlayerQueue();
        // Shared with the block, which may still run after a timeout has ended this call.
        auto reached = std::make_shared<bool>(false);
        dispatch_async(dispatch_get_main_queue(), [reached] { *reached = true; });
        ASSERT_TRUE(runMainLoopUntil([reached] { return *reached; }, 10));
    }
}

std::shared_ptr<QVPlayerItem> PlayerEngineTest::item(const std::string& url, double seconds, AVScriptedMedia media) {
    // Values in the script win: `seconds` counts only if its duration is 0, and the audio track is
    // added only if it lists none.
    if (media.description.duration == 0) media.description.duration = seconds;
    if (media.description.tracks.empty()) media.description.tracks.push_back({1, AVMediaTypeAudio, "eng", {}});
    backend->setMedia(url, media);
    auto i = QVPlayerItem::initWithUrl(NSURL::URLWithString(url));
    i->setTitle("Episode 1");
    return i;
}

void PlayerEngineTest::playTo(double seconds) {
    auto s = session(engine->currentItem()->url()->absoluteString());
    ASSERT_TRUE(s);
    const double left = seconds - s->currentTime();
    // Media time left becomes clock time: from 10 to 40 at rate 1.5 is 30 / 1.5 = 20 seconds. A
    // rate of 0 counts as 1, and a target already passed moves nothing.
    if (left > 0) backend->advance(left / std::max(0.001f, s->rate() == 0 ? 1.0f : s->rate()));
    settle();
}

std::vector<std::string> PlayerEngineTest::takeNotes() {
    auto out = std::move(notes);
    notes.clear();
    // The full notifications go too, so read noteObjects before calling this.
    noteObjects.clear();
    return out;
}

AVMediaDescription scriptedChapterFile(double duration, const std::vector<ScriptedChapter>& chapters) {
    AVMediaDescription d;
    d.duration = duration;
    d.tracks.push_back({1, AVMediaTypeAudio, "eng", {}});
    d.chapterLocales = {"en"};
    for (const auto& c : chapters) {
        AVTimedMetadataGroup g;
        // A timescale of 1000 keeps whole milliseconds: 1.5 seconds becomes 1500/1000.
        g.timeRange = CMTimeRangeMake(CMTimeMakeWithSeconds(c.start, 1000), CMTimeMakeWithSeconds(c.length, 1000));
        auto t = std::make_shared<AVMetadataItem>();
        t->commonKey = AVMetadataCommonKeyTitle;
        t->locale = "en";
        t->value = Value(c.title);
        // The link travels as an attribute of the title, not as an item of its own.
        if (!c.link.empty()) t->extraAttributes[AVMetadataExtraAttributeHREFKey] = c.link;
        t->time = g.timeRange.start;
        t->duration = g.timeRange.duration;
        g.items.push_back(t);
        d.chapterGroups.push_back(g);
    }
    return d;
}
