/*
 * Passes accessors to a file coordinator that is made for the one call, and tells whether a file
 * URL's item exists on disk. The coordinator is given 0 for the options, whatever the caller
 * passed, and its result is returned unchanged.
 */
#include "Foundation/NSFileCoordinator.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Utilities/QVLogger.h"
#include "Utilities/NSURL+QVAdditions.h"

namespace NSURL_QVCoordinated {

bool coordinateReadingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorReadingOptions, NSError* error,
                                                        const Accessor& accessor) {
    // The warning does not stop the call: the read goes ahead and may hold up the main thread
    // while it waits for the lock.
    if (NSThread::isMainThread()) {
        QV_LOG("This should not be called from the foreground thread. [URL: %@]",
               url ? url->absoluteString() : std::string("(null)"));
    }
    return NSFileCoordinator().coordinateReadingItemAtURL_options_error_byAccessor(url, 0, error, accessor);
}

bool coordinateWritingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorWritingOptions, NSError* error,
                                                        const Accessor& accessor) {
    return NSFileCoordinator().coordinateWritingItemAtURL_options_error_byAccessor(url, 0, error, accessor);
}

}  // namespace NSURL_QVCoordinated

namespace NSURL_QVUbiquity {

bool isDownloaded(const NSURL& url) {
    // The kind of URL is tested first, because the path of a web URL could happen to name a local
    // file.
    return url.isFileURL() && NSFileManager::defaultManager()->fileExistsAtPath(url.path());
}

}  // namespace NSURL_QVUbiquity
