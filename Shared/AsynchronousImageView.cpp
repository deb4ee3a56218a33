#include "AsynchronousImageView.h"

#include <utility>

#include "Cache/QVImageDiskCache.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "ImageUtil.h"
#include "ObjC/ObjCClass.h"
#include "PJActivityIndicatorUtil.h"
#include "PJImageStore.h"
#include "UIImage+PJAdditions.h"

OBJC_REGISTER_CLASS(AsynchronousImageView, UIImageView);

namespace {
bool hasArea(CGSize size) { return size.width > 0 && size.height > 0; }
}  // namespace

AsynchronousImageView::AsynchronousImageView(CGRect frame) : UIImageView(frame) {}

AsynchronousImageView::~AsynchronousImageView() { NSNotificationCenter::defaultCenter()->removeObserver(this); }

std::shared_ptr<AsynchronousImageView> AsynchronousImageView::initWithURL(std::shared_ptr<const NSURL> url) {
    return initWithURL_andDelegate(std::move(url), nullptr);
}

std::shared_ptr<AsynchronousImageView> AsynchronousImageView::initWithURL_andDelegate(
    std::shared_ptr<const NSURL> url, const std::shared_ptr<AsynchronousImageViewDelegate>& delegate) {
    auto view = std::make_shared<AsynchronousImageView>();
    view->setDelegate(delegate);
    view->setUrl(std::move(url));
    return view;
}

std::shared_ptr<AsynchronousImageView> AsynchronousImageView::initWithURL_withLoadingFrameSize(
    std::shared_ptr<const NSURL> url, CGSize size) {
    auto view = std::make_shared<AsynchronousImageView>(CGRectMake(0, 0, size.width, size.height));
    view->setShouldAutoLoad(true);
    view->setSkipScaling(true);
    view->setLoader(PJActivityIndicatorUtil::centeredActivityIndicatorForSize(size));
    view->addSubview(view->loader());
    view->setUrl(std::move(url));
    return view;
}

std::shared_ptr<const NSURL> AsynchronousImageView::url() const {
    std::lock_guard guard(urlLock_);
    return url_;
}

std::string AsynchronousImageView::key() const {
    std::lock_guard guard(urlLock_);
    return key_;
}

void AsynchronousImageView::setKey(std::string key) {
    std::lock_guard guard(urlLock_);
    key_ = std::move(key);
}

bool AsynchronousImageView::isCurrentKey(const std::string& key) const {
    std::lock_guard guard(urlLock_);
    return key_ == key && url_ && url_->absoluteString() == key;
}

void AsynchronousImageView::setPlaceholderImage(UIImageRef image) {
    if (image == placeholderImage_) return;
    placeholderImage_ = std::move(image);
    if (imageLoading_ && !loaded_) setImage(placeholderImage_);
}

void AsynchronousImageView::setUrl(std::shared_ptr<const NSURL> url) {
    // Only the main thread changes the URL, so here it reads it without the lock.
    if (url == url_) return;
    setUrl_clearImage(std::move(url), true);
}

void AsynchronousImageView::setUrl_clearImage(std::shared_ptr<const NSURL> url, bool clear) {
    released_ = false;
    loadedImage_ = nullptr;
    failed_ = false;
    ++urlChanges_;
    if (clear) {
        setImage(nullptr);
        loaded_ = false;
        imageLoading_ = false;
    }
    setAlpha(1);
    const bool hasURL = url != nullptr;
    {
        std::lock_guard guard(urlLock_);
        url_ = std::move(url);
    }
    if (!hasURL) {
        loaded_ = false;
        imageLoading_ = false;
    }
    if (hasURL && shouldAutoLoad_) loadImage(false);
}

void AsynchronousImageView::loadImage(bool animated) {
    const auto url = this->url();
    if (!url || loaded_ || imageLoading_) return;
    const CGSize targetSize = this->targetSize();
    const std::string key = url->absoluteString();
    setKey(key);
    const bool downloadable = ImageUtil::isDownloadableURL(*url);
    auto store = PJImageStore::defaultStore();
    // An image the store keeps in memory shows at once. Lists give their rows fresh views whenever
    // they reload (a new list, an edit toggle), and waiting for the store's answer on the main queue
    // would show every poster's placeholder until then: a flash on screen, and what a picture taken
    // right after the reload shows.
    // A scaled view looks for its own size first: the store keeps in memory what is drawn, not the
    // full-size picture behind it.
    const bool scaled = !skipScaling_ && hasArea(targetSize);
    if (downloadable) {
        UIImageRef image = scaled ? store->imageInMemoryForKey_size(key, targetSize) : nullptr;
        if (!image) image = store->imageInMemoryForKey(key);
        if (image) {
            storeAnswered(image, key, animated, targetSize);
            return;
        }
    }
    if (placeholderImage_ && image() != placeholderImage_) setImage(placeholderImage_);
    if (!downloadable) {
        // Feeds name only web images: anything else is a failed load for this URL.
        imageLoading_ = true;
        failed_ = true;
        return;
    }
    // Weakly: the store answers on the main queue, and a view nobody holds wants nothing any more.
    std::weak_ptr<AsynchronousImageView> weak = self();
    auto answer = [weak, animated, targetSize](const UIImageRef& image, const std::string& answered) {
        if (auto view = weak.lock()) view->storeAnswered(image, answered, animated, targetSize);
    };
    if (scaled) store->asyncImageForKey_size_completionHandler(key, targetSize, std::move(answer));
    else store->asyncImageForKey_completionHandler(key, std::move(answer));
}

void AsynchronousImageView::storeAnswered(const UIImageRef& image, const std::string& key, bool animated,
                                          CGSize targetSize) {
    // The view moved to another URL while the store looked: that answer is not for it.
    if (!isCurrentKey(key)) return;
    if (image) {
        showImage_animated(image, animated);
        loadedImage_ = image.get();
        loaded_ = true;
        if (useGlobalNotifications_) postLoaded();
        if (auto d = delegate()) d->imageLoaded(image);
        return;
    }
    if (loaded_ || imageLoading_) return;  // another load of this key got there first
    if (loader_) loader_->startAnimatingWithDelay();
    imageLoading_ = true;
    download(targetSize, !skipScaling_ && hasArea(targetSize));
}

void AsynchronousImageView::download(CGSize targetSize, bool scaled) {
    // The block keeps the view alive until it ends, and hands it back to the main thread, where a
    // view is torn down, even when it has nothing to show.
    auto queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    dispatch_async(queue, [view = self(), targetSize, scaled, urlChange = urlChanges_]() mutable {
        std::string key;
        std::shared_ptr<const NSURL> url;
        {
            std::lock_guard guard(view->urlLock_);
            key = view->key_;
            url = view->url_;
        }
        UIImageRef decoded;
        if (url && url->absoluteString() == key) {
            if (auto data = ImageUtil::downloadImageData(url, ImageUtil::kDownloadTimeoutSeconds)) {
                decoded = UIImage_PJAdditions::pj_decodedImage(UIImage::imageWithData(*data));
            }
        }
        UIImageRef shown;
        if (decoded && view->isCurrentKey(key)) {  // else neither stored nor shown
            // Stored, encoded and resized here rather than on the main thread: when the main
            // thread is busy (a screen's posters arriving together), every download waiting for it
            // would hold its full-size bitmap, where now only the copy shown waits. The file goes
            // to the store's write queue as bytes.
            auto store = PJImageStore::defaultStore();
            store->addImage_forKey(decoded, key, QVImageDiskCache::fileData(decoded));
            shown = decoded;
            if (scaled) {
                if (auto sized = store->imageForKey_size(key, targetSize)) shown = std::move(sized);
                // Only what is drawn stays in memory: the full-size picture is on its way to disk,
                // where a view of another size finds it, and would otherwise sit beside its copy.
                if (shown != decoded)
                    if (auto memory = store->memoryCache()) memory->removeObjectForKey(key);
            }
        }
        decoded.reset();
        dispatch_async(dispatch_get_main_queue(), [view = std::move(view), shown = std::move(shown), key, urlChange] {
            if (shown) view->downloadFinished(shown, key);
            else view->downloadFailed(key, urlChange);
        });
    });
}

void AsynchronousImageView::downloadFinished(const UIImageRef& shown, const std::string& key) {
    if (!isCurrentKey(key)) return;  // the URL changed while the image came over to the main thread
    if (loader_) loader_->stopAnimating();
    setImage(shown);
    loadedImage_ = shown.get();
    loaded_ = true;
    if (useGlobalNotifications_) postLoaded();
    if (auto d = delegate()) d->imageLoaded(shown);
}

void AsynchronousImageView::downloadFailed(const std::string& key, uint64_t urlChange) {
    if (urlChange == urlChanges_ && isCurrentKey(key) && !loaded_) failed_ = true;
}

CGSize AsynchronousImageView::targetSize() const {
    return imageSize_.width != 0 && imageSize_.height != 0 ? imageSize_ : bounds().size;
}

void AsynchronousImageView::didMoveToWindow() {
    UIImageView::didMoveToWindow();
    if (window()) {
        if (released_) restoreImage();
        return;
    }
    const UIImageRef& shown = image();
    if (!loaded_ || !shown || shown.get() != loadedImage_) return;
    // Let go only of what the tier keeps: the view finds it there when it is shown again (unless
    // the tier has had to make room since, and then it reads the file back).
    auto store = PJImageStore::defaultStore();
    const std::string key = key_;  // the main thread, the only one that changes it, reads it freely
    const CGSize target = targetSize();
    const bool kept = store->imageInMemoryForKey(key) == shown ||
                      (!skipScaling_ && hasArea(target) && store->imageInMemoryForKey_size(key, target) == shown);
    if (!kept) return;
    setImage(nullptr);
    released_ = true;
}

void AsynchronousImageView::restoreImage() {
    released_ = false;
    const std::string key = key_;
    auto store = PJImageStore::defaultStore();
    const CGSize target = targetSize();
    const bool scaled = !skipScaling_ && hasArea(target);
    UIImageRef image = scaled ? store->imageInMemoryForKey_size(key, target) : nullptr;
    if (!image) image = store->imageInMemoryForKey(key);
    if (image) {
        setImage(image);
        loadedImage_ = image.get();
        return;
    }
    if (placeholderImage_) setImage(placeholderImage_);
    std::weak_ptr<AsynchronousImageView> weak = self();
    auto answer = [weak](const UIImageRef& found, const std::string& answered) {
        auto view = weak.lock();
        if (!view || !view->isCurrentKey(answered) || view->released_ || !view->loaded_) return;
        if (!found) {
            // The file went too (the caches were emptied): load it as anew.
            view->loaded_ = false;
            view->imageLoading_ = false;
            view->loadImage(false);
            return;
        }
        view->setImage(found);
        view->loadedImage_ = found.get();
    };
    if (scaled) store->asyncImageForKey_size_completionHandler(key, target, std::move(answer));
    else store->asyncImageForKey_completionHandler(key, std::move(answer));
}

void AsynchronousImageView::showImage_animated(const UIImageRef& image, bool animated) {
    if (loader_) loader_->stopAnimating();
    setImage(image);
    setAlpha(0);
    UIView::beginAnimations_context("", nullptr);
    UIView::setAnimationDuration(animated ? fadeInTime_ : 0);
    UIView::setAnimationDelegate(self());
    std::weak_ptr<AsynchronousImageView> weak = self();
    UIView::setAnimationDidStopSelector([weak](const std::string& animationID, bool finished, void* context) {
        if (auto view = weak.lock()) view->animationDidStop_finished_context(animationID, finished, context);
    });
    if (auto d = delegate()) d->performAnimationForView(self());
    UIView::setAnimationCurve(UIViewAnimationCurveEaseIn);
    setAlpha(1);
    UIView::commitAnimations();
    postLoaded();
}

void AsynchronousImageView::animationDidStop_finished_context(const std::string&, bool, void*) {
    if (auto d = delegate()) d->animationDidCompleteForView(self());
}

void AsynchronousImageView::postLoaded() {
    NSNotificationCenter::defaultCenter()->postNotificationName_object(kAsynchImageLoadedNotification, self());
}

std::string AsynchronousImageView::description() const {
    const auto url = this->url();
    return UIImageView::description() + " (" + (url ? url->absoluteString() : std::string("(null)")) + ")";
}
