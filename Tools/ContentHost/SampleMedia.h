#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ContentHost/CachedMediaFiles.h"
#include "ContentHost/FeedContext.h"

// The host's sample media for the media engine: a few audio episodes (AAC in M4A, with a chapter
// track of titles, one link and a picture), a film (H.264 and AAC in MP4, with English and French
// sound tracks, chapters and English and French subtitle tracks), a file that is no media, and a manifest of the queue (the episodes,
// then the film). Each file is encoded on its first request and kept in the cache folder, like the
// trailers. The encoder's output is kept too, as a file of its own ("<name>.encoded"), before the
// chapters and subtitles are added to a copy: a making stopped by a passing failure after the encoding
// (no descriptor left to read it back, a full disk for the copy) takes up from there on the next
// request. Once the file made from it is in place, the encoding is removed.
//
// Paths: "/media/manifest.json", "/media/audio/<n>.m4a" (n = 1 to kAudioItems), "/media/video/1.mp4",
// "/media/broken.m4a", and "/media/audio/bilingual.m4a" (not in the queue: the first episode's sound
// with chapter titles in English and French, and pictures from the second chapter on).
class SampleMedia {
public:
    static constexpr int kAudioItems = 3;
    static constexpr int kAudioSeconds = 24;
    // The chapters of every audio item: three of equal length, the second with a link.
    static constexpr int kAudioChapters = 3;
    static constexpr int kVideoSeconds = 30;
    static constexpr int kVideoWidth = 640, kVideoHeight = 360;
    static constexpr int kVideoChapters = 3;

    explicit SampleMedia(std::string cacheDir) : cacheDir_(std::move(cacheDir)) {}

    // The answer for a path under "/media/" (split into parts, "media" first). Its body speaks of the
    // path asked for; the reason a file could not be had, with the host's paths, is for the log only.
    HostAnswer answer(const std::vector<std::string_view>& parts);

    // The manifest: {"title": ..., "items": [{"title", "album", "author", "url" (a path), "video"}]}.
    static std::string manifestJSON();
    std::string pathFor(const std::string& name) const;
    // Gives up the encodings under way and any started later, for a host going away: they and the
    // requests waiting for them are answered 503 with Retry-After (come back), not as failed.
    void cancelMaking() { cancelled_ = true; }
    // The requests waiting now for a file being made (tests, diagnostics).
    size_t waiting() { return encodings_.waiting() + files_.waiting(); }

private:
    StaticFile::Opened file(const std::string& name);
    CachedMediaFiles::Making make(const std::string& name, const std::string& part, std::string* error);
    bool encode(const std::string& name, const std::string& part, std::string* error) const;
    // Removes the encoding of a file now in place, the first time it is served.
    void removeEncoding(const std::string& name);

    std::string cacheDir_;
    CachedMediaFiles encodings_;
    CachedMediaFiles files_;
    std::mutex encodingsMutex_;
    std::set<std::string> encodingsRemoved_;  // the names whose encoding is gone
    std::atomic<bool> cancelled_{false};
};
