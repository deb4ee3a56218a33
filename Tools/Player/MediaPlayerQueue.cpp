/*
 * Builds a play queue from command line locations or from a JSON manifest, keeping the order given
 * and skipping entries that yield no URL. Both factories append through add(), which numbers the
 * items. _load() later links the items to the queue and selects the first one.
 */
#include "Player/MediaPlayerQueue.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "AV/NowPlaying/Models/QVPlayerItem.h"
#include "Foundation/NSJSONSerialization.h"
#include "Foundation/NSURL.h"

namespace {

// Compares the end of a lower-cased copy, so "CLIP.MP4" counts as video. The size check keeps the
// subtraction from wrapping on a path shorter than the extension.
bool mediaPlayerIsVideoPath(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* ext : {".m4v", ".mp4", ".mov", ".webm", ".mkv", ".ogv"})
        if (path.size() >= std::strlen(ext) && path.compare(path.size() - std::strlen(ext), std::string::npos, ext) == 0) return true;
    return false;
}

}  // namespace

std::shared_ptr<MediaPlayerQueue> MediaPlayerQueue::withLocations(const std::vector<std::string>& locations) {
    auto queue = std::make_shared<MediaPlayerQueue>();
    for (const auto& location : locations) {
        std::shared_ptr<NSURL> url;
        // Text containing "://" is taken as a URL; the rest are file paths, with relative ones
        // resolved against the working directory.
        if (location.find("://") != std::string::npos) url = NSURL::URLWithString(location);
        else url = NSURL::fileURLWithPath(std::filesystem::absolute(location).string());
        if (!url) continue;
        auto item = QVPlayerItem::initWithUrl(url);
        item->setTitle(url->lastPathComponent());
        item->setIsVideo(mediaPlayerIsVideoPath(url->path()));
        queue->add(item);
    }
    queue->setTitle("Command line");
    return queue;
}

std::shared_ptr<MediaPlayerQueue> MediaPlayerQueue::withManifestDocument(const std::string& json, const std::string& baseURL,
                                                                         std::string* error) {
    NSError parseError;
    auto document = NSJSONSerialization::JSONObjectWithData_options_error(json, 0, &parseError);
    if (!document || !(*document)["items"].isArray()) {
        if (error) *error = "the manifest is not a list of items";
        return nullptr;
    }
    auto queue = std::make_shared<MediaPlayerQueue>();
    queue->setTitle((*document)["title"].stringValue());
    auto base = NSURL::URLWithString(baseURL);
    for (const auto& entry : *(*document)["items"].asArray()) {
        const auto path = entry["url"].asString();
        // An entry without a text "url" is skipped and does not fail the whole manifest.
        if (!path) continue;
        auto url = NSURL::URLWithString_relativeToURL(*path, base);
        if (!url) continue;
        // Rebuilt from its absolute text, so the item's URL stands alone without the manifest's
        // base.
        auto item = QVPlayerItem::initWithUrl(NSURL::URLWithString(url->absoluteString()));
        item->setTitle(entry["title"].stringValue());
        item->setAlbum(entry["album"].stringValue());
        item->setAuthor(entry["author"].stringValue());
        item->setIsVideo(entry["video"].boolValue());
        queue->add(item);
    }
    // Reached with an empty list, and also when every entry was skipped.
    if (queue->count() == 0) {
        if (error) *error = "the manifest has no items";
        return nullptr;
    }
    return queue;
}

void MediaPlayerQueue::add(std::shared_ptr<QVPlayerItem> item) {
    // Taken before the push, so the first item gets 0 and the number matches objectAtIndex().
    item->setManifestIndex(items_.size());
    items_.push_back(std::move(item));
}

void MediaPlayerQueue::_load() {
    // Items are linked before one becomes current, so the current item already knows its queue. An
    // empty queue selects nothing.
    for (auto& item : items_) item->setManifest(std::static_pointer_cast<QVPlayerManifest>(shared_from_this()));
    if (!items_.empty()) setCurrentIndex(0);
}

std::shared_ptr<QVPlayerItem> MediaPlayerQueue::objectAtIndex(size_t index) const {
    return index < items_.size() ? items_[index] : nullptr;
}
