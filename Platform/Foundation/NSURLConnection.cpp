#include "Foundation/NSURLConnection.h"

#include "Dispatch/WorkerPool.h"
#include "Foundation/NSData.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSString.h"
#include "Foundation/NSOperationQueue.h"
#include "Foundation/NSURLLoadActivity.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

#include "System/FileCalls.h"
#include "System/PerThread.h"
#include "System/ProcessShutdown.h"
#include "System/ThreadEnd.h"
#include "System/ThreadStart.h"
#include "SystemConfiguration/SCNetworkReachability.h"

namespace {

const char* descriptionForCode(int64_t code) {
    switch (code) {
        case NSURLErrorCancelled: return "cancelled";
        case NSURLErrorBadURL: return "bad URL";
        case NSURLErrorTimedOut: return "The request timed out.";
        case NSURLErrorUnsupportedURL: return "unsupported URL";
        case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
        case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
        case NSURLErrorBadServerResponse: return "bad server response";
        case NSURLErrorCannotDecodeContentData: return "cannot decode raw data";
        case NSURLErrorFileDoesNotExist: return "The requested URL was not found on this server.";
        case NSURLErrorFileIsDirectory: return "file is directory";
        case NSURLErrorNoPermissionsToReadFile: return "no permission to read file";
        case NSURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
        case NSURLErrorSecureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case NSURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
        default: return "unknown error";
    }
}

// The process-wide share: DNS answers and TLS sessions. Connections themselves stay with each
// thread's handle, since curl does not support one connection cache used by concurrent threads.
// Deliberately never destroyed: thread-local handles that use it may outlive static destruction.
class CurlShare {
public:
    static CURLSH* get() {
        static CurlShare* share = new CurlShare();
        return share->handle_;
    }

private:
    CurlShare() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_share_init();
        curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].unlock();
    }

    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* handle_ = nullptr;
    std::array<std::mutex, kLocks> mutexes_;
};

// The callbacks of a transfer, set once on every handle; their data pointer names the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user);
size_t onHeader(char* data, size_t size, size_t count, void* user);
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

constexpr const char* kDefaultUserAgent = "MovieBrowser/1.0";

// A curl handle with the options every load shares. One per thread, so its keep-alive connections
// serve the thread's next loads; setting up a plain GET then costs its URL, its time-out and the
// transfer it writes to. A load that sets more (a method, a body, header fields) marks the handle,
// and the next load resets it and sets the shared options again, so nothing of one request can
// reach the next.
class LoadHandle {
public:
    LoadHandle() : handle_(curl_easy_init()) {
        // No 100-continue round trip before a body; the request's own fields are sent before it.
        noExpect_ = curl_slist_append(nullptr, "Expect:");
        if (handle_) configure();
    }
    ~LoadHandle() {
        if (handle_) curl_easy_cleanup(handle_);
        curl_slist_free_all(noExpect_);
    }
    LoadHandle(const LoadHandle&) = delete;
    LoadHandle& operator=(const LoadHandle&) = delete;

    // The handle with only the shared options set, or null when curl could not make one.
    CURL* prepared() {
        if (handle_ && marked_) {
            curl_easy_reset(handle_);
            configure();
            marked_ = false;
        }
        return handle_;
    }
    // The load about to run sets options beyond the shared ones.
    void mark() { marked_ = true; }
    curl_slist* noExpect() const { return noExpect_; }
    const char* errorText() const { return errorText_; }
    // Whether a transfer runs on it now: a callback of that transfer that loads again gets a handle
    // of its own, since this one cannot be changed or used until its transfer returns.
    bool busy = false;

private:
    void configure() {
        errorText_[0] = 0;
        curl_easy_setopt(handle_, CURLOPT_SHARE, CurlShare::get());
        curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorText_);
        curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
        curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // A User-Agent field of the request replaces this one.
        curl_easy_setopt(handle_, CURLOPT_USERAGENT, kDefaultUserAgent);
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, noExpect_);
    }

    CURL* handle_;
    curl_slist* noExpect_ = nullptr;
    bool marked_ = false;
    char errorText_[CURL_ERROR_SIZE];
};

// Loads the process's shutdown cancels and waits for before it lets the process exit.
ProcessShutdown::Counter& inFlightLoads() {
    static ProcessShutdown::Counter& loads = ProcessShutdown::counter(ProcessShutdown::Stage::Loads, "network loads");
    return loads;
}

LoadHandle& threadHandle() {
    CurlShare::get();  // initializes curl once before any handle is made
    MB_PER_THREAD(thread_local LoadHandle handle;)
    return handle;
}

struct Transfer {
    Value::Data body;
    NSHTTPHeaderFields headers;
    const std::atomic<bool>* cancelled = nullptr;
    const NSURLLoadObserver* observer = nullptr;
    NSURLLoadActivity::Transfer* activity = nullptr;
    CURL* curl = nullptr;
    std::shared_ptr<const NSURL> requestURL;
    int64_t bodyLimit = 0;  // the most body bytes taken
    int64_t bodyBytes = 0;  // taken so far
    bool tooLong = false;   // the body passed the limit: the transfer was stopped
    std::shared_ptr<NSHTTPURLResponse> response;  // made once the headers are complete

    // The response of the last hop, with the URL after redirects.
    const std::shared_ptr<NSHTTPURLResponse>& makeResponse() {
        if (response) return response;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        const char* effective = nullptr;
        curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
        std::shared_ptr<const NSURL> finalURL = requestURL;
        if (effective && requestURL->absoluteString() != effective) {
            if (auto redirected = NSURL::URLWithString(effective)) finalURL = std::move(redirected);
        }
        // The headers are complete once the response is made: they move into it.
        response = std::make_shared<NSHTTPURLResponse>(std::move(finalURL), static_cast<int>(status), std::move(headers));
        return response;
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->activity->received();
    // Counted after decoding, so a small compressed answer cannot unfold past the limit either.
    transfer->bodyBytes += static_cast<int64_t>(size * count);
    if (transfer->bodyBytes > transfer->bodyLimit) {
        transfer->tooLong = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (transfer->observer) {
        if (!transfer->response) {
            const auto& response = transfer->makeResponse();
            if (transfer->observer->response) transfer->observer->response(response);
        }
        if (transfer->observer->data) transfer->observer->data(reinterpret_cast<const uint8_t*>(data), size * count);
        return size * count;
    }
    transfer->body.insert(transfer->body.end(), data, data + size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->activity->received();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: a redirect or an interim response came before; keep only the last.
        transfer->headers.clear();
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return size * count;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    auto it = transfer->headers.find(name);
    if (it == transfer->headers.end()) {
        transfer->headers.emplace(std::string(name), std::string(value));
    } else {
        it->second.append(", ").append(value);
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    // A process shutting down cancels every load: what the load's caller does next (parse, decode,
    // write) would otherwise run while exit destroys what it uses.
    if (ProcessShutdown::started()) return 1;
    return transfer->cancelled && transfer->cancelled->load(std::memory_order_relaxed) ? 1 : 0;
}


int64_t codeForCurlError(CURLcode rc, CURL* handle) {
    switch (rc) {
        case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
        case CURLE_COULDNT_CONNECT: {
            long osError = 0;
            curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
            return osError == ENETUNREACH ? NSURLErrorNotConnectedToInternet : NSURLErrorCannotConnectToHost;
        }
        case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
        case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
        case CURLE_ABORTED_BY_CALLBACK: return NSURLErrorCancelled;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE: return NSURLErrorNetworkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
        case CURLE_BAD_CONTENT_ENCODING: return NSURLErrorCannotDecodeContentData;
        case CURLE_FILESIZE_EXCEEDED: return NSURLErrorDataLengthExceedsMaximum;
        case CURLE_PEER_FAILED_VERIFICATION: return NSURLErrorServerCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return NSURLErrorSecureConnectionFailed;
        default: return NSURLErrorUnknown;
    }
}

bool isLoopbackHost(std::string_view host) {
    std::string lower = NSString::asciiLowercaseString(host);
    return lower == "localhost" || lower.ends_with(".localhost") || lower.starts_with("127.") || lower == "::1";
}

std::string mimeTypeForExtension(const std::string& extension) {
    static const std::pair<const char*, const char*> table[] = {
        {"json", "application/json"}, {"html", "text/html"}, {"htm", "text/html"},
        {"txt", "text/plain"},        {"xml", "text/xml"},   {"plist", "application/x-plist"},
        {"png", "image/png"},         {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"css", "text/css"},   {"js", "application/javascript"},
        {"mp4", "video/mp4"},         {"m4v", "video/x-m4v"}};
    std::string lower = NSString::asciiLowercaseString(extension);
    for (const auto& [ext, mime] : table)
        if (lower == ext) return mime;
    return "application/octet-stream";
}

NSURLLoadResult failure(int64_t code, const NSURL* url, std::string_view detail = {}) {
    return {std::nullopt, nullptr, NSURLConnection::errorWithCode(code, url, detail)};
}

std::string tooLongDetail(int64_t limit) {
    return "the answer's body is longer than the " + std::to_string(limit) + " bytes allowed";
}

NSURLLoadResult loadFile(const std::shared_ptr<const NSURL>& url, int64_t limit) {
    const std::string path = url->path();
    struct stat status {};
    if (FileCalls::stat(path, &status) != 0) {
        const int error = errno;
        if (FileCalls::isAbsence(error)) return failure(NSURLErrorFileDoesNotExist, url.get());
        // A look that failed (an I/O error, no memory) says nothing of the file: it is no missing one.
        return failure(NSURLErrorNoPermissionsToReadFile, url.get(), NSFileManager::fileError(error, path, true).localizedDescription());
    }
    if (S_ISDIR(status.st_mode)) return failure(NSURLErrorFileIsDirectory, url.get());
    // Only a regular file within the limit: a pipe or a device would never end.
    NSError readError;
    auto read = NSData::dataWithContentsOfRegularFile(path, static_cast<uint64_t>(std::max<int64_t>(limit, 0)), &readError);
    if (!read && NSData::isRefusal(readError) && S_ISREG(status.st_mode))
        return failure(NSURLErrorDataLengthExceedsMaximum, url.get(), tooLongDetail(limit));
    if (!read) return failure(NSURLErrorNoPermissionsToReadFile, url.get(), readError.localizedDescription());
    Value::Data data = std::move(*read);
    std::optional<std::string> mimeType = mimeTypeForExtension(url->pathExtension());
    std::optional<std::string> encoding;
    auto response = std::make_shared<NSURLResponse>(url, mimeType, static_cast<int64_t>(data.size()), encoding);
    return {std::move(data), std::move(response), std::nullopt};
}

}  // namespace

NSError NSURLConnection::errorWithCode(int64_t code, const NSURL* url, std::string_view detail) {
    Value userInfo = Value::dictionary({{NSError::NSLocalizedDescriptionKey, descriptionForCode(code)}});
    if (url) userInfo.set(NSURLErrorFailingURLStringErrorKey, url->absoluteString());
    if (!detail.empty()) userInfo.set("NSDebugDescription", std::string(detail));
    return NSError::errorWithDomain(NSURLErrorDomain, code, std::move(userInfo));
}

NSURLLoadResult NSURLConnection::load(const NSURLRequest& request, const std::atomic<bool>* cancelled,
                                      const NSURLLoadObserver* observer) {
    const auto& url = request.URL();
    if (!url || !url->parts().scheme) return failure(NSURLErrorUnsupportedURL, url.get());
    const std::string& scheme = *url->parts().scheme;
    const auto isScheme = [&scheme](std::string_view name) {
        return scheme.size() == name.size() && NSString::asciiLowercaseString(scheme) == name;
    };
    if (isScheme("file")) {
        NSURLLoadResult result = loadFile(url, request.maximumBodyLength());
        if (observer && result.data) {
            if (observer->response) observer->response(result.response);
            if (observer->data && !result.data->empty()) observer->data(result.data->data(), result.data->size());
            result.data = Value::Data();
        }
        return result;
    }
    if (!isScheme("http") && !isScheme("https")) return failure(NSURLErrorUnsupportedURL, url.get());
    const auto host = url->host();
    if (!host) return failure(NSURLErrorBadURL, url.get());
    if (SCNetworkReachabilityIsForcedOffline() && !isLoopbackHost(*host))
        return failure(NSURLErrorNotConnectedToInternet, url.get(), "offline is forced");
    const ProcessShutdown::Counter::Scope inFlight(inFlightLoads());
    if ((cancelled && cancelled->load()) || ProcessShutdown::started()) return failure(NSURLErrorCancelled, url.get());

    // A load started from a callback of the thread's running transfer takes a handle of its own.
    LoadHandle& threadLoads = threadHandle();
    std::optional<LoadHandle> nested;
    LoadHandle& loads = threadLoads.busy ? nested.emplace() : threadLoads;
    CURL* curl = loads.prepared();
    if (!curl) return failure(NSURLErrorUnknown, url.get(), "curl_easy_init failed");

    NSURLLoadActivity::Transfer activity;
    Transfer transfer;
    transfer.activity = &activity;
    transfer.cancelled = cancelled;
    transfer.observer = observer;
    transfer.curl = curl;
    transfer.requestURL = url;
    transfer.bodyLimit = request.maximumBodyLength();

    curl_easy_setopt(curl, CURLOPT_URL, url->absoluteString().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    // The time-out is an idle limit, as on the platform: connecting, and then any stretch
    // without a byte, may take at most that long; a slow but steady download goes on.
    double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : NSURLRequest::defaultTimeoutInterval;
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(timeout))));
    // An announced length past the limit ends the transfer before its body (a HEAD answer announces
    // the length of a body it does not send).
    const std::string& method = request.HTTPMethod();
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(method == "HEAD" ? 0 : transfer.bodyLimit));

    const auto& body = request.HTTPBody();
    if (method == "HEAD") {
        loads.mark();
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "POST" || body) {
        loads.mark();
        static const char empty = 0;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS,
                         body && !body->empty() ? reinterpret_cast<const char*>(body->data()) : &empty);
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        loads.mark();
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_slist* headers = nullptr;
    if (!request.allHTTPHeaderFields().empty()) {
        loads.mark();
        for (const auto& [name, value] : request.allHTTPHeaderFields()) {
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            headers = curl_slist_append(headers, line.c_str());
        }
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    }

    loads.busy = true;
    CURLcode rc;
    {
        // A transfer waits on the network, not on a CPU: on a shared worker, the pool runs its other
        // work on another thread meanwhile, or loads that hang (a host that never answers) would hold
        // every worker and the work queued behind them (the network check) until they time out.
        WorkerPool::BlockingScope blocking;
        rc = curl_easy_perform(curl);
    }
    loads.busy = false;
    if (rc == CURLE_OPERATION_TIMEDOUT) activity.timedOut();

    NSURLLoadResult result;
    if (rc == CURLE_OK) {
        bool announced = transfer.response != nullptr;
        result.response = transfer.makeResponse();
        if (observer && !announced && observer->response) observer->response(result.response);
        result.data = std::move(transfer.body);
    } else {
        if (transfer.tooLong || rc == CURLE_FILESIZE_EXCEEDED) {
            result = failure(NSURLErrorDataLengthExceedsMaximum, url.get(), tooLongDetail(transfer.bodyLimit));
        } else {
            std::string detail = loads.errorText()[0] ? loads.errorText() : curl_easy_strerror(rc);
            result = failure(codeForCurlError(rc, curl), url.get(), detail);
        }
    }
    if (headers) {
        // The list goes with this request; the handle is reset before its next one anyway.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, loads.noExpect());
        curl_slist_free_all(headers);
    }
    return result;
}

std::optional<Value::Data> NSURLConnection::sendSynchronousRequest_returningResponse_error(
    const NSURLRequest& request, std::shared_ptr<NSURLResponse>* response, NSError* error) {
    NSURLLoadResult result = load(request);
    if (response) *response = result.response;
    if (error && result.error) *error = *result.error;
    return std::move(result.data);
}

std::optional<Value::Data> NSURLConnection::dataWithContentsOfURL(const std::shared_ptr<const NSURL>& url) {
    if (!url) return std::nullopt;
    return load(NSURLRequest(url)).data;
}

// --- asynchronous connections ------------------------------------------------------------------

NSURLConnection::NSURLConnection(std::shared_ptr<const NSURLRequest> request,
                                 std::shared_ptr<NSURLConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequest_delegate(
    std::shared_ptr<const NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate) {
    return initWithRequest_delegate_startImmediately(std::move(request), std::move(delegate), true);
}

std::shared_ptr<NSURLConnection> NSURLConnection::initWithRequest_delegate_startImmediately(
    std::shared_ptr<const NSURLRequest> request, std::shared_ptr<NSURLConnectionDelegate> delegate,
    bool startImmediately) {
    if (!request) return nullptr;
    auto connection = std::make_shared<NSURLConnection>(std::move(request), std::move(delegate));
    if (startImmediately) connection->start();
    return connection;
}

void NSURLConnection::setDelegateQueue(std::shared_ptr<NSOperationQueue> queue) {
    std::lock_guard lock(mutex_);
    delegateQueue_ = nullptr;
    if (queue) delegateQueue_ = [queue](std::function<void()> block) { queue->addOperationWithBlock(std::move(block)); };
}

void NSURLConnection::start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) return;
        started_ = true;
    }
    // The thread keeps the connection alive until the load ends, as the platform retains a running one.
    auto self = std::static_pointer_cast<NSURLConnection>(shared_from_this());
    const int error = ThreadStart::detached("NSURLConnection", [self, running = inFlightLoads().token()] {
        // Counted until the thread has wholly ended: its curl handle and the libraries' state for it
        // go after run() returns, and must be gone before the process may exit.
        ThreadEnd::whenEnded([running] {});
        self->run();
    });
    if (error == 0) return;
    // No thread for the load: it fails as a load does, and the delegate is let go as after one.
    report([this, failure = errorWithCode(NSURLErrorUnknown, request_->URL().get(), ThreadStart::failureMessage(error))](
               NSURLConnectionDelegate& d) { d.connection_didFailWithError(*this, failure); });
    std::lock_guard lock(mutex_);
    delegate_.reset();
}

void NSURLConnection::cancel() {
    cancelled_ = true;
    std::shared_ptr<NSURLConnectionDelegate> released;
    std::lock_guard lock(mutex_);
    released = std::move(delegate_);
}

void NSURLConnection::report(std::function<void(NSURLConnectionDelegate&)> call) {
    std::shared_ptr<NSURLConnectionDelegate> delegate;
    DelegateQueue queue;
    {
        std::lock_guard lock(mutex_);
        delegate = delegate_;
        queue = delegateQueue_;
    }
    if (!delegate || cancelled_) return;
    auto self = std::static_pointer_cast<NSURLConnection>(shared_from_this());
    auto deliver = [self, delegate, call = std::move(call)] {
        if (!self->cancelled_) call(*delegate);
    };
    if (queue) {
        queue(std::move(deliver));
    } else {
        deliver();
    }
}

void NSURLConnection::run() {
    NSURLLoadObserver observer;
    observer.response = [this](const std::shared_ptr<NSURLResponse>& response) {
        report([this, response](NSURLConnectionDelegate& d) { d.connection_didReceiveResponse(*this, response); });
    };
    observer.data = [this](const uint8_t* bytes, size_t length) {
        report([this, chunk = Value::Data(bytes, bytes + length)](NSURLConnectionDelegate& d) {
            d.connection_didReceiveData(*this, chunk);
        });
    };
    NSURLLoadResult result = load(*request_, &cancelled_, &observer);
    if (result.error) {
        report([this, error = *result.error](NSURLConnectionDelegate& d) { d.connection_didFailWithError(*this, error); });
    } else {
        report([this](NSURLConnectionDelegate& d) { d.connectionDidFinishLoading(*this); });
    }
    // The delegate is let go once the last report is on its way.
    std::lock_guard lock(mutex_);
    delegate_.reset();
}
