// The content host's 720p sample trailer (10 s, 1280 x 720, VP8 and Vorbis) played through the movie
// player, as fast as it decodes, into a window rendered after every frame, beside GStreamer decoding
// the same file from the same host into fake sinks alone. Goal: within 2x of the baseline. The player
// shows every frame (a slower player would otherwise skip frames and draw less), and a round in which
// any frame is dropped fails the run.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <memory>
#include <string>

#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "Foundation/NSNotificationCenter.h"
#include "Foundation/NSRunLoop.h"
#include "MediaPlayer/MPMoviePlayerController.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "QuartzCore/CAMediaClock.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIView.h"
#include "UIKit/UIWindow.h"

namespace {

// One host for the run, with the clip encoded before anything is timed.
struct Host {
    std::unique_ptr<ContentHostServer> server;
    std::string clipURL;

    Host() {
        std::string error;
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", "20"}, &error);
        server = ContentHostServer::create(*options, &error, nullptr);
        if (!server || !server->bind(&error)) std::abort();
        server->start();
        const std::string path = "/videos/" + server->catalogue().movies().front().uid + "/1/720p.m4v";
        if (server->answer(path, path, {}, "").status != 200) std::abort();
        clipURL = server->baseURL() + path;
    }
    ~Host() { server->stop(); }
};

Host& host() {
    static Host instance;
    return instance;
}

void BM_PlayerIntoWindow(benchmark::State& state) {
    const std::string url = host().clipURL;
    MPMoviePlayerController::setPlaysUnsynchronised(true);
    MPMoviePlayerController::setUsesFakeAudioSink(true);
    MPMoviePlayerController::setShowsEveryFrame(true);
    CAMediaClock::setFrozen(true);
    UIScreen::mainScreen()->setScale(1);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1280, 720));
    window->makeKeyAndVisible();
    uint64_t frames = 0;
    for (auto _ : state) {
        auto player = MPMoviePlayerController::initWithContentURL(NSURL::URLWithString(url));
        player->setControlStyle(MPMovieControlStyleNone);
        player->view()->setFrame(window->bounds());
        window->addSubview(player->view());
        bool finished = false;
        NSNotificationCenter::defaultCenter()->addObserver_selector_name_object(
            &finished, [&finished](const NSNotification&) { finished = true; }, MPMoviePlayerPlaybackDidFinishNotification,
            player.get());
        player->play();
        uint64_t rendered = 0;
        auto loop = NSRunLoop::mainRunLoop();
        while (!finished) {
            loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(20));
            if (player->framesShown() != rendered) {
                rendered = player->framesShown();
                window->renderIfNeeded();
            }
        }
        frames += rendered;
        if (player->framesDropped() != 0 || rendered == 0) {
            state.SkipWithError("the player dropped frames: the window did not draw every frame");
            player->view()->removeFromSuperview();
            break;
        }
        NSNotificationCenter::defaultCenter()->removeObserver(&finished);
        player->view()->removeFromSuperview();
        // The pipeline stops on a thread of its own: counted here as before, and never overlapping
        // the next round.
        player.reset();
        if (!MPPlaybackPipeline::waitForStops(60)) std::abort();
    }
    state.counters["frames_shown"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    MPMoviePlayerController::setShowsEveryFrame(false);
    CAMediaClock::reset();
    CAMediaClock::setFrozen(false);
}

// From play() on a new player (its view in the window) to its first frame on show: what a tap on a
// trailer costs once GStreamer has started (its registry made) and the clip is in the host's cache.
void BM_PlayerFirstFrame(benchmark::State& state) {
    const std::string url = host().clipURL;
    MPMoviePlayerController::setUsesFakeAudioSink(true);
    UIScreen::mainScreen()->setScale(1);
    auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 1280, 720));
    window->makeKeyAndVisible();
    auto loop = NSRunLoop::mainRunLoop();
    for (auto _ : state) {
        auto player = MPMoviePlayerController::initWithContentURL(NSURL::URLWithString(url));
        player->setControlStyle(MPMovieControlStyleNone);
        player->view()->setFrame(window->bounds());
        window->addSubview(player->view());
        player->play();
        const auto deadline = NSRunLoop::Clock::now() + std::chrono::seconds(30);
        while (player->framesShown() == 0 && NSRunLoop::Clock::now() < deadline)
            loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(1));
        if (player->framesShown() == 0) {
            state.SkipWithError("no frame within 30 s");
            break;
        }
        window->renderIfNeeded();
        state.PauseTiming();
        player->view()->removeFromSuperview();
        player.reset();
        if (!MPPlaybackPipeline::waitForStops(60)) std::abort();
        state.ResumeTiming();
    }
}

// The floor: the same file from the same host through playbin, both sinks fake and unsynchronised.
void BM_GStreamerIntoFakeSinks(benchmark::State& state) {
    const std::string url = host().clipURL;
    if (!MPPlaybackPipeline::startGStreamer(nullptr)) std::abort();
    for (auto _ : state) {
        GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
        GstElement* video =
            gst_parse_bin_from_description("videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false", TRUE, nullptr);
        GstElement* audio = gst_element_factory_make("fakesink", nullptr);
        if (!pipeline || !video || !audio) std::abort();
        g_object_set(audio, "sync", FALSE, nullptr);
        g_object_set(pipeline, "uri", url.c_str(), "video-sink", video, "audio-sink", audio, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                         static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

BENCHMARK(BM_PlayerIntoWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlayerFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GStreamerIntoFakeSinks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
