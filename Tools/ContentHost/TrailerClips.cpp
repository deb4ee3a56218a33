#include "ContentHost/TrailerClips.h"

#include <cairo.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ContentHost/ImageRenderer.h"
#include "MediaPlayer/MPPlaybackPipeline.h"

namespace {

// Bumped whenever the look or the encoding changes, so old cached clips are not served.
constexpr int kClipVersion = 2;

constexpr TrailerClips::Format kFormats[] = {
    {1280, 720, 400000, "720p"},
    {854, 480, 250000, "480p"},
    {568, 320, 120000, "320p"},
};

bool clipEndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Draws the quality and the playing time over each frame, in a dark band across the middle, and a
// disc crossing the picture once in the clip's length.
void drawClipOverlay(GstElement*, cairo_t* cr, guint64 timestamp, guint64, gpointer data) {
    const auto* format = static_cast<const TrailerClips::Format*>(data);
    const double w = format->width;
    const double h = format->height;
    const double seconds = static_cast<double>(timestamp) / GST_SECOND;
    const int tenths = static_cast<int>(std::floor(seconds * 10));
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d.%d", tenths / 600, (tenths / 10) % 60, tenths % 10);

    cairo_set_source_rgb(cr, 1, 0.8, 0.1);
    const double radius = h * 0.05;
    cairo_arc(cr, radius + (w - 2 * radius) * std::min(1.0, seconds / TrailerClips::kSeconds), h * 0.85, radius, 0,
              2 * M_PI);
    cairo_fill(cr);

    const double band = h * 0.34;
    cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    cairo_rectangle(cr, 0, (h - band) / 2, w, band);
    cairo_fill(cr);

    cairo_set_source_rgb(cr, 1, 1, 1);
    ImageRenderer::setTitleFace(cr, true);
    cairo_set_font_size(cr, band * 0.42);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, format->label, &extents);
    cairo_move_to(cr, (w - extents.x_advance) / 2, h / 2 - band * 0.06);
    cairo_show_text(cr, format->label);

    ImageRenderer::setTitleFace(cr, false);
    cairo_set_font_size(cr, band * 0.3);
    // Placed by the width of a fixed text, so the time does not wobble as its digits change.
    cairo_text_extents(cr, "00:00.0", &extents);
    cairo_move_to(cr, (w - extents.x_advance) / 2, h / 2 + band * 0.36);
    cairo_show_text(cr, time);
}

}  // namespace

const TrailerClips::Format& TrailerClips::format(Quality quality) { return kFormats[static_cast<int>(quality)]; }

std::optional<TrailerClips::Quality> TrailerClips::qualityForVariant(std::string_view variant) {
    if (variant == "720p" || clipEndsWith(variant, "_hd")) return Quality::HD720;
    if (variant == "480p" || clipEndsWith(variant, "_wifi")) return Quality::SD480;
    if (variant == "320p" || clipEndsWith(variant, "_ota")) return Quality::Low320;
    return std::nullopt;
}

std::string TrailerClips::pathFor(Quality quality) const {
    return cacheDir_ + "/trailer-" + format(quality).label + "-v" + std::to_string(kClipVersion) + ".webm";
}

std::shared_ptr<const std::string> TrailerClips::clip(Quality quality, std::string* error) {
    const int index = static_cast<int>(quality);
    std::unique_lock lock(mutex_);
    encoded_.wait(lock, [&] { return !encoding_[index]; });
    if (clips_[index]) return clips_[index];
    encoding_[index] = true;
    lock.unlock();

    const std::string path = pathFor(quality);
    std::string failure;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) encode(quality, path, &failure);
    std::shared_ptr<const std::string> bytes;
    if (std::ifstream in(path, std::ios::binary); in) {
        std::ostringstream body;
        body << in.rdbuf();
        if (!body.str().empty()) bytes = std::make_shared<const std::string>(body.str());
    }
    if (!bytes && failure.empty()) failure = "cannot read " + path;

    lock.lock();
    encoding_[index] = false;
    clips_[index] = bytes;
    encoded_.notify_all();
    if (!bytes && error) *error = failure;
    return bytes;
}

bool TrailerClips::encode(Quality quality, const std::string& path, std::string* error) {
    if (!MPPlaybackPipeline::startGStreamer(error)) return false;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Written under a name of this process and thread, then renamed into place: a reader (in this
    // process or another sharing the folder) sees no clip or a whole one.
    std::ostringstream partName;
    partName << path << ".part-" << ::getpid() << "-" << std::this_thread::get_id();
    const std::string part = partName.str();

    const Format& f = format(quality);
    const int frames = kSeconds * kFramesPerSecond;
    constexpr int kAudioRate = 44100;
    constexpr int kAudioBuffer = 4410;
    std::ostringstream description;
    // The encoder's speed settings would override its rate control, so it keeps its defaults and the
    // clips their sizes.
    description << "videotestsrc num-buffers=" << frames << " pattern=smpte"
                << " ! video/x-raw,format=BGRx,width=" << f.width << ",height=" << f.height
                << ",framerate=" << kFramesPerSecond << "/1,pixel-aspect-ratio=1/1"
                << " ! cairooverlay name=overlay ! videoconvert"
                << " ! vp8enc threads=2 target-bitrate=" << f.videoBitrate << " keyframe-max-dist=" << 4 * kFramesPerSecond
                << " ! queue ! webmmux name=mux"
                << " ! filesink name=sink"
                << " audiotestsrc num-buffers=" << kSeconds * kAudioRate / kAudioBuffer
                << " samplesperbuffer=" << kAudioBuffer << " wave=sine freq=440 volume=0.25"
                << " ! audio/x-raw,rate=" << kAudioRate << ",channels=1"
                << " ! audioconvert ! vorbisenc quality=0.1 ! queue ! mux.";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.str().c_str(), &err);
    if (!pipeline || err) {
        if (error) *error = std::string("cannot build the encoder: ") + (err ? err->message : "unknown");
        if (err) g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return false;
    }
    GstElement* overlay = gst_bin_get_by_name(GST_BIN(pipeline), "overlay");
    g_signal_connect(overlay, "draw", G_CALLBACK(drawClipOverlay), const_cast<Format*>(&f));
    gst_object_unref(overlay);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_object_set(sink, "location", part.c_str(), nullptr);
    gst_object_unref(sink);

    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    std::string failure = ok ? std::string() : "the encoder would not start";
    if (ok) {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 300 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message) {
            ok = false;
            failure = "the encoder took too long";
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(message, &e, nullptr);
            ok = false;
            failure = std::string("the encoder failed: ") + (e ? e->message : "unknown");
            if (e) g_error_free(e);
        }
        if (message) gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    if (ok) {
        std::filesystem::rename(part, path, ec);
        if (ec) {
            ok = false;
            failure = "cannot keep the clip in " + path + ": " + ec.message();
        }
    }
    if (!ok) {
        std::filesystem::remove(part, ec);
        if (error) *error = failure;
    }
    return ok;
}
