#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVMetadataItem.h"

// Our reader of the chapters of MP4 and M4A files: the chapter text tracks that the audio track
// refers to (titles, with an optional link on each; one track a language), the chapter picture track
// (one JPEG or PNG a chapter, placed by its edit list), track languages, and the older chapter-list box ("chpl") when no chapter track exists;
// and the cues of the subtitle tracks (text tracks that no track refers to as its chapters).
// Hostile files get an empty or partial result, never more work than the bounds below.
class AVChapterReader {
public:
    struct SubtitleTrack {
        uint32_t trackID = 0;
        std::string locale;                      // "fr"; empty when the track names no language
        std::vector<AVTimedMetadataGroup> cues;  // one a line shown, in time order (gaps left out)
    };
    struct Result {
        std::vector<std::string> locales;          // locale identifiers of the chapter titles ("en", "fr")
        // One a chapter and language: each locale's chapters in time order, the locales in turn.
        std::vector<AVTimedMetadataGroup> groups;
        std::vector<std::shared_ptr<AVMetadataItem>> metadata;  // the file's title and cover, when present
        std::vector<SubtitleTrack> subtitles;      // in the file's order, at most kMaxSubtitleTracks
        // The first picture of the first video track that holds no chapter pictures, as stored: for a
        // track GStreamer passes over (it takes one much shorter than the movie for a preview).
        struct VideoSample {
            std::string format;                  // the sample entry's: "avc1", "avc3", "hvc1", "hev1", "jpeg", "png "
            std::vector<uint8_t> configuration;  // the decoder's ("avcC", "hvcC" payload); empty for a still-image codec
            std::vector<uint8_t> bytes;
        };
        std::optional<VideoSample> firstVideoSample;
    };

    // Bounds against hostile files.
    static constexpr int kMaxBoxDepth = 12;
    static constexpr size_t kMaxChapters = 10000;
    static constexpr size_t kMaxSampleBytes = 4u << 20;   // one title or picture
    static constexpr size_t kMaxTableEntries = 1u << 20;  // entries of one sample table
    static constexpr uint64_t kMaxDownloadBytes = 64u << 20;
    static constexpr size_t kMaxSubtitleTracks = 32;

    // Reads `length` bytes at `offset` into `out`; false when they are not there.
    using ReadAt = std::function<bool(uint64_t offset, size_t length, std::vector<uint8_t>& out)>;
    static Result read(const ReadAt& readAt, uint64_t fileSize);
    static Result readData(const uint8_t* bytes, size_t size);
    // A file: URL (read in place) or an http(s) URL (its first kMaxDownloadBytes fetched).
    static Result readURL(const std::string& url);
    // "eng" -> "en"; unknown codes stay as they are; "und" and empty give "".
    static std::string localeForLanguageCode(const std::string& code);
};
