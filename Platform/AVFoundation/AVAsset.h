#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVMediaBackend.h"
#include "AVFoundation/AVMetadataItem.h"
#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

enum AVKeyValueStatus : int {
    AVKeyValueStatusUnknown = 0,
    AVKeyValueStatusLoading = 1,
    AVKeyValueStatusLoaded = 2,
    AVKeyValueStatusFailed = 3,
    AVKeyValueStatusCancelled = 4,
};

inline constexpr char AVMediaCharacteristicVisual[] = "AVMediaCharacteristicVisual";
inline constexpr char AVMediaCharacteristicAudible[] = "AVMediaCharacteristicAudible";
inline constexpr char AVMediaCharacteristicLegible[] = "AVMediaCharacteristicLegible";

class AVAssetTrack : public NSObject {
public:
    explicit AVAssetTrack(AVMediaTrackDescription description) : description_(std::move(description)) {}
    int32_t trackID() const { return description_.trackID; }
    const std::string& mediaType() const { return description_.mediaType; }
    const std::string& languageCode() const { return description_.languageCode; }
    CGSize naturalSize() const { return description_.naturalSize; }
    bool hasMediaCharacteristic(const std::string& characteristic) const;

private:
    const AVMediaTrackDescription description_;
};

// Options of a media selection group: the audio languages or the subtitles of an asset.
struct AVMediaSelectionOption {
    std::string mediaType;
    std::string languageCode;
    int32_t trackID = 0;

    bool operator==(const AVMediaSelectionOption&) const = default;
    // The language's name in the locale ("French" in English); the code itself when the locale has no
    // name for it, and "Unknown" for an option without a language.
    std::string displayNameWithLocaleIdentifier(const std::string& localeIdentifier) const;
};
struct AVMediaSelectionGroup {
    std::vector<AVMediaSelectionOption> options;
    bool allowsEmptySelection = false;
};

// A media file and what it holds. Keys ("duration", "tracks", "availableChapterLocales",
// "commonMetadata", "playable") load together, once, through the asset's backend; asking for a key
// that is not one of those fails it.
class AVAsset : public NSObject {
public:
    using Completion = std::function<void()>;

    // Runs `done` on any thread once every key named is loaded or has failed (at once when they are).
    void loadValuesAsynchronouslyForKeys_completionHandler(const std::vector<std::string>& keys, Completion done);
    AVKeyValueStatus statusOfValueForKey_error(const std::string& key, NSError* error) const;
    // Loads the keys and waits (for tools and tests; never on a thread the backend reports on).
    void loadValuesAndWait(double timeoutSeconds = 30);

    // Loaded values (empty or invalid until "duration" and "tracks" have loaded).
    CMTime duration() const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracks() const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaType(const std::string& mediaType) const;
    std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaCharacteristic(const std::string& characteristic) const;
    std::vector<std::string> availableChapterLocales() const;
    // The chapter groups whose titles are in `locale` (every group when none is), keeping of each
    // group the items with one of `commonKeys` (all items when the list is empty).
    std::vector<AVTimedMetadataGroup> chapterMetadataGroupsWithTitleLocale_containingItemsWithCommonKeys(
        const std::string& locale, const std::vector<std::string>& commonKeys) const;
    std::vector<std::shared_ptr<AVMetadataItem>> commonMetadata() const;
    // Audio languages (characteristic audible) or subtitles (legible).
    std::optional<AVMediaSelectionGroup> mediaSelectionGroupForMediaCharacteristic(const std::string& characteristic) const;
    bool isPlayable() const;

    const std::string& urlString() const { return url_; }
    const std::shared_ptr<AVMediaBackend>& backend() const { return backend_; }

protected:
    AVAsset(std::string url, std::shared_ptr<AVMediaBackend> backend);

private:
    enum class LoadState { NotStarted, Loading, Loaded, Failed };
    static bool isKnownKey(const std::string& key);

    const std::string url_;
    const std::shared_ptr<AVMediaBackend> backend_;
    mutable std::mutex mutex_;
    LoadState state_ = LoadState::NotStarted;
    std::optional<AVMediaDescription> description_;
    NSError error_;
    std::vector<Completion> waiting_;
};

class AVURLAsset : public AVAsset {
public:
    // Uses the current backend (AVMediaBackend::current()) unless one is given.
    static std::shared_ptr<AVURLAsset> URLAssetWithURL_options(const std::shared_ptr<NSURL>& url, const Value& options = {},
                                                               std::shared_ptr<AVMediaBackend> backend = nullptr);
    const std::shared_ptr<NSURL>& URL() const { return nsurl_; }

private:
    AVURLAsset(std::shared_ptr<NSURL> url, std::shared_ptr<AVMediaBackend> backend);
    const std::shared_ptr<NSURL> nsurl_;
};
