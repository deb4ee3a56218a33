#include "MediaPlayer/MPVideoFrameConverter.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <vector>

struct MPVideoFrameConverter::State {
    GstVideoConverter* converter = nullptr;
    GstVideoInfo in{};
    GstVideoInfo out{};

    ~State() {
        if (converter) gst_video_converter_free(converter);
    }
    // The converter for pictures like `in`, made when the last one was for another format or size.
    GstVideoConverter* converterFor(const GstVideoInfo& info) {
        if (converter && gst_video_info_is_equal(&in, &info)) return converter;
        if (converter) gst_video_converter_free(converter);
        converter = nullptr;
        in = info;
        // The same picture in our layout: only the format changes (the converter refuses to change the
        // frame rate or the interlacing).
        gst_video_info_set_interlaced_format(&out, GST_VIDEO_FORMAT_BGRx, GST_VIDEO_INFO_INTERLACE_MODE(&info),
                                             static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info)),
                                             static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info)));
        GST_VIDEO_INFO_FPS_N(&out) = GST_VIDEO_INFO_FPS_N(&info);
        GST_VIDEO_INFO_FPS_D(&out) = GST_VIDEO_INFO_FPS_D(&info);
        GST_VIDEO_INFO_PAR_N(&out) = GST_VIDEO_INFO_PAR_N(&info);
        GST_VIDEO_INFO_PAR_D(&out) = GST_VIDEO_INFO_PAR_D(&info);
        // Eight bits a channel out: dithering would only cost time.
        GstStructure* config = gst_structure_new("GstVideoConverter", GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                                                 GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE, nullptr);
        converter = gst_video_converter_new(&in, &out, config);
        return converter;
    }
};

namespace {

// Picture memory let go of, kept for the next pictures. Fresh memory for every picture cost a page
// fault for every 4 KiB written, which on some machines made one 720p picture take tens of
// milliseconds; a few spares of the last sizes (whichever pipeline made them) avoid that.
struct FrameMemory {
    static constexpr size_t kSpares = 3;
    std::mutex mutex;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> spares;
};

FrameMemory& frameMemory() {
    static auto* memory = new FrameMemory();  // never destroyed: pictures may be let go of during exit
    return *memory;
}

// `size` bytes (their contents left as they were), given back to the spares when the last holder
// lets go.
std::shared_ptr<std::vector<uint8_t>> frameBytes(size_t size) {
    std::unique_ptr<std::vector<uint8_t>> bytes;
    {
        auto& memory = frameMemory();
        std::lock_guard lock(memory.mutex);
        auto fits = std::find_if(memory.spares.begin(), memory.spares.end(), [&](const auto& b) { return b->capacity() >= size; });
        if (fits == memory.spares.end() && !memory.spares.empty()) fits = memory.spares.begin();
        if (fits != memory.spares.end()) {
            bytes = std::move(*fits);
            memory.spares.erase(fits);
        }
    }
    if (!bytes) bytes = std::make_unique<std::vector<uint8_t>>();
    if (bytes->capacity() < size) {
        bytes->clear();
        bytes->shrink_to_fit();
    }
    bytes->resize(size);
    return {bytes.release(), [](std::vector<uint8_t>* given) {
                std::unique_ptr<std::vector<uint8_t>> owned(given);
                auto& memory = frameMemory();
                std::lock_guard lock(memory.mutex);
                if (memory.spares.size() < FrameMemory::kSpares) memory.spares.push_back(std::move(owned));
            }};
}

}  // namespace

MPVideoFrameConverter::MPVideoFrameConverter() : state_(std::make_unique<State>()) {}

MPVideoFrameConverter::~MPVideoFrameConverter() = default;

const char* MPVideoFrameConverter::sinkCaps() {
    // Any format: GStreamer's converter (the one its own conversion element uses) reads them all, and
    // a list of formats made the caps negotiation in front of the first picture measurably slower.
    return "video/x-raw";
}

std::optional<MPPlaybackPipeline::Frame> MPVideoFrameConverter::convert(void* opaque) {
    auto* sample = static_cast<GstSample*>(opaque);
    GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
    GstCaps* caps = sample ? gst_sample_get_caps(sample) : nullptr;
    GstVideoInfo info;
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)) return std::nullopt;
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    if (width <= 0 || height <= 0) return std::nullopt;
    GstVideoFrame source;
    if (!gst_video_frame_map(&source, &info, buffer, GST_MAP_READ)) return std::nullopt;

    MPPlaybackPipeline::Frame frame;
    frame.width = width;
    frame.height = height;
    frame.bytesPerRow = width * 4;
    const size_t size = static_cast<size_t>(frame.bytesPerRow) * static_cast<size_t>(height);
    frame.bytes = frameBytes(size);
    frame.time = GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0;

    bool converted = false;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format == GST_VIDEO_FORMAT_BGRx || format == GST_VIDEO_FORMAT_BGRA) {
        // Already in our layout (an alpha channel is ignored where it is drawn): rows copied.
        const auto* rows = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&source, 0));
        const auto stride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&source, 0));
        for (int y = 0; y < height; ++y)
            std::memcpy(frame.bytes->data() + static_cast<size_t>(y) * frame.bytesPerRow, rows + y * stride,
                        static_cast<size_t>(frame.bytesPerRow));
        converted = true;
    } else {
        std::lock_guard lock(mutex_);
        if (GstVideoConverter* converter = state_->converterFor(info)) {
            GstBuffer* target = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), frame.bytes->data(), size, 0, size,
                                                            nullptr, nullptr);
            GstVideoFrame destination;
            if (GST_VIDEO_INFO_SIZE(&state_->out) == size && gst_video_frame_map(&destination, &state_->out, target, GST_MAP_WRITE)) {
                gst_video_converter_frame(converter, &source, &destination);
                gst_video_frame_unmap(&destination);
                converted = true;
            }
            gst_buffer_unref(target);
        }
    }
    gst_video_frame_unmap(&source);
    if (!converted) return std::nullopt;
    return frame;
}
