/*
 * Turns each read or write into a transaction handed to the sync controller. The public calls only
 * shape their arguments; they all meet in one scheduling method, which picks the domain and URL,
 * equips a fresh processor and schedules. That processor holds a block leading back into the same
 * method, so a call refused by the clamps starts over with its original arguments and a count that
 * lengthens the wait.
 */
#include "CloudSync/QVCloudSyncKeyValueStore.h"

#include <algorithm>
#include <cmath>

#include "CloudSync/QVCloudSyncController.h"
#include "Foundation/NSException.h"
#include "ObjC/ObjCClass.h"

OBJC_REGISTER_CLASS(QVCloudSyncKeyValueStore, NSObject);

QVCloudSyncKeyValueStore::QVCloudSyncKeyValueStore(std::shared_ptr<QVCloudSyncController> controller)
    : controller_(std::move(controller)) {}

QVCloudSyncKeyValueStore::QVCloudSyncKeyValueStore() {
    NSException::raise(NSGenericException, "Please use the designated initializer [QVCloudSyncKeyValueStore initWithController:]");
}

std::optional<std::string> QVCloudSyncKeyValueStore::domain() const {
    // Returns a copy made under the lock, since a caller may set the domain while another thread
    // schedules.
    std::lock_guard lock(mutex_);
    return domain_;
}

void QVCloudSyncKeyValueStore::setDomain(std::optional<std::string> domain) {
    std::lock_guard lock(mutex_);
    domain_ = std::move(domain);
}

void QVCloudSyncKeyValueStore::setData_forKey_completion(const std::optional<Value::Data>& data,
                                                         const std::optional<std::string>& key,
                                                         CompletionBlock completion) {
    if (!data || !key) {
        // Still goes through a transaction, with no keys and an empty map, so the completion is
        // answered along the same path as for any other write.
        scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionTypeSet, std::move(completion), {},
                                                           Values{});
        return;
    }
    scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionTypeSet, std::move(completion), {*key},
                                                       Values{{*key, *data}});
}

void QVCloudSyncKeyValueStore::dataForKey_completion(const std::string& key, CompletionBlock completion) {
    dataForKeys_completion({key}, std::move(completion));
}

void QVCloudSyncKeyValueStore::dataForKeys_completion(const std::vector<std::string>& keys, CompletionBlock completion) {
    scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionTypeGet, std::move(completion), keys,
                                                       std::nullopt);
}

void QVCloudSyncKeyValueStore::setDataAndKeysFromDictionary_completion(const Values& values, CompletionBlock completion) {
    // The transaction takes its keys apart from the values, so both must name the same entries.
    // Coming from a map, the keys are sorted and free of duplicates.
    std::vector<std::string> keys;
    for (const auto& [key, data] : values) keys.push_back(key);
    scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionTypeSet, std::move(completion),
                                                       std::move(keys), values);
}

// Needs a store owned by a shared_ptr, because shared_from_this is used below. A type other than
// get or set leaves the URL null.
void QVCloudSyncKeyValueStore::scheduleTransactionWithType_completion_keys_values(QVCloudSyncTransactionType type,
                                                                                 CompletionBlock completion,
                                                                                 std::vector<std::string> keys,
                                                                                 std::optional<Values> values,
                                                                                 int clampRefusals) {
    // Domain and URL are looked up on each attempt, so a retry uses what is set by then. An empty
    // string counts as a set domain; only nullopt falls back to the default.
    auto transactionDomain = domain();
    if (!transactionDomain) transactionDomain = controller_->defaultDomain();
    std::shared_ptr<const NSURL> url;
    if (type == QVCloudSyncTransactionTypeGet) url = controller_->defaultGetURL();
    if (type == QVCloudSyncTransactionTypeSet) url = controller_->defaultSetURL();

    auto processor = std::make_shared<QVCloudSyncKeyValueStoreProcessor>();
    // Completion, keys and values are copied, not moved, because the retry block captures them
    // again further down.
    processor->setCompletionBlock(completion);
    processor->setKeys(keys);
    // A read starts without values, so its result holds just what the server returned.
    processor->setValues(type == QVCloudSyncTransactionTypeGet ? std::nullopt : values);
    // Refusals without seconds (networking blocked, the account check) wait longer each time.
    processor->setClampBackOff(std::min(maximumClampBackOff(), 0.5 * std::pow(2.0, std::min(clampRefusals, 30))));
    // The store is held until the call completes, so a retry always finds it.
    auto store = std::static_pointer_cast<QVCloudSyncKeyValueStore>(shared_from_this());
    // Only refusals without seconds raise the count. With the default maximum of 300, count 0
    // waits 0.5 s, 1 waits 1 s, 9 waits 256 s, and 10 would give 512 s but is held at 300. The
    // exponent stops at 30, which keeps the power finite however long refusals go on.
    processor->setRetryBlock([store, type, completion, keys, values, clampRefusals](bool withoutSeconds) {
        store->scheduleTransactionWithType_completion_keys_values(type, completion, keys, values,
                                                                  clampRefusals + (withoutSeconds ? 1 : 0));
    });

    auto transaction = QVCloudSyncTransaction::initWithType_domain_URL_keys(type, transactionDomain, url, keys);
    // The processor must be in place before scheduling, as the controller may start the
    // transaction on its own queue at once.
    transaction->setProcessor(processor);
    controller_->scheduleTransaction(transaction);
}
