#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Adds chapters (and subtitles) to an MP4 or M4A file as timed text tracks: a chapter text track
// that the file's first track refers to (titles, each with an optional link) with an optional
// picture track (a JPEG a chapter), or a plain subtitle track. The counterpart of AVChapterReader;
// the content host makes its sample media with it, and tests make small files.
class AVChapterWriter {
public:
    struct Chapter {
        double start = 0;     // seconds
        double duration = 0;  // seconds
        std::string title;
        std::string link;                // empty: none
        std::vector<uint8_t> picture;    // JPEG; empty: none
    };

    // The file with a chapter track added (its language an ISO 639-2 code, "eng"); nullopt when the
    // file is not an MP4 the writer understands (no moov box, or a moov before its data that it
    // cannot move).
    static std::optional<std::vector<uint8_t>> addChapters(const std::vector<uint8_t>& mp4, const std::vector<Chapter>& chapters,
                                                           const std::string& language = "eng");
    // The file with a subtitle track (text cues, the same fields; links and pictures ignored).
    static std::optional<std::vector<uint8_t>> addSubtitles(const std::vector<uint8_t>& mp4, const std::vector<Chapter>& cues,
                                                            const std::string& language = "eng");
    // A chapter-list box ("chpl", the older form) in the movie's user data: (start seconds, title).
    static std::optional<std::vector<uint8_t>> addChapterList(const std::vector<uint8_t>& mp4,
                                                              const std::vector<std::pair<double, std::string>>& chapters);
    // A minimal MP4 of one silent audio track `seconds` long with no samples: enough for the
    // chapter reader (tests, benchmarks).
    static std::vector<uint8_t> emptyAudioMovie(double seconds);
};
