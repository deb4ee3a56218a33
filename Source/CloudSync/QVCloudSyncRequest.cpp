/*
 * Sends one transaction to the server as a POST. start builds the body through the serializer,
 * asks the processor whether a local read failed, and passes the body to postData, which either
 * reports that there is nothing to send or makes an operation and has
 * scheduleStoreURLOperation_data fill it in. The operation is not run here: the delegate receives
 * it to queue, and it carries the transaction along as its context.
 */
#include "CloudSync/QVCloudSyncRequest.h"

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "Foundation/NSURLRequest.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncRequest, NSObject);

namespace {
// The platform's "very high" operation priority.
constexpr long kQueuePriorityVeryHigh = 8;
}  // namespace

std::shared_ptr<QVCloudSyncSerializer> QVCloudSyncRequest::serializer() {
    if (!serializer_) serializer_ = std::make_shared<QVCloudSyncSerializer>(transaction_);
    return serializer_;
}

void QVCloudSyncRequest::start() {
    const auto payload = serializer()->payload();
    // Asked only after payload(), because building the body is what makes the processor supply its
    // keys, versions and data. It also comes before postData: a failed read can leave the body
    // empty, which would otherwise be reported as a finished request.
    if (auto processor = transaction_->processor()) {
        if (auto reason = processor->localReadFailureForTransaction(transaction_)) {
            if (auto delegate = this->delegate()) delegate->cloudSyncRequest_localReadFailed(*this, *reason);
            return;
        }
    }
    postData(payload);
}

void QVCloudSyncRequest::postData(const std::optional<Value::Data>& data) {
    auto delegate = this->delegate();
    if (!data || data->empty()) {
        if (delegate) delegate->cloudSyncOperationOperationDidFinish(*this);
        return;
    }
    auto operation = std::make_shared<QVCloudSyncStoreURLOperation>();
    scheduleStoreURLOperation_data(operation, *data);
}

void QVCloudSyncRequest::scheduleStoreURLOperation_data(const std::shared_ptr<QVCloudSyncStoreURLOperation>& operation,
                                                        const Value::Data& data) {
    auto request = NSMutableURLRequest::requestWithURL_cachePolicy_timeoutInterval(
        transaction_->URL(), NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeoutInterval_);
    request->setHTTPMethod("POST");
    request->setHTTPBody(data);
    request->setValue_forHTTPHeaderField(std::string(QVCloudSyncRequestContentType), "Content-Type");

    auto provider = std::make_shared<StorePropertyListProvider>();
    provider->setShouldPostFooterSectionChanged(false);
    provider->setShouldProcessDialogs(false);
    provider->setShouldTriggerDownloads(false);

    // The delegate is held weakly, so it is locked once here and kept alive until the hand-over
    // below; if it is already gone, the operation is set up but handed to nobody.
    auto delegate = this->delegate();
    operation->setRequestProperties(StoreRequestProperties::initWithURLRequest(request));
    operation->setDataProvider(provider);
    operation->setDelegate(delegate);
    operation->setShouldMessageMainThread(false);
    operation->setNeedsAuthentication(shouldAuthenticate_);
    if (accountStore_) operation->setSignedInAccount(accountStore_, account_);
    if (shouldAuthenticate_) {
        auto context = StoreAuthenticationContext::contextForActiveAccount();
        context->setPromptStyle(1);
        operation->setAuthenticationContext(context);
    }
    operation->setSourceOperationClass(className());
    operation->setSourceOperationContext(transaction_);
    operation->setQueuePriority(kQueuePriorityVeryHigh);
    if (delegate) delegate->cloudSyncOperation_scheduleURLOperation(*this, operation);
}
