/*
 * Runs one store request from start to end inside main. It settles which account the request goes
 * for, borrows a curl handle from a shared pool, and performs the transfer with callbacks that
 * collect the headers, the cookies and a body of limited size. The handle then goes back, and the
 * delegate hears first of the response, if one came, and after that of either the parsed property
 * list or one error. Delegate calls are skipped once a cancellation is seen. Cookies outlive the
 * operation in a jar per account file, while the operation's own settings are guarded by its
 * mutex.
 */
#include "StoreServices/StoreURLOperation.h"

#include <curl/curl.h>

#include <strings.h>

#include <array>
#include <map>
#include <optional>
#include <cmath>
#include <string>
#include <vector>

#include "Dispatch/WorkerPool.h"
#include "Foundation/NSURLConnection.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(StoreURLOperation, NSOperation);

namespace {

// The cookies of one device's store account, by server (host and port): one jar per account file
// (so two test "devices" in one process keep theirs apart), emptied when another account signs in
// there, so a session of one account never goes with another's requests. Only names and values are
// kept (the sync server's session cookie needs no more). Never destroyed: operations may run during
// static destruction.
class StoreCookieJar {
public:
    static StoreCookieJar& forStore(const StoreAccountStore& store) {
        static auto* jars = new std::map<std::string, StoreCookieJar*>();
        static auto* jarsMutex = new std::mutex();
        std::lock_guard lock(*jarsMutex);
        // The path is looked up at each call, so a store whose folder moves gets another jar. Jars
        // are never removed, which keeps the returned reference valid.
        auto& jar = (*jars)[store.path()];
        if (!jar) jar = new StoreCookieJar();
        return *jar;
    }
    // Notes the account the next request goes for; the cookies of another one are dropped.
    void switchTo(std::optional<uint64_t> account) {
        std::lock_guard lock(mutex_);
        // Nobody signed in counts as an owner too: going from account 7 to none, or from 7 to 9,
        // empties the jar, while 7 to 7 keeps it.
        if (owner_ != account) cookies_.clear();
        owner_ = account;
    }
    // "name=value; name2=value2" for the server, empty when it set none.
    std::string cookieHeader(const std::string& server) {
        std::lock_guard lock(mutex_);
        std::string header;
        for (const auto& [name, value] : cookies_[server]) header += (header.empty() ? "" : "; ") + name + "=" + value;
        return header;
    }
    void take(const std::string& server, const std::vector<std::string>& setCookies) {
        std::lock_guard lock(mutex_);
        for (const auto& line : setCookies) {
            // Only the part before the first semicolon counts: "sid=abc; Path=/" gives the name
            // "sid" and the value "abc". Without a semicolon the whole line is the pair.
            const std::string pair = line.substr(0, line.find(';'));
            const size_t equals = pair.find('=');
            // A line with no equals sign, or with nothing before it, names no cookie and is
            // skipped.
            if (equals == std::string::npos || equals == 0) continue;
            // A cookie sent again under the same name replaces the earlier value.
            cookies_[server][pair.substr(0, equals)] = pair.substr(equals + 1);
        }
    }

private:
    std::mutex mutex_;
    std::optional<uint64_t> owner_;
    // Server, then cookie name, then value.
    std::map<std::string, std::map<std::string, std::string>> cookies_;
};

// Idle curl handles, shared by every operation whatever thread runs it, so a handle's kept
// connection serves the next request (operation queues run each operation on any worker). Never
// destroyed: operations may run during static destruction.
class StoreHandlePool {
public:
    static StoreHandlePool& shared() {
        static auto* pool = new StoreHandlePool();
        return *pool;
    }
    CURL* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                // The handle returned last goes out first, as its connection has been idle for the
                // shortest time.
                CURL* handle = idle_.back();
                idle_.pop_back();
                return handle;
            }
        }
        // Made outside the lock, so other threads need not wait for it. It can be null, which main
        // checks.
        return curl_easy_init();
    }
    void give(CURL* handle) {
        if (!handle) return;
        std::lock_guard lock(mutex_);
        if (idle_.size() < kMaxIdle) {
            idle_.push_back(handle);
            return;
        }
        curl_easy_cleanup(handle);
    }

private:
    // Limits only the handles kept idle, not those in use: with eight already waiting, a ninth one
    // returned is closed along with its connections.
    static constexpr size_t kMaxIdle = 8;
    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

// What the curl callbacks gather for one request. It lives on main's stack, and the callbacks
// reach it through their user pointer.
struct StoreTransfer {
    StoreURLOperation* operation = nullptr;
    Value::Data body;
    NSHTTPHeaderFields headers;
    std::vector<std::string> setCookies;
    size_t limit = 0;
    // Tells a body stopped at the limit from other write failures, since curl reports both with
    // the same code.
    bool tooLong = false;
};

size_t onStoreBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<StoreTransfer*>(user);
    size_t length = size * count;
    // A body of exactly the limit passes. With a limit of 1000 and 900 bytes held, a piece of 200
    // would make 1100, so none of it is kept.
    if (transfer->body.size() + length > transfer->limit) {
        transfer->tooLong = true;
        // Returning fewer bytes than were offered makes curl end the transfer with an error.
        return 0;
    }
    transfer->body.insert(transfer->body.end(), data, data + length);
    return length;
}

size_t onStoreHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<StoreTransfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {  // a new response (after a redirect or 100)
        // Fields of an interim answer must not mix with those of the final one, which is what the
        // delegate gets.
        transfer->headers.clear();
        transfer->setCookies.clear();
    }
    auto colon = line.find(':');
    // The status line and the blank line that ends the headers normally have no colon and add no
    // field.
    if (colon != std::string_view::npos) {
        auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
            return text;
        };
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        // Cookies are also kept one by one, because a joined header cannot be split reliably: a
        // cookie's expiry date may itself contain a comma.
        if (strcasecmp(name.c_str(), "Set-Cookie") == 0) transfer->setCookies.push_back(value);
        auto [it, inserted] = transfer->headers.emplace(name, value);
        // A repeated field is joined to the first: "a" and then "b" become "a, b".
        if (!inserted) it->second += ", " + value;
    }
    // The full length is returned even for a line that was not used; any other number would make
    // curl abort.
    return size * count;
}

// curl calls this regularly during the transfer, and a nonzero answer aborts it. This is how a
// cancellation stops a request that is already under way.
int onStoreProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<StoreTransfer*>(user)->operation->isCancelled() ? 1 : 0;
}

// Maps curl's result to the URL loading error domain, with curl's own text as the description.
// Codes not listed, such as a failed initialisation, become NSURLErrorUnknown.
NSError transferError(CURLcode code, const std::string& url) {
    int64_t urlCode = NSURLErrorUnknown;
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: urlCode = NSURLErrorTimedOut; break;
        case CURLE_COULDNT_CONNECT: urlCode = NSURLErrorCannotConnectToHost; break;
        case CURLE_COULDNT_RESOLVE_HOST: urlCode = NSURLErrorCannotFindHost; break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL: urlCode = NSURLErrorUnsupportedURL; break;
        case CURLE_ABORTED_BY_CALLBACK: urlCode = NSURLErrorCancelled; break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: urlCode = NSURLErrorNetworkConnectionLost; break;
        default: break;
    }
    return NSError::errorWithDomain(NSURLErrorDomain, urlCode,
                                    Value::dictionary({{NSError::NSLocalizedDescriptionKey, curl_easy_strerror(code)},
                                                       {NSURLErrorFailingURLStringErrorKey, url}}));
}

NSError operationError(int64_t code, std::string description) {
    return NSError::errorWithDescription(StoreServicesErrorDomain, code, std::move(description));
}

}  // namespace

std::shared_ptr<StoreRequestProperties> StoreURLOperation::requestProperties() const {
    std::lock_guard lock(mutex_);
    return properties_;
}
void StoreURLOperation::setRequestProperties(std::shared_ptr<StoreRequestProperties> properties) {
    std::lock_guard lock(mutex_);
    properties_ = std::move(properties);
}
std::shared_ptr<StorePropertyListProvider> StoreURLOperation::dataProvider() const {
    std::lock_guard lock(mutex_);
    return provider_;
}
void StoreURLOperation::setDataProvider(std::shared_ptr<StorePropertyListProvider> provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
}
std::shared_ptr<StoreAuthenticationContext> StoreURLOperation::authenticationContext() const {
    std::lock_guard lock(mutex_);
    return authentication_;
}
void StoreURLOperation::setAuthenticationContext(std::shared_ptr<StoreAuthenticationContext> context) {
    std::lock_guard lock(mutex_);
    authentication_ = std::move(context);
}
// The store and the account read from it change under one lock, so main never pairs an account
// with the wrong store.
void StoreURLOperation::setSignedInAccount(std::shared_ptr<StoreAccountStore> store, std::optional<StoreAccount> account) {
    std::lock_guard lock(mutex_);
    readStore_ = std::move(store);
    readAccount_ = std::move(account);
}
std::shared_ptr<StoreURLOperationDelegate> StoreURLOperation::delegate() const {
    std::lock_guard lock(mutex_);
    // The delegate is held weakly, so this is null once it is gone.
    return delegate_.lock();
}
void StoreURLOperation::setDelegate(const std::shared_ptr<StoreURLOperationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void StoreURLOperation::main() {
    // Keeps the operation alive until main returns, even if a delegate call drops the last other
    // reference.
    auto self = std::static_pointer_cast<StoreURLOperation>(shared_from_this());
    // These are taken once, so a setter called during the run does not change them for this
    // request. The delegate is held strongly from here to the end.
    auto properties = requestProperties();
    auto provider = dataProvider();
    auto context = authenticationContext();
    auto delegate = this->delegate();
    // A cancelled operation ends without reporting an error.
    auto fail = [&](const NSError& error) {
        if (delegate && !isCancelled()) delegate->operation_failedWithError(*this, error);
    };
    if (!properties || !properties->URLRequest() || !properties->URL()) {
        fail(transferError(CURLE_URL_MALFORMAT, ""));
        return;
    }
    const NSURLRequest& request = *properties->URLRequest();
    const std::string url = request.URL()->absoluteString();

    auto accountStore = context ? context->accountStore() : StoreAccountStore::defaultStore();
    std::optional<StoreAccount> signedIn;
    std::optional<NSError> unread;
    {
        std::unique_lock lock(mutex_);
        // An account the caller has already read from this same store is used as it is, which
        // saves another look at the file.
        if (readStore_ && readStore_ == accountStore) {
            signedIn = readAccount_;
        } else {
            // The lock is released first because the read touches the file and may post the
            // account change notification, whose observers run before it returns.
            lock.unlock();
            if (NSError error; !accountStore->readActiveAccount(signedIn, &error)) unread = error;
        }
    }
    // An account file that could not be read is a passing failure, never "nobody is signed in".
    if (context && unread) {
        fail(*unread);
        return;
    }
    // The account's secret and session go only to the server it signed in to: to any other server
    // it is not signed in, whoever named that server.
    if (signedIn && !signedIn->server.empty() && !signedIn->isSignedInTo(url)) {
        if (context) {
            fail(operationError(StoreServicesErrorUserCancelledSignIn,
                                "The store account is not signed in to " + StoreAccount::serverOrigin(url) + "."));
            return;
        }
        // Without a context the request still goes out, but as nobody's.
        signedIn.reset();
    }
    if (context && !signedIn) {
        fail(operationError(StoreServicesErrorUserCancelledSignIn, "No store account is signed in."));
        return;
    }
    // The name and secret are sent only when a context asked for authentication. Without one,
    // signedIn still decides whose cookies the jar holds, so a session can go along without the
    // secret.
    std::optional<StoreAccount> account = context ? signedIn : std::nullopt;
    StoreCookieJar& jar = StoreCookieJar::forStore(*accountStore);

    CURL* curl = StoreHandlePool::shared().take();
    if (!curl) {
        fail(transferError(CURLE_FAILED_INIT, url));
        return;
    }
    // Clears the options left by the previous request, including its pointers to a transfer that
    // no longer exists, but keeps open connections. Redirects are not followed by default, so a
    // 3xx answer is delivered like any other.
    curl_easy_reset(curl);
    StoreTransfer transfer;
    transfer.operation = this;
    transfer.limit = maximumResponseLength();
    // Must come before cookieHeader is called below, or the previous account's cookies would go
    // with this request.
    jar.switchTo(signedIn ? std::optional(signedIn->uniqueIdentifier) : std::nullopt);
    const std::string server = request.URL()->host().value_or("") + ":" + std::to_string(request.URL()->port().value_or(0));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Any other scheme fails in curl and is reported as an unsupported URL.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for timeouts, which do not work well with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onStoreBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onStoreHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onStoreProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // curl leaves the progress callback uncalled unless this is turned off, and cancelling would
    // then have no effect during the transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    double timeout = request.timeoutInterval();
    // An interval of 2.5 seconds becomes 2500 ms. Zero, a negative or an infinite one sets
    // nothing, which leaves curl's default of no overall limit.
    if (timeout > 0 && std::isfinite(timeout)) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.HTTPMethod().c_str());
    const auto& body = request.HTTPBody();
    if (body) {
        // curl keeps the pointer and does not copy the bytes, so the body has to stay in place
        // until the transfer ends. The explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body->data()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else if (request.HTTPMethod() == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // A header name with nothing after the colon removes the header curl would add itself, so a
    // large body is sent without waiting for a 100 answer.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    if (std::string cookies = jar.cookieHeader(server); !cookies.empty()) {
        headers = curl_slist_append(headers, ("Cookie: " + cookies).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (account) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, account->accountName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, account->secret.c_str());
    }

    CURLcode code;
    {
        WorkerPool::BlockingScope blocking;  // waits on the network: the pool's other work goes on
        code = curl_easy_perform(curl);
    }
    // Stays 0 when no response arrived at all.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request's credentials stays on the thread's handle.
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    // The handle has to let go of the list before it is freed, as curl holds only a pointer to it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    StoreHandlePool::shared().give(curl);
    // Cookies are kept before cancellation or failure is looked at, so a session the server has
    // just set is not lost.
    jar.take(server, transfer.setCookies);
    if (isCancelled()) return;

    // The response is announced even if the body then proves too long or the transfer broke off
    // after the headers.
    if (status > 0 && delegate) {
        auto response = std::make_shared<NSHTTPURLResponse>(request.URL(), static_cast<int>(status), transfer.headers);
        delegate->operation_didReceiveResponse(*this, response);
        // The delegate may have cancelled the operation in the call just made.
        if (isCancelled()) return;
    }
    // Checked before the curl code, because stopping at the limit also leaves an error there and
    // would be reported as a failed transfer.
    if (transfer.tooLong) {
        fail(operationError(StoreServicesErrorBadResponse, "The answer is larger than the operation accepts."));
        return;
    }
    if (code != CURLE_OK) {
        fail(transferError(code, url));
        return;
    }
    // Other statuses are not errors here: a 404 or 500 whose body is a property list still
    // finishes with output, and the delegate can tell from the response it was given. A 401
    // without an account is treated the same way.
    if (status == 401 && account) {
        fail(operationError(StoreServicesErrorInvalidCredentials, "The server refused the account's credentials."));
        return;
    }
    NSError parseError;
    // Without a provider there is no output, which ends as a bad response.
    auto output = provider ? provider->propertyListWithData(transfer.body, &parseError) : std::nullopt;
    if (!output) {
        fail(operationError(StoreServicesErrorBadResponse, "The answer is not a property list (HTTP " +
                                                           std::to_string(status) + ")."));
        return;
    }
    if (delegate && !isCancelled()) delegate->operation_finishedWithOutput(*this, *output);
}
