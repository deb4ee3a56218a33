/*
 * Builds requests, copies them into mutable ones and edits their header fields. Header lookups go
 * through one ordering that ignores ASCII letter case, so reading, setting, adding to and removing
 * a field agree on which entry is meant. The process-wide body limit is a single atomic that a
 * request without a limit of its own reads at each call, so a change also reaches requests that
 * already exist.
 */
#include "Foundation/NSURLRequest.h"

#include <algorithm>
#include <atomic>

namespace {
// Folds only A to Z ('A' is 65, 'a' is 97) and leaves other bytes as they are, so the order
// doesn't depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

// Neither of "Accept" and "ACCEPT" is less than the other, which is how the map takes them for one
// key.
bool NSHTTPHeaderNameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return lower(x) < lower(y); });
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL(std::shared_ptr<const NSURL> url) {
    return std::make_shared<NSURLRequest>(std::move(url));
}

std::shared_ptr<NSURLRequest> NSURLRequest::requestWithURL_cachePolicy_timeoutInterval(
    std::shared_ptr<const NSURL> url, NSURLRequestCachePolicy policy, double timeoutInterval) {
    return std::make_shared<NSURLRequest>(std::move(url), policy, timeoutInterval);
}

std::optional<std::string> NSURLRequest::valueForHTTPHeaderField(std::string_view field) const {
    auto it = headers_.find(field);
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

std::shared_ptr<NSMutableURLRequest> NSURLRequest::mutableCopy() const {
    auto copy = std::make_shared<NSMutableURLRequest>(url_, cachePolicy_, timeoutInterval_);
    copy->setHTTPMethod(method_);
    copy->setAllHTTPHeaderFields(headers_);
    copy->setHTTPBody(body_);
    // Copies the raw field, not the getter's result: a 0 stays 0, so the copy goes on following
    // the process default.
    copy->setMaximumBodyLength(maximumBodyLength_);
    return copy;
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL(std::shared_ptr<const NSURL> url) {
    return std::make_shared<NSMutableURLRequest>(std::move(url));
}

std::shared_ptr<NSMutableURLRequest> NSMutableURLRequest::requestWithURL_cachePolicy_timeoutInterval(
    std::shared_ptr<const NSURL> url, NSURLRequestCachePolicy policy, double timeoutInterval) {
    return std::make_shared<NSMutableURLRequest>(std::move(url), policy, timeoutInterval);
}

void NSMutableURLRequest::setValue_forHTTPHeaderField(const std::optional<std::string>& value,
                                                      std::string_view field) {
    if (!value) {
        if (auto it = headers_.find(field); it != headers_.end()) headers_.erase(it);
        return;
    }
    // Assigning to the entry found keeps its key as first spelled; emplace alone would leave the
    // old value in place.
    if (auto it = headers_.find(field); it != headers_.end()) {
        it->second = *value;
    } else {
        headers_.emplace(std::string(field), *value);
    }
}

void NSMutableURLRequest::addValue_forHTTPHeaderField(const std::string& value, std::string_view field) {
    if (auto it = headers_.find(field); it != headers_.end()) {
        // "gzip" followed by "br" gives "gzip,br".
        it->second.append(",").append(value);
    } else {
        headers_.emplace(std::string(field), value);
    }
}

namespace {
// A function-local static is set up on first use, so it can be called from other static
// initialisers.
std::atomic<int64_t>& defaultBodyLimit() {
    static std::atomic<int64_t> limit{NSURLRequest::kDefaultMaximumBodyLength};
    return limit;
}
}  // namespace

// Relaxed order is enough, since no other data is published through this number.
int64_t NSURLRequest::defaultMaximumBodyLength() { return defaultBodyLimit().load(std::memory_order_relaxed); }

void NSURLRequest::setDefaultMaximumBodyLength(int64_t bytes) {
    defaultBodyLimit().store(bytes > 0 ? bytes : kDefaultMaximumBodyLength, std::memory_order_relaxed);
}
