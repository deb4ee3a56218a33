/*
 * Describes one thing to play and reads its chapters from the media file in the background. A call
 * for chapters starts loadChapters, whose completion handler picks a language and turns the file's
 * metadata into chapter objects; finishChapters then runs on the item's own serial queue, derives
 * the gapless timeline, stores the list and posts the notification on the main queue. mutex_
 * guards the texts, the asset, the artwork and the chapter state, while the duration, position,
 * video flag and queue index are atomics. Loading uses shared_from_this, so an item has to be
 * owned by a shared_ptr.
 */
#include "AV/NowPlaying/Models/QVPlayerItem.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "AV/NowPlaying/Models/NSUserActivity+QVAVPlayer.h"
#include "AV/NowPlaying/Models/QVPlayerManifest.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSNotificationCenter.h"
#include "Utilities/QVLogger.h"

namespace {

// The identifier an external player shows as the subtitle.
constexpr char kPlayerItemSubtitleIdentifier[] = "AVMetadataIdentifierBrivoMetadataTrackSubTitle";

// Chapters shorter than this are dropped.
constexpr double kPlayerItemShortestChapter = 0.05;

// Text made only of white space comes back empty. The chapter code relies on that: such a title is
// dropped, and such a link shows its address instead.
std::string playerItemTrimmed(const std::string& s) {
    const char* space = " \t\r\n\f\v";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The nanosecond timescale keeps fractions of a second that a coarser scale would round away.
CMTimeRange playerItemRange(double start, double duration) {
    return CMTimeRangeMake(CMTimeMakeWithSeconds(start, kCMTimeNanosecondScale),
                           CMTimeMakeWithSeconds(duration, kCMTimeNanosecondScale));
}

// Start and length are held both as seconds and as two time ranges. Setting them here together
// keeps them in agreement, which matters because finishChapters sorts once by time() and once by
// the media range.
void playerItemSetSpan(QVPlayerChapterInfo& chapter, double start, double duration) {
    chapter.setTime(start);
    chapter.setDuration(duration);
    chapter.setMediaTimeRange(playerItemRange(start, duration));
    chapter.setAssetTimeRange(playerItemRange(start, duration));
}

}  // namespace

// The queue is serial and belongs to this one item, so its chapter results are processed one after
// another without holding up other items.
QVPlayerItem::QVPlayerItem()
    : chapterLoadingQueue_(dispatch_queue_create("com.kestrum.podcasts.playerItem.chapterLoadingQueue", DISPATCH_QUEUE_SERIAL)) {}

std::shared_ptr<QVPlayerItem> QVPlayerItem::initWithUrl(std::shared_ptr<NSURL> url) {
    auto item = std::make_shared<QVPlayerItem>();
    item->url_ = std::move(url);
    return item;
}

std::shared_ptr<QVPlayerItem> QVPlayerItem::initWithAsset(std::shared_ptr<AVURLAsset> asset) {
    auto item = std::make_shared<QVPlayerItem>();
    // The URL has to be read before the next line moves the asset away.
    item->url_ = asset ? asset->URL() : nullptr;
    item->asset_ = std::move(asset);
    return item;
}

std::shared_ptr<AVURLAsset> QVPlayerItem::createAssetForUrl(const std::shared_ptr<NSURL>& url) {
    return AVURLAsset::URLAssetWithURL_options(url, {}, backend_);
}

// The asset is made on first use and then shared by later callers. The virtual createAssetForUrl
// runs under the lock here; the mutex is recursive, so an override may call the locking getters of
// this item.
std::shared_ptr<AVURLAsset> QVPlayerItem::asset() {
    std::lock_guard lock(mutex_);
    if (!asset_) asset_ = createAssetForUrl(url_);
    return asset_;
}

// The new asset is built before the lock is taken, so readers wait only for the swap. Chapters
// that were already loaded stay, and a load still running keeps using the asset it began with.
void QVPlayerItem::reset() {
    auto fresh = createAssetForUrl(url_);
    std::lock_guard lock(mutex_);
    asset_ = std::move(fresh);
}

std::string QVPlayerItem::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}
// Changes the stored text only; the activity picks it up at the next updateActivity.
void QVPlayerItem::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}
std::string QVPlayerItem::album() const {
    std::lock_guard lock(mutex_);
    return album_;
}
void QVPlayerItem::setAlbum(std::string album) {
    std::lock_guard lock(mutex_);
    album_ = std::move(album);
}
std::string QVPlayerItem::author() const {
    std::lock_guard lock(mutex_);
    return author_;
}
void QVPlayerItem::setAuthor(std::string author) {
    std::lock_guard lock(mutex_);
    author_ = std::move(author);
}

// Works on whatever asset exists and doesn't create one. Asking for the key's status first means
// the asset's duration is read only when it is already loaded; until then the answer is the stored
// number, which starts at 0.
double QVPlayerItem::duration() const {
    std::shared_ptr<AVURLAsset> asset;
    {
        std::lock_guard lock(mutex_);
        asset = asset_;
    }
    if (asset && asset->statusOfValueForKey_error("duration", nullptr) == AVKeyValueStatusLoaded)
        return CMTimeGetSeconds(asset->duration());
    return duration_;
}

void QVPlayerItem::setPlayhead(double playhead) {
    // Stored before the activity is touched, because updateActivity reads the position back
    // through playhead().
    playhead_ = playhead;
    if (auto m = manifest()) updateActivity(m->activity());
}

bool QVPlayerItem::isVideo() const {
    std::shared_ptr<AVURLAsset> asset;
    {
        std::lock_guard lock(mutex_);
        asset = asset_;
    }
    // Both conditions must hold once the tracks are known: a file flagged as video but holding
    // only sound answers false, and so does a film whose flag was never set.
    if (asset && asset->statusOfValueForKey_error("tracks", nullptr) == AVKeyValueStatusLoaded)
        return video_ && !asset->tracksWithMediaCharacteristic(AVMediaCharacteristicVisual).empty();
    return video_;
}

bool QVPlayerItem::isLocal() const {
    if (!url_) return false;
    // Items of the device's music library have no file URL but count as local too. A URL without a
    // scheme compares as an empty string and so isn't local by this test.
    return url_->isFileURL() || url_->scheme().value_or("") == "ipod-library";
}

std::shared_ptr<MPMediaItemArtwork> QVPlayerItem::cachedArtworkItem() const {
    std::lock_guard lock(mutex_);
    return cachedArtworkItem_;
}

void QVPlayerItem::setCachedArtworkItem(std::shared_ptr<MPMediaItemArtwork> artwork) {
    std::lock_guard lock(mutex_);
    cachedArtworkItem_ = std::move(artwork);
}

// Accepts null because a manifest without an activity type has no activity to give. The album goes
// out twice, as the subtitle and as the container title, and the title likewise as the activity's
// own title and the item's.
void QVPlayerItem::updateActivity(const std::shared_ptr<NSUserActivity>& activity) {
    if (!activity) return;
    activity->setTitle(title());
    activity->setSubtitle(album());
    NSUserActivity_QVAVPlayer::setItemTitle(*activity, title());
    NSUserActivity_QVAVPlayer::setContainerTitle(*activity, album());
    NSUserActivity_QVAVPlayer::setCurrentTime(*activity, playhead());
}

// Empty texts are left out of the dictionary, while the duration and the chapter count are written
// each time. Counting goes through timeChapters(), so building this dictionary can start the
// chapter load; the count is 0 until that has finished.
Value QVPlayerItem::nowPlayingInfo() {
    Value info(Value::Dictionary{});
    if (auto a = author(); !a.empty()) info.set(MPMediaItemPropertyArtist, a);
    if (auto t = title(); !t.empty()) info.set(MPMediaItemPropertyTitle, t);
    info.set(MPMediaItemPropertyPlaybackDuration, duration());
    if (auto a = album(); !a.empty()) info.set(MPMediaItemPropertyAlbumTitle, a);
    info.set(MPNowPlayingInfoPropertyChapterCount, static_cast<int64_t>(timeChapters().size()));
    if (auto art = cachedArtworkItem()) info.set(MPMediaItemPropertyArtwork, Value(art));
    return info;
}

// The base has no picture, so it answers nullptr at once, on the caller's thread, and ignores the
// size.
void QVPlayerItem::retrieveArtwork_withSize(const ArtworkBlock& block, CGSize) {
    if (block) block(nullptr);
}

// A chapter holds its start but not its end: one that starts at 10 and lasts 5 answers for 10 and
// 14.9, but 15 belongs to the next. The first match in list order wins, and the requested size is
// not applied to a chapter's picture.
void QVPlayerItem::retrieveArtwork_withSize_atTime(const ArtworkBlock& block, CGSize size, double time) {
    for (auto& chapter : metadataChapters())
        if (chapter->metadataType() == QVMediaChapterArtwork && chapter->time() <= time &&
            time < chapter->time() + chapter->duration()) {
            if (block) block(chapter->artwork());
            return;
        }
    retrieveArtwork_withSize(block, size);
}

// The vector is copied under the lock, so a caller can walk or filter it while a load replaces the
// list. The chapter objects themselves are shared, not copied.
std::vector<std::shared_ptr<QVPlayerChapterInfo>> QVPlayerItem::chaptersNow() const {
    std::lock_guard lock(mutex_);
    return chapters_;
}

// The test here only saves a call; loadChapters checks the state again under its own lock, so two
// threads arriving together don't start two loads.
std::vector<std::shared_ptr<QVPlayerChapterInfo>> QVPlayerItem::chapters() {
    if (!areChaptersLoaded()) loadChapters();
    return chaptersNow();
}

std::vector<std::shared_ptr<QVPlayerChapterInfo>> QVPlayerItem::timeChapters() {
    auto all = chapters();
    // Filters the caller's copy; the stored list keeps both kinds.
    std::erase_if(all, [](const auto& c) { return c->type() != QVMediaChapterTime; });
    return all;
}

std::vector<std::shared_ptr<QVPlayerChapterInfo>> QVPlayerItem::metadataChapters() {
    auto all = chapters();
    std::erase_if(all, [](const auto& c) { return c->type() != QVMediaChapterMetadata; });
    return all;
}

bool QVPlayerItem::areChaptersLoaded() const {
    std::lock_guard lock(mutex_);
    return chaptersLoaded_;
}

bool QVPlayerItem::areChaptersLoading() const {
    std::lock_guard lock(mutex_);
    return chaptersLoading_;
}

// The tests and the setting of chaptersLoading_ happen under one lock, so only one load runs at a
// time. Returning early for a missing URL, a recent failure or another file type leaves
// chaptersLoaded_ false and posts nothing, so a caller must not wait for the notification in those
// cases.
void QVPlayerItem::loadChapters() {
    {
        std::lock_guard lock(mutex_);
        if (chaptersLoaded_ || chaptersLoading_) return;
        if (!url_) return;
        // After a failure at second 100, a request at 103 returns here and one at 105 goes ahead.
        // The cast is needed because the delay is a double in seconds and the clock counts in its
        // own unit.
        if (chaptersFailedAt_ && MonotonicClock::now() - *chaptersFailedAt_ <
                                     std::chrono::duration_cast<MonotonicClock::time_point::duration>(std::chrono::duration<double>(kChapterRetryDelay)))
            return;
        std::string ext = url_->pathExtension();
        // Lowercased so that "M4B" matches "m4b"; the cast to unsigned char matters because
        // tolower is undefined for negative values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        // The MPEG-4 family carries chapter tracks, whatever its name: sound (m4a, m4b) or film.
        static const char* const kChapterExtensions[] = {"m4a", "m4b", "mp4", "m4v", "mov"};
        if (std::find(std::begin(kChapterExtensions), std::end(kChapterExtensions), ext) == std::end(kChapterExtensions)) return;
        chaptersLoading_ = true;
    }
    auto asset = this->asset();
    // The handler holds the item weakly, so a slow load doesn't keep a discarded item alive. It
    // holds the asset strongly, so the status and the metadata come from the very asset that was
    // asked, even if reset() has swapped in another.
    std::weak_ptr<QVPlayerItem> weak = std::static_pointer_cast<QVPlayerItem>(shared_from_this());
    asset->loadValuesAsynchronouslyForKeys_completionHandler({"availableChapterLocales"}, [weak, asset] {
        auto self = weak.lock();
        if (!self) return;
        NSError error;
        if (asset->statusOfValueForKey_error("availableChapterLocales", &error) != AVKeyValueStatusLoaded) {
            auto logger = QVLogger::sharedLogger();
            logger->logFile_lineNumber_format(__FILE__, __LINE__, "Unable to load availableChapterLocales with status: %d",
                                              static_cast<int>(asset->statusOfValueForKey_error("availableChapterLocales", nullptr)));
            logger->logFile_lineNumber_format(__FILE__, __LINE__, "Error: [%d %@] %@", static_cast<int>(error.code),
                                              error.domain, error.userInfo.description());
            // The failure belongs to this asset: a later request asks a fresh one, so a file that
            // was mended (or a host that came back) gives its chapters.
            std::lock_guard lock(self->mutex_);
            // Replaced only if it is still the asset that failed; reset() may have installed a
            // fresh one in the meantime, and that one should stay.
            if (self->asset_ == asset) self->asset_ = self->createAssetForUrl(self->url_);
            // Cleared in the same locked step that records the failure time, so no request can
            // find loading finished without also finding the pause.
            self->chaptersLoading_ = false;
            self->chaptersFailedAt_ = MonotonicClock::now();
            return;
        }
        const auto locales = asset->availableChapterLocales();
        // Goes through the queue like a normal result, so the item ends up marked as loaded and
        // the notification is posted with an empty list.
        if (locales.empty()) {
            // A file without chapters has finished loading them: it has none.
            dispatch_async(self->chapterLoadingQueue_, [weak] {
                if (auto again = weak.lock()) again->finishChapters({});
            });
            return;
        }
        // The file's first locale is the fallback when none of the user's languages matches.
        std::string locale = locales.front();
        // The user's order decides, not the file's. With "de" and "fr" in the file and "fr-CA"
        // before "de-DE" in the preferences, "fr" is chosen. Only the part before "-" or "_" has
        // to agree, so "en-GB" accepts "en_US".
        for (const auto& language : NSLocale::preferredLanguages()) {
            auto match = std::find_if(locales.begin(), locales.end(), [&](const std::string& l) {
                return l == language || l.substr(0, l.find_first_of("-_")) == language.substr(0, language.find_first_of("-_"));
            });
            if (match != locales.end()) {
                locale = *match;
                break;
            }
        }
        // The groups are flattened, since each item carries its own start and duration and is
        // judged alone from here on.
        std::vector<std::shared_ptr<AVMetadataItem>> items;
        for (auto& group : asset->chapterMetadataGroupsWithTitleLocale_containingItemsWithCommonKeys(
                 locale, {AVMetadataCommonKeyTitle, AVMetadataCommonKeyArtwork}))
            for (auto& item : group.items) items.push_back(item);

        // Items load their values at once here; the collection keeps the first of equal chapters.
        std::vector<std::shared_ptr<QVPlayerChapterInfo>> collected;
        for (auto& item : items) {
            auto chapter = std::make_shared<QVPlayerChapterInfo>();
            chapter->setType(QVMediaChapterMetadata);
            // A title item becomes one of two kinds. With a link attribute it is a URL chapter,
            // without one a title chapter, and finishChapters builds the timeline from title
            // chapters alone, so links never split it.
            if (item->commonKey == AVMetadataCommonKeyTitle) {
                auto href = item->extraAttributes.find(AVMetadataExtraAttributeHREFKey);
                const std::string text = playerItemTrimmed(item->stringValue());
                if (href != item->extraAttributes.end()) {
                    chapter->setMetadataType(QVMediaChapterUrl);
                    chapter->setExternalURL(NSURL::URLWithString(href->second));
                    chapter->setTitle(text.empty() ? href->second : text);
                } else {
                    chapter->setMetadataType(QVMediaChapterTitle);
                    chapter->setTitle(text);
                }
            } else if (item->commonKey == AVMetadataCommonKeyArtwork) {
                chapter->setMetadataType(QVMediaChapterArtwork);
                if (auto* data = item->dataValue()) chapter->setArtworkData(*data);
            } else {
                continue;
            }
            const double duration = CMTimeGetSeconds(item->duration);
            const double time = CMTimeGetSeconds(item->time);
            // The negated comparison also rejects a duration that is not a number, which
            // CMTimeGetSeconds gives for an invalid time; a plain "less than" test would let it
            // through. A chapter of 0.04 seconds is dropped here.
            if (!(duration >= kPlayerItemShortestChapter) || !std::isfinite(time)) continue;
            // Only plain titles can be dropped for having no text: a link has fallen back to its
            // address, and artwork needs no title.
            if (chapter->metadataType() == QVMediaChapterTitle && chapter->title().empty()) continue;
            chapter->setDuration(duration);
            if (std::any_of(collected.begin(), collected.end(), [&](const auto& c) { return c->isEqualToChapter(*chapter); }))
                continue;
            playerItemSetSpan(*chapter, time, duration);
            collected.push_back(std::move(chapter));
        }
        // The list is moved into the block, which is why the lambda is mutable. The item is again
        // held weakly while the block waits in the queue.
        dispatch_async(self->chapterLoadingQueue_, [weak, collected = std::move(collected)]() mutable {
            if (auto again = weak.lock()) again->finishChapters(std::move(collected));
        });
    });
}

// Takes the metadata chapters, adds one time chapter for each title chapter, and publishes both
// kinds as one list. An empty input passes through every step and still marks the item as loaded.
void QVPlayerItem::finishChapters(std::vector<std::shared_ptr<QVPlayerChapterInfo>> collected) {
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> titles;
    for (auto& c : collected)
        if (c->metadataType() == QVMediaChapterTitle) titles.push_back(c);
    // The spans below are differences between neighbours, so the titles must be in time order or
    // lengths would turn negative. Being stable, the sort keeps file order for equal starts.
    std::stable_sort(titles.begin(), titles.end(), [](const auto& a, const auto& b) { return a->time() < b->time(); });
    std::vector<std::shared_ptr<QVPlayerChapterInfo>> timed;
    for (auto& t : titles) {
        // New objects are made so that stretching the time chapters leaves the metadata chapters
        // with the spans read from the file.
        auto chapter = std::make_shared<QVPlayerChapterInfo>();
        chapter->setType(QVMediaChapterTime);
        chapter->setTitle(t->title());
        playerItemSetSpan(*chapter, t->time(), t->duration());
        timed.push_back(chapter);
    }
    // Contiguous: each chapter runs to the next one's start; the first starts at 0.
    for (size_t i = 1; i < timed.size(); ++i) {
        auto& before = *timed[i - 1];
        // With starts at 2, 10 and 25 the first chapter gets length 8 and the second 15, whatever
        // lengths the file gave; the last is handled below.
        playerItemSetSpan(before, before.time(), timed[i]->time() - before.time());
    }
    if (!timed.empty() && timed.front()->time() != 0) {
        auto& first = *timed.front();
        // Adding the old start to the length keeps the end in place: a chapter from 2 with length
        // 8 becomes 0 with length 10, still ending at 10.
        playerItemSetSpan(first, 0, first.time() + first.duration());
    }
    if (!timed.empty()) {
        // The last one ends at the item's duration in whole seconds; while that is unknown (or
        // before the chapter's start) it keeps its own length rather than a negative one.
        auto& last = *timed.back();
        // A duration of 59.6 gives an end of 60, so a last chapter starting at 25 gets length 35.
        // An unknown duration of 0 fails the test even for a chapter that starts at 0. With a
        // single chapter, this is the same object that was just moved to 0.
        const double end = std::round(duration());
        if (std::isfinite(end) && end > last.time()) playerItemSetSpan(last, last.time(), end - last.time());
    }
    for (auto& t : timed) collected.push_back(t);
    // Puts both kinds in one order by start. The time chapters were appended last and the sort is
    // stable, so at equal starts the metadata chapters come first.
    std::stable_sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) {
        return CMTimeCompare(a->mediaTimeRange().start, b->mediaTimeRange().start) < 0;
    });
    {
        // List and flags change in one locked step, so whoever sees the chapters as loaded also
        // gets the full list.
        std::lock_guard lock(mutex_);
        chapters_ = std::move(collected);
        chaptersLoaded_ = true;
        chaptersLoading_ = false;
    }
    // The strong reference keeps the item alive until the notification is out. Posting comes after
    // the list is stored and the lock released, so an observer can read the chapters straight
    // away.
    auto self = shared_from_this();
    dispatch_async(dispatch_get_main_queue(), [self] {
        NSNotificationCenter::defaultCenter()->postNotificationName_object(QVMediaItemDidLoadChaptersNotification, self);
    });
}

std::vector<std::shared_ptr<AVMetadataItem>> QVPlayerItem::externalMetadata() const {
    std::vector<std::shared_ptr<AVMetadataItem>> out;
    auto add = [&](const char* identifier, const std::string& text) {
        if (text.empty()) return;
        auto item = std::make_shared<AVMetadataItem>();
        item->identifier = identifier;
        item->value = Value(text);
        item->extendedLanguageTag = "und";
        out.push_back(std::move(item));
    };
    add(AVMetadataCommonIdentifierTitle, title());
    add(kPlayerItemSubtitleIdentifier, author());
    return out;
}

// URLs are compared by text, so two separate objects for the same address match. If either is
// missing, the pointers are compared, which succeeds only when both are missing. The index keeps
// one URL queued at two places apart as two items.
bool QVPlayerItem::isEqualToItem(const QVPlayerItem& other) const {
    if (&other == this) return true;
    const bool urls = (url_ && other.url_) ? url_->absoluteString() == other.url_->absoluteString() : url_ == other.url_;
    return urls && manifestIndex_ == other.manifestIndex_;
}

bool QVPlayerItem::isEqual(const Value& other) const {
    auto item = other.asObject<QVPlayerItem>();
    return item && isEqualToItem(*item);
}

// Leaves out the manifest index, which is allowed: equal items still hash alike, and the same URL
// at two indexes merely collides.
size_t QVPlayerItem::hash() const { return url_ ? std::hash<std::string>()(url_->absoluteString()) : 0; }
