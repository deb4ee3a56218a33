#include "MediaPlayer/MPPlaybackPipeline.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "Foundation/NSLog.h"

struct MPPlaybackPipeline::Callbacks {
    MPPlaybackPipeline* owner = nullptr;
    EventHandler onEvent;
    FrameHandler onFrame;
};

namespace {

GstElement* asElement(void* p) { return static_cast<GstElement*>(p); }

GstFlowReturn pipelineNewSample(GstAppSink* sink, gpointer data);
GstFlowReturn pipelineNewPreroll(GstAppSink* sink, gpointer data);

// Bus messages arrive on whichever thread posts them; only the few the owner needs are passed on.
GstBusSyncReply pipelineBusMessage(GstBus*, GstMessage* message, gpointer data) {
    auto* callbacks = static_cast<MPPlaybackPipeline::Callbacks*>(data);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        callbacks->onEvent({MPPlaybackPipeline::Event::Settled, {}});
        break;
    case GST_MESSAGE_EOS:
        callbacks->onEvent({MPPlaybackPipeline::Event::EndOfStream, {}});
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        callbacks->onEvent({MPPlaybackPipeline::Event::Error, error ? error->message : "playback failed"});
        if (error) g_error_free(error);
        break;
    }
    default:
        break;
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// A source that waits long enough for a host that makes the file on first request.
void pipelineSourceSetup(GstElement*, GstElement* source, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "timeout")) g_object_set(source, "timeout", 120u, nullptr);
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
    });
    if (!started && error) *error = failure;
    return started;
}

std::unique_ptr<MPPlaybackPipeline> MPPlaybackPipeline::create(const std::string& uri, Options options,
                                                               EventHandler onEvent, FrameHandler onFrame,
                                                               std::string* error) {
    if (!startGStreamer(error)) return nullptr;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* appsink = gst_element_factory_make("appsink", nullptr);
    GstElement* audio = makeAudioSink(options.fakeAudio, options.unsynchronised);
    if (!playbin || !convert || !appsink || !audio) {
        for (GstElement* e : {playbin, convert, appsink, audio})
            if (e) gst_object_unref(e);
        if (error) *error = "the GStreamer playback elements are missing";
        return nullptr;
    }

    std::unique_ptr<MPPlaybackPipeline> pipeline(new MPPlaybackPipeline());
    pipeline->callbacks_ = std::make_unique<Callbacks>(Callbacks{pipeline.get(), std::move(onEvent), std::move(onFrame)});

    // Video: converted to BGRx and held by the app sink one buffer at a time; late buffers are dropped
    // by the sink itself, and the slot keeps only the newest.
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    g_object_set(appsink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", options.unsynchronised ? FALSE : TRUE,
                 "qos", TRUE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks sinkCallbacks{};
    sinkCallbacks.new_sample = pipelineNewSample;
    // A paused pipeline (loaded, or after a seek) shows its frame too.
    sinkCallbacks.new_preroll = pipelineNewPreroll;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &sinkCallbacks, pipeline->callbacks_.get(), nullptr);

    GstElement* videoBin = gst_bin_new("video-output");
    gst_bin_add_many(GST_BIN(videoBin), convert, appsink, nullptr);
    gst_element_link(convert, appsink);
    GstPad* pad = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(videoBin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);

    g_object_set(playbin, "uri", uri.c_str(), "video-sink", videoBin, "audio-sink", audio, nullptr);
    g_signal_connect(playbin, "source-setup", G_CALLBACK(pipelineSourceSetup), nullptr);
    GstBus* bus = gst_element_get_bus(playbin);
    gst_bus_set_sync_handler(bus, pipelineBusMessage, pipeline->callbacks_.get(), nullptr);
    gst_object_unref(bus);
    pipeline->pipeline_ = playbin;
    if (gst_element_set_state(playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        // The bus has already reported why (an error message); the owner hears it as an Error event.
    }
    return pipeline;
}

MPPlaybackPipeline::~MPPlaybackPipeline() {
    if (!pipeline_) return;
    // Going to NULL stops and joins every streaming thread, so no callback outlives this.
    gst_element_set_state(asElement(pipeline_), GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(asElement(pipeline_));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(asElement(pipeline_));
}

void MPPlaybackPipeline::play() { gst_element_set_state(asElement(pipeline_), GST_STATE_PLAYING); }

void MPPlaybackPipeline::pause() { gst_element_set_state(asElement(pipeline_), GST_STATE_PAUSED); }

bool MPPlaybackPipeline::seek(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const auto at = static_cast<gint64>(seconds * GST_SECOND);
    return gst_element_seek_simple(asElement(pipeline_), GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at);
}

std::optional<double> MPPlaybackPipeline::position() const {
    gint64 at = 0;
    if (!gst_element_query_position(asElement(pipeline_), GST_FORMAT_TIME, &at) || at < 0) return std::nullopt;
    return static_cast<double>(at) / GST_SECOND;
}

std::optional<double> MPPlaybackPipeline::duration() const {
    gint64 length = 0;
    if (!gst_element_query_duration(asElement(pipeline_), GST_FORMAT_TIME, &length) || length <= 0) return std::nullopt;
    return static_cast<double>(length) / GST_SECOND;
}

std::optional<MPPlaybackPipeline::Frame> MPPlaybackPipeline::takeFrame() {
    std::lock_guard lock(slotMutex_);
    std::optional<Frame> frame = std::move(slot_);
    slot_.reset();
    return frame;
}

void MPPlaybackPipeline::deliver(Frame frame, const Callbacks& callbacks) {
    ++decoded_;
    bool wasEmpty;
    {
        std::lock_guard lock(slotMutex_);
        wasEmpty = !slot_.has_value();
        if (!wasEmpty) ++dropped_;
        slot_ = std::move(frame);
    }
    if (wasEmpty && callbacks.onFrame) callbacks.onFrame();
}

namespace {

void pipelineDeliverSample(GstSample* sample, MPPlaybackPipeline::Callbacks* callbacks);

GstFlowReturn pipelineNewSample(GstAppSink* sink, gpointer data) {
    if (GstSample* sample = gst_app_sink_pull_sample(sink))
        pipelineDeliverSample(sample, static_cast<MPPlaybackPipeline::Callbacks*>(data));
    return GST_FLOW_OK;
}

GstFlowReturn pipelineNewPreroll(GstAppSink* sink, gpointer data) {
    if (GstSample* sample = gst_app_sink_pull_preroll(sink))
        pipelineDeliverSample(sample, static_cast<MPPlaybackPipeline::Callbacks*>(data));
    return GST_FLOW_OK;
}

// Copies the sample's frame into the slot and lets go of the sample.
void pipelineDeliverSample(GstSample* sample, MPPlaybackPipeline::Callbacks* callbacks) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame video;
    if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) {
        MPPlaybackPipeline::Frame frame;
        frame.width = GST_VIDEO_FRAME_WIDTH(&video);
        frame.height = GST_VIDEO_FRAME_HEIGHT(&video);
        frame.bytesPerRow = frame.width * 4;
        frame.bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(frame.bytesPerRow) * frame.height);
        const auto* source = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
        for (int y = 0; y < frame.height; ++y)
            std::copy_n(source + static_cast<size_t>(y) * stride, frame.bytesPerRow,
                        frame.bytes->data() + static_cast<size_t>(y) * frame.bytesPerRow);
        frame.time = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0;
        gst_video_frame_unmap(&video);
        callbacks->owner->deliver(std::move(frame), *callbacks);
    }
    gst_sample_unref(sample);
}

}  // namespace
