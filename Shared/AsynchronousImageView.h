#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AsynchronousImageViewDelegate.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSURL.h"
#include "PJActivityIndicatorView.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImageView.h"

// Posted with the view as object whenever showImage_animated shows an image, and, when
// useGlobalNotifications is on, also when a load from the store or the network ends.
inline constexpr const char* kAsynchImageLoadedNotification = "Asynch Image Loaded";

// An image view given a URL: it looks the URL's absolute string (its key) up in
// PJImageStore::defaultStore() off the main thread and, on a miss, downloads the image on the
// default-priority global queue (ImageUtil::downloadImageData: http(s) only, bounded in time and
// size), decodes it there, stores it and shows it, scaled to the view through the store's sized
// variants unless skipScaling. A placeholder shows while loading, an optional spinner starts after
// its delay on a miss, and an image from the store may fade in.
//
// Per URL: no URL -> looking up (placeholder) -> shown from the store (loaded) or downloading
// (imageLoading, spinner) -> shown (loaded, imageLoading stays on) or failed (imageLoading without
// an image, loadFailed once the load has ended). A failed load stays failed for that URL object: loadImage does nothing more until
// another URL object is set. Setting the same URL object again does nothing; an equal URL in another
// object clears the view and loads again (from the store by then).
//
// Main thread only, except that the download reads url and key, which are kept under the view's own
// lock: a download whose view has moved to another URL is dropped, neither
// stored nor shown, and so is a store answer for a key the view no longer has. A URL that is not
// http(s) is refused: the view shows its placeholder and stays failed for it.
class AsynchronousImageView : public UIImageView {
public:
    AsynchronousImageView() : AsynchronousImageView(CGRectZero) {}
    // Fade-in time 0, auto-load on.
    explicit AsynchronousImageView(CGRect frame);
    ~AsynchronousImageView() override;

    static std::shared_ptr<AsynchronousImageView> initWithURL(std::shared_ptr<const NSURL> url);
    // The delegate, then the URL (which starts loading).
    static std::shared_ptr<AsynchronousImageView> initWithURL_andDelegate(
        std::shared_ptr<const NSURL> url, const std::shared_ptr<AsynchronousImageViewDelegate>& delegate);
    // Frame (0, 0, size), the image shown unscaled, a centred delayed-start spinner as loader and
    // subview; then the URL (which starts loading).
    static std::shared_ptr<AsynchronousImageView> initWithURL_withLoadingFrameSize(std::shared_ptr<const NSURL> url,
                                                                                  CGSize size);

    bool shouldAutoLoad() const { return shouldAutoLoad_; }
    void setShouldAutoLoad(bool v) { shouldAutoLoad_ = v; }
    bool imageLoading() const { return imageLoading_; }
    void setImageLoading(bool v) { imageLoading_ = v; }
    bool useGlobalNotifications() const { return useGlobalNotifications_; }
    void setUseGlobalNotifications(bool v) { useGlobalNotifications_ = v; }
    bool loaded() const { return loaded_; }
    // The load for the current URL has ended without an image (an error, a refused URL): nothing
    // more comes for it, unlike a load still under way.
    bool loadFailed() const { return failed_; }
    void setLoaded(bool v) { loaded_ = v; }
    bool skipScaling() const { return skipScaling_; }
    void setSkipScaling(bool v) { skipScaling_ = v; }
    std::shared_ptr<AsynchronousImageViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<AsynchronousImageViewDelegate>& d) { delegate_ = d; }
    float fadeInTime() const { return fadeInTime_; }
    void setFadeInTime(float seconds) { fadeInTime_ = seconds; }
    const UIImageRef& placeholderImage() const { return placeholderImage_; }
    // A different image is kept and, while a load runs with nothing loaded yet, shown at once.
    void setPlaceholderImage(UIImageRef image);
    const std::shared_ptr<PJActivityIndicatorView>& loader() const { return loader_; }
    void setLoader(std::shared_ptr<PJActivityIndicatorView> loader) { loader_ = std::move(loader); }
    // The size to scale a downloaded image to; with a 0 component the view's bounds size is used.
    CGSize imageSize() const { return imageSize_; }
    void setImageSize(CGSize size) { imageSize_ = size; }

    // Safe from any thread.
    std::shared_ptr<const NSURL> url() const;
    std::string key() const;
    void setKey(std::string key);

    // Another URL object: setUrl_clearImage(url, true). The same object: nothing.
    void setUrl(std::shared_ptr<const NSURL> url);
    // With clear, removes the image and resets loaded and imageLoading (without, a caller reusing the
    // view resets them itself); alpha 1; keeps the URL (no URL resets both flags) and loads it when
    // shouldAutoLoad.
    void setUrl_clearImage(std::shared_ptr<const NSURL> url, bool clear);
    // Starts a load unless there is no URL or one is loaded or loading. animated fades in an image
    // found in the store over fadeInTime.
    void loadImage(bool animated);
    // Stops the loader, shows the image from alpha 0 to 1 in an ease-in animation (fadeInTime long
    // when animated, else immediate), calling the delegate's performAnimationForView inside it and
    // animationDidCompleteForView at its end; posts kAsynchImageLoadedNotification.
    void showImage_animated(const UIImageRef& image, bool animated);
    // The end of the fade-in.
    void animationDidStop_finished_context(const std::string& animationID, bool finished, void* context);

    // "<view> (<url>)".
    std::string description() const override;
    // Out of the window, a picture this view loaded lets go of it when the store's memory tier holds
    // it too: a screen nobody sees (another tab, a page under the one pushed over it) then keeps no
    // pictures of its own beyond what the tier's limit allows. Back in a window, the view takes it
    // again from the tier, or reads it back, without announcing a load.
    void didMoveToWindow() override;

private:
    std::shared_ptr<AsynchronousImageView> self() {
        return std::static_pointer_cast<AsynchronousImageView>(shared_from_this());
    }
    // Whether the view still wants the image of this key (under the view's lock).
    bool isCurrentKey(const std::string& key) const;
    void storeAnswered(const UIImageRef& image, const std::string& key, bool animated, CGSize targetSize);
    // Downloads, decodes and stores the image off the main thread, and makes there the copy the view
    // shows (its size, when `scaled`): only that copy waits for the main thread.
    void download(CGSize targetSize, bool scaled);
    void downloadFailed(const std::string& key, uint64_t urlChange);
    void downloadFinished(const UIImageRef& shown, const std::string& key);
    void postLoaded();
    // The size a load scales to: imageSize, else the bounds.
    CGSize targetSize() const;
    // Shows again the picture let go when the view left the window.
    void restoreImage();

    bool shouldAutoLoad_ = true;
    bool imageLoading_ = false;
    bool useGlobalNotifications_ = false;
    bool loaded_ = false;
    bool failed_ = false;
    // Counts the URLs set: a download that fails speaks only for the URL it was started for, not for
    // an equal one set again since, whose own load may still be on its way.
    uint64_t urlChanges_ = 0;
    bool skipScaling_ = false;
    // Guards url_ and key_, which the download reads from its queue; the main thread, the only one
    // that changes them, reads them without it.
    mutable std::mutex urlLock_;
    std::shared_ptr<const NSURL> url_;  // under the view's lock
    std::weak_ptr<AsynchronousImageViewDelegate> delegate_;
    float fadeInTime_ = 0;
    UIImageRef placeholderImage_;
    std::string key_;  // under the view's lock
    std::shared_ptr<PJActivityIndicatorView> loader_;
    CGSize imageSize_{0, 0};
    // The picture a load showed (compared, never used): only that one is let go out of the window.
    const UIImage* loadedImage_ = nullptr;
    bool released_ = false;
};
