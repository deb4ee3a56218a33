#include "StoreServices/StoreURLOperation.h"

#include <curl/curl.h>

#include <array>
#include <map>
#include <optional>
#include <cmath>
#include <string>

#include "Foundation/NSURLConnection.h"
#include "ObjC/ObjCClass.h"
#include "System/PerThread.h"

OBJC_REGISTER_CLASS(StoreURLOperation, NSOperation);

namespace {

// The cookies of one device's store account: one share per account file (so two test "devices" in
// one process keep theirs apart), emptied when another account signs in there, so a session of one
// account never goes with another's requests. Never destroyed: thread-local handles that use a
// share may outlive static destruction.
class StoreCookieJar {
public:
    static StoreCookieJar& forStore(const StoreAccountStore& store) {
        static auto* jars = new std::map<std::string, StoreCookieJar*>();
        static auto* jarsMutex = new std::mutex();
        std::lock_guard lock(*jarsMutex);
        auto& jar = (*jars)[store.path()];
        if (!jar) jar = new StoreCookieJar();
        return *jar;
    }
    CURLSH* share() const { return handle_; }
    // Notes the account the next request goes for; true when the cookies belonged to another one.
    bool switchTo(std::optional<uint64_t> account) {
        std::lock_guard lock(ownerMutex_);
        bool changed = owner_ != account;
        owner_ = account;
        return changed;
    }

private:
    StoreCookieJar() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle_ = curl_share_init();
        curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &StoreCookieJar::lock);
        curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &StoreCookieJar::unlock);
        curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<StoreCookieJar*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<StoreCookieJar*>(self)->mutexes_[static_cast<size_t>(data) % kLocks].unlock();
    }
    static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
    CURLSH* handle_ = nullptr;
    std::array<std::mutex, kLocks> mutexes_;
    std::mutex ownerMutex_;
    std::optional<uint64_t> owner_;
};

// One handle per thread, reset before each use, so its connections serve the thread's next request.
struct StoreHandle {
    CURL* handle = curl_easy_init();
    ~StoreHandle() {
        if (handle) curl_easy_cleanup(handle);
    }
};

struct Transfer {
    StoreURLOperation* operation = nullptr;
    Value::Data body;
    NSHTTPHeaderFields headers;
    size_t limit = 0;
    bool tooLong = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t length = size * count;
    if (transfer->body.size() + length > transfer->limit) {
        transfer->tooLong = true;
        return 0;
    }
    transfer->body.insert(transfer->body.end(), data, data + length);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) transfer->headers.clear();  // a new response (after a redirect or 100)
    auto colon = line.find(':');
    if (colon != std::string_view::npos) {
        auto trim = [](std::string_view text) {
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
            return text;
        };
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        auto [it, inserted] = transfer->headers.emplace(name, value);
        if (!inserted) it->second += ", " + value;
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->operation->isCancelled() ? 1 : 0;
}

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

NSError storeError(int64_t code, std::string description) {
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
std::shared_ptr<StoreURLOperationDelegate> StoreURLOperation::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}
void StoreURLOperation::setDelegate(const std::shared_ptr<StoreURLOperationDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
}

void StoreURLOperation::main() {
    auto self = std::static_pointer_cast<StoreURLOperation>(shared_from_this());
    auto properties = requestProperties();
    auto provider = dataProvider();
    auto context = authenticationContext();
    auto delegate = this->delegate();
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
    auto signedIn = accountStore->activeAccount();
    if (context && !signedIn) {
        fail(storeError(StoreServicesErrorUserCancelledSignIn, "No store account is signed in."));
        return;
    }
    std::optional<StoreAccount> account = context ? signedIn : std::nullopt;
    StoreCookieJar& jar = StoreCookieJar::forStore(*accountStore);

    MB_PER_THREAD(thread_local StoreHandle storeHandle;)
    CURL* curl = storeHandle.handle;
    if (!curl) {
        fail(transferError(CURLE_FAILED_INIT, url));
        return;
    }
    curl_easy_reset(curl);
    Transfer transfer;
    transfer.operation = this;
    transfer.limit = maximumResponseLength();
    // A share holding cookies turns the handle's cookie engine on, with the share's jar.
    curl_easy_setopt(curl, CURLOPT_SHARE, jar.share());
    if (jar.switchTo(signedIn ? std::optional(signedIn->uniqueIdentifier) : std::nullopt)) {
        curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    double timeout = request.timeoutInterval();
    if (timeout > 0 && std::isfinite(timeout)) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
    }
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.HTTPMethod().c_str());
    const auto& body = request.HTTPBody();
    if (body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body->data()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else if (request.HTTPMethod() == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (account) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, account->accountName.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, account->secret.c_str());
    }

    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Nothing of this request's credentials stays on the thread's handle.
    curl_easy_setopt(curl, CURLOPT_USERNAME, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    if (isCancelled()) return;

    if (status > 0 && delegate) {
        auto response = std::make_shared<NSHTTPURLResponse>(request.URL(), static_cast<int>(status), transfer.headers);
        delegate->operation_didReceiveResponse(*this, response);
        if (isCancelled()) return;
    }
    if (transfer.tooLong) {
        fail(storeError(StoreServicesErrorBadResponse, "The answer is larger than the operation accepts."));
        return;
    }
    if (code != CURLE_OK) {
        fail(transferError(code, url));
        return;
    }
    if (status == 401 && account) {
        fail(storeError(StoreServicesErrorInvalidCredentials, "The server refused the account's credentials."));
        return;
    }
    NSError parseError;
    auto output = provider ? provider->propertyListWithData(transfer.body, &parseError) : std::nullopt;
    if (!output) {
        fail(storeError(StoreServicesErrorBadResponse, "The answer is not a property list (HTTP " +
                                                           std::to_string(status) + ")."));
        return;
    }
    if (delegate && !isCancelled()) delegate->operation_finishedWithOutput(*this, *output);
}
