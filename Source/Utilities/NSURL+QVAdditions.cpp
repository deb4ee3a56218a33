/*
 * Converts between query text and dictionaries, reads store identifiers out of URLs with regular
 * expressions, and looks up a web resource's modification date or a file's extended attributes.
 * Appending to the query and to the fragment run through one helper, which parses the old text,
 * lays the new pairs over it and writes the whole back. The store sheet parameters come from the
 * raw query first and fall back on a search of the whole URL. Apart from the date formatter, which
 * is kept for each thread, the functions here hold no state between calls.
 */
#include "Utilities/NSURL+QVAdditions.h"

#include <sys/xattr.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Foundation/NSCharacterSet.h"
#include "Foundation/NSLocale.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSTimeZone.h"
#include "Foundation/NSURLComponents.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "Utilities/NSDate+QVAdditions.h"
#include "Utilities/NSString+QVAdditions.h"

namespace NSURL_QVAdditions {

namespace {

// The first capture group of the pattern's first match in the text.
std::optional<std::string> firstGroup(const char16_t* pattern, std::string_view text) {
    // ICU reports errors through this status, and a call made with a failed status does nothing,
    // so it is tested after each step.
    UErrorCode status = U_ZERO_ERROR;
    // The matcher reads the input in place: it must outlive the matcher.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The URL texts searched here are short; the patterns are small enough to compile per call.
    auto matcher = std::make_unique<icu::RegexMatcher>(icu::UnicodeString(pattern), input, 0, status);
    // The order matters: a pattern that failed to compile is caught before the search, and the
    // last test catches an error raised during the search itself.
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    // A group that matched no characters gives an empty string, not nullopt, so callers can tell
    // "matched but empty" from "no match".
    const icu::UnicodeString group = matcher->group(1, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    group.toUTF8String(out);
    return out;
}

// No match and a match without digits both end as 0, so callers cannot tell them apart.
int64_t storeNumber(const char16_t* pattern, std::string_view text) {
    const auto group = firstGroup(pattern, text);
    return group ? NSString::longLongValue(*group) : 0;
}

// Existing pairs are parsed first and the new ones set over them: "a=1" with {a: 3, b: 2} ends as
// a=3 and b=2. The fragment flag picks which part of the URL is read and written; the other part
// is left as it was.
std::shared_ptr<NSURL> appendingPairs(const NSURL& url, const Value& dictionary, bool fragment) {
    auto components = NSURLComponents::componentsWithURL_resolvingAgainstBaseURL(url, false);
    if (!components) return nullptr;
    // The encoded form is needed here: in decoded text a "%26" inside a value would already be "&"
    // and would split the pair.
    const std::optional<std::string> old =
        fragment ? components->percentEncodedFragment() : components->percentEncodedQuery();
    Value merged = percentEncodedStringToDictionary(old.value_or(""));
    if (const Value::Dictionary* entries = dictionary.asDictionary()) {
        for (const auto& [key, value] : *entries) merged.set(key, value);
    }
    std::optional<std::string> text = dictionaryToEscapedQueryString(merged);
    // Without this a URL that had no query and gets no pairs would gain a bare "?" (or "#"). A
    // part that was present but empty stays present.
    if (text->empty() && !old) text.reset();
    if (fragment) components->setPercentEncodedFragment(std::move(text));
    else components->setPercentEncodedQuery(std::move(text));
    return components->URL();
}

// Linux lets ordinary processes keep their own attributes in the "user." namespace. Reading and
// writing both go through this function, so "color" and "user.color" name the same attribute.
std::string attributeName(std::string_view name) {
    if (NSString::hasPrefix(name, "user.")) return std::string(name);
    return "user." + std::string(name);
}

}  // namespace

// Splits first and decodes afterwards, so an escaped "&" or "=" stays inside its key or value. For
// example "a=1&b&c=2=3" gives a as "1", b as null and c as "2".
Value percentEncodedStringToDictionary(std::string_view text) {
    Value result = Value(Value::Dictionary());
    if (text.empty()) return result;
    for (const std::string& item : NSString::componentsSeparatedByString(text, "&")) {
        const std::vector<std::string> parts = NSString::componentsSeparatedByString(item, "=");
        auto key = NSString::stringByRemovingPercentEncoding(parts[0]);
        if (!key) continue;
        // An item without "=" becomes a null value rather than an empty string;
        // dictionaryToEscapedQueryString relies on the difference to write it back without "=".
        if (parts.size() == 1) {
            result.set(std::move(*key), Value());
            continue;
        }
        auto value = NSString::stringByRemovingPercentEncoding(parts[1]);
        if (!value) continue;
        result.set(std::move(*key), Value(std::move(*value)));
    }
    return result;
}

// A null value writes "key" and an empty string writes "key=". A Value that is not a dictionary
// gives empty text.
std::string dictionaryToEscapedQueryString(const Value& dictionary) {
    std::string text;
    const Value::Dictionary* entries = dictionary.asDictionary();
    if (!entries) return text;
    for (const auto& [key, value] : *entries) {
        if (!text.empty()) text += '&';
        text += NSString_QVAdditions::stringWithPercentEscape(key);
        if (value.isNull()) continue;
        text += '=';
        text += NSString_QVAdditions::stringWithPercentEscape(value.stringValue());
    }
    return text;
}

std::string href(const NSURL& url) {
    const std::string path = url.path();
    return NSString::length(path) < 2 ? std::string() : NSString::substringFromIndex(path, 1);
}

std::shared_ptr<NSURL> URLByAppendingQueryString(const NSURL& url, const Value& dictionary) {
    return appendingPairs(url, dictionary, false);
}

std::shared_ptr<NSURL> URLByAppendingHashString(const NSURL& url, const Value& dictionary) {
    return appendingPairs(url, dictionary, true);
}

// Only the scheme's own characters are swapped, so going from "http" to "https" leaves "://" and
// everything after it untouched. Each way of failing returns the caller's pointer, which is null
// only when null was passed in.
std::shared_ptr<NSURL> URLByReplacingWithScheme(const std::shared_ptr<NSURL>& url, std::string_view scheme) {
    if (!url) return url;
    const std::optional<std::string> old = url->scheme();
    if (!old || NSString_QVAdditions::isWhitespace(*old)) return url;
    const std::string& text = url->absoluteString();
    // The search is exact as to case; when the scheme's text is not found as such, the URL is
    // returned unchanged.
    const size_t at = text.find(*old);
    if (at == std::string::npos) return url;
    std::string replaced = text;
    replaced.replace(at, old->size(), scheme);
    auto result = NSURL::URLWithString(replaced);
    return result ? result : url;
}

std::shared_ptr<NSDateFormatter> _lastModDateFormatter() {
    // The slot is empty on a thread's first call, so the cast below yields null and a formatter is
    // made and stored. Later calls on that thread share the same object, so a caller that changes
    // its settings changes them for all of them.
    std::any& slot = NSThread::currentThread()->threadDictionary()["_lastModDateFormatter"];
    if (auto* existing = std::any_cast<std::shared_ptr<NSDateFormatter>>(&slot)) return *existing;
    auto formatter = std::make_shared<NSDateFormatter>();
    // The quoted 'GMT' is matched as plain letters and sets no zone, which is why the time zone is
    // set separately. The fixed locale keeps day and month names English whatever the user's
    // language.
    formatter->setDateFormat("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'");
    formatter->setLocale(NSLocale::localeWithLocaleIdentifier("en_US"));
    formatter->setTimeZone(NSTimeZone::timeZoneWithName("GMT"));
    slot = formatter;
    return formatter;
}

std::optional<NSDate> lastModifiedDateOfResource(const NSURL& url) {
    // The request takes a shared pointer while only a reference is at hand, so an equal URL is
    // built from the absolute text.
    auto absolute = NSURL::URLWithString(url.absoluteString());
    if (!absolute) return std::nullopt;
    auto request = NSMutableURLRequest::requestWithURL(std::move(absolute));
    // HEAD asks for the headers alone, so the resource itself is not downloaded.
    request->setHTTPMethod("HEAD");
    std::shared_ptr<NSURLResponse> response;
    if (!NSURLConnection::sendSynchronousRequest_returningResponse_error(*request, &response, nullptr)) {
        return std::nullopt;
    }
    // A response that did not come over HTTP has no header fields, and the cast gives null for it.
    const auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!http) return std::nullopt;
    const std::optional<std::string> header = http->valueForHTTPHeaderField("Last-Modified");
    if (!header) return std::nullopt;
    if (auto date = _lastModDateFormatter()->dateFromString(*header)) return date;
    // Recipients must also accept the obsolete forms of HTTP dates.
    return NSDate_NSDateRFC1123::dateFromRFC1123(*header);
}

std::string unescapedPath(const NSURL& url) {
    // When the escapes do not decode, the URL's own path is used instead. Only one slash is
    // removed below, so "//a" becomes "/a".
    std::string path = NSURLEncoding::percentDecode(url.percentEncodedPath()).value_or(url.path());
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return path;
}

std::optional<std::string> xattrNamed(const NSURL& url, std::string_view name) {
    if (!url.isFileURL()) return std::nullopt;
    const std::string path = url.path(), attribute = attributeName(name);
    // With a null buffer and size 0 the call only reports the value's length; -1 means the
    // attribute or file is missing or cannot be read.
    const ssize_t size = getxattr(path.c_str(), attribute.c_str(), nullptr, 0);
    if (size < 0) return std::nullopt;
    // At least 256 bytes are reserved, so the first byte can be tested even for an empty value,
    // and a value that grows a little between the two calls still fits. If it outgrows the buffer,
    // the second call fails and the answer is nullopt.
    std::vector<char> buffer(std::max<size_t>(static_cast<size_t>(size), 256), '\0');
    const ssize_t read = getxattr(path.c_str(), attribute.c_str(), buffer.data(), buffer.size());
    if (read <= 0 || buffer[0] == '\0') return std::nullopt;
    // The scan is bounded by the bytes read, because a value written by another program may have
    // no terminating zero; it is then taken whole.
    const size_t end = std::min(static_cast<size_t>(read), strnlen(buffer.data(), static_cast<size_t>(read)));
    return std::string(buffer.data(), end);
}

int setXattr_named(const NSURL& url, std::string_view value, std::string_view name) {
    // No system call is made for other URLs, so errno is set by hand to keep the promise that -1
    // comes with a reason.
    if (!url.isFileURL()) {
        errno = EINVAL;
        return -1;
    }
    const std::string path = url.path(), attribute = attributeName(name);
    const std::string bytes(value);  // c_str() carries the terminating zero byte
    // Flag 0 creates the attribute or replaces an existing one. The extra byte is the terminator
    // at which xattrNamed stops.
    return setxattr(path.c_str(), attribute.c_str(), bytes.c_str(), bytes.size() + 1, 0);
}

// Keys and values are kept as they stand in the query, still percent-encoded, unlike in
// percentEncodedStringToDictionary.
std::optional<Value> storeSheetQueryDictionary(const NSURL& url) {
    if (url.absoluteString().empty()) return std::nullopt;
    Value parameters = Value(Value::Dictionary());
    if (const std::optional<std::string> query = url.query()) {
        for (const std::string& item : NSString::componentsSeparatedByString(*query, "&")) {
            const std::vector<std::string> parts = NSString::componentsSeparatedByString(item, "=");
            if (parts.size() < 2) continue;
            parameters.set(parts[0], Value(parts[1]));
        }
    }
    int64_t identifier = 0;
    if (const auto id = parameters["id"].asString()) identifier = NSString::longLongValue(*id);
    // An "id" that is missing or not a number counts as 0, and the whole URL is searched instead:
    // "/id42?id=abc" gives 42.
    if (identifier == 0) identifier = cleanUrlToStoreId(url);
    if (identifier == 0) return std::nullopt;
    // The textual "id" is dropped so the identifier appears once, as a number under the store's
    // key.
    parameters.mutableDictionary().erase("id");
    parameters.set(SKStoreProductParameterBrivoItemIdentifier, Value(identifier));
    return parameters;
}

// The path form is tried first, and "id=" only when "/id" does not occur at all. For
// "/id123?i=456" this gives 123, and cleanUrlToStoreTrackId gives 456.
int64_t cleanUrlToStoreId(const NSURL& url) {
    const std::string& text = url.absoluteString();
    std::optional<std::string> group = firstGroup(u"/id+(\\d*)", text);
    if (!group) group = firstGroup(u"id=+(\\d*)", text);
    return group ? NSString::longLongValue(*group) : 0;
}

int64_t cleanUrlToStoreTrackId(const NSURL& url) { return storeNumber(u"i=+(\\d*)", url.absoluteString()); }

std::optional<std::string> cleanUrlToEpisodeGuid(const NSURL& url) {
    // The capture runs to the next "&" or the end of the text and needs at least one character, so
    // an empty value counts as none.
    const auto group = firstGroup(u"episodeGuid=+([^&]+)", url.absoluteString());
    if (!group) return std::nullopt;
    return NSString::stringByRemovingPercentEncoding(*group);
}

}  // namespace NSURL_QVAdditions
