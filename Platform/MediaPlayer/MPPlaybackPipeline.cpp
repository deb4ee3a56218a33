#include "MediaPlayer/MPPlaybackPipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <atomic>
#include <limits>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "Foundation/NSData.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSURL.h"
#include "ImageIO/CGImageSource.h"
#include "MediaPlayer/MPEncodingFileSink.h"
#include "MediaPlayer/MPVideoFrameConverter.h"
#include "System/FileCalls.h"
#include "System/ProcessShutdown.h"
#include "System/TemporaryFolder.h"
#include "System/ThreadStart.h"

struct MPPlaybackPipeline::Shared {
    EventHandler onEvent;
    FrameHandler onFrame;
    // Set when the owner lets go: from then on the callbacks report nothing.
    std::atomic<bool> closed{false};
    // Off: decoded pictures are let go of at once.
    std::atomic<bool> videoEnabled{true};

    // A seek sent and not yet settled: its flush may still be on its way down the pipeline (a
    // demuxer can finish a seek later, on its own streaming thread).
    std::mutex seekMutex;
    std::condition_variable seekSettled;
    bool seeking = false;
    // Where the seek in flight goes: a rate change made before it settles starts from there, not
    // from the position the pipeline reports mid-seek (the old one).
    double seekTarget = 0;

    // The newest picture as decoded (the sample, in the decoder's own format): it becomes
    // BGRx only when taken, so a picture replaced before anyone takes it is never converted.
    std::mutex slotMutex;
    GstSample* slot = nullptr;
    // With Options::everyFrame: signalled when the slot empties, the pipeline flushes or the owner
    // lets go, any of which ends a streaming thread's wait to put its picture in.
    std::condition_variable slotFreed;
    bool everyFrame = false;
    bool flushing = false;
    std::atomic<uint64_t> decoded{0}, dropped{0};
    // Converts taken pictures to BGRx; kept while the format and size stay the same.
    MPVideoFrameConverter converter;
    // The playback rate of the last seek (a flushing seek sets it).
    std::atomic<double> rate{1};

    void report(const Event& event) {
        if (!closed && onEvent) onEvent(event);
    }
    void setSeeking(bool on, double target = 0) {
        std::lock_guard lock(seekMutex);
        seeking = on;
        if (on) seekTarget = target;
        if (!on) seekSettled.notify_all();
    }
    std::optional<double> pendingSeekTarget() {
        std::lock_guard lock(seekMutex);
        return seeking ? std::optional<double>(seekTarget) : std::nullopt;
    }
    // Takes over `sample`.
    void deliver(GstSample* sample);
    // The slot's picture, emptying it; the caller owns it.
    GstSample* takeSample() {
        GstSample* taken;
        {
            std::lock_guard lock(slotMutex);
            taken = std::exchange(slot, nullptr);
        }
        if (taken && everyFrame) slotFreed.notify_all();
        return taken;
    }
    // A flush (a seek) lets go of the picture from before it, and of any picture still on its way.
    void setFlushing(bool on) {
        GstSample* stale = nullptr;
        {
            std::lock_guard lock(slotMutex);
            flushing = on;
            if (on && (stale = std::exchange(slot, nullptr))) ++dropped;
        }
        if (stale) gst_sample_unref(stale);
        if (on) slotFreed.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(slotMutex);
            closed = true;
        }
        slotFreed.notify_all();
    }

    Shared() = default;
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() {
        if (slot) gst_sample_unref(slot);
    }
};

namespace {

GstElement* asElement(void* p) { return static_cast<GstElement*>(p); }

// playbin's "flags" bits that matter here.
constexpr guint kPlaybinFlagAudio = 1u << 1;
constexpr guint kPlaybinFlagText = 1u << 2;
constexpr guint kPlaybinFlagDownload = 1u << 7;

// Takes `clear` out of playbin's flags. Text is never decoded: subtitles are read and drawn by the
// program itself, and a text stream nothing consumes (an audio file's chapter track) holds the other
// streams at the stream synchroniser, where a flush then deadlocks playbin's reconfiguration.
void pipelineClearFlags(GstElement* playbin, guint clear) {
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "flags", flags & ~clear, nullptr);
}

GstFlowReturn pipelineNewSample(GstAppSink* sink, gpointer data);
GstFlowReturn pipelineNewPreroll(GstAppSink* sink, gpointer data);

// Bus messages arrive on whichever thread posts them; only the few the owner needs are passed on.
GstBusSyncReply pipelineBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* shared = static_cast<MPPlaybackPipeline::Shared*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        shared->setSeeking(false);
        shared->report({MPPlaybackPipeline::Event::Settled, {}});
        break;
    case GST_MESSAGE_EOS:
        shared->report({MPPlaybackPipeline::Event::EndOfStream, {}});
        break;
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        shared->report({MPPlaybackPipeline::Event::Buffering, {}, percent});
        break;
    }
    case GST_MESSAGE_ERROR: {
        // A failed pipeline settles no seek.
        shared->setSeeking(false);
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        shared->report({MPPlaybackPipeline::Event::Error, error ? error->message : "playback failed"});
        if (error) g_error_free(error);
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// A flush (a seek) ends a picture's wait for the slot: the thread seeking waits for the streaming
// thread, and may be the very thread that would empty the slot.
GstPadProbeReturn pipelineFlushProbe(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* shared = static_cast<MPPlaybackPipeline::Shared*>(data);
    if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
        if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_START) shared->setFlushing(true);
        else if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) shared->setFlushing(false);
    }
    return GST_PAD_PROBE_OK;
}

// A source that waits long enough for a host that makes the file on first request.
void pipelineSourceSetup(GstElement*, GstElement* source, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout")) g_object_set(source, "timeout", 120u, nullptr);
}

// A download's buffer file goes in the process's temporary folder, not the user's cache folder where
// the framework puts it: the file is removed only when its pipeline closes, so every run that ended
// otherwise (a refused thread, a signal) left one there for good; the process's folder goes whatever
// way the process ends.
void pipelineElementSetup(GstElement*, GstElement* element, gpointer) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(element), "temp-template")) return;
    try {
        const std::string buffer = TemporaryFolder::forProcess() + "/download-XXXXXX";
        g_object_set(element, "temp-template", buffer.c_str(), nullptr);
    } catch (const std::system_error&) {
        // No temporary folder: the framework's own place.
    }
}

// The default output when one can be opened, else a silent sink (said once per process).
GstElement* makeAudioSink(bool fake, bool unsynchronised) {
    GstElement* sink = nullptr;
    if (!fake) {
        sink = gst_element_factory_make("autoaudiosink", nullptr);
        if (sink && gst_element_set_state(sink, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(sink, GST_STATE_NULL);
            gst_object_unref(sink);
            sink = nullptr;
        }
        if (sink) {
            gst_element_set_state(sink, GST_STATE_NULL);
        } else {
            static std::once_flag once;
            std::call_once(once, [] { NSLog("Movie player: no audio output could be opened; playing without sound"); });
        }
    }
    if (!sink) sink = gst_element_factory_make("fakesink", nullptr);
    // A fake sink does not wait for the clock by default, and the position would then run ahead with
    // the audio: it keeps time unless playback is unsynchronised. (autoaudiosink passes the property
    // on to the sink it picks.)
    if (sink && g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
        g_object_set(sink, "sync", unsynchronised ? FALSE : TRUE, nullptr);
    return sink;
}

}  // namespace

bool MPPlaybackPipeline::startGStreamer(std::string* error) {
    static std::once_flag once;
    static bool started = false;
    static auto& failure = *new std::string();
    std::call_once(once, [] {
        GError* err = nullptr;
        started = gst_init_check(nullptr, nullptr, &err);
        if (!started) failure = err ? err->message : "GStreamer could not start";
        if (err) g_error_free(err);
        gstreamerReady() = true;
    });
    if (!started && error) *error = failure;
    return started;
}

std::atomic<bool>& MPPlaybackPipeline::gstreamerReady() {
    static std::atomic<bool> ready{false};
    return ready;
}

bool MPPlaybackPipeline::isGStreamerStarted() { return gstreamerReady(); }

namespace {

// The plugins every first playback loads one by one as its pipeline grows (playbin, the sink, the
// type finders, the converters, the sound outputs): each is a library to map and link, and loading
// them is serialised. Plugins not installed are passed over.
constexpr const char* kPlaybackPlugins[] = {
    "coreelements", "playback", "app", "autodetect", "typefindfunctions", "videoconvertscale", "videoconvert",
    "videoscale", "videofilter", "deinterlace", "volume", "audioconvert", "audioresample", "pulseaudio", "alsa",
};

}  // namespace

void MPPlaybackPipeline::startGStreamerInBackground(std::vector<std::string> plugins) {
    static std::once_flag once;
    std::call_once(once, [&plugins] {
        if (ProcessShutdown::started()) return;
        // Counted, so that exit does not tear GStreamer's statics down under a start still running.
        static ProcessShutdown::Counter& starting = ProcessShutdown::counter(ProcessShutdown::Stage::Threads, "GStreamer start");
        // Without a thread (a thread limit) the first pipeline starts GStreamer itself.
        ThreadStart::detached("gst start", [token = starting.token(), plugins = std::move(plugins)] {
            pthread_setname_np(pthread_self(), "gst start");
            if (!startGStreamer(nullptr)) return;
            auto load = [](const char* name) {
                if (ProcessShutdown::started()) return false;
                if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
                return true;
            };
            // The media's own first: they come first in a pipeline too.
            for (const std::string& name : plugins)
                if (!load(name.c_str())) return;
            for (const char* name : kPlaybackPlugins)
                if (!load(name)) return;
        });
    });
}

bool MPPlaybackPipeline::checkLocalFile(const std::string& uri, std::string* error) {
    auto url = NSURL::URLWithString(uri);
    if (!url || !url->isFileURL()) return true;
    NSError refusal;
    if (NSData::checkRegularFile(url->path(), std::numeric_limits<uint64_t>::max(), &refusal)) return true;
    if (error) *error = refusal.localizedDescription();
    return false;
}

std::unique_ptr<MPPlaybackPipeline> MPPlaybackPipeline::create(const std::string& uri, Options options,
                                                               EventHandler onEvent, FrameHandler onFrame,
                                                               std::string* error) {
    if (!checkLocalFile(uri, error) || !startGStreamer(error)) return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    GstElement* audio = makeAudioSink(options.fakeAudio, options.unsynchronised);
    if (!playbin || !appsink || !audio) {
        for (GstElement* e : {playbin, appsink, audio})
            if (e) gst_object_unref(e);
        if (error) *error = "the GStreamer playback elements are missing";
        return nullptr;
    }

    std::unique_ptr<MPPlaybackPipeline> pipeline(new MPPlaybackPipeline());
    pipeline->shared_ = std::make_shared<Shared>();
    pipeline->shared_->onEvent = std::move(onEvent);
    pipeline->shared_->onFrame = std::move(onFrame);

    // Video: held by the app sink one buffer at a time in the decoder's own format (converting every
    // picture to BGRx in the pipeline made the first one come much later than the decoder gave it);
    // late buffers are dropped by the sink itself, and the slot keeps only the newest.
    GstCaps* caps = gst_caps_from_string(MPVideoFrameConverter::sinkCaps());
    g_object_set(appsink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", options.unsynchronised ? FALSE : TRUE,
                 "qos", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks sinkCallbacks{};
    sinkCallbacks.new_sample = pipelineNewSample;
    // A paused pipeline (loaded, or after a seek) shows its frame too.
    sinkCallbacks.new_preroll = pipelineNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &sinkCallbacks, pipeline->shared_.get(), nullptr);
    if (options.everyFrame) {
        pipeline->shared_->everyFrame = true;
        if (GstPad* pad = gst_element_get_static_pad(appsink, "sink")) {
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, pipelineFlushProbe, pipeline->shared_.get(), nullptr);
            gst_object_unref(pad);
        }
    }

    // playbin's own converter in front of it passes raw pictures through untouched.
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", appsink, "audio-sink", audio, nullptr);
    pipelineClearFlags(playbin, kPlaybinFlagText);
    if (options.download) {
        guint flags = 0;
        g_object_get(playbin, "flags", &flags, nullptr);
        g_object_set(playbin, "flags", flags | kPlaybinFlagDownload, nullptr);
        g_signal_connect(playbin, "element-setup", G_CALLBACK(pipelineElementSetup), nullptr);
    }
    g_signal_connect(playbin, "source-setup", G_CALLBACK(pipelineSourceSetup), nullptr);
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, pipelineBusMessage, pipeline->shared_.get(), nullptr);
    gst_object_unref(bus);
    pipeline->pipeline_ = playbin;
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The bus has already reported why (an error message); the owner hears it as an Error event.
    }
    return pipeline;
}

namespace {

// The pipelines let go of and still stopping. Never destroyed: a stop may outlast main().
struct PipelineStops {
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};
PipelineStops& pipelineStops() {
    static auto* stops = new PipelineStops();
    return *stops;
}

// How long a stop waits for a seek in flight to settle before it stops the pipeline regardless.
constexpr auto kPipelineSeekSettleBound = std::chrono::seconds(5);

// Going to NULL stops and joins every streaming thread. The seek wait comes first: a flush that
// reaches a queue after going to NULL has flushed it wakes nothing, and the queue's thread then
// sleeps on it for ever while the state change waits for that thread.
void pipelineStop(GstElement* element, const std::shared_ptr<MPPlaybackPipeline::Shared>& shared) {
    {
        std::unique_lock lock(shared->seekMutex);
        shared->seekSettled.wait_for(lock, kPipelineSeekSettleBound, [&] { return !shared->seeking; });
    }
    gst_element_set_state(element, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(element);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(element);
}

}  // namespace

MPPlaybackPipeline::~MPPlaybackPipeline() {
    if (!pipeline_) return;
    shared_->close();
    // Stopping waits for GStreamer's threads, which may be deep in a read from a slow host or in a
    // callback of ours; the owner (the main thread) never waits for that. The stop keeps the shared
    // state alive until the last callback has returned.
    auto& stops = pipelineStops();
    {
        std::lock_guard lock(stops.mutex);
        ++stops.running;
    }
    // The process's shutdown waits for the stops in flight: a stop still running as exit tears
    // GStreamer's statics down would call into them half destroyed.
    static ProcessShutdown::Counter& inFlight = ProcessShutdown::counter(ProcessShutdown::Stage::Threads, "pipeline stops");
    auto stop = [element = asElement(pipeline_), shared = shared_, &stops, running = inFlight.token()] {
        pipelineStop(element, shared);
        std::lock_guard lock(stops.mutex);
        --stops.running;
        stops.finished.notify_all();
    };
    if (ProcessShutdown::started()) {
        stop();  // nothing waits for a thread started now: stop here
        return;
    }
    if (ThreadStart::detached("pipeline stop", [stop] {
            pthread_setname_np(pthread_self(), "pipeline stop");
            stop();
        }) != 0)
        stop();  // no thread to be had: stop it here
}

int MPPlaybackPipeline::stopsInProgress() {
    auto& stops = pipelineStops();
    std::lock_guard lock(stops.mutex);
    return stops.running;
}

bool MPPlaybackPipeline::waitForStops(double seconds) {
    auto& stops = pipelineStops();
    std::unique_lock lock(stops.mutex);
    return stops.finished.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stops.running == 0; });
}

uint64_t MPPlaybackPipeline::framesDecoded() const { return shared_->decoded; }

uint64_t MPPlaybackPipeline::framesDropped() const { return shared_->dropped; }

void MPPlaybackPipeline::play() { gst_element_set_state(asElement(pipeline_), GST_STATE_PLAYING); }

void MPPlaybackPipeline::pause() { gst_element_set_state(asElement(pipeline_), GST_STATE_PAUSED); }

namespace {

// Backwards, the segment runs from the start up to `seconds`, played from its end.
bool pipelineSeekAt(GstElement* element, double rate, double seconds) {
    const auto at = static_cast<gint64>(seconds * GST_SECOND);
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (rate < 0) return gst_element_seek(element, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, at);
    return gst_element_seek(element, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
}

}  // namespace

bool MPPlaybackPipeline::seek(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    shared_->setSeeking(true, seconds);
    const double rate = shared_->rate;
    const bool sent = rate == 1 ? gst_element_seek_simple(asElement(pipeline_), GST_FORMAT_TIME,
                                                          static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                                          static_cast<gint64>(seconds * GST_SECOND))
                                : pipelineSeekAt(asElement(pipeline_), rate, seconds);
    if (!sent) shared_->setSeeking(false);
    return sent;
}

bool MPPlaybackPipeline::setRate(double rate) {
    if (!(rate != 0) || !std::isfinite(rate) || rate == shared_->rate) return true;
    const double from = shared_->pendingSeekTarget().value_or(position().value_or(0));
    const double before = shared_->rate.exchange(rate);
    shared_->setSeeking(true, from);
    const bool sent = pipelineSeekAt(asElement(pipeline_), rate, from);
    if (!sent) {
        shared_->setSeeking(false);
        shared_->rate = before;
    }
    return sent;
}

double MPPlaybackPipeline::playbackRate() const { return shared_->rate; }

void MPPlaybackPipeline::setVolume(double volume) {
    g_object_set(asElement(pipeline_), "volume", std::clamp(volume, 0.0, 1.0), nullptr);
}

void MPPlaybackPipeline::setVideoEnabled(bool enabled) {
    // The pictures stop reaching the owner; the decoder keeps running. Changing playbin's flags
    // while it runs makes it relink its sinks from inside a streaming thread, which deadlocks
    // against the stream synchroniser (seen with an audio file's sparse picture track).
    shared_->videoEnabled = enabled;
    if (!enabled) dropFrame();
}

std::optional<double> MPPlaybackPipeline::position() const {
    // The sound's position when there is sound: playbin answers the furthest of its sinks, and a
    // sparse picture stream (an audio file's chapter pictures, the first shown at 30 s) would make
    // that the time of its last picture.
    gint64 at = -1;
    gint audioStreams = 0;
    g_object_get(asElement(pipeline_), "n-audio", &audioStreams, nullptr);
    if (audioStreams > 0) {
        GstElement* audio = nullptr;
        g_object_get(asElement(pipeline_), "audio-sink", &audio, nullptr);
        if (audio) {
            if (!gst_element_query_position(audio, GST_FORMAT_TIME, &at)) at = -1;
            gst_object_unref(audio);
        }
    }
    if (at < 0 && (!gst_element_query_position(asElement(pipeline_), GST_FORMAT_TIME, &at) || at < 0)) return std::nullopt;
    return static_cast<double>(at) / GST_SECOND;
}

std::optional<double> MPPlaybackPipeline::duration() const {
    gint64 length = 0;
    if (!gst_element_query_duration(asElement(pipeline_), GST_FORMAT_TIME, &length) || length <= 0) return std::nullopt;
    return static_cast<double>(length) / GST_SECOND;
}

std::optional<std::vector<std::pair<double, double>>> MPPlaybackPipeline::bufferedRanges() const {
    const auto length = duration();
    if (!length) return std::nullopt;
    // Percent is the one format every buffering element answers in; the ranges scale to the length.
    GstQuery* query = gst_query_new_buffering(GST_FORMAT_PERCENT);
    std::optional<std::vector<std::pair<double, double>>> ranges;
    if (gst_element_query(asElement(pipeline_), query)) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gint64 start = -1, stop = -1;
        gst_query_parse_buffering_range(query, &format, &start, &stop, nullptr);
        if (format == GST_FORMAT_PERCENT) {
            std::vector<std::pair<gint64, gint64>> raw;
            const guint n = gst_query_get_n_buffering_ranges(query);
            for (guint i = 0; i < n; ++i) {
                gint64 a = -1, b = -1;
                if (gst_query_parse_nth_buffering_range(query, i, &a, &b)) raw.emplace_back(a, b);
            }
            if (raw.empty() && start >= 0 && stop > start) raw.emplace_back(start, stop);
            if (!raw.empty()) {
                ranges.emplace();
                const double scale = *length / static_cast<double>(GST_FORMAT_PERCENT_MAX);
                for (auto [a, b] : raw) {
                    a = std::clamp<gint64>(a, 0, GST_FORMAT_PERCENT_MAX);
                    b = std::clamp<gint64>(b, 0, GST_FORMAT_PERCENT_MAX);
                    if (b > a) ranges->emplace_back(static_cast<double>(a) * scale, static_cast<double>(b) * scale);
                }
                std::sort(ranges->begin(), ranges->end());
            }
        }
    }
    gst_query_unref(query);
    return ranges;
}

void MPPlaybackPipeline::setAudioStream(int index) {
    gint count = 0;
    g_object_get(asElement(pipeline_), "n-audio", &count, nullptr);
    if (index < 0 || index >= count) return;
    g_object_set(asElement(pipeline_), "current-audio", index, nullptr);
}

int MPPlaybackPipeline::audioStream() const {
    gint index = -1;
    g_object_get(asElement(pipeline_), "current-audio", &index, nullptr);
    return index;
}

std::string MPPlaybackPipeline::audioLanguage() const {
    const int index = audioStream();
    if (index < 0) return {};
    GstTagList* tags = nullptr;
    g_signal_emit_by_name(asElement(pipeline_), "get-audio-tags", index, &tags);
    std::string language;
    if (tags) {
        gchar* code = nullptr;
        if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code) && code) language = code;
        g_free(code);
        gst_tag_list_unref(tags);
    }
    return language;
}

std::optional<MPPlaybackPipeline::Frame> MPPlaybackPipeline::takeFrame() {
    GstSample* sample = shared_->takeSample();
    if (!sample) return std::nullopt;
    auto frame = shared_->converter.convert(sample);
    gst_sample_unref(sample);
    return frame;
}

void MPPlaybackPipeline::dropFrame() {
    if (GstSample* sample = shared_->takeSample()) gst_sample_unref(sample);
}

namespace {
// How long a picture waits for the one before it to be taken (Options::everyFrame): an owner that
// stops taking them costs a second per picture at most, then pictures replace each other as usual.
constexpr auto kEveryFrameWaitBound = std::chrono::seconds(1);
}  // namespace

void MPPlaybackPipeline::Shared::deliver(GstSample* sample) {
    if (closed || !videoEnabled) {
        gst_sample_unref(sample);
        return;
    }
    ++decoded;
    GstSample* letGo = nullptr;  // the picture replaced, or this one when a flush came first
    {
        std::unique_lock lock(slotMutex);
        // Waits for the owner to take the picture before: never past a flush (a seek's thread, which may
        // be the owner's, waits for this one to let go of the stream), nor for ever.
        if (everyFrame)
            slotFreed.wait_for(lock, kEveryFrameWaitBound, [this] { return !slot || closed || flushing; });
        if (everyFrame && flushing) letGo = sample;
        else letGo = std::exchange(slot, sample);
        if (letGo) ++dropped;
    }
    if (letGo) gst_sample_unref(letGo);
    else if (onFrame && !closed) onFrame();
}

namespace {

void pipelineDeliverSample(GstSample* sample, MPPlaybackPipeline::Shared* shared);

GstFlowReturn pipelineNewSample(GstAppSink* sink, gpointer data) {
    if (GstSample* sample = gst_app_sink_pull_sample(sink))
        pipelineDeliverSample(sample, static_cast<MPPlaybackPipeline::Shared*>(data));
    return GST_FLOW_OK;
}

GstFlowReturn pipelineNewPreroll(GstAppSink* sink, gpointer data) {
    if (GstSample* sample = gst_app_sink_pull_preroll(sink))
        pipelineDeliverSample(sample, static_cast<MPPlaybackPipeline::Shared*>(data));
    return GST_FLOW_OK;
}

// Puts the sample into the slot, or lets go of it when nobody will take it. The slot holds the
// decoder's own buffer (one, as the sink itself does): copying it cost more than it spared.
void pipelineDeliverSample(GstSample* sample, MPPlaybackPipeline::Shared* shared) {
    if (shared->closed || !shared->videoEnabled || !gst_sample_get_buffer(sample) || !gst_sample_get_caps(sample)) {
        gst_sample_unref(sample);
        return;
    }
    shared->deliver(sample);
}

}  // namespace

namespace {

// Box-filtered down-scaling of a BGRx frame to fit maxWidth x maxHeight (aspect kept); frames that
// already fit, and a zero bound, keep their size.
MPPlaybackPipeline::Frame pipelineScaleDown(MPPlaybackPipeline::Frame frame, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0 || (frame.width <= maxWidth && frame.height <= maxHeight)) return frame;
    const double scale = std::min(static_cast<double>(maxWidth) / frame.width, static_cast<double>(maxHeight) / frame.height);
    const int w = std::max(1, static_cast<int>(frame.width * scale)), h = std::max(1, static_cast<int>(frame.height * scale));
    auto out = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 4);
    const uint8_t* src = frame.bytes->data();
    for (int y = 0; y < h; ++y) {
        const int y0 = y * frame.height / h, y1 = std::max(y0 + 1, (y + 1) * frame.height / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * frame.width / w, x1 = std::max(x0 + 1, (x + 1) * frame.width / w);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = src + static_cast<size_t>(sy) * frame.bytesPerRow;
                for (int sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 4; ++c) sum[c] += row[sx * 4 + c];
            }
            const uint32_t n = static_cast<uint32_t>((y1 - y0) * (x1 - x0));
            uint8_t* dst = out->data() + (static_cast<size_t>(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c) dst[c] = static_cast<uint8_t>(sum[c] / n);
        }
    }
    frame.width = w;
    frame.height = h;
    frame.bytesPerRow = w * 4;
    frame.bytes = std::move(out);
    return frame;
}

}  // namespace

// ---- Reading a file without playing it -------------------------------------------------------------

namespace {

std::string pipelineLanguage(GstDiscovererStreamInfo* info) {
    std::string language;
    if (const GstTagList* tags = gst_discoverer_stream_info_get_tags(info)) {
        gchar* code = nullptr;
        if (gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code) && code) language = code;
        g_free(code);
    }
    if (language.empty() && GST_IS_DISCOVERER_AUDIO_INFO(info))
        if (const gchar* l = gst_discoverer_audio_info_get_language(GST_DISCOVERER_AUDIO_INFO(info))) language = l;
    if (language.empty() && GST_IS_DISCOVERER_SUBTITLE_INFO(info))
        if (const gchar* l = gst_discoverer_subtitle_info_get_language(GST_DISCOVERER_SUBTITLE_INFO(info))) language = l;
    return language;
}

}  // namespace

std::optional<MPPlaybackPipeline::MediaInfo> MPPlaybackPipeline::describe(const std::string& uri, double timeoutSeconds,
                                                                          std::string* error) {
    if (!checkLocalFile(uri, error) || !startGStreamer(error)) return std::nullopt;
    GError* err = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(static_cast<GstClockTime>(timeoutSeconds * GST_SECOND), &err);
    if (!discoverer) {
        if (error) *error = err ? err->message : "the discoverer could not start";
        if (err) g_error_free(err);
        return std::nullopt;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &err);
    std::optional<MediaInfo> out;
    if (info && gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
        MediaInfo media;
        const GstClockTime length = gst_discoverer_info_get_duration(info);
        media.duration = GST_CLOCK_TIME_IS_VALID(length) && !gst_discoverer_info_get_live(info)
                             ? static_cast<double>(length) / GST_SECOND
                             : std::numeric_limits<double>::quiet_NaN();
        GList* streams = gst_discoverer_info_get_stream_list(info);
        for (GList* l = streams; l; l = l->next) {
            auto* stream = static_cast<GstDiscovererStreamInfo*>(l->data);
            MediaInfo::Track track;
            if (GST_IS_DISCOVERER_VIDEO_INFO(stream)) {
                auto* video = GST_DISCOVERER_VIDEO_INFO(stream);
                // A cover picture inside an audio file is an image stream, not a video track.
                track.kind = gst_discoverer_video_info_is_image(video) ? "image" : "video";
                track.width = static_cast<int>(gst_discoverer_video_info_get_width(video));
                track.height = static_cast<int>(gst_discoverer_video_info_get_height(video));
            } else if (GST_IS_DISCOVERER_AUDIO_INFO(stream)) {
                track.kind = "audio";
            } else if (GST_IS_DISCOVERER_SUBTITLE_INFO(stream)) {
                track.kind = "subtitle";
            } else {
                continue;
            }
            track.language = pipelineLanguage(stream);
            media.tracks.push_back(std::move(track));
        }
        gst_discoverer_stream_info_list_free(streams);
        out = std::move(media);
    } else if (error) {
        if (err) *error = err->message;
        else *error = "not a media file";
    }
    if (err) g_error_free(err);
    if (info) gst_discoverer_info_unref(info);
    g_object_unref(discoverer);
    return out;
}

namespace {

std::string pipelineTagLanguage(const GstTagList* tags) {
    std::string language;
    gchar* code = nullptr;
    if (tags && gst_tag_list_get_string(tags, GST_TAG_LANGUAGE_CODE, &code) && code) language = code;
    g_free(code);
    return language;
}

// A picture track that holds still images (an audio file's cover or chapter pictures) rather than
// moving video: a zero frame rate, or a still-image codec.
bool pipelineIsStillPicture(const GstTagList* tags, const GstCaps* caps) {
    if (caps && gst_caps_get_size(caps) > 0) {
        gint num = 0, den = 1;
        if (gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den) && num == 0) return true;
    }
    gchar* codec = nullptr;
    std::string name;
    if (tags && gst_tag_list_get_string(tags, GST_TAG_VIDEO_CODEC, &codec) && codec) name = codec;
    g_free(codec);
    if (name.find("Motion") != std::string::npos) return false;
    return name.find("JPEG") != std::string::npos || name.find("PNG") != std::string::npos;
}

}  // namespace

std::optional<MPPlaybackPipeline::MediaInfo> MPPlaybackPipeline::playingInfo() const {
    GstElement* playbin = asElement(pipeline_);
    GstState state = GST_STATE_NULL;
    if (gst_element_get_state(playbin, &state, nullptr, 0) == GST_STATE_CHANGE_FAILURE || state < GST_STATE_PAUSED)
        return std::nullopt;
    const auto length = duration();
    if (!length) return std::nullopt;
    MediaInfo media;
    media.duration = *length;
    gint counts[3] = {0, 0, 0};
    g_object_get(playbin, "n-video", &counts[0], "n-audio", &counts[1], "n-text", &counts[2], nullptr);
    static const char* const kKinds[3] = {"video", "audio", "subtitle"};
    static const char* const kTagSignals[3] = {"get-video-tags", "get-audio-tags", "get-text-tags"};
    for (int kind = 0; kind < 3; ++kind)
        for (gint i = 0; i < counts[kind]; ++i) {
            GstTagList* tags = nullptr;
            g_signal_emit_by_name(playbin, kTagSignals[kind], i, &tags);
            MediaInfo::Track track;
            track.kind = kKinds[kind];
            track.language = pipelineTagLanguage(tags);
            if (kind == 0) {
                GstPad* pad = nullptr;
                g_signal_emit_by_name(playbin, "get-video-pad", i, &pad);
                GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr;
                if (caps && gst_caps_get_size(caps) > 0) {
                    const GstStructure* s = gst_caps_get_structure(caps, 0);
                    gst_structure_get_int(s, "width", &track.width);
                    gst_structure_get_int(s, "height", &track.height);
                }
                if (pipelineIsStillPicture(tags, caps)) track.kind = "image";
                if (caps) gst_caps_unref(caps);
                if (pad) gst_object_unref(pad);
            }
            if (tags) gst_tag_list_unref(tags);
            media.tracks.push_back(std::move(track));
        }
    return media;
}

namespace {

// Waits for the pipeline to finish a state change or seek (ASYNC_DONE), or to fail.
bool pipelineWaitSettled(GstElement* element, double seconds, std::string* error) {
    GstBus* bus = gst_element_get_bus(element);
    bool settled = false;
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    if (GstMessage* message = gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(seconds * GST_SECOND), types)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* err = nullptr;
            gst_message_parse_error(message, &err, nullptr);
            if (error) *error = err ? err->message : "decoding failed";
            if (err) g_error_free(err);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            if (error) *error = "no picture at this time";
        } else {
            settled = true;
        }
        gst_message_unref(message);
    } else if (error) {
        *error = "timed out";
    }
    gst_object_unref(bus);
    return settled;
}

}  // namespace

std::optional<MPPlaybackPipeline::Frame> MPPlaybackPipeline::copyFrame(const std::string& uri, double seconds, int maxWidth,
                                                                       int maxHeight, double* actualTime, std::string* error) {
    if (!checkLocalFile(uri, error) || !startGStreamer(error)) return std::nullopt;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    GstElement* audio = gst_element_factory_make("fakesink", nullptr);
    if (!playbin || !appsink || !audio) {
        for (GstElement* e : {playbin, appsink, audio})
            if (e) gst_object_unref(e);
        if (error) *error = "the GStreamer playback elements are missing";
        return std::nullopt;
    }
    // The decoder's own format (playbin converts any other); made BGRx once pulled.
    GstCaps* caps = gst_caps_from_string(MPVideoFrameConverter::sinkCaps());
    g_object_set(appsink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", appsink, "audio-sink", audio, nullptr);
    // Only the picture is decoded.
    pipelineClearFlags(playbin, kPlaybinFlagAudio | kPlaybinFlagText);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(pipelineSourceSetup), nullptr);
    std::optional<Frame> frame;
    constexpr double kFrameWaitSeconds = 30;
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
        pipelineWaitSettled(playbin, kFrameWaitSeconds, error)) {
        const auto at = static_cast<gint64>(std::max(0.0, seconds) * GST_SECOND);
        const bool sought = gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at) &&
                            pipelineWaitSettled(playbin, kFrameWaitSeconds, error);
        if (sought || seconds <= 0) {
            if (GstSample* sample = gst_app_sink_pull_preroll(GST_APP_SINK(appsink))) {
                MPVideoFrameConverter converter;
                frame = converter.convert(sample);
                gst_sample_unref(sample);
            }
            if (!frame && error && error->empty()) *error = "the file has no picture";
        }
    } else if (error && error->empty()) {
        *error = "the file could not be opened";
    }
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    if (!frame) return std::nullopt;
    if (actualTime) *actualTime = frame->time;
    return pipelineScaleDown(std::move(*frame), maxWidth, maxHeight);
}

namespace {

// The most a picture decoded from a sample may hold, as for a picture decoded from a file: a hostile
// sample declares any size in a few bytes, and the decoder would allocate it before finding the rest missing.
bool decodedPictureTooLarge(uint64_t width, uint64_t height) {
    return width > kCGImageMaxSide || height > kCGImageMaxSide || width * height > kImageIOMaxPixels;
}

// A still picture's size as its header declares it (a PNG's IHDR, a JPEG's frame header); nullopt when
// the bytes say none, left to the decoder to refuse.
std::optional<std::pair<uint32_t, uint32_t>> decodeSampleStillSize(const std::string& format, const std::vector<uint8_t>& b) {
    const auto be16 = [&](size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); };
    const auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
    if (format == "png ") {
        if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        return std::pair{be32(16), be32(20)};
    }
    if (format != "jpeg") return std::nullopt;
    size_t at = 2;  // after the start of image
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;
            continue;
        }
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (at + 9 > b.size()) return std::nullopt;
            return std::pair{be16(at + 7), be16(at + 5)};
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the scan or the end, with no frame header before it
        at += 2 + be16(at + 2);
    }
    return std::nullopt;
}

// decodebin's question before it plugs the next element for a stream: a parser's caps carry the
// picture's size, so a picture too large is stopped before a decoder allocates it.
gboolean decodeSampleContinue(GstElement*, GstPad*, GstCaps* caps, gpointer data) {
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* structure = gst_caps_get_structure(caps, i);
        int width = 0, height = 0;
        if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height) &&
            width > 0 && height > 0 && decodedPictureTooLarge(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
            auto* refused = static_cast<std::atomic<uint64_t>*>(data);
            refused->store(static_cast<uint64_t>(width) << 32 | static_cast<uint64_t>(height));
            return FALSE;
        }
    }
    return TRUE;
}

std::string decodeSampleSizeRefusal(uint64_t width, uint64_t height) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
           std::to_string(kImageIOMaxPixels >> 20) + " million or wider or taller than " + std::to_string(kCGImageMaxSide);
}

}  // namespace

std::optional<MPPlaybackPipeline::Frame> MPPlaybackPipeline::decodeSample(const std::string& format,
                                                                         const std::vector<uint8_t>& configuration,
                                                                         const std::vector<uint8_t>& sample, std::string* error) {
    std::string capsText;
    if (format == "avc1" || format == "avc3") capsText = std::string("video/x-h264,stream-format=") + (format == "avc1" ? "avc" : "avc3") + ",alignment=au";
    else if (format == "hvc1" || format == "hev1") capsText = "video/x-h265,stream-format=" + format + ",alignment=au";
    else if (format == "jpeg") capsText = "image/jpeg";
    else if (format == "png ") capsText = "image/png";
    if (capsText.empty() || sample.empty()) {
        if (error) *error = "no picture of a format this player decodes";
        return std::nullopt;
    }
    if (const auto size = decodeSampleStillSize(format, sample); size && decodedPictureTooLarge(size->first, size->second)) {
        if (error) *error = decodeSampleSizeRefusal(size->first, size->second);
        return std::nullopt;
    }
    if (!startGStreamer(error)) return std::nullopt;
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch("appsrc name=src ! decodebin name=decode ! videoconvert ! appsink name=sink", &parseError);
    if (!pipeline || parseError) {
        if (error) *error = parseError ? parseError->message : "the GStreamer decoding elements are missing";
        if (parseError) g_error_free(parseError);
        if (pipeline) gst_object_unref(pipeline);
        return std::nullopt;
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // The size of a picture refused before decoding (width << 32 | height), set on a streaming thread.
    std::atomic<uint64_t> refusedSize{0};
    if (GstElement* decode = gst_bin_get_by_name(GST_BIN(pipeline), "decode")) {
        g_signal_connect(decode, "autoplug-continue", G_CALLBACK(decodeSampleContinue), &refusedSize);
        gst_object_unref(decode);
    }
    GstCaps* caps = gst_caps_from_string(capsText.c_str());
    if (!configuration.empty()) {
        GstBuffer* codecData = gst_buffer_new_memdup(configuration.data(), configuration.size());
        gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, codecData, nullptr);
        gst_buffer_unref(codecData);
    }
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    GstCaps* sinkCaps = gst_caps_from_string(MPVideoFrameConverter::sinkCaps());
    g_object_set(sink, "caps", sinkCaps, "sync", FALSE, nullptr);
    gst_caps_unref(sinkCaps);
    std::optional<Frame> frame;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
        GstBuffer* buffer = gst_buffer_new_memdup(sample.data(), sample.size());
        GST_BUFFER_PTS(buffer) = 0;
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
        gst_app_src_end_of_stream(GST_APP_SRC(source));
        // The picture, or the end of the stream, or an error: a decoder that fails posts its error and
        // never reaches the end, so the bus is looked at between short waits for the picture.
        constexpr auto kDecodeWait = std::chrono::seconds(30);
        constexpr GstClockTime kDecodeSlice = 50 * GST_MSECOND;
        const auto deadline = std::chrono::steady_clock::now() + kDecodeWait;
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* failure = nullptr;
        while (!frame && !failure && refusedSize.load() == 0 && std::chrono::steady_clock::now() < deadline) {
            if (GstSample* decoded = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), kDecodeSlice)) {
                MPVideoFrameConverter converter;
                frame = converter.convert(decoded);
                gst_sample_unref(decoded);
                break;
            }
            if (gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
            failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        }
        if (!frame && error) {
            *error = "the picture could not be decoded";
            if (const uint64_t refused = refusedSize.load()) {
                *error = decodeSampleSizeRefusal(refused >> 32, refused & 0xFFFFFFFFu);
            } else if (failure || (failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR))) {
                GError* err = nullptr;
                gst_message_parse_error(failure, &err, nullptr);
                if (err) *error += std::string(": ") + err->message;
                if (err) g_error_free(err);
            }
        }
        if (failure) gst_message_unref(failure);
        gst_object_unref(bus);
    } else if (error) {
        *error = "the picture could not be decoded";
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return frame;
}

namespace {

// An encoding's end (its first end of stream or error), as the pipeline's streaming threads post it.
class EncoderEnding {
public:
    ~EncoderEnding() {
        if (message_) gst_message_unref(message_);
    }
    void take(GstMessage* message) {
        std::lock_guard lock(mutex_);
        if (message_) return;
        message_ = gst_message_ref(message);
        changed_.notify_all();
    }
    // The end (a reference for the caller), once it has come, waiting for it until `until`; else null.
    GstMessage* waitUntil(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, until, [this] { return message_ != nullptr; });
        return message_ ? gst_message_ref(message_) : nullptr;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    GstMessage* message_ = nullptr;
};

// How long an encoder's pipeline is given to come to rest once its encoding is over or given up.
constexpr auto kEncoderStopBound = std::chrono::seconds(10);

// Brings an encoder's pipeline to rest and lets go of it and of its file. A pipeline whose streaming
// thread is stuck (it never comes back to GStreamer) never comes to rest, and waiting for it would hold
// the caller for good, and with it the requests waiting for its file and a host that is stopping: past
// kEncoderStopBound it is left to finish on a thread of its own, which keeps the pipeline, the sink's
// target and the file's descriptor until then. True when it came to rest in time.
bool stopEncoder(GstElement* pipeline, const std::shared_ptr<MPEncodingFileSink::Target>& target) {
    struct Stop {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto stop = std::make_shared<Stop>();
    auto rest = [pipeline, target, stop] {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        ::close(target->fd);
        std::lock_guard lock(stop->mutex);
        stop->done = true;
        stop->changed.notify_all();
    };
    if (ThreadStart::detached("encoder stop", rest) != 0) rest();  // no thread to be had: waited for here
    std::unique_lock lock(stop->mutex);
    return stop->changed.wait_for(lock, kEncoderStopBound, [&] { return stop->done; });
}

}  // namespace

bool MPPlaybackPipeline::encode(const std::string& description, const std::string& location, double timeoutSeconds,
                                std::string* error, const EncodePrepare& prepare, const std::atomic<bool>* cancel) {
    // The message, and errno: the output file's failure, or 0 when something else failed.
    auto failed = [error](const std::string& why, int fileFailure = 0) {
        if (error) *error = why;
        errno = fileFailure;
        return false;
    };
    std::string started;
    if (!startGStreamer(&started)) return failed(started);
    MPEncodingFileSink::registerElement();
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &err);
    if (!pipeline || err) {
        const std::string why = std::string("cannot build the encoder: ") + (err ? err->message : "unknown");
        if (err) g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return failed(why);
    }
    // Shared with the pipeline's sink, which may outlive this call (stopEncoder).
    const auto target = std::make_shared<MPEncodingFileSink::Target>();
    target->path = location;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    const bool attached = MPEncodingFileSink::attach(sink, target.get());
    if (sink) gst_object_unref(sink);
    if (!attached) {
        gst_object_unref(pipeline);
        return failed(std::string("the encoder has no ") + MPEncodingFileSink::kFactoryName + " named sink");
    }
    target->fd = FileCalls::open(location, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (target->fd < 0) {
        const int failure = errno;
        gst_object_unref(pipeline);
        return failed("cannot write " + location + ": " + std::strerror(failure), failure);
    }
    if (prepare) prepare(pipeline);
    // The end is taken from the bus as it is posted (a sync handler), never popped: a pop waits on the
    // bus's own wake-up, and one wake-up write that failed left it spinning for good, past every
    // deadline and cancellation. The handler's share of `ending` goes with the bus, which may outlive
    // this call (stopEncoder).
    const auto ending = std::make_shared<EncoderEnding>();
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* message, gpointer data) {
            const auto type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) (*static_cast<std::shared_ptr<EncoderEnding>*>(data))->take(message);
            return GST_BUS_DROP;
        },
        new std::shared_ptr<EncoderEnding>(ending), [](gpointer data) { delete static_cast<std::shared_ptr<EncoderEnding>*>(data); });
    gst_object_unref(bus);
    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    std::string failure = ok ? std::string() : "the encoder would not start";
    if (ok) {
        // In slices, so that a cancellation is seen within one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                     std::chrono::duration<double>(timeoutSeconds));
        GstMessage* message = nullptr;
        bool cancelled = false;
        for (auto now = std::chrono::steady_clock::now(); !message && now < deadline && !(cancelled = cancel && *cancel);
             now = std::chrono::steady_clock::now())
            message = ending->waitUntil(std::min(deadline, now + std::chrono::milliseconds(100)));
        if (!message) {
            ok = false;
            failure = cancelled ? "cancelled" : "the encoder took too long";
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            ok = false;
            failure = std::string("the encoder failed: ") + (e ? e->message : "unknown");
            if (e) g_error_free(e);
        }
        if (message) gst_message_unref(message);
    }
    if (!stopEncoder(pipeline, target)) {
        // Its file may still be written to: it is no file to keep.
        return failed(failure.empty() ? std::string("the encoder would not stop")
                                      : failure + ", and the encoder would not stop");
    }
    if (ok) return true;
    // The sink's own failure says why, whatever the elements before it made of it.
    if (const int written = target->failure.load(); written != 0)
        return failed("cannot write " + location + ": " + std::strerror(written), written);
    return failed(failure);
}
