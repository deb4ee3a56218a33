/*
 * Reads one sync answer, has its values merged and reports when the last merge is done. The
 * constructor does all the reading, so status, back-off and entries are fixed before any merge
 * starts. deserialize() hands each entry to the transaction's processor with a block, and each
 * block strikes its entry off a mutex-guarded list of pending indices; the call that empties the
 * list informs the delegate. The object must be owned by a shared_ptr, and the delegate set before
 * deserialize(), because the report may come before that call returns.
 */
#include "CloudSync/QVCloudSyncDeserializer.h"

#include <algorithm>
#include <limits>

#include "CloudSync/QVCloudSyncTransaction.h"
#include "CloudSync/QVCloudSyncTransactionProcessing.h"
#include "ObjC/ObjCClass.h"
#include "Utilities/NSData+Gzip.h"

OBJC_REGISTER_CLASS(QVCloudSyncDeserializer, NSObject);

QVCloudSyncDeserializer::QVCloudSyncDeserializer(std::shared_ptr<QVCloudSyncTransaction> transaction, Value response,
                                                 size_t maximumValueLength, size_t maximumAnswerLength)
    : transaction_(std::move(transaction)), serverResponse_(std::move(response)) {
    // With no usable status, status_ keeps its initial QVCloudSyncStatusMissing.
    const Value& status = serverResponse_["status"];
    if (status.isNumber() || status.isString()) {
        int64_t value = status.integerValue();
        // A status beyond 32 bits is no status this engine knows; keep it unknown rather than wrap it.
        status_ = value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()
                      ? std::numeric_limits<int32_t>::min()
                      : static_cast<int32_t>(value);
    }
    // A "retry-seconds" beside any other status is ignored, so hasBackoff() stays false.
    if (status_ == QVCloudSyncStatusBackoff) {
        const Value& seconds = serverResponse_["retry-seconds"];
        if (seconds.isNumber() || seconds.isString()) {
            // Negative or absurd waits are no back-off the client can honour: keep them within a day.
            double wait = seconds.doubleValue();
            // Clamped before the cast, since converting an out-of-range double is undefined: 90.7
            // gives 90, 1e9 gives 86400, and 0.5 or NaN gives 0.
            retrySeconds_ = wait >= 1 ? static_cast<uint32_t>(std::min(wait, 86400.0)) : 0;
        }
    }
    const Value& values = serverResponse_["values"];
    if (const auto* array = values.asArray()) {
        size_t inflated = 0;
        for (const auto& item : *array) {
            const Value& key = item["key"];
            if (!key.isString()) continue;
            Entry entry{std::string(*key.asString()), item["version"], std::nullopt};
            if (const auto* data = item["value"].asData()) {
                bool exceeded = false;
                // Guards the unsigned subtraction from wrapping. With the defaults and 30 MiB
                // already inflated, room is 2 MiB, and that replaces the 4 MiB limit for the next
                // value.
                const size_t room = maximumAnswerLength > inflated ? maximumAnswerLength - inflated : 0;
                entry.data = NSData_Gzip::gzipInflate(*data, std::min(maximumValueLength, room), &exceeded);
                if (entry.data) inflated += entry.data->size();
                if (exceeded) {
                    // Refused whole: what was read so far is dropped with it.
                    oversized_ = true;
                    entries_.clear();
                    break;
                }
            }
            entries_.push_back(std::move(entry));
        }
    }
}

std::vector<std::string> QVCloudSyncDeserializer::pendingDeserializations() const {
    std::lock_guard lock(pendingMutex_);
    std::vector<std::string> keys;
    for (size_t index : pending_) keys.push_back(entries_[index].key);
    return keys;
}

std::vector<std::string> QVCloudSyncDeserializer::responseKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : entries_) keys.push_back(entry.key);
    return keys;
}

void QVCloudSyncDeserializer::deserialize() {
    isDirty_ = false;
    {
        // Every index is listed before the first merge, because a block may run at once; a list
        // filled step by step could empty early and report too soon.
        std::lock_guard lock(pendingMutex_);
        pending_.clear();
        for (size_t i = 0; i < entries_.size(); ++i) pending_.push_back(i);
    }
    // Without entries no block would ever run, so the end is reported here.
    if (entries_.empty()) {
        delegateOperationDidFinish();
        return;
    }
    auto self = std::static_pointer_cast<QVCloudSyncDeserializer>(shared_from_this());
    auto processor = transaction_ ? transaction_->processor() : nullptr;
    const bool mismatch = versionMismatch();
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& entry = entries_[i];
        // Holds a strong reference, so the object outlives slow merges. The index identifies the
        // entry, which keeps two entries with the same key apart.
        auto finished = [self, i, called = std::make_shared<bool>(false)](bool stillDiffers) {
            if (std::exchange(*called, true)) return;  // a second call of one merge's block changes nothing
            if (stillDiffers) self->isDirty_ = true;
            self->finishedDeserializationForKey(i);
        };
        if (processor) {
            processor->transaction_mergeData_forKey_version_mismatch_finishedBlock(transaction_, entry.data, entry.key,
                                                                                   entry.version, mismatch, finished);
        } else {
            finished(false);
        }
    }
}

void QVCloudSyncDeserializer::finishedDeserializationForKey(size_t entry) {
    bool done;
    {
        std::lock_guard lock(pendingMutex_);
        auto it = std::find(pending_.begin(), pending_.end(), entry);
        if (it == pending_.end()) return;
        pending_.erase(it);
        // Decided under the lock, so one caller sees the list become empty; the delegate is called
        // after unlocking, as it may call pendingDeserializations(), which takes the same mutex.
        done = pending_.empty();
    }
    if (done) delegateOperationDidFinish();
}

void QVCloudSyncDeserializer::delegateOperationDidFinish() {
    auto self = shared_from_this();  // kept for the duration of the call
    // Sending again needs a version mismatch, a merge that still differs and a set transaction,
    // all together.
    bool reschedule = versionMismatch() && isDirty_ && transaction_ && transaction_->type() == QVCloudSyncTransactionTypeSet;
    if (auto delegate = this->delegate()) delegate->deserializeOperationDidFinish_shouldReschedule(*this, reschedule);
}
