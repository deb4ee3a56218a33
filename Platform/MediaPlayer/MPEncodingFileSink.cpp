/*
 * Defines a GStreamer sink element that writes each buffer it receives to a descriptor opened by
 * its owner. registerElement() makes it available by name, and attach() points an instance at a
 * Target, whose descriptor and path the element's callbacks then use. Buffers go to the current
 * file position, a segment in bytes moves that position, and the answer to a seeking query lets a
 * muxer know that it may go back. A failed write or seek leaves its errno in the Target and posts
 * an error message on the element.
 */
#include "MediaPlayer/MPEncodingFileSink.h"

#include <gst/base/gstbasesink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "System/FileCalls.h"

namespace {

struct EncodingFileSink {
    // Must stay the first member: GObject casts between the instance and its parent rely on both
    // starting at the same address.
    GstBaseSink parent;
    MPEncodingFileSink::Target* target;  // set before the pipeline starts
};

struct EncodingFileSinkClass {
    GstBaseSinkClass parent;
};

GstBaseSinkClass* encodingFileSinkParent = nullptr;

EncodingFileSink* encodingFileSinkOf(GstBaseSink* base) { return reinterpret_cast<EncodingFileSink*>(base); }

// Keeps the first failure for the owner and stops the pipeline with an error.
void encodingFileSinkFailed(EncodingFileSink* sink, int failure) {
    int none = 0;
    // The exchange succeeds while failure is still 0, so an ENOSPC followed by an EIO remains
    // ENOSPC.
    if (sink->target) sink->target->failure.compare_exchange_strong(none, failure);
    const std::string path = sink->target ? sink->target->path : std::string("no file");
    GError* error = g_error_new(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE, "cannot write %s: %s", path.c_str(),
                                std::strerror(failure));
    gst_element_post_message(GST_ELEMENT(sink), gst_message_new_error(GST_OBJECT(sink), error, nullptr));
    // The message holds its own copy of the error, so this one is freed here.
    g_error_free(error);
}

GstFlowReturn encodingFileSinkRender(GstBaseSink* base, GstBuffer* buffer) {
    EncodingFileSink* sink = encodingFileSinkOf(base);
    if (!sink->target) {
        encodingFileSinkFailed(sink, EBADF);
        return GST_FLOW_ERROR;
    }
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        encodingFileSinkFailed(sink, ENOMEM);
        return GST_FLOW_ERROR;
    }
    const bool written = FileCalls::writeAll(sink->target->fd, sink->target->path,
                                             std::string_view(reinterpret_cast<const char*>(map.data), map.size));
    // Saved before the unmap, which may change errno.
    const int failure = errno;
    gst_buffer_unmap(buffer, &map);
    if (written) return GST_FLOW_OK;
    encodingFileSinkFailed(sink, failure);
    return GST_FLOW_ERROR;
}

gboolean encodingFileSinkEvent(GstBaseSink* base, GstEvent* event) {
    EncodingFileSink* sink = encodingFileSinkOf(base);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT && sink->target) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // A segment in bytes starts where the next buffer goes in the file.
        if (segment->format == GST_FORMAT_BYTES && ::lseek(sink->target->fd, static_cast<off_t>(segment->start), SEEK_SET) < 0) {
            encodingFileSinkFailed(sink, errno);
            // This handler owns the event, so the early return must release it; on the other path
            // the parent's handler takes it over.
            gst_event_unref(event);
            return FALSE;
        }
    }
    return encodingFileSinkParent->event(base, event);
}

gboolean encodingFileSinkQuery(GstBaseSink* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_SEEKING) {
        GstFormat format = GST_FORMAT_UNDEFINED;
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        // Default-format queries are answered in bytes too; other formats are told that seeking is
        // not possible. The end of -1 means unknown.
        const bool bytes = format == GST_FORMAT_BYTES || format == GST_FORMAT_DEFAULT;
        gst_query_set_seeking(query, bytes ? GST_FORMAT_BYTES : format, bytes, 0, -1);
        return TRUE;
    }
    return encodingFileSinkParent->query(base, query);
}

void encodingFileSinkClassInit(gpointer klass, gpointer) {
    // Kept so that event and query can pass on what they do not handle themselves; the base sink
    // still needs to see segments and end-of-stream.
    encodingFileSinkParent = static_cast<GstBaseSinkClass*>(g_type_class_peek_parent(klass));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstCaps* any = gst_caps_new_any();
    gst_element_class_add_pad_template(element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, any));
    gst_caps_unref(any);
    gst_element_class_set_static_metadata(element, "Encoding file sink", "Sink/File",
                                          "Writes an encoding to a file through the program's file calls", "movie-browser");
    GstBaseSinkClass* sink = GST_BASE_SINK_CLASS(klass);
    sink->render = encodingFileSinkRender;
    sink->event = encodingFileSinkEvent;
    sink->query = encodingFileSinkQuery;
}

void encodingFileSinkInit(GTypeInstance* instance, gpointer) {
    // Written as fast as it comes, not at the clock's pace.
    gst_base_sink_set_sync(GST_BASE_SINK(instance), FALSE);
}

GType encodingFileSinkType() {
    // A type name can be registered a single time in a process, which the static ensures even when
    // several threads arrive together.
    static const GType type = g_type_register_static_simple(GST_TYPE_BASE_SINK, "MBEncodingFileSink", sizeof(EncodingFileSinkClass),
                                                             encodingFileSinkClassInit, sizeof(EncodingFileSink),
                                                             encodingFileSinkInit, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

void MPEncodingFileSink::registerElement() {
    static std::once_flag once;
    std::call_once(once, [] { gst_element_register(nullptr, kFactoryName, GST_RANK_NONE, encodingFileSinkType()); });
}

bool MPEncodingFileSink::attach(void* element, Target* target) {
    // The type check has to precede the cast, since a void* says nothing about which element came
    // in.
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, encodingFileSinkType())) return false;
    static_cast<EncodingFileSink*>(element)->target = target;
    return true;
}
