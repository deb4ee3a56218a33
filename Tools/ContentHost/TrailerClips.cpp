#include "ContentHost/TrailerClips.h"

#include <cairo.h>
#include <fcntl.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "ContentHost/ImageRenderer.h"
#include "MediaPlayer/MPPlaybackPipeline.h"
#include "System/FileCalls.h"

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
    cairo_arc(cr, radius + (w - 2 * radius) * std::min(1.0, seconds / format->seconds), h * 0.85, radius, 0,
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

std::string TrailerClips::fileName(Quality quality) {
    return std::string("trailer-") + format(quality).label + "-v" + std::to_string(kClipVersion) + ".webm";
}

std::string TrailerClips::pathFor(Quality quality) const { return cacheDir_ + "/" + fileName(quality); }

CachedMediaFiles::Making TrailerClips::copyMadeAhead(Quality quality, const std::string& part, std::string* error) const {
    using Making = CachedMediaFiles::Making;
    if (madeAheadDir_.empty()) return Making::Failed;
    // Opened as a kept clip is: a pipe or a device there is never waited on or read without end, and
    // one left half made (a build stopped during its encoding) is encoded here instead.
    const auto madeAhead = StaticFile::open(madeAheadDir_ + "/" + fileName(quality), CachedMediaFiles::kMaxFileBytes);
    auto busy = [error](const std::string& why) {
        if (error) *error = why;
        return Making::Busy;
    };
    if (madeAhead.refusal == StaticFile::Refusal::Busy) return busy("cannot open the clip made ahead: " + madeAhead.reason);
    if (!madeAhead.file) return Making::Failed;
    if (!isWholeClip(*madeAhead.file)) {
        if (StaticFile::isPassingFailure(madeAhead.file->readFailure()))
            return busy(std::string("cannot read the clip made ahead: ") + std::strerror(madeAhead.file->readFailure()));
        return Making::Failed;
    }
    const int out = FileCalls::open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0)
        return StaticFile::isPassingFailure(errno) ? busy("cannot write " + part + ": " + std::strerror(errno)) : Making::Failed;
    char piece[64 * 1024];
    int failure = 0;
    for (uint64_t at = 0; at < madeAhead.file->size() && failure == 0;) {
        const ssize_t n = madeAhead.file->read(at, piece, sizeof piece);
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
        } else if (!FileCalls::writeAll(out, part, std::string_view(piece, static_cast<size_t>(n)))) {
            failure = errno;
        }
        at += n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    ::close(out);
    if (failure == 0) return Making::Made;
    if (!StaticFile::isPassingFailure(failure)) return Making::Failed;
    return busy("cannot copy the clip made ahead to " + part + ": " + std::strerror(failure));
}

StaticFile::Opened TrailerClips::clip(Quality quality) {
    return files_.file(
        pathFor(quality), [this, quality](const std::string& part, std::string* e) { return encode(quality, part, e); },
        [](const StaticFile& file) { return isWholeClip(file); });
}

namespace {

// One EBML number at `at` (an element's ID with its length marker kept, or a size without it);
// nullopt past the end. `unknown` is set for a size of all ones (a length never written).
std::optional<uint64_t> clipEBMLNumber(std::string_view bytes, size_t& at, bool keepMarker, bool* unknown = nullptr) {
    if (at >= bytes.size()) return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[at]);
    int length = 1;
    while (length <= 8 && !(first & (0x80 >> (length - 1)))) ++length;
    if (length > 8 || at + static_cast<size_t>(length) > bytes.size()) return std::nullopt;
    const unsigned mask = (0x80u >> (length - 1)) - 1;
    uint64_t value = keepMarker ? first : (first & mask);
    bool allOnes = (first & mask) == mask;
    for (int i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        value = (value << 8) | b;
        allOnes = allOnes && b == 0xFF;
    }
    if (unknown) *unknown = allOnes;
    at += static_cast<size_t>(length);
    return value;
}

}  // namespace

namespace {

// Whether a WebM file of `size` bytes that begins with `head` is whole.
bool isWholeClipOfSize(std::string_view head, uint64_t size) {
    constexpr uint64_t kEBMLHeader = 0x1A45DFA3, kSegment = 0x18538067;
    size_t at = 0;
    bool unknown = false;
    if (clipEBMLNumber(head, at, true) != kEBMLHeader) return false;
    const auto header = clipEBMLNumber(head, at, false, &unknown);
    if (!header || unknown || *header > size - at) return false;
    at += *header;
    if (clipEBMLNumber(head, at, true) != kSegment) return false;
    const auto segment = clipEBMLNumber(head, at, false, &unknown);
    return segment && !unknown && *segment == size - at;
}

// What is read of a kept clip to tell whether it is whole: its EBML header and the segment's start,
// which the muxer writes in some forty bytes.
constexpr size_t kClipHeadBytes = 4096;

}  // namespace

bool TrailerClips::isWholeClip(std::string_view bytes) { return isWholeClipOfSize(bytes, bytes.size()); }

bool TrailerClips::isWholeClip(const StaticFile& file) {
    return isWholeClipOfSize(file.head(kClipHeadBytes), file.size());
}

void TrailerClips::drawClipOverlayOn(void* pipeline, const Format& format) {
    GstElement* overlay = gst_bin_get_by_name(GST_BIN(static_cast<GstElement*>(pipeline)), "overlay");
    if (!overlay) return;
    g_signal_connect(overlay, "draw", G_CALLBACK(drawClipOverlay), const_cast<Format*>(&format));
    gst_object_unref(overlay);
}

CachedMediaFiles::Making TrailerClips::encode(Quality quality, const std::string& part, std::string* error) const {
    // A copy takes a moment: it is made even for a host going away.
    if (const auto copied = copyMadeAhead(quality, part, error); copied != CachedMediaFiles::Making::Failed) return copied;
    if (cancelled_) {
        if (error) *error = "given up: the host is stopping";
        return CachedMediaFiles::Making::Busy;
    }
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
                << " ! encodingfilesink name=sink"
                << " audiotestsrc num-buffers=" << kSeconds * kAudioRate / kAudioBuffer
                << " samplesperbuffer=" << kAudioBuffer << " wave=sine freq=440 volume=0.25"
                << " ! audio/x-raw,rate=" << kAudioRate << ",channels=1"
                << " ! audioconvert ! vorbisenc quality=0.1 ! queue ! mux.";
    const bool made = MPPlaybackPipeline::encode(description.str(), part, CachedMediaFiles::kEncodeTimeoutSeconds, error,
                                                 [&f](void* pipeline) { drawClipOverlayOn(pipeline, f); }, &cancelled_);
    return CachedMediaFiles::making(made, cancelled_.load());
}
