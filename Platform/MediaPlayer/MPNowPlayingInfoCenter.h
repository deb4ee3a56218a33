#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Foundation/NSObject.h"
#include "Foundation/Value.h"
#include "UIKit/UIImage.h"

// Keys of the now-playing dictionary.
inline constexpr char MPMediaItemPropertyTitle[] = "title";
inline constexpr char MPMediaItemPropertyAlbumTitle[] = "albumTitle";
inline constexpr char MPMediaItemPropertyArtist[] = "artist";
inline constexpr char MPMediaItemPropertyArtwork[] = "artwork";
inline constexpr char MPMediaItemPropertyPlaybackDuration[] = "playbackDuration";
inline constexpr char MPNowPlayingInfoPropertyElapsedPlaybackTime[] = "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr char MPNowPlayingInfoPropertyPlaybackRate[] = "MPNowPlayingInfoPropertyPlaybackRate";
inline constexpr char MPNowPlayingInfoPropertyDefaultPlaybackRate[] = "MPNowPlayingInfoPropertyDefaultPlaybackRate";
inline constexpr char MPNowPlayingInfoPropertyPlaybackQueueIndex[] = "MPNowPlayingInfoPropertyPlaybackQueueIndex";
inline constexpr char MPNowPlayingInfoPropertyPlaybackQueueCount[] = "MPNowPlayingInfoPropertyPlaybackQueueCount";
inline constexpr char MPNowPlayingInfoPropertyChapterNumber[] = "MPNowPlayingInfoPropertyChapterNumber";
inline constexpr char MPNowPlayingInfoPropertyChapterCount[] = "MPNowPlayingInfoPropertyChapterCount";
inline constexpr char MPNowPlayingInfoPropertySupportsRewind15Seconds[] = "_MPNowPlayingInfoPropertySupportsRewind15Seconds";
inline constexpr char MPNowPlayingInfoPropertySupportsFastForward15Seconds[] =
    "_MPNowPlayingInfoPropertySupportsFastForward15Seconds";

// A picture for the now-playing display.
class MPMediaItemArtwork : public NSObject {
public:
    explicit MPMediaItemArtwork(std::shared_ptr<UIImage> image) : image_(std::move(image)) {}
    const std::shared_ptr<UIImage>& image() const { return image_; }

private:
    const std::shared_ptr<UIImage> image_;
};

// What is playing, for the desktop's media controls (exported over MPRIS where a session bus runs)
// and for tests. Observers hear every new dictionary on the thread that set it. Thread-safe.
class MPNowPlayingInfoCenter : public NSObject {
public:
    static std::shared_ptr<MPNowPlayingInfoCenter> defaultCenter();

    Value nowPlayingInfo() const;
    void setNowPlayingInfo(Value info);
    // How many dictionaries were set (tests read it to see that an equal one was not set again).
    uint64_t publishCount() const;

    using Observer = std::function<void(const Value& info)>;
    // Answers a token; the observer is called until removeObserver(token).
    uint64_t addObserver(Observer observer);
    void removeObserver(uint64_t token);

private:
    mutable std::mutex mutex_;
    Value info_;
    uint64_t published_ = 0;
    uint64_t nextToken_ = 1;
    std::vector<std::pair<uint64_t, Observer>> observers_;
};
