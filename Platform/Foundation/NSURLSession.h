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
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLRequest.h"
#include "Foundation/NSURLResponse.h"
#include "Foundation/Value.h"

class NSOperationQueue;

class NSURLSession;

// The settings a session is made with.
class NSURLSessionConfiguration : public NSObject {
public:
    static std::shared_ptr<NSURLSessionConfiguration> defaultSessionConfiguration() {
        return std::make_shared<NSURLSessionConfiguration>();
    }
    static std::shared_ptr<NSURLSessionConfiguration> ephemeralSessionConfiguration() {
        return defaultSessionConfiguration();
    }

    // Used for requests that keep the default time-out of 60 seconds.
    double timeoutIntervalForRequest() const { return timeoutIntervalForRequest_; }
    void setTimeoutIntervalForRequest(double seconds) { timeoutIntervalForRequest_ = seconds; }
    // Added to every request that does not set the same field.
    const NSHTTPHeaderFields& HTTPAdditionalHeaders() const { return additionalHeaders_; }
    void setHTTPAdditionalHeaders(NSHTTPHeaderFields headers) { additionalHeaders_ = std::move(headers); }
    // How many transfers run at once (the session's transfer threads).
    int HTTPMaximumConnectionsPerHost() const { return maximumConnections_; }
    void setHTTPMaximumConnectionsPerHost(int count) { maximumConnections_ = count; }

private:
    double timeoutIntervalForRequest_ = 60.0;
    NSHTTPHeaderFields additionalHeaders_;
    int maximumConnections_ = 4;
};

enum class NSURLSessionTaskState : int { Running = 0, Suspended = 1, Canceling = 2, Completed = 3 };

// data is present (possibly empty) exactly when error is not.
using NSURLSessionDataCompletionHandler = std::function<void(
    std::optional<Value::Data> data, std::shared_ptr<NSURLResponse> response, std::optional<NSError> error)>;

// One load of a session. Made suspended; resume() starts it, cancel() ends it with
// NSURLErrorCancelled. The completion handler is called exactly once.
class NSURLSessionTask : public NSObject {
public:
    uint64_t taskIdentifier() const { return identifier_; }
    const std::shared_ptr<const NSURLRequest>& originalRequest() const { return request_; }
    const std::shared_ptr<const NSURLRequest>& currentRequest() const { return request_; }
    NSURLSessionTaskState state() const { return state_.load(); }
    std::shared_ptr<NSURLResponse> response() const;
    std::optional<NSError> error() const;

    void resume();
    void cancel();

    // Use the session's factories; public only for std::make_shared.
    NSURLSessionTask(std::shared_ptr<NSURLSession> session, uint64_t identifier,
                     std::shared_ptr<const NSURLRequest> request, NSURLSessionDataCompletionHandler handler);

private:
    friend class NSURLSession;
    // Records the outcome and hands the handler to the session's delivery; only the first call counts.
    void finish(NSURLLoadResult result);

    std::shared_ptr<NSURLSession> session_;
    uint64_t identifier_;
    std::shared_ptr<const NSURLRequest> request_;
    NSURLSessionDataCompletionHandler handler_;
    std::atomic<NSURLSessionTaskState> state_{NSURLSessionTaskState::Suspended};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> finished_{false};
    mutable std::mutex mutex_;
    std::shared_ptr<NSURLResponse> response_;
    std::optional<NSError> error_;
};

class NSURLSessionDataTask : public NSURLSessionTask {
public:
    using NSURLSessionTask::NSURLSessionTask;
};

// Asynchronous loading. Transfers run on the session's own transfer threads (as many as
// HTTPMaximumConnectionsPerHost), each keeping its connections alive between tasks; completion
// handlers run one at a time, in completion order, on the session's delivery thread
// ("NSURLSession delivery"), never on the thread that resumed the task. Where the system will not
// start a thread (a thread limit), a task with no transfer thread at all fails with NSURLErrorUnknown
// (the reason in NSDebugDescription), and completions with no delivery thread run one at a time on a
// serial queue of the worker pool.
class NSURLSession : public NSObject {
public:
    // One process-wide session, never invalidated.
    static std::shared_ptr<NSURLSession> sharedSession();
    static std::shared_ptr<NSURLSession> sessionWithConfiguration(std::shared_ptr<NSURLSessionConfiguration> configuration);

    std::shared_ptr<NSURLSessionDataTask> dataTaskWithRequest_completionHandler(
        std::shared_ptr<const NSURLRequest> request, NSURLSessionDataCompletionHandler handler);
    std::shared_ptr<NSURLSessionDataTask> dataTaskWithURL_completionHandler(std::shared_ptr<const NSURL> url,
                                                                           NSURLSessionDataCompletionHandler handler);

    const std::shared_ptr<NSURLSessionConfiguration>& configuration() const { return configuration_; }

    // Where completion handlers run. Null (the default) is the session's own serial delivery thread.
    void setDelegateQueue(std::shared_ptr<NSOperationQueue> queue);

    // No new tasks; tasks already resumed finish. invalidateAndCancel() cancels them too.
    void finishTasksAndInvalidate();
    void invalidateAndCancel();

    ~NSURLSession() override;

    // Use the factories; public only for std::make_shared.
    explicit NSURLSession(std::shared_ptr<NSURLSessionConfiguration> configuration);

private:
    friend class NSURLSessionTask;
    struct Engine;

    void enqueue(std::shared_ptr<NSURLSessionTask> task);
    // The one place completion handlers are sent from.
    void deliver(std::function<void()> block);

    std::shared_ptr<NSURLSessionConfiguration> configuration_;
    std::shared_ptr<Engine> engine_;
    std::atomic<uint64_t> nextIdentifier_{1};
};
