#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ContentHost/FeedContext.h"

// The host's sample media for the media engine: a few audio episodes (AAC in M4A, with a chapter
// track of titles, one link and a picture), a file that is no media, and a manifest of the queue.
// Each file is encoded on its first request and kept in the cache folder, like the trailers.
//
// Paths: "/media/manifest.json", "/media/audio/<n>.m4a" (n = 1 to kAudioItems), "/media/broken.m4a".
class SampleMedia {
public:
    static constexpr int kAudioItems = 3;
    static constexpr int kAudioSeconds = 24;
    // The chapters of every audio item: three of equal length, the second with a link.
    static constexpr int kAudioChapters = 3;

    explicit SampleMedia(std::string cacheDir) : cacheDir_(std::move(cacheDir)) {}

    // The answer for a path under "/media/" (split into parts, "media" first).
    HostAnswer answer(const std::vector<std::string_view>& parts);

    // The manifest: {"title": ..., "items": [{"title", "album", "author", "url" (a path), "video"}]}.
    static std::string manifestJSON();
    std::string pathFor(const std::string& name) const;

private:
    std::shared_ptr<const std::string> file(const std::string& name, std::string* error);
    bool make(const std::string& name, const std::string& path, std::string* error);

    std::string cacheDir_;
    std::mutex mutex_;
    std::condition_variable made_;
    std::map<std::string, bool> making_;
    std::map<std::string, std::shared_ptr<const std::string>> files_;
};
