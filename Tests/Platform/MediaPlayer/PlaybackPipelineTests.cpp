#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AVFoundation/AVChapterReader.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "LocalHTTP/StaticFile.h"
#include "Support/ContentHostFixture.h"
#include "Support/SocketFile.h"
#include "Support/TemporaryDirectory.h"
#include "Support/TestHTTPServer.h"
#include "System/TemporaryFolder.h"

namespace {

using PipelineClock = std::chrono::steady_clock;

double secondsSince(PipelineClock::time_point start) {
    return std::chrono::duration<double>(PipelineClock::now() - start).count();
}

// Opens `gate` unless disarm() comes first, within `bound`: a call that waits behind the gate then ends
// (and released() says so) rather than hanging the test. The bound only stops a hang.
class GateWatchdog {
public:
    GateWatchdog(TestHTTPServer::Gate& gate, std::chrono::seconds bound)
        : thread_([this, &gate, bound] {
              std::unique_lock lock(mutex_);
              if (changed_.wait_for(lock, bound, [this] { return disarmed_; })) return;
              released_ = true;
              lock.unlock();
              gate.open();
          }) {}
    ~GateWatchdog() {
        disarm();
        thread_.join();
    }
    GateWatchdog(const GateWatchdog&) = delete;
    GateWatchdog& operator=(const GateWatchdog&) = delete;

    void disarm() {
        std::lock_guard lock(mutex_);
        disarmed_ = true;
        changed_.notify_all();
    }
    bool released() {
        std::lock_guard lock(mutex_);
        return released_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false, released_ = false;
    std::thread thread_;
};

// Letting a pipeline go must never wait for GStreamer's threads, wherever they are stuck; they stop
// on their own soon after.
class PlaybackPipelineTest : public ContentHostTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60)) << MPPlaybackPipeline::stopsInProgress() << " still stopping";
        ContentHostTest::TearDown();
    }
    std::string clipURL() { return url(clipPath()); }
    // A pipeline of the clip, `settled` counting the ends of its prerolls and seeks, `ended` (when
    // given) set at its end; nullptr (a failure recorded) when it cannot be made.
    std::unique_ptr<MPPlaybackPipeline> createCounting(const MPPlaybackPipeline::Options& options, std::atomic<int>& settled,
                                                       std::atomic<bool>* ended = nullptr) {
        std::string error;
        auto pipeline = MPPlaybackPipeline::create(
            clipURL(), options,
            [&settled, ended](const MPPlaybackPipeline::Event& event) {
                if (ended && event.kind == MPPlaybackPipeline::Event::EndOfStream) *ended = true;
                if (event.kind == MPPlaybackPipeline::Event::Settled) ++settled;
            },
            nullptr, &error);
        EXPECT_TRUE(pipeline) << error;
        return pipeline;
    }
    std::string clipBytes() {
        auto answer = host().answer(clipPath(), clipPath(), {}, "");
        EXPECT_EQ(answer.status, 200);
        // A clip is answered by its kept file, sent in pieces.
        return answer.file ? answer.file->head(static_cast<size_t>(answer.file->size())) : answer.body;
    }

private:
    std::string clipPath() { return "/videos/" + host().catalogue().movies().front().uid + "/1/320p.m4v"; }
};

// A network file kept as it loads is kept in the process's temporary folder, which goes however the
// process ends: in the framework's own place, the user's cache folder, each run that ended abruptly
// (a refused thread, a signal) left its file for good.
TEST_F(PlaybackPipelineTest, ADownloadsBufferLiesInTheProcesssTemporaryFolder) {
    std::atomic<int> settled{0};
    MPPlaybackPipeline::Options options;
    options.unsynchronised = true;
    options.fakeAudio = true;
    options.download = true;
    auto pipeline = createCounting(options, settled);
    ASSERT_TRUE(pipeline);
    const auto start = PipelineClock::now();
    while (settled == 0 && secondsSince(start) < 60) std::this_thread::yield();
    ASSERT_GT(settled, 0);
    std::vector<std::string> buffers;
    for (const auto& entry : std::filesystem::directory_iterator(TemporaryFolder::forProcess())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("download-", 0) == 0) buffers.push_back(name);
    }
    EXPECT_EQ(buffers.size(), 1u);
}

TEST_F(PlaybackPipelineTest, LettingGoWhileAFrameCallbackIsHeldReturnsAtOnceAndReportsNoMore) {
    TestHTTPServer::Gate held;  // the frame callback waits here, as one waiting for the main thread would
    std::atomic<int> frames{0};
    std::atomic<int> events{0};
    std::string error;
    auto pipeline = MPPlaybackPipeline::create(
        clipURL(), {true, true}, [&](const MPPlaybackPipeline::Event&) { ++events; },
        [&] {
            ++frames;
            held.wait(std::chrono::seconds(600));  // until the test opens the gate
        },
        &error);
    ASSERT_TRUE(pipeline) << error;
    ASSERT_TRUE(held.waitForWaiters(1, std::chrono::seconds(60)));

    {
        GateWatchdog watchdog(held, std::chrono::seconds(60));
        pipeline.reset();
        watchdog.disarm();
        EXPECT_FALSE(watchdog.released()) << "letting go waited for the held frame callback";
    }
    const int eventsWhenLetGo = events;
    held.open();
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(events, eventsWhenLetGo);
}

TEST_F(PlaybackPipelineTest, LettingGoWhileTheHostStallsMidFileReturnsAtOnceAndStopsSoon) {
    const std::string bytes = clipBytes();
    constexpr size_t kSentBeforeStall = 40000;
    ASSERT_GT(bytes.size(), 2 * kSentBeforeStall);
    TestHTTPServer server;
    server.get("/clip.webm", [&](const httplib::Request&, httplib::Response& response) {
        response.set_header("Accept-Ranges", "none");
        response.set_content_provider(bytes.size(), "video/webm", [&](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= kSentBeforeStall) {
                server.gate().wait(std::chrono::seconds(600));  // until the test opens the gate
                return false;
            }
            return sink.write(bytes.data() + offset, kSentBeforeStall - offset);
        });
    });
    std::string error;
    auto pipeline = MPPlaybackPipeline::create(server.url("/clip.webm"), {true, true}, nullptr, nullptr, &error);
    ASSERT_TRUE(pipeline) << error;
    ASSERT_TRUE(server.gate().waitForWaiters(1, std::chrono::seconds(60)));

    {
        GateWatchdog watchdog(server.gate(), std::chrono::seconds(60));
        pipeline.reset();
        watchdog.disarm();
        EXPECT_FALSE(watchdog.released()) << "letting go waited for the stalled read";
    }
    // The source gives up its read when stopped: the stop ends with the stall still on, long before
    // the source's own time-out (120 s) would have ended the read.
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
    server.gate().open();
}

TEST_F(PlaybackPipelineTest, LettingGoRightAfterASeekStopsCleanly) {
    // Each round lets go with the seek's flush possibly still on its way; every stop must end.
    for (double at : {7.5, 2.0, 9.0}) {
        std::atomic<int> settled{0};
        std::string error;
        auto pipeline = MPPlaybackPipeline::create(
            clipURL(), {false, true},
            [&](const MPPlaybackPipeline::Event& event) {
                if (event.kind == MPPlaybackPipeline::Event::Settled) ++settled;
            },
            nullptr, &error);
        ASSERT_TRUE(pipeline) << error;
        const auto start = PipelineClock::now();
        while (settled == 0 && secondsSince(start) < 60) std::this_thread::yield();
        ASSERT_EQ(settled, 1);
        EXPECT_TRUE(pipeline->seek(at)) << at;
        pipeline.reset();
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60)) << at;
    }
}


// With every frame kept, a picture waits for the one before it to be taken instead of replacing it,
// however slowly they are taken; a seek made while one waits (by the thread that takes them, as the
// player's main thread would) goes through, and the pictures go on from the new place.
TEST_F(PlaybackPipelineTest, EveryFrameKeptWaitsForTheOneBeforeAndASeekGoesThrough) {
    std::atomic<bool> ended{false};
    std::atomic<int> settled{0};
    MPPlaybackPipeline::Options options;
    options.unsynchronised = true;
    options.fakeAudio = true;
    options.everyFrame = true;
    auto pipeline = createCounting(options, settled, &ended);
    ASSERT_TRUE(pipeline);
    const auto start = PipelineClock::now();
    auto waitFor = [&](auto condition) {
        while (!condition() && secondsSince(start) < 120) std::this_thread::yield();
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return settled > 0; }));
    pipeline->play();

    // Taken only once the next picture is decoded and waiting (decoded, less those taken or let go,
    // is two: one in the slot, one waiting for it): a picture that replaced the one before would
    // show as a drop.
    uint64_t taken = 0;
    ASSERT_TRUE(waitFor([&] { return pipeline->framesDecoded() >= 2; }));
    const int settledBefore = settled;
    ASSERT_TRUE(pipeline->seek(5));
    ASSERT_TRUE(waitFor([&] { return settled > settledBefore; }));
    while (true) {
        ASSERT_TRUE(waitFor([&] { return ended || pipeline->framesDecoded() >= taken + pipeline->framesDropped() + 2; }));
        // The end is read before the slot: the last picture goes into the slot before the end of the
        // stream is posted, so a slot found empty after the end was heard stays empty. (Read after
        // the slot, the end could come between the two, its last picture landing just after the
        // slot was found empty and never taken: about one run in 60.)
        const bool endHeard = ended;
        auto frame = pipeline->takeFrame();
        if (!frame) {
            if (endHeard) break;
            continue;
        }
        ++taken;
        EXPECT_GE(frame->time, taken > 2 ? 4.9 : 0) << "frame " << taken;
    }
    EXPECT_FALSE(pipeline->takeFrame()) << "a picture left in the slot";
    // Only the pictures decoded before the seek may have given way (the flush lets them go).
    EXPECT_LE(pipeline->framesDropped(), 2u);
    EXPECT_EQ(taken + pipeline->framesDropped(), pipeline->framesDecoded());
    EXPECT_GT(taken, 50u);
}

// A local file named as media may be anything: a pipe (GStreamer's file source would wait in open()
// for a writer, for ever), a link to a socket, a folder. Each is refused before anything opens or
// reads it, at once, with why, by playback, description and still picture alike, and the chapter
// reader finds nothing in it without waiting; a network URL passes the check.
TEST(PlaybackPipelineLocalFiles, APipeASocketAndAFolderAreRefusedAtOnceWithTheReason) {
    TemporaryDirectory folder;
    const std::string pipe = folder.pathFor("pipe.mp4");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(placeSocketFile(folder.pathFor("socket")));
    std::filesystem::create_symlink(folder.pathFor("socket"), folder.pathFor("socket.mp4"));
    std::filesystem::create_directory(folder.pathFor("folder.mp4"));
    // A reader stuck in open() on the pipe is let go by a writer that comes and goes.
    auto releasePipe = [&] {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    };
    for (const char* name : {"pipe.mp4", "socket.mp4", "folder.mp4"}) {
        SCOPED_TRACE(name);
        const std::string uri = "file://" + folder.pathFor(name);
        const std::string reason = std::string("\u201c") + name + "\u201d couldn\u2019t be opened because it isn\u2019t a regular file.";
        std::string checked;
        EXPECT_FALSE(MPPlaybackPipeline::checkLocalFile(uri, &checked));
        EXPECT_NE(checked.find(reason), std::string::npos) << checked;
        struct Use {
            const char* what;
            std::function<std::string()> answer;
            std::string expected;  // found in the answer
        };
        const Use uses[] = {
            {"playback",
             [&] {
                 std::string error;
                 return MPPlaybackPipeline::create(uri, {true, true}, nullptr, nullptr, &error) ? std::string("played") : error;
             },
             reason},
            {"description",
             [&] {
                 std::string error;
                 return MPPlaybackPipeline::describe(uri, 5, &error) ? std::string("described") : error;
             },
             reason},
            {"still picture",
             [&] {
                 std::string error;
                 return MPPlaybackPipeline::copyFrame(uri, 0, 0, 0, nullptr, &error) ? std::string("pictured") : error;
             },
             reason},
            // The chapter reader has no error to give: what matters is that it answers at once.
            {"chapters", [&] { return std::to_string(AVChapterReader::readURL(uri).groups.size()) + " chapters"; }, "0 chapters"},
        };
        for (const auto& use : uses) {
            SCOPED_TRACE(use.what);
            auto answer = std::async(std::launch::async, use.answer);
            const bool answered = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
            while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) releasePipe();
            EXPECT_TRUE(answered) << "still opening after 5 s";
            const std::string said = answer.get();
            EXPECT_NE(said.find(use.expected), std::string::npos) << said;
        }
    }
    std::string error;
    EXPECT_TRUE(MPPlaybackPipeline::checkLocalFile("http://127.0.0.1:1/pipe.mp4", &error)) << error;
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
}

// An encoder whose streaming thread is stuck (here an element that holds its buffer for an hour) never
// comes to rest. The encoding fails at its deadline and the call returns within seconds of it, leaving
// the pipeline to stop on a thread of its own, rather than hold its caller, and the requests waiting for
// its file or a host that is stopping, for good.
TEST(PlaybackPipelineEncoding, AnEncoderThatNeverComesToRestIsLeftAndTheCallReturns) {
    TemporaryDirectory folder;
    auto result = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto done = result->get_future();
    std::thread([result, path = folder.pathFor("stuck.mkv")] {
        std::string error;
        const bool made = MPPlaybackPipeline::encode(
            "videotestsrc num-buffers=24 ! video/x-raw,format=I420,width=64,height=48,framerate=12/1 ! "
            "identity sleep-time=3600000000 ! matroskamux ! encodingfilesink name=sink",
            path, 1, &error);
        result->set_value({made, error});
    }).detach();
    // Bounded only so that a regression fails the test instead of hanging it for the hour.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the call waited for the stuck encoder";
    const auto [made, error] = done.get();
    EXPECT_FALSE(made);
    EXPECT_NE(error.find("would not stop"), std::string::npos) << error;
}

// A film runs to tens of gigabytes: a regular file of 20 GB (sparse past the clip it begins with) is
// played, described and pictured as the clip it holds, each reading only what it needs.
TEST(PlaybackPipelineLocalFiles, ARegularFileOf20GBThatBeginsWithAClipPlays) {
    TemporaryDirectory folder;
    const std::string film = folder.pathFor("film.mkv");
    std::string error;
    ASSERT_TRUE(MPPlaybackPipeline::encode("videotestsrc num-buffers=24 ! video/x-raw,format=I420,width=64,height=48,framerate=12/1 ! "
                                           "matroskamux ! encodingfilesink name=sink",
                                           film, 60, &error))
        << error;
    ASSERT_EQ(::truncate(film.c_str(), static_cast<off_t>(uint64_t{20} << 30)), 0);
    const std::string uri = "file://" + film;
    EXPECT_TRUE(MPPlaybackPipeline::checkLocalFile(uri, &error)) << error;

    const auto info = MPPlaybackPipeline::describe(uri, 30, &error);
    ASSERT_TRUE(info) << error;
    EXPECT_NEAR(info->duration, 2, 0.2);
    const auto frame = MPPlaybackPipeline::copyFrame(uri, 1, 0, 0, nullptr, &error);
    ASSERT_TRUE(frame) << error;
    EXPECT_EQ(frame->width, 64);

    // It plays the clip's pictures (what follows the clip is no film; how far a demuxer reads into
    // it for more is no matter here).
    std::atomic<bool> failed{false};
    auto pipeline = MPPlaybackPipeline::create(
        uri, {true, true},
        [&](const MPPlaybackPipeline::Event& event) {
            if (event.kind == MPPlaybackPipeline::Event::Kind::Error) failed = true;
        },
        nullptr, &error);
    ASSERT_TRUE(pipeline) << error;
    pipeline->play();
    const auto deadline = PipelineClock::now() + std::chrono::seconds(60);
    while (!failed && pipeline->framesDecoded() < 20 && PipelineClock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(pipeline->framesDecoded(), 20u);
    EXPECT_FALSE(failed);
    pipeline.reset();
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
}

// Pictures reach the owner in the decoder's own format and become BGRx only when taken. Raw video in
// a container (no decoder between) delivers each format as it is, at an odd size, so chroma rounding,
// row padding and plane order all show in the colour of the picture taken. (Pairs of pixels share
// their colour in YUY2 and UYVY: those pictures are an even number wide, as real ones are.)
struct PictureFormatCase {
    const char* format;
    const char* muxer;
    const char* extension;
    int width;
};

TEST(PlaybackPipelinePictures, EveryDeliveredFormatIsTakenAsTheSameOpaqueBGRxPicture) {
    const PictureFormatCase cases[] = {
        {"I420", "matroskamux", "mkv", 33}, {"YV12", "matroskamux", "mkv", 33}, {"YUY2", "matroskamux", "mkv", 34},
        {"UYVY", "matroskamux", "mkv", 34}, {"RGB", "matroskamux", "mkv", 33},  {"GRAY8", "matroskamux", "mkv", 33},
        {"BGRx", "avimux", "avi", 33},
    };
    constexpr int kHeight = 17;
    TemporaryDirectory folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const int width = c.width;
        const bool gray = std::string(c.format) == "GRAY8";
        // Red 0x20, green 0x80, blue 0xc0 (grey pictures keep only the light).
        const std::string file = folder.pathFor(std::string("solid-") + c.format + "." + c.extension);
        std::string error;
        ASSERT_TRUE(MPPlaybackPipeline::encode("videotestsrc num-buffers=3 pattern=solid-color foreground-color=0xff2080c0 ! "
                                               "video/x-raw,format=" + std::string(c.format) + ",width=" + std::to_string(width) +
                                                   ",height=" + std::to_string(kHeight) + ",framerate=10/1 ! " + c.muxer +
                                                   " ! encodingfilesink name=sink",
                                               file, 30, &error))
            << error;

        auto expectPicture = [&](const MPPlaybackPipeline::Frame& frame) {
            ASSERT_EQ(frame.width, width);
            ASSERT_EQ(frame.height, kHeight);
            ASSERT_EQ(frame.bytesPerRow, width * 4);
            ASSERT_EQ(frame.bytes->size(), static_cast<size_t>(width * kHeight * 4));
            // Every pixel, the last row and column included (where odd-size chroma and row padding go wrong).
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* px = frame.bytes->data() + y * frame.bytesPerRow + x * 4;
                    const int want[3] = {gray ? px[1] : 0xc0, gray ? px[1] : 0x80, gray ? px[1] : 0x20};
                    for (int i = 0; i < 3; ++i) ASSERT_LE(std::abs(px[i] - want[i]), 6) << "pixel " << x << "," << y << " byte " << i;
                    if (gray) {
                        ASSERT_NEAR(px[1], 0x6e, 12) << "pixel " << x << "," << y;  // the colour's light
                    }
                }
        };

        std::mutex mutex;
        std::condition_variable arrived;
        bool frameWaits = false;
        auto pipeline = MPPlaybackPipeline::create(
            "file://" + file, {true, true}, nullptr,
            [&] {
                std::lock_guard lock(mutex);
                frameWaits = true;
                arrived.notify_all();
            },
            &error);
        ASSERT_TRUE(pipeline) << error;
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(60), [&] { return frameWaits; }));
        }
        auto taken = pipeline->takeFrame();
        ASSERT_TRUE(taken);
        expectPicture(*taken);
        pipeline.reset();

        double at = -1;
        auto still = MPPlaybackPipeline::copyFrame("file://" + file, 0, 0, 0, &at, &error);
        ASSERT_TRUE(still) << error;
        EXPECT_EQ(at, 0);
        expectPicture(*still);
    }
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60));
}

// A picture sample from a file (a track GStreamer passes over) is hostile input: one that declares a
// size beyond what a picture file may decode to is refused before a decoder allocates it, whichever
// format declares it (a PNG's or a JPEG's header, or an H.264 parameter set through its parser); one
// the decoder fails on is given up at once with the decoder's reason, not after the decode's time-out.
TEST(PlaybackPipelineDecodeSample, AHostileOrUndecodablePictureIsRefusedAtOnceWithItsReason) {
    const auto bytesOf = [](const char* text, size_t length) { return std::vector<uint8_t>(text, text + length); };
    // A grey PNG of 32768 x 1, one pixel wider than a picture may be.
    static const char kWidePNG[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x80\x00\x00\x00\x00\x01\x08\x00\x00\x00\x00\xa2\x5d\xc5\xf4\x00\x00\x00\x34\x49\x44\x41\x54\x78\xda\xed\xc1\x01\x01\x00\x00\x00\x80\x90\xfe\xaf\xee\x08\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x68\x80\x01\x00\x01\x78\xfb\x95\xb0\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // A JPEG whose frame header says 40000 x 2000 (80 million pixels), its scan nothing.
    std::vector<uint8_t> largeJPEG = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x07, 0xD0, 0x9C, 0x40, 0x01, 0x01, 0x11, 0x00,
                                      0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00};
    largeJPEG.insert(largeJPEG.end(), 64, 0);
    largeJPEG.insert(largeJPEG.end(), {0xFF, 0xD9});
    // An avcC whose sequence parameter set says 2049 x 1 macroblocks (32784 x 16 pixels), and an IDR slice.
    static const char kWideAVCConfiguration[] = "\x01\x42\xc0\x28\xff\xe1\x00\x09\x67\x42\xc0\x28\xda\x00\x08\x01\xe4\x01\x00\x04\x68\xce\x3c\x80";
    static const char kSlice[] = "\x00\x00\x00\x05\x65\x88\x84\x00\x33";
    struct Case {
        const char* format;
        std::vector<uint8_t> configuration, sample;
        const char* reason;
    };
    const Case cases[] = {
        {"png ", {}, bytesOf(kWidePNG, sizeof kWidePNG - 1), "the picture is 32768 x 1 pixels"},
        {"jpeg", {}, largeJPEG, "the picture is 40000 x 2000 pixels"},
        {"avc1", bytesOf(kWideAVCConfiguration, sizeof kWideAVCConfiguration - 1), bytesOf(kSlice, sizeof kSlice - 1),
         "the picture is 32784 x 16 pixels"},
        {"png ", {}, bytesOf("\x89PNG\r\n\x1a\ngarbage garbage garbage", 31), "the picture could not be decoded: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        std::string error;
        const auto started = PipelineClock::now();
        EXPECT_FALSE(MPPlaybackPipeline::decodeSample(c.format, c.configuration, c.sample, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The decode's own bound is 30 s; the answer comes as soon as the decoder fails.
        EXPECT_LT(secondsSince(started), 20) << error;
    }
}

}  // namespace
