#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "Foundation/NSError.h"
#include "Foundation/NSOperation.h"
#include "Foundation/NSURLResponse.h"
#include "Foundation/Value.h"
#include "StoreServices/StoreAccountStore.h"
#include "StoreServices/StoreAuthenticationContext.h"
#include "StoreServices/StorePropertyListProvider.h"
#include "StoreServices/StoreRequestProperties.h"

// The store transport's own error domain. Only its codes 5 and 16 speak of the account.
inline constexpr char StoreServicesErrorDomain[] = "StoreServicesErrorDomain";
enum StoreServicesErrorCode : int64_t {
    // The server refused the credentials sent (HTTP 401 to an authenticated request).
    StoreServicesErrorInvalidCredentials = 5,
    // The request needed an account and nobody is signed in (the sign-in was not completed).
    StoreServicesErrorUserCancelledSignIn = 16,
    // The answer's body is not a property list, or is larger than the operation accepts.
    StoreServicesErrorBadResponse = 100,
};

class StoreURLOperation;

// What a store operation reports, on the operation's own thread: the HTTP response first, then
// either the parsed answer or an error. Nothing follows a cancellation.
class StoreURLOperationDelegate {
public:
    virtual ~StoreURLOperationDelegate() = default;
    virtual void operation_didReceiveResponse(StoreURLOperation&, const std::shared_ptr<NSHTTPURLResponse>&) {}
    virtual void operation_finishedWithOutput(StoreURLOperation&, const Value&) {}
    virtual void operation_failedWithError(StoreURLOperation&, const NSError&) {}
};

// Sends one store request over libcurl and parses the answer with its data provider. It sends
// exactly the request it is given. The process keeps the servers' cookies for each account file (so
// a session cookie set by one answer goes with the next request to that server, and never with
// another account's). Idle curl handles are pooled, so connections are kept whatever thread runs. With an authentication context the
// request also carries the active account's name and secret (HTTP basic authentication); nobody
// signed in ends the operation with StoreServicesErrorUserCancelledSignIn, and an HTTP 401 to such a
// request with StoreServicesErrorInvalidCredentials. Transfer failures are NSURLErrorDomain errors.
//
// Answers are read up to maximumResponseLength bytes (a larger body is an error) and the whole
// exchange is bounded by the request's time-out.
class StoreURLOperation : public NSOperation {
public:
    static constexpr size_t kDefaultMaximumResponseLength = 16u << 20;

    StoreURLOperation() = default;

    std::shared_ptr<StoreRequestProperties> requestProperties() const;
    void setRequestProperties(std::shared_ptr<StoreRequestProperties> properties);
    std::shared_ptr<StorePropertyListProvider> dataProvider() const;
    void setDataProvider(std::shared_ptr<StorePropertyListProvider> provider);
    std::shared_ptr<StoreAuthenticationContext> authenticationContext() const;
    void setAuthenticationContext(std::shared_ptr<StoreAuthenticationContext> context);
    // Held weakly.
    std::shared_ptr<StoreURLOperationDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<StoreURLOperationDelegate>& delegate);

    // The account the request goes for, as its maker read it from `store` a moment before: the
    // operation uses it instead of reading the account file again when `store` is the store it
    // reads (its context's, or the default store's without a context). Unset, it reads the file.
    void setSignedInAccount(std::shared_ptr<StoreAccountStore> store, std::optional<StoreAccount> account);

    bool needsAuthentication() const { return needsAuthentication_.load(); }
    void setNeedsAuthentication(bool value) { needsAuthentication_ = value; }
    // The callbacks always arrive on the operation's thread; the switch is kept for callers that set it.
    bool shouldMessageMainThread() const { return messageMainThread_.load(); }
    void setShouldMessageMainThread(bool value) { messageMainThread_ = value; }
    long queuePriority() const { return queuePriority_.load(); }
    void setQueuePriority(long priority) { queuePriority_ = priority; }
    size_t maximumResponseLength() const { return maximumResponseLength_.load(); }
    void setMaximumResponseLength(size_t length) { maximumResponseLength_ = length; }

    void main() override;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<StoreRequestProperties> properties_;
    std::shared_ptr<StorePropertyListProvider> provider_;
    std::shared_ptr<StoreAuthenticationContext> authentication_;
    std::weak_ptr<StoreURLOperationDelegate> delegate_;
    std::shared_ptr<StoreAccountStore> readStore_;
    std::optional<StoreAccount> readAccount_;
    std::atomic<bool> needsAuthentication_{false};
    std::atomic<bool> messageMainThread_{true};
    std::atomic<long> queuePriority_{0};
    std::atomic<size_t> maximumResponseLength_{kDefaultMaximumResponseLength};
};
