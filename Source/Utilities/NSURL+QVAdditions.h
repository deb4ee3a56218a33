#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSDate.h"
#include "Foundation/NSDateFormatter.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"
#include "StoreKit/SKStoreProductParameters.h"

// Additions to URLs: query and fragment dictionaries, store identifiers, scheme replacement, the
// last-modification date of a web resource and extended attributes of files. Every function answers
// on any thread; malformed input never raises.
namespace NSURL_QVAdditions {

// Query text as a dictionary Value: pairs joined by "&", key and value by "="; keys and values
// percent-decoded (an item that does not decode is skipped); an item without "=" has a null value;
// parts after a second "=" are dropped; a later key replaces an earlier one. Empty text: {}.
Value percentEncodedStringToDictionary(std::string_view text);
// Query text from a dictionary of strings, in its order: key and value escaped with
// stringWithPercentEscape, "=value" left out for a null value. {} gives "".
std::string dictionaryToEscapedQueryString(const Value& dictionary);

// The path without its first character; "" when the path has fewer than two characters.
std::string href(const NSURL& url);
// The URL with the query's (or fragment's) pairs and the dictionary's pairs over them, written back
// in the dictionary's order. nullptr when the result is not a URL.
std::shared_ptr<NSURL> URLByAppendingQueryString(const NSURL& url, const Value& dictionary);
std::shared_ptr<NSURL> URLByAppendingHashString(const NSURL& url, const Value& dictionary);
// The URL with the first occurrence of its scheme's text replaced; the URL itself when it has no
// scheme (or only white space), or when the result is not a URL.
std::shared_ptr<NSURL> URLByReplacingWithScheme(const std::shared_ptr<NSURL>& url, std::string_view scheme);

// The calling thread's formatter for HTTP dates ("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'", en_US, GMT).
std::shared_ptr<NSDateFormatter> _lastModDateFormatter();
// The "Last-Modified" header of an HTTP HEAD request for the URL (the obsolete RFC 850 and asctime
// forms are read too); nullopt when it cannot be learned. Blocks the calling thread.
std::optional<NSDate> lastModifiedDateOfResource(const NSURL& url);

// The path with its escapes decoded and one leading "/" removed.
std::string unescapedPath(const NSURL& url);

// Extended attributes of a file URL's item, in the user namespace of Linux: the name is given the
// prefix "user." (unless it has it). The value is read as UTF-8 text up to its first zero byte;
// nullopt when the attribute, the file or a file URL is missing, or the value is empty.
std::optional<std::string> xattrNamed(const NSURL& url, std::string_view name);
// Writes the text's bytes and a terminating zero byte; 0 on success, -1 on failure (errno is set).
int setXattr_named(const NSURL& url, std::string_view value, std::string_view name);

// The parameters of the store product sheet: the raw query's pairs, with "id" (or, when that is not
// a number, the identifier found in the URL) as a number under SKStoreProductParameterBrivoItemIdentifier;
// nullopt when the URL has no identifier. Items without "=" are skipped.
std::optional<Value> storeSheetQueryDictionary(const NSURL& url);
// The number after "/id" (or "id=") in the URL; 0 when there is none.
int64_t cleanUrlToStoreId(const NSURL& url);
// The number after "i=" in the URL; 0 when there is none.
int64_t cleanUrlToStoreTrackId(const NSURL& url);
// The decoded value of "episodeGuid=" in the URL; nullopt when there is none or it does not decode.
std::optional<std::string> cleanUrlToEpisodeGuid(const NSURL& url);

}  // namespace NSURL_QVAdditions

// Coordinated access to files between threads and processes, on advisory file locks (flock): readers
// share a lock, a writer holds it alone. The lock is taken on the item itself, or on its folder while
// the item does not exist yet, and released when the accessor returns. Do not start coordinated
// access on the main thread: it may wait for another process.
namespace NSURL_QVCoordinated {

// The options are accepted as the platform's and do not change the locking.
using NSFileCoordinatorReadingOptions = uint64_t;
using NSFileCoordinatorWritingOptions = uint64_t;
using Accessor = std::function<void(const std::shared_ptr<NSURL>& grantedURL)>;

// Calls the accessor with the URL while holding a shared lock; answers false (and fills error, when
// given) without calling it when the item cannot be locked. Logs a warning when called on the main thread.
bool coordinateReadingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorReadingOptions options, NSError* error,
                                                        const Accessor& accessor);
// The same with an exclusive lock.
bool coordinateWritingItemAtURL_options_error_byAccessor(const std::shared_ptr<NSURL>& url,
                                                        NSFileCoordinatorWritingOptions options, NSError* error,
                                                        const Accessor& accessor);

}  // namespace NSURL_QVCoordinated

// Cloud states of a file. This platform keeps no files in a cloud: every item is local, so nothing is
// ubiquitous, in conflict, downloading, uploaded or uploading, and an existing file is downloaded.
namespace NSURL_QVUbiquity {

inline bool isUbiquitous(const NSURL&) { return false; }
inline bool hasUnresolvedConflicts(const NSURL&) { return false; }
// True when a local copy exists (the file URL's item exists).
bool isDownloaded(const NSURL& url);
inline bool isDownloading(const NSURL&) { return false; }
inline bool isUploaded(const NSURL&) { return false; }
inline bool isUploading(const NSURL&) { return false; }

}  // namespace NSURL_QVUbiquity
