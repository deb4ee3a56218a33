#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/Value.h"

// HTTP header names compare without regard to case; the first spelling set is kept.
struct NSHTTPHeaderNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};
using NSHTTPHeaderFields = std::map<std::string, std::string, NSHTTPHeaderNameLess>;

enum class NSURLRequestCachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

// What to load: a URL, a method, headers, an optional body, a cache policy, a time-out (seconds
// a transfer may wait for data before it fails; 60 by default) and the longest answer body taken.
class NSURLRequest : public NSObject {
public:
    static constexpr double defaultTimeoutInterval = 60.0;
    // The body limit of a request that sets none, until setDefaultMaximumBodyLength changes it.
    static constexpr int64_t kDefaultMaximumBodyLength = int64_t{64} << 20;

    // The process-wide body limit of requests that set none; 0 or less puts back 64 MiB.
    static int64_t defaultMaximumBodyLength();
    static void setDefaultMaximumBodyLength(int64_t bytes);

    static std::shared_ptr<NSURLRequest> requestWithURL(std::shared_ptr<const NSURL> url);
    static std::shared_ptr<NSURLRequest> requestWithURL_cachePolicy_timeoutInterval(std::shared_ptr<const NSURL> url,
                                                                                    NSURLRequestCachePolicy policy,
                                                                                    double timeoutInterval);

    const std::shared_ptr<const NSURL>& URL() const { return url_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    double timeoutInterval() const { return timeoutInterval_; }
    const std::string& HTTPMethod() const { return method_; }
    const NSHTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    const std::optional<Value::Data>& HTTPBody() const { return body_; }
    // The most bytes of answer body a load of this request takes, counted after gzip or deflate are
    // undone: a longer answer fails with NSURLErrorDataLengthExceedsMaximum as soon as its announced
    // length or the bytes so far pass the limit, and nothing more is read. The process default when
    // none was set.
    int64_t maximumBodyLength() const { return maximumBodyLength_ > 0 ? maximumBodyLength_ : defaultMaximumBodyLength(); }

    std::shared_ptr<class NSMutableURLRequest> mutableCopy() const;

    // Use the factories; public only for std::make_shared.
    explicit NSURLRequest(std::shared_ptr<const NSURL> url,
                          NSURLRequestCachePolicy policy = NSURLRequestCachePolicy::UseProtocolCachePolicy,
                          double timeoutInterval = defaultTimeoutInterval)
        : url_(std::move(url)), cachePolicy_(policy), timeoutInterval_(timeoutInterval) {}

protected:
    std::shared_ptr<const NSURL> url_;
    NSURLRequestCachePolicy cachePolicy_;
    double timeoutInterval_;
    std::string method_ = "GET";
    NSHTTPHeaderFields headers_;
    std::optional<Value::Data> body_;
    int64_t maximumBodyLength_ = 0;  // 0: the process default
};

class NSMutableURLRequest : public NSURLRequest {
public:
    using NSURLRequest::NSURLRequest;

    static std::shared_ptr<NSMutableURLRequest> requestWithURL(std::shared_ptr<const NSURL> url);
    static std::shared_ptr<NSMutableURLRequest> requestWithURL_cachePolicy_timeoutInterval(
        std::shared_ptr<const NSURL> url, NSURLRequestCachePolicy policy, double timeoutInterval);

    void setURL(std::shared_ptr<const NSURL> url) { url_ = std::move(url); }
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    void setAllHTTPHeaderFields(NSHTTPHeaderFields fields) { headers_ = std::move(fields); }
    // Sets (or, with nullopt, removes) one header.
    void setValue_forHTTPHeaderField(const std::optional<std::string>& value, std::string_view field);
    // Appends to a header already set, separated by ",".
    void addValue_forHTTPHeaderField(const std::string& value, std::string_view field);
    void setHTTPBody(std::optional<Value::Data> body) { body_ = std::move(body); }
    // 0 or less: the process default.
    void setMaximumBodyLength(int64_t bytes) { maximumBodyLength_ = bytes > 0 ? bytes : 0; }
};
