#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "AppSettings.h"
#include "Foundation/NSOperation.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "UIKit/UIImage.h"

// Image downloads of the application: the one bounded download that the image view and the image
// groups use, and the cancellable load of a group of images.
//
// Image URLs come from feeds, so a download is refused unless the URL is http or https, gives up after
// a time-out, and stops as soon as the body would pass AppSettings::maximumImageBytes (by default
// kMaximumDownloadBytes). Only a 2xx answer counts
// as an image. Downloads block their thread: call them off the main thread.
class ImageUtil {
public:
    // The image view's download: how long it may wait for the connection or for the next data, and,
    // counted from the start, how long the whole transfer may take (a slow trickle ends there too).
    static constexpr double kDownloadTimeoutSeconds = 15;
    // The same bound for each image of a group.
    static constexpr double kImageGroupTimeoutSeconds = 5;
    // The image limit's default: no poster, still or banner comes near it; a larger body is refused unread.
    static constexpr uint64_t kMaximumDownloadBytes = uint64_t(AppSettings::kDefaultMaximumImageBytes);

    using ImageGroupCallback = std::function<void(const std::vector<UIImageRef>& images)>;

    // Loads the URLs in order on a background thread of a new operation queue and answers the
    // operation that stands for the load; the caller may cancel it. Each image comes from
    // PJImageStore::defaultStore() when it holds the URL's absolute string, else from the network
    // (stored on success). After each URL, unless the operation was cancelled, the callback gets the
    // images collected so far (a failed URL adds none). The callback runs on the loading thread.
    static std::shared_ptr<NSOperation> loadImageGroup_withCallback(const std::vector<std::shared_ptr<const NSURL>>& urls,
                                                                    ImageGroupCallback callback);

    // http or https (any case).
    static bool isDownloadableURL(const NSURL& url);
    // The body of a 2xx answer for the URL, or nothing: a URL that is not http(s), a network failure
    // or time-out (see kDownloadTimeoutSeconds for what the time-out bounds), another status, or a
    // body beyond AppSettings::maximumImageBytes (announced or counted while it arrives).
    static std::optional<Value::Data> downloadImageData(const std::shared_ptr<const NSURL>& url, double timeoutSeconds);
};
