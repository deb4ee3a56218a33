#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AV/NowPlaying/Models/QVPlayerChapterInfo.h"
#include "AVFoundation/AVAsset.h"
#include "AVFoundation/AVPlayerItem.h"
#include "Dispatch/Dispatch.h"
#include "Dispatch/MonotonicClock.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSUserActivity.h"
#include "MediaPlayer/MPNowPlayingInfoCenter.h"

class QVPlayerManifest;

// Posted on the main queue, with the item as object, when its chapters have loaded.
inline constexpr char QVMediaItemDidLoadChaptersNotification[] = "QVMediaItemDidLoadChaptersNotification";

// One playable media item: a URL and its asset, descriptive metadata, a stored position, a video
// flag, the chapters read from the file and its place in a play queue. Hosts specialise the hooks
// (isPlayable, notifyUserIsNotPlayable, retrieveArtwork_withSize, createAssetForUrl).
class QVPlayerItem : public NSObject {
public:
    static std::shared_ptr<QVPlayerItem> initWithUrl(std::shared_ptr<NSURL> url);
    static std::shared_ptr<QVPlayerItem> initWithAsset(std::shared_ptr<AVURLAsset> asset);
    QVPlayerItem();

    // The asset made for a URL; the backend given to setAssetBackend, else the current one.
    virtual std::shared_ptr<AVURLAsset> createAssetForUrl(const std::shared_ptr<NSURL>& url);
    std::shared_ptr<AVURLAsset> asset();
    // A fresh asset for the same URL (after the media services were reset).
    void reset();
    void setAssetBackend(std::shared_ptr<AVMediaBackend> backend) { backend_ = std::move(backend); }

    const std::shared_ptr<NSURL>& url() const { return url_; }
    void setUrl(std::shared_ptr<NSURL> url) { url_ = std::move(url); }
    std::string title() const;
    void setTitle(std::string title);
    std::string album() const;
    void setAlbum(std::string album);
    std::string author() const;
    void setAuthor(std::string author);
    std::string subtitle() const { return album(); }

    // The asset's duration once it has loaded it, else the duration given.
    double duration() const;
    void setDuration(double duration) { duration_ = duration; }
    double playhead() const { return playhead_; }
    // Also writes the position into the manifest's activity.
    void setPlayhead(double playhead);
    // With the asset's tracks known: the flag and a visual track; otherwise the flag alone.
    bool isVideo() const;
    void setIsVideo(bool video) { video_ = video; }
    bool isLocal() const;
    virtual bool isPlayable() const { return true; }
    virtual void notifyUserIsNotPlayable() {}
    virtual void beginLoadingArtworkForAVPlayerItem(const std::shared_ptr<AVPlayerItem>&) {}

    std::shared_ptr<QVPlayerManifest> manifest() const { return manifest_.lock(); }
    void setManifest(const std::shared_ptr<QVPlayerManifest>& manifest) { manifest_ = manifest; }
    size_t manifestIndex() const { return manifestIndex_; }
    void setManifestIndex(size_t index) { manifestIndex_ = index; }
    std::shared_ptr<MPMediaItemArtwork> cachedArtworkItem() const;
    void setCachedArtworkItem(std::shared_ptr<MPMediaItemArtwork> artwork);

    void updateActivity(const std::shared_ptr<NSUserActivity>& activity);
    // The base now-playing dictionary (a new one each time).
    Value nowPlayingInfo();
    // What an external player shows of the item: its title and its author (as the subtitle), each
    // when set, tagged "und".
    std::vector<std::shared_ptr<AVMetadataItem>> externalMetadata() const;

    using ArtworkBlock = std::function<void(std::shared_ptr<UIImage>)>;
    virtual void retrieveArtwork_withSize(const ArtworkBlock& block, CGSize size);
    // The picture of the artwork chapter that holds `time`, else retrieveArtwork_withSize.
    void retrieveArtwork_withSize_atTime(const ArtworkBlock& block, CGSize size, double time);

    // How long after a failed load a later request asks again.
    static constexpr double kChapterRetryDelay = 5;
    // Starts loading when needed; empty until loaded.
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> chapters();
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> timeChapters();
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> metadataChapters();
    bool areChaptersLoaded() const;
    bool areChaptersLoading() const;
    void loadChapters();

    // Same URL and manifest index.
    bool isEqual(const Value& other) const override;
    bool isEqualToItem(const QVPlayerItem& other) const;
    size_t hash() const override;

private:
    void finishChapters(std::vector<std::shared_ptr<QVPlayerChapterInfo>> collected);
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> chaptersNow() const;

    dispatch_queue_t chapterLoadingQueue_;
    std::atomic<bool> video_{false};
    bool chaptersLoaded_ = false, chaptersLoading_ = false;
    // When loading the chapters last failed: a later request asks again only after a pause, so a
    // screen that asks on every refresh does not read a broken file over and over.
    std::optional<MonotonicClock::time_point> chaptersFailedAt_;
    std::shared_ptr<AVURLAsset> asset_;
    std::shared_ptr<AVMediaBackend> backend_;
    std::string title_, album_, author_;
    std::shared_ptr<NSURL> url_;
    std::weak_ptr<QVPlayerManifest> manifest_;
    std::atomic<size_t> manifestIndex_{0};
    std::shared_ptr<MPMediaItemArtwork> cachedArtworkItem_;
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> chapters_;
    std::atomic<double> duration_{0};
    std::atomic<double> playhead_{0};
    mutable std::recursive_mutex mutex_;
};
