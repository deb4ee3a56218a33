#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSObject.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "Foundation/Value.h"

// The error domain and codes of URL loading, with the platform's values.
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
enum NSURLErrorCode : int64_t {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorFileIsDirectory = -1101,
    NSURLErrorNoPermissionsToReadFile = -1102,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateUntrusted = -1202,
};

// The outcome of one load: on success the body (possibly empty, whatever the HTTP status) and the
// response; on failure an NSURLErrorDomain error and no data.
struct NSURLLoadResult {
    std::optional<Value::Data> data;
    std::shared_ptr<NSURLResponse> response;
    std::optional<NSError> error;
};

// Receives the body while it arrives instead of at the end: response() once, before the first
// bytes (or at the end for an empty body), then data() for each chunk.
struct NSURLLoadObserver {
    std::function<void(const std::shared_ptr<NSURLResponse>&)> response;
    std::function<void(const uint8_t* bytes, size_t length)> data;
};

class NSOperationQueue;

class NSURLConnection;

// What an asynchronous connection tells its delegate. Every member has a default that does nothing.
class NSURLConnectionDelegate {
public:
    virtual ~NSURLConnectionDelegate() = default;
    virtual void connection_didReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>&) {}
    virtual void connection_didReceiveData(NSURLConnection&, const Value::Data&) {}
    virtual void connectionDidFinishLoading(NSURLConnection&) {}
    virtual void connection_didFailWithError(NSURLConnection&, const NSError&) {}
};

// URL loading on libcurl (http, https) and the file system (file).
//
// A load blocks only its own thread: each thread keeps one curl handle, so keep-alive connections
// are reused by later loads on the same thread, and every handle shares one DNS and TLS session
// cache. No lock is held while a transfer runs. Redirects are followed (at most 16), gzip and
// deflate bodies are accepted and decoded. The request's timeoutInterval bounds how long the
// transfer may wait for the connection or for data. The request's maximumBodyLength bounds the body
// (decoded) that is kept or handed to an observer: past it the load stops reading and fails with
// NSURLErrorDataLengthExceedsMaximum, at once when the announced length is already longer. While reachability is forced offline
// (SCNetworkReachabilitySetForcedOffline, MB_FORCE_OFFLINE=1) every host but a loopback one fails
// with NSURLErrorNotConnectedToInternet.
//
// An NSURLConnection object loads one request asynchronously on a thread of its own and reports to
// its delegate, which it keeps until the load ends: a response, the body in chunks as they arrive,
// then either the finish or the failure. The delegate is called on the connection's thread, or
// through the delegate queue when one is set (the place where the run loop and dispatch queues plug
// in), always one call at a time and in order.
class NSURLConnection : public NSObject {
public:
    // The body of the response, whatever its status; nullopt on failure, with *error set.
    // response and error may be null.
    static std::optional<Value::Data> sendSynchronousRequest_returningResponse_error(
        const NSURLRequest& request, std::shared_ptr<NSURLResponse>* response, NSError* error);

    // The same as one result. When cancelled becomes true the transfer stops soon after and the
    // result is NSURLErrorCancelled.
    // With an observer the body goes to it as it arrives and the result holds no data.
    static NSURLLoadResult load(const NSURLRequest& request, const std::atomic<bool>* cancelled = nullptr,
                                const NSURLLoadObserver* observer = nullptr);

    // The contents of an http(s) or file URL with a default request (the body whatever the HTTP
    // status); nullopt on any failure.
    static std::optional<Value::Data> dataWithContentsOfURL(const std::shared_ptr<const NSURL>& url);

    // An NSURLErrorDomain error with the platform's description and the failing URL.
    static NSError errorWithCode(int64_t code, const NSURL* url, std::string_view detail = {});

    // Starts loading at once.
    static std::shared_ptr<NSURLConnection> connectionWithRequest_delegate(
        std::shared_ptr<const NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate);
    // Starts loading at once when startImmediately, else at start().
    static std::shared_ptr<NSURLConnection> initWithRequest_delegate_startImmediately(
        std::shared_ptr<const NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate,
        bool startImmediately);

    // Where the delegate is called; set before start(). Null (the default): the connection's own
    // thread. Give a serial queue (maxConcurrentOperationCount 1) or the main queue, so the calls keep
    // their order.
    void setDelegateQueue(std::shared_ptr<NSOperationQueue> queue);
    void start();
    // Stops the load; the delegate hears nothing more.
    void cancel();
    const std::shared_ptr<const NSURLRequest>& originalRequest() const { return request_; }

    // Use the factories; public only for std::make_shared.
    NSURLConnection(std::shared_ptr<const NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate);

private:
    void run();
    void report(std::function<void(NSURLConnectionDelegate&)> call);

    std::shared_ptr<const NSURLRequest> request_;
    std::mutex mutex_;
    std::shared_ptr<NSURLConnectionDelegate> delegate_;  // released when the load ends
    using DelegateQueue = std::function<void(std::function<void()>)>;
    DelegateQueue delegateQueue_;
    bool started_ = false;
    std::atomic<bool> cancelled_{false};
};
