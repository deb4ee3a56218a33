#include "ImageUtil.h"

#include <atomic>
#include <chrono>
#include <string>
#include <utility>

#include "Cache/QVImageDiskCache.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSString.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "PJImageStore.h"

bool ImageUtil::isDownloadableURL(const NSURL& url) {
    const std::string scheme = NSString::lowercaseString(url.scheme().value_or(""));
    return (scheme == "http" || scheme == "https") && url.host().has_value();
}

std::optional<Value::Data> ImageUtil::downloadImageData(const std::shared_ptr<const NSURL>& url, double timeoutSeconds) {
    if (!url || !isDownloadableURL(*url)) return std::nullopt;
    auto request = NSMutableURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        url, NSURLRequestCachePolicy::UseProtocolCachePolicy, timeoutSeconds);
    // The loader refuses a longer announced body before it arrives and stops an unannounced one at the limit.
    request->setMaximumBodyLength(AppSettings::maximumImageBytes());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);

    std::atomic<bool> stop{false};
    Value::Data body;
    NSURLLoadObserver observer;
    observer.data = [&](const uint8_t* bytes, size_t length) {
        if (stop) return;  // the transfer ends at its next progress check; keep nothing more meanwhile
        if (std::chrono::steady_clock::now() > deadline) {
            stop = true;
            return;
        }
        body.insert(body.end(), bytes, bytes + length);
    };
    NSURLLoadResult result = NSURLConnection::load(*request, &stop, &observer);
    if (result.error || stop) return std::nullopt;
    const auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(result.response);
    if (!http || http->statusCode() < 200 || http->statusCode() > 299) return std::nullopt;
    return body;
}

std::shared_ptr<NSOperation> ImageUtil::loadImageGroup_withCallback(const std::vector<std::shared_ptr<const NSURL>>& urls,
                                                                    ImageGroupCallback callback) {
    auto operation = std::make_shared<NSOperation>();
    auto queue = std::make_shared<NSOperationQueue>();
    std::weak_ptr<NSOperation> weak = operation;
    // The work runs as the empty operation's completion, on the queue's thread, once it has finished:
    // the operation stands for the load only so that the caller can cancel it.
    operation->setCompletionBlock([weak, urls, callback = std::move(callback)] {
        auto cancelled = [&weak] {
            auto self = weak.lock();
            return !self || self->isCancelled();
        };
        std::vector<UIImageRef> images;
        auto store = PJImageStore::defaultStore();
        for (const auto& url : urls) {
            if (cancelled()) return;
            if (url) {
                const std::string& key = url->absoluteString();
                // A stored image that no longer reads is fetched again rather than left out.
                const bool inMemory = store->imageInMemoryForKey(key) != nullptr;
                UIImageRef image = store->hasItemForKey(key) ? store->imageForKey(key) : nullptr;
                if (!image) {
                    if (auto data = downloadImageData(url, kImageGroupTimeoutSeconds)) image = UIImage::imageWithData(*data);
                    // Encoded here, on the loading thread: the store's write queue keeps the bytes.
                    if (image) store->addImage_forKey(image, key, QVImageDiskCache::fileData(image));
                }
                // The group's owner holds its full-size pictures while it shows them; the store keeps
                // them on disk, not in its memory tier, where they would stay after the owner has gone
                // and crowd out the smaller pictures views draw (unless someone else put one there).
                if (image && !inMemory)
                    if (auto memory = store->memoryCache()) memory->removeObjectForKey(key);
                if (image) images.push_back(std::move(image));
            }
            if (cancelled()) return;
            if (callback) callback(images);
        }
    });
    queue->addOperation(operation);
    return operation;
}
