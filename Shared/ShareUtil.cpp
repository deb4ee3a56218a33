/*
 * Puts together a movie's share sheet and fetches the movie's poster into the image store under
 * its URL string. Downloads and waiters meet through that store and one process-wide record: a
 * download claims its key, stores the image, then gives up the key, raises a count and wakes the
 * waiters, who look in the store again. The image is stored before the count rises, so a waiter
 * that sees the new count can already find it.
 */
#include "ShareUtil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "AddToFavoritesUIActivity.h"
#include "AirDropActivityItemSource.h"
#include "Cache/QVImageDiskCache.h"
#include "CopyLinkActivityItemProvider.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "ImageActivityItemProvider.h"
#include "ImageUtil.h"
#include "Movie.h"
#include "PJImageStore.h"
#include "Posters.h"
#include "RemoveFromFavoritesUIActivity.h"
#include "ShareUtilActivityViewController.h"
#include "TextActivityItemProvider.h"

namespace {

// The share image downloads under way, and a count of those that ended, which waiters watch so
// they look in the store again as soon as a download has stored its image.
struct ShareImageLoads {
    std::mutex mutex;
    std::condition_variable ended;
    // Absolute URL strings. A key stays here from just before its download is queued until that
    // download has ended, with or without an image.
    std::set<std::string> loading;
    // Rises for failures as well as successes and for every poster, so a change tells a waiter to
    // look again, not that its own image has come.
    uint64_t endedCount = 0;
};

ShareImageLoads& shareImageLoads() {
    // Never deleted, so a download still running while the process exits does not lock a destroyed
    // mutex.
    static auto* loads = new ShareImageLoads;
    return *loads;
}

// How often a waiter looks in the store even when no download of ours ended (another part of the
// application may store the same poster).
constexpr auto kShareImageLookInterval = std::chrono::milliseconds(250);

}  // namespace

std::shared_ptr<ShareUtilActivityViewController> ShareUtil::createActivityViewControllerWithMovie(
    const std::shared_ptr<Movie>& movie) {
    std::vector<Value> items{std::make_shared<TextActivityItemProvider>(movie),
                             std::make_shared<ImageActivityItemProvider>(movie),
                             std::make_shared<CopyLinkActivityItemProvider>(movie),
                             std::make_shared<AirDropActivityItemSource>(movie)};
    // The favourites entry says what choosing it will do for the movie as it is now.
    std::shared_ptr<FavoritesUIActivity> favorites;
    // Without a movie the sheet gets the add entry.
    if (movie && movie->isFavorite()) favorites = std::make_shared<RemoveFromFavoritesUIActivity>();
    else favorites = std::make_shared<AddToFavoritesUIActivity>();
    favorites->setMovieData(movie);

    auto sheet = std::make_shared<ShareUtilActivityViewController>(std::move(items), std::vector<UIActivityRef>{favorites});
    sheet->setMovie(movie);
    if (movie) sheet->setSubject(NSString::stringWithFormat(NSLocalizedString("EmailSubjectFormat"), movie->title()));
    sheet->setExcludedActivityTypes({UIActivityTypePrint, UIActivityTypeAssignToContact, UIActivityTypeAddToReadingList,
                                     UIActivityTypePostToFlickr, UIActivityTypePostToVimeo,
                                     UIActivityTypeSaveToCameraRoll});
    return sheet;
}

void ShareUtil::loadShareImageForMovieAfterDelay(const std::shared_ptr<Movie>& movie, double delaySeconds) {
    if (!movie) return;
    // The delay is turned into nanoseconds, so 5 seconds become 5,000,000,000. The poster URL is
    // read when the block runs, not now.
    dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delaySeconds * NSEC_PER_SEC)),
                   dispatch_get_main_queue(), [movie] { loadShareImageForMovieImmediately(movie); });
}

void ShareUtil::loadShareImageForMovieImmediately(const std::shared_ptr<Movie>& movie) {
    const auto url = shareImageUrlForMovie(movie);
    // Feeds name the poster: only a web address is ever fetched.
    if (!url || !ImageUtil::isDownloadableURL(*url)) return;
    std::string key = url->absoluteString();
    if (PJImageStore::defaultStore()->hasItemForKey(key)) return;
    ShareImageLoads& loads = shareImageLoads();
    {
        std::lock_guard lock(loads.mutex);
        // Looking up and claiming the key are one step under the lock, so of two callers with the
        // same poster only one goes on to queue a download.
        if (!loads.loading.insert(key).second) return;
    }
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [url, key = std::move(key)] {
        // When the download fails or the data is no image, nothing is stored, but the key is still
        // given up below so that a later call can try again.
        if (const auto data = ImageUtil::downloadImageData(url, ImageUtil::kDownloadTimeoutSeconds))
            if (auto image = UIImage::imageWithData(*data))
                PJImageStore::defaultStore()->addImage_forKey(image, key, QVImageDiskCache::fileData(image));
        ShareImageLoads& ended = shareImageLoads();
        {
            std::lock_guard lock(ended.mutex);
            ended.loading.erase(key);
            ++ended.endedCount;
        }
        // Waiters for different posters share this condition, so all are woken; waking just one
        // might pick a waiter for another image.
        ended.ended.notify_all();
    });
}

bool ShareUtil::isLoadingShareImageForMovie(const std::shared_ptr<Movie>& movie) {
    const auto url = shareImageUrlForMovie(movie);
    if (!url) return false;
    ShareImageLoads& loads = shareImageLoads();
    std::lock_guard lock(loads.mutex);
    return loads.loading.count(url->absoluteString()) != 0;
}

std::shared_ptr<NSURL> ShareUtil::shareImageUrlForMovie(const std::shared_ptr<Movie>& movie) {
    if (!movie || !movie->posters()) return nullptr;
    return movie->posters()->getPosterForSize(kShareImagePosterSize);
}

UIImageRef ShareUtil::shareImageForMovie(const std::shared_ptr<Movie>& movie, double waitSeconds) {
    const auto url = shareImageUrlForMovie(movie);
    if (!url) return nullptr;
    const std::string key = url->absoluteString();
    // The user interface never waits for the image: on the main thread the store is asked once.
    if (NSThread::isMainThread() || waitSeconds <= 0) return PJImageStore::defaultStore()->imageForKey(key);
    ShareImageLoads& loads = shareImageLoads();
    // The steady clock keeps the wait at its length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(waitSeconds));
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard lock(loads.mutex);
            // Must be read before the store is asked. If the count is 4 here and a download ends
            // just after the look below, it becomes 5, the wait's condition already holds and the
            // loop looks again at once.
            seen = loads.endedCount;
        }
        if (auto image = PJImageStore::defaultStore()->imageForKey(key)) return image;
        const auto now = std::chrono::steady_clock::now();
        // Tested after the look, so the store is asked a last time even when the deadline has
        // passed.
        if (now >= deadline) return nullptr;
        std::unique_lock lock(loads.mutex);
        // Sleeps for 250 ms or whatever is left until the deadline, if that is less. The result is
        // not needed, since waking for either reason leads to another look.
        loads.ended.wait_until(lock, std::min(deadline, now + kShareImageLookInterval),
                               [&] { return loads.endedCount != seen; });
    }
}
