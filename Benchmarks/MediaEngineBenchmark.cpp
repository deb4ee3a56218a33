// The media engine on GStreamer, each beside GStreamer doing the same alone:
// - a still frame at 5 s of the content host's 720p sample trailer, scaled to fit 600 x 600, beside a
//   bare playbin doing the same seek and pull, video only, in the decoder's own format (goal: within
//   1.5x; the floor leaves out the engine's conversion of the frame to BGRx and its scaling);
// - playing a local copy of that clip to its first frame on show, beside a bare playbin prerolling
//   into fake sinks (goal: within 1.5x);
// - reading the chapters of a file with 1,000 of them (reported).
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "AV/Engine/QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "AV/Views/QVAVPlayerLayerView.h"
#include "AVFoundation/AVChapterReader.h"
#include "BenchmarkRuns.h"
#include "ContentHost/AVChapterWriter.h"
#include "AVFoundation/AVGStreamerBackend.h"
#include "ContentHost/ContentHostOptions.h"
#include "ContentHost/ContentHostServer.h"
#include "LocalHTTP/StaticFile.h"
#include "Foundation/NSRunLoop.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "ProgramAllocator.h"
#include "System/TemporaryFolder.h"

namespace {

struct MediaHost {
    TemporaryFolder clipFolder{"media-engine-bench"};
    std::unique_ptr<ContentHostServer> server;
    std::string clipURL, localURL;

    MediaHost() {
        std::string error;
        auto options = ContentHostOptions::parse({"--port", "0", "--catalogue-size", "20"}, &error);
        server = ContentHostServer::create(*options, &error, nullptr);
        if (!server || !server->bind(&error)) std::abort();
        server->start();
        const std::string path = "/videos/" + server->catalogue().movies().front().uid + "/1/720p.m4v";
        auto answer = server->answer(path, path, {}, "");
        // A clip is answered from its kept file, never from a body in memory.
        if (answer.status != 200 || !answer.file) std::abort();
        clipURL = server->baseURL() + path;
        const std::string local = clipFolder.pathFor("720p.webm");
        const std::string clip = answer.file->head(static_cast<size_t>(answer.file->size()));
        if (clip.size() != answer.file->size() || !(std::ofstream(local, std::ios::binary) << clip)) std::abort();
        localURL = "file://" + local;
        AVMediaBackend::setCurrent(std::make_shared<AVGStreamerBackend>(AVGStreamerBackend::Options{false, true}));
    }
    ~MediaHost() { server->stop(); }
};

MediaHost& mediaHost() {
    static MediaHost* instance = new MediaHost();
    return *instance;
}

bool mediaBenchRunUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = NSRunLoop::Clock::now() + std::chrono::duration_cast<NSRunLoop::Clock::duration>(std::chrono::duration<double>(seconds));
    auto loop = NSRunLoop::mainRunLoop();
    while (!condition()) {
        if (NSRunLoop::Clock::now() >= deadline) return false;
        loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(2));
    }
    return true;
}

void BM_EngineStillFrame(benchmark::State& state) {
    useProgramAllocator();
    auto engine = std::make_shared<QVAVPlayer>();
    engine->start();
    auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(mediaHost().clipURL));
    item->setIsVideo(true);
    engine->setCurrentItem(item);
    QVAVPlayer::waitForPlayerQueue();
    for (auto _ : state) {
        auto image = engine->stillFrameAt_maxSize_scale(5, {600, 600}, 1);
        if (!image) std::abort();
        benchmark::DoNotOptimize(image);
    }
    engine->setCurrentItem(nullptr);
    QVAVPlayer::waitForPlayerQueue();
}

// The floor: playbin into an app sink, paused, an accurate seek to 5 s, the prerolled frame pulled.
// As the engine does, only the picture is decoded (no audio, no subtitles) and the sink takes the
// decoder's own format, so that no colour conversion runs inside the pipeline.
void BM_BarePipelineStillFrame(benchmark::State& state) {
    useProgramAllocator();
    const std::string uri = mediaHost().clipURL;
    if (!MPPlaybackPipeline::startGStreamer(nullptr)) std::abort();
    // playbin's GST_PLAY_FLAG_AUDIO and GST_PLAY_FLAG_TEXT: those streams are then not even decoded.
    constexpr guint kPlaybinAudioAndText = (1u << 1) | (1u << 2);
    for (auto _ : state) {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
        g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        g_object_set(playbin, "uri", uri.c_str(), "video-sink", sink, "audio-sink", gst_element_factory_make("fakesink", nullptr), "flags",
                     flags & ~kPlaybinAudioAndText, nullptr);
        gst_element_set_state(playbin, GST_STATE_PAUSED);
        GstBus* bus = gst_element_get_bus(playbin);
        auto settle = [&] {
            GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
            if (!m || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) std::abort();
            gst_message_unref(m);
        };
        settle();
        gst_element_seek_simple(playbin, GST_FORMAT_TIME, static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 5 * GST_SECOND);
        settle();
        GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(sink));
        if (!sample) std::abort();
        gst_sample_unref(sample);
        gst_object_unref(bus);
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
    }
}

void BM_EngineToFirstFrame(benchmark::State& state) {
    useProgramAllocator();
    auto engine = std::make_shared<QVAVPlayer>();
    engine->start();
    QVAVPlayer::waitForPlayerQueue();
    for (auto _ : state) {
        auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(mediaHost().localURL));
        item->setIsVideo(true);
        engine->setCurrentItem(item);
        engine->play();
        if (!mediaBenchRunUntil(
                [&] {
                    auto view = engine->videoLayerView();
                    return view && view->videoLayer()->isReadyForDisplay() && engine->currentItem() == item;
                },
                60))
            std::abort();
        state.PauseTiming();
        engine->pause();
        engine->setCurrentItem(nullptr);
        item.reset();
        QVAVPlayer::waitForPlayerQueue();
        // The round's leftovers run before the next one is timed, as the bare side stops its playbin
        // before its next round: the pictures and reports of the item let go of, queued for the main
        // thread, hold it (and so its pipeline) until they have run.
        auto loop = NSRunLoop::mainRunLoop();
        while (loop->runOnceBefore(NSRunLoop::Clock::now() + std::chrono::milliseconds(50))) {
        }
        if (!MPPlaybackPipeline::waitForStops(60)) std::abort();
        // A fresh layer for the next round, so its first frame counts again; made only now, so that no
        // picture of the item before can reach it.
        engine->setVideoLayerView(QVAVPlayerLayerView::playerLayerViewWithPlayer(engine->player()));
        QVAVPlayer::waitForPlayerQueue();
        state.ResumeTiming();
    }
    engine->setCurrentItem(nullptr);
    QVAVPlayer::waitForPlayerQueue();
}

// The floor: playbin on the same file into fake sinks, until its first frame reached the sink.
void BM_BarePlaybinToFirstFrame(benchmark::State& state) {
    useProgramAllocator();
    const std::string uri = mediaHost().localURL;
    if (!MPPlaybackPipeline::startGStreamer(nullptr)) std::abort();
    for (auto _ : state) {
        GstElement* playbin = gst_element_factory_make("playbin", nullptr);
        g_object_set(playbin, "uri", uri.c_str(), "video-sink", gst_element_factory_make("fakesink", nullptr), "audio-sink",
                     gst_element_factory_make("fakesink", nullptr), nullptr);
        gst_element_set_state(playbin, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(playbin);
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (!m || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) std::abort();
        gst_message_unref(m);
        gst_object_unref(bus);
        state.PauseTiming();
        gst_element_set_state(playbin, GST_STATE_NULL);
        gst_object_unref(playbin);
        state.ResumeTiming();
    }
}

void BM_ChapterReading1000(benchmark::State& state) {
    std::vector<AVChapterWriter::Chapter> chapters;
    for (int i = 0; i < 1000; ++i) chapters.push_back({i * 3.0, 3.0, "Chapter " + std::to_string(i + 1), i % 10 == 0 ? "https://example.com/" : "", {}});
    const auto file = *AVChapterWriter::addChapters(AVChapterWriter::emptyAudioMovie(3000), chapters);
    for (auto _ : state) {
        auto result = AVChapterReader::readData(file.data(), file.size());
        if (result.groups.size() != 1000) std::abort();
        benchmark::DoNotOptimize(result);
    }
    state.counters["bytes"] = static_cast<double>(file.size());
}

}  // namespace

// The frame is decoded on GStreamer's threads: the CPU column counts the whole process on both sides.
BENCHMARK(BM_EngineStillFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(10))->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BarePipelineStillFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(10))->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_EngineToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(10));
BENCHMARK(BM_BarePlaybinToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(BenchmarkRuns::iterations(10));
BENCHMARK(BM_ChapterReading1000)->Unit(benchmark::kMicrosecond);
