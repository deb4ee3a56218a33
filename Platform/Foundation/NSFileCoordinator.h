#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"

// Coordinated access to files between threads and processes, on advisory file locks (FileLock):
// readers share a lock, a writer holds it alone. The lock is taken on the item itself, or on its
// folder while the item does not exist yet (a writer about to create it), and released when the
// accessor returns. flock locks belong to the open file, so two threads of this process exclude each
// other just as two processes do. Nested coordination of one item on one thread waits for itself:
// take one coordination per item at a time.
class NSFileCoordinator : public NSObject {
public:
    // Accepted as the platform's; they do not change the locking.
    using NSFileCoordinatorReadingOptions = uint64_t;
    using NSFileCoordinatorWritingOptions = uint64_t;
    static constexpr NSFileCoordinatorReadingOptions NSFileCoordinatorReadingWithoutChanges = 1 << 0;
    static constexpr NSFileCoordinatorWritingOptions NSFileCoordinatorWritingForReplacing = 1 << 3;
    using Accessor = std::function<void(const std::shared_ptr<NSURL>& grantedURL)>;

    // Calls the accessor with the URL under a shared lock; false (with the error, when given) without
    // calling it when the item is not a file URL or cannot be locked.
    bool coordinateReadingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url, NSFileCoordinatorReadingOptions options,
                                                             NSError* error, const Accessor& accessor) const;
    // The same under an exclusive lock.
    bool coordinateWritingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url, NSFileCoordinatorWritingOptions options,
                                                             NSError* error, const Accessor& accessor) const;
};
