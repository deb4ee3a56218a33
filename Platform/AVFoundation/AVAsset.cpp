/*
 * Loads the description of a media file once through a backend and answers questions about it from
 * that one result. The state goes from NotStarted to Loading and ends in Loaded or Failed, while
 * completions that arrive early wait in a list. mutex_ guards the state, the description, the
 * error and that list. The getters return copies, which callers can use without the lock, and give
 * empty or invalid values until the description is there.
 */
#include "AVFoundation/AVAsset.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>

#include "Foundation/NSLocale.h"

bool AVAssetTrack::hasMediaCharacteristic(const std::string& characteristic) const {
    const auto& type = description_.mediaType;
    if (characteristic == AVMediaCharacteristicVisual) return type == AVMediaTypeVideo;
    if (characteristic == AVMediaCharacteristicAudible) return type == AVMediaTypeAudio;
    if (characteristic == AVMediaCharacteristicLegible) return type == AVMediaTypeText || type == AVMediaTypeSubtitle;
    return false;
}

AVAsset::AVAsset(std::string url, std::shared_ptr<AVMediaBackend> backend)
    : url_(std::move(url)), backend_(std::move(backend)) {}

bool AVAsset::isKnownKey(const std::string& key) {
    return key == "duration" || key == "tracks" || key == "availableChapterLocales" || key == "commonMetadata" ||
           key == "playable";
}

void AVAsset::loadValuesAsynchronouslyForKeys_completionHandler(const std::vector<std::string>& keys, Completion done) {
    bool start = false, now = false;
    {
        // Decides under the lock and acts after it: mutex_ is not recursive, and a callback that
        // asks for a status or for tracks locks it again. The first caller starts the load, later
        // ones only queue, and those who come after the end run at once.
        std::lock_guard lock(mutex_);
        if (state_ == LoadState::Loaded || state_ == LoadState::Failed) {
            now = true;
        } else {
            if (done) waiting_.push_back(std::move(done));
            if (state_ == LoadState::NotStarted) {
                state_ = LoadState::Loading;
                start = true;
            }
        }
    }
    (void)keys;  // every key loads with the others
    if (now) {
        if (done) done();
        return;
    }
    if (!start) return;
    // This failure is final: nothing leads from Failed back to Loading, so another load call just
    // completes at once.
    if (!backend_) {
        std::vector<Completion> callbacks;
        {
            std::lock_guard lock(mutex_);
            state_ = LoadState::Failed;
            error_ = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorUnknown, "No media backend");
            callbacks.swap(waiting_);
        }
        for (auto& c : callbacks) c();
        return;
    }
    std::weak_ptr<NSObject> weak = shared_from_this();
    backend_->describe(url_, [this, weak](std::optional<AVMediaDescription> description, NSError error) {
        // The backend may answer after the asset is gone. Locking the weak pointer shows that the
        // captured this is still valid and holds the asset until the callbacks are done.
        auto keep = weak.lock();
        if (!keep) return;
        std::vector<Completion> callbacks;
        {
            std::lock_guard lock(mutex_);
            description_ = std::move(description);
            // A missing description is what marks a failure; error_ is stored either way but
            // reported only in the Failed state.
            state_ = description_ ? LoadState::Loaded : LoadState::Failed;
            error_ = std::move(error);
            callbacks.swap(waiting_);
        }
        for (auto& c : callbacks) c();
    });
}

void AVAsset::loadValuesAndWait(double timeoutSeconds) {
    // Shared ownership, because after a timeout this function returns while the completion may
    // still run and touch all three.
    auto mutex = std::make_shared<std::mutex>();
    auto cv = std::make_shared<std::condition_variable>();
    auto finished = std::make_shared<bool>(false);
    loadValuesAsynchronouslyForKeys_completionHandler({"duration", "tracks"}, [mutex, cv, finished] {
        std::lock_guard lock(*mutex);
        *finished = true;
        cv->notify_all();
    });
    // Locked only after the load call, because a completion that runs inside that call takes the
    // same mutex; the predicate then finds finished already true. A timeout is not reported, so
    // the caller has to check the status.
    std::unique_lock lock(*mutex);
    cv->wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return *finished; });
}

AVKeyValueStatus AVAsset::statusOfValueForKey_error(const std::string& key, NSError* error) const {
    std::lock_guard lock(mutex_);
    if (!isKnownKey(key)) {
        if (error) *error = NSError::errorWithDescription(AVFoundationErrorDomain, AVErrorUnknown, "Unknown key " + key);
        return AVKeyValueStatusFailed;
    }
    switch (state_) {
    case LoadState::NotStarted:
        return AVKeyValueStatusUnknown;
    case LoadState::Loading:
        return AVKeyValueStatusLoading;
    case LoadState::Loaded:
        return AVKeyValueStatusLoaded;
    case LoadState::Failed:
        if (error) *error = error_;
        return AVKeyValueStatusFailed;
    }
    return AVKeyValueStatusUnknown;
}

CMTime AVAsset::duration() const {
    std::lock_guard lock(mutex_);
    if (!description_) return kCMTimeInvalid;
    // A NaN duration becomes indefinite, which stays distinct from invalid, the answer when there
    // is no description.
    if (std::isnan(description_->duration)) return kCMTimeIndefinite;
    return CMTimeMakeWithSeconds(description_->duration, kCMTimeNanosecondScale);
}

// Makes new track objects on each call, so compare tracks by trackID, not by pointer.
std::vector<std::shared_ptr<AVAssetTrack>> AVAsset::tracks() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<AVAssetTrack>> out;
    if (description_)
        for (auto& t : description_->tracks) out.push_back(std::make_shared<AVAssetTrack>(t));
    return out;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVAsset::tracksWithMediaType(const std::string& mediaType) const {
    // tracks() takes the lock itself, so this method must not hold it.
    auto all = tracks();
    std::erase_if(all, [&](const auto& t) { return t->mediaType() != mediaType; });
    return all;
}

std::vector<std::shared_ptr<AVAssetTrack>> AVAsset::tracksWithMediaCharacteristic(const std::string& characteristic) const {
    auto all = tracks();
    std::erase_if(all, [&](const auto& t) { return !t->hasMediaCharacteristic(characteristic); });
    return all;
}

std::vector<std::string> AVAsset::availableChapterLocales() const {
    std::lock_guard lock(mutex_);
    return description_ ? description_->chapterLocales : std::vector<std::string>{};
}

std::vector<AVTimedMetadataGroup> AVAsset::chapterMetadataGroupsWithTitleLocale_containingItemsWithCommonKeys(
    const std::string& locale, const std::vector<std::string>& commonKeys) const {
    std::lock_guard lock(mutex_);
    std::vector<AVTimedMetadataGroup> out;
    if (!description_) return out;
    for (const auto& group : description_->chapterGroups) {
        // A group belongs to a locale through its title; groups of other locales are left out.
        bool otherLocale = false;
        // Only a title with a locale of its own can rule a group out: when "en" is asked for, a
        // title in "fr" drops the group, while a title without a locale keeps it.
        for (const auto& item : group.items)
            if (item->commonKey == AVMetadataCommonKeyTitle && !item->locale.empty() && !locale.empty() &&
                item->locale != locale)
                otherLocale = true;
        if (otherLocale) continue;
        AVTimedMetadataGroup kept{group.timeRange, {}};
        for (const auto& item : group.items)
            if (commonKeys.empty() ||
                std::find(commonKeys.begin(), commonKeys.end(), item->commonKey) != commonKeys.end())
                kept.items.push_back(item);
        // Added even when no item passed the filter, so the chapter's time range is not lost.
        out.push_back(std::move(kept));
    }
    return out;
}

std::vector<std::shared_ptr<AVMetadataItem>> AVAsset::commonMetadata() const {
    std::lock_guard lock(mutex_);
    return description_ ? description_->metadata : std::vector<std::shared_ptr<AVMetadataItem>>{};
}

std::optional<AVMediaSelectionGroup> AVAsset::mediaSelectionGroupForMediaCharacteristic(
    const std::string& characteristic) const {
    AVMediaSelectionGroup group;
    // Only a legible group may have nothing selected. The nullopt below covers both an asset
    // without a description and one without a matching track.
    group.allowsEmptySelection = characteristic == AVMediaCharacteristicLegible;
    for (auto& track : tracksWithMediaCharacteristic(characteristic))
        group.options.push_back({track->mediaType(), track->languageCode(), track->trackID()});
    if (group.options.empty()) return std::nullopt;
    return group;
}

bool AVAsset::isPlayable() const {
    std::lock_guard lock(mutex_);
    return description_.has_value();
}

// The base class is built before nsurl_, so url is read for its string before it is moved from. A
// null url gives an empty string.
AVURLAsset::AVURLAsset(std::shared_ptr<NSURL> url, std::shared_ptr<AVMediaBackend> backend)
    : AVAsset(url ? url->absoluteString() : std::string(), std::move(backend)), nsurl_(std::move(url)) {}

std::shared_ptr<AVURLAsset> AVURLAsset::URLAssetWithURL_options(const std::shared_ptr<NSURL>& url, const Value& options,
                                                                std::shared_ptr<AVMediaBackend> backend) {
    (void)options;
    // The choice is made once, here; a later change of the current backend does not reach this
    // asset.
    if (!backend) backend = AVMediaBackend::current();
    return std::shared_ptr<AVURLAsset>(new AVURLAsset(url, std::move(backend)));
}

std::string AVMediaSelectionOption::displayNameWithLocaleIdentifier(const std::string& localeIdentifier) const {
    if (languageCode.empty()) return "Unknown";
    const auto locale = NSLocale::localeWithLocaleIdentifier(localeIdentifier);
    std::string name = locale ? locale->localizedStringForLanguageCode(languageCode) : std::string();
    // A null locale also ends here with an empty name and yields the language code.
    return name.empty() ? languageCode : name;
}
