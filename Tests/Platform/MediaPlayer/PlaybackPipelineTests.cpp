#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "MediaPlayer/MPPlaybackPipeline.h"
#include "Support/ContentHostFixture.h"
#include "Support/TestHTTPServer.h"

namespace {

using PipelineClock = std::chrono::steady_clock;

double secondsSince(PipelineClock::time_point start) {
    return std::chrono::duration<double>(PipelineClock::now() - start).count();
}

// Letting a pipeline go must never wait for GStreamer's threads, wherever they are stuck; they stop
// on their own soon after.
class PlaybackPipelineTest : public ContentHostTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(MPPlaybackPipeline::waitForStops(60)) << MPPlaybackPipeline::stopsInProgress() << " still stopping";
        ContentHostTest::TearDown();
    }
    std::string clipURL() { return url(clipPath()); }
    std::string clipBytes() {
        auto answer = host().answer(clipPath(), clipPath(), {}, "");
        EXPECT_EQ(answer.status, 200);
        return answer.body;
    }

private:
    std::string clipPath() { return "/videos/" + host().catalogue().movies().front().uid + "/1/320p.m4v"; }
};

TEST_F(PlaybackPipelineTest, LettingGoWhileAFrameCallbackIsHeldReturnsAtOnceAndReportsNoMore) {
    TestHTTPServer::Gate held;  // the frame callback waits here, as one waiting for the main thread would
    std::atomic<int> frames{0};
    std::atomic<int> events{0};
    std::string error;
    auto pipeline = MPPlaybackPipeline::create(
        clipURL(), {true, true}, [&](const MPPlaybackPipeline::Event&) { ++events; },
        [&] {
            ++frames;
            held.wait(std::chrono::seconds(30));
        },
        &error);
    ASSERT_TRUE(pipeline) << error;
    ASSERT_TRUE(held.waitForWaiters(1, std::chrono::seconds(60)));

    const auto start = PipelineClock::now();
    pipeline.reset();
    EXPECT_LT(secondsSince(start), 2.0);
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
                server.gate().wait(std::chrono::seconds(60));
                return false;
            }
            return sink.write(bytes.data() + offset, kSentBeforeStall - offset);
        });
    });
    std::string error;
    auto pipeline = MPPlaybackPipeline::create(server.url("/clip.webm"), {true, true}, nullptr, nullptr, &error);
    ASSERT_TRUE(pipeline) << error;
    ASSERT_TRUE(server.gate().waitForWaiters(1, std::chrono::seconds(60)));

    auto start = PipelineClock::now();
    pipeline.reset();
    EXPECT_LT(secondsSince(start), 2.0);
    // The source gives up its read when stopped; it does not sit out its time-out.
    start = PipelineClock::now();
    EXPECT_TRUE(MPPlaybackPipeline::waitForStops(30));
    EXPECT_LT(secondsSince(start), 30.0);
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

}  // namespace
