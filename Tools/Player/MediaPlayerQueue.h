#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AV/NowPlaying/Models/QVPlayerManifest.h"

class QVPlayerItem;

// The developer player's play queue: items given on the command line or read from a manifest
// document ({"title", "items": [{"title", "album", "author", "url", "video"}]}, URLs relative to it).
class MediaPlayerQueue : public QVPlayerManifest {
public:
    // URLs (http, https, file) or file paths; a path's extension says whether it is video.
    static std::shared_ptr<MediaPlayerQueue> withLocations(const std::vector<std::string>& locations);
    // nullptr and a message when the document cannot be read.
    static std::shared_ptr<MediaPlayerQueue> withManifestDocument(const std::string& json, const std::string& baseURL, std::string* error);

    void _load() override;
    size_t count() const override { return items_.size(); }
    std::shared_ptr<QVPlayerItem> objectAtIndex(size_t index) const override;
    std::string activityTypeSuffix() const override { return "queue"; }

private:
    void add(std::shared_ptr<QVPlayerItem> item);
    std::vector<std::shared_ptr<QVPlayerItem>> items_;
};
