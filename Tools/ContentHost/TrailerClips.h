#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ContentHost/CachedMediaFiles.h"

// The host's sample trailers: one 10-second clip per quality (a moving test pattern and a tone, with
// the quality and the playing time drawn on), VP8 and Vorbis in WebM. A clip is encoded the first time
// its quality is asked for and kept in the cache folder, so later runs (and other processes sharing
// the folder) reuse it; other requests for the same quality wait for the encoding. The build makes the
// clips once (`content-host --make-clips`): a whole clip found in that folder is copied rather than
// encoded, so that even the first launch on a machine has its trailers at once. Safe from any thread.
class TrailerClips {
public:
    enum class Quality { HD720, SD480, Low320 };
    struct Format {
        int width;
        int height;
        int videoBitrate;  // bits per second
        const char* label;
        double seconds = 10;  // the clip's length: the disc crosses the picture once in it
    };
    static constexpr int kSeconds = 10;
    static constexpr int kFramesPerSecond = 15;

    static const Format& format(Quality quality);
    // The quality a feed's variant name stands for: "720p" and "*_hd" HD, "480p" and "*_wifi" SD,
    // "320p" and "*_ota" low; nullopt for anything else.
    static std::optional<Quality> qualityForVariant(std::string_view variant);

    // `madeAheadDir`: a folder of clips made ahead of time (the build's), read-only; empty for none.
    explicit TrailerClips(std::string cacheDir, std::string madeAheadDir = {})
        : cacheDir_(std::move(cacheDir)), madeAheadDir_(std::move(madeAheadDir)) {}

    // The clip, to be sent in pieces, encoded first when the cache folder has none (or one that is no
    // whole clip); no file and the reason when the encoding fails (missing GStreamer elements, an
    // unwritable folder) or the kept one cannot be opened now.
    StaticFile::Opened clip(Quality quality);

    // Where the clip of a quality is kept.
    std::string pathFor(Quality quality) const;
    // The clip's file name, the same in the cache folder and the folder of clips made ahead.
    static std::string fileName(Quality quality);

    // Whether `bytes` are a whole WebM file: its segment's stated length reaches exactly the end (the
    // muxer writes that length last, once everything else is written). A kept clip that is not whole
    // is encoded again before anyone is given it.
    static bool isWholeClip(std::string_view bytes);
    // The same of a file, from its first bytes and its size.
    static bool isWholeClip(const StaticFile& file);

    // Gives up the encodings under way and any started later, for a host going away: they and the
    // requests waiting for them are refused as Busy (come back), not as failed.
    void cancelEncodings() { cancelled_ = true; }
    // The requests waiting now for a clip being made (tests, diagnostics).
    size_t waiting() { return files_.waiting(); }

    // Draws the format's label and the playing time on each frame of an encoding pipeline (a
    // GstElement*) through its "cairooverlay name=overlay"; `format` must outlive the pipeline.
    static void drawClipOverlayOn(void* pipeline, const Format& format);

private:
    CachedMediaFiles::Making encode(Quality quality, const std::string& part, std::string* error) const;
    // Made: the clip made ahead was copied; Failed: there is none to copy (it is encoded instead);
    // Busy: a call failed for a passing reason.
    CachedMediaFiles::Making copyMadeAhead(Quality quality, const std::string& part, std::string* error) const;

    std::string cacheDir_;
    std::string madeAheadDir_;
    std::atomic<bool> cancelled_{false};
    CachedMediaFiles files_;
};
