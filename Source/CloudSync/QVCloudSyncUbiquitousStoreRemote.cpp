#include "CloudSync/QVCloudSyncUbiquitousStoreRemote.h"

#include <algorithm>
#include <chrono>

#include "CloudSync/QVCloudSyncController.h"
#include "CloudSync/QVCloudSyncNode.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSLog.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSString.h"
#include "ObjC/ObjCClass.h"
#include "System/ProcessShutdown.h"

OBJC_REGISTER_CLASS(QVCloudSyncUbiquitousStoreRemote, NSObject);

namespace {

constexpr std::chrono::seconds kExitWaitForWrites{2};

}  // namespace

QVCloudSyncUbiquitousStoreRemote::QVCloudSyncUbiquitousStoreRemote(const std::shared_ptr<NSUbiquitousKeyValueStore>& store,
                                                                   std::shared_ptr<QVCloudSyncController> controller,
                                                                   std::vector<std::string> keys)
    : store_(store), syncStore_(std::make_shared<QVCloudSyncKeyValueStore>(std::move(controller))), keys_(std::move(keys)) {
    syncStore_->setDomain(std::string(kDefaultDomain));
}

Value::Data QVCloudSyncUbiquitousStoreRemote::encode(const Value& value) {
    QVCloudSyncNode node;
    node.setObjectValue(value);
    return node.value().value_or(Value::Data());
}

Value QVCloudSyncUbiquitousStoreRemote::decode(const Value::Data& data) {
    QVCloudSyncNode node;
    node.setValue(data);
    return node.objectValue();
}

void QVCloudSyncUbiquitousStoreRemote::start(double interval) {
    interval_ = !(interval > 0) ? kDefaultInterval : std::min(interval, kLongestInterval);  // NaN: the default
    if (running_.exchange(true)) return;
    if (auto store = store_.lock()) {
        store->setRemote(std::static_pointer_cast<QVCloudSyncUbiquitousStoreRemote>(shared_from_this()));
    }
    schedulePull();
}

void QVCloudSyncUbiquitousStoreRemote::stop() {
    running_ = false;
    if (auto store = store_.lock()) {
        if (store->remote().get() == this) store->setRemote(nullptr);
    }
}

void QVCloudSyncUbiquitousStoreRemote::schedulePull() {
    std::weak_ptr<QVCloudSyncUbiquitousStoreRemote> weak =
        std::static_pointer_cast<QVCloudSyncUbiquitousStoreRemote>(shared_from_this());
    pull([weak](bool) {
        auto self = weak.lock();
        if (!self || !self->running_) return;
        dispatch_after(dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(self->interval_ * NSEC_PER_SEC)),
                       dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND, 0), [weak] {
                           if (auto again = weak.lock(); again && again->running_) again->schedulePull();
                       });
    });
}

void QVCloudSyncUbiquitousStoreRemote::pull(std::function<void(bool)> done) {
    // One read at a time: under a back-off the next waits for the one before.
    if (pulling_.exchange(true)) {
        if (done) done(false);
        return;
    }
    auto self = std::static_pointer_cast<QVCloudSyncUbiquitousStoreRemote>(shared_from_this());
    syncStore_->dataForKeys_completion(keys_, [self, done](bool success, const QVCloudSyncKeyValueStore::Values& values) {
        ValueDictionary received;
        {
            std::lock_guard lock(self->mutex_);
            for (const auto& [key, data] : values) {
                auto known = self->lastSynced_.find(key);
                if (known != self->lastSynced_.end() && known->second == data) continue;
                self->lastSynced_[key] = data;
                // The store is an XML property list: text holding a character XML forbids (sent by
                // another client or an older build) would make every later save fail. What holds it is
                // left out (an entry of a list or dictionary, the value when it is such text itself)
                // and the rest merged, so the good entries the peer sent are kept, never written over.
                if (NSString::characterXMLForbids(key)) {
                    NSLog("Warning: leaving out the synced value of key \"%@\": the key holds a character XML does not allow",
                          NSString::showingCharactersXMLForbids(key));
                    continue;
                }
                size_t dropped = 0;
                auto value = NSPropertyListSerialization::withoutCharactersXMLForbids(decode(data), &dropped);
                if (dropped > 0) {
                    NSLog("Warning: leaving out %@ of the synced value of key \"%@\": %@ a character XML does not allow",
                          value ? std::to_string(dropped) + (dropped == 1 ? " entry" : " entries") : std::string("the whole"), key,
                          dropped == 1 ? "it holds" : "they hold");
                }
                if (!value) continue;
                received.set(key, std::move(*value));
            }
        }
        auto store = self->store_.lock();
        if (store && received.size() > 0) store->mergeRemoteValues(received);
        // The server answered: whatever it lacks of this side (changes made while it could not be
        // reached, in this run or an earlier one) goes now.
        if (store && success) self->sendWhatTheServerLacks(*store, values);
        self->pulling_ = false;
        if (done) done(success);
    });
}

void QVCloudSyncUbiquitousStoreRemote::sendWhatTheServerLacks(NSUbiquitousKeyValueStore& store,
                                                              const QVCloudSyncKeyValueStore::Values& server) {
    // A write on its way would be sent twice; the next read looks again.
    if (writesInFlight_.load() > 0) return;
    QVCloudSyncKeyValueStore::Values outgoing;
    const std::vector<std::string> marked = store.markedKeys();
    for (const std::string& key : keys_) {
        // Changed here and not yet written: the store's next write sends it.
        if (std::find(marked.begin(), marked.end(), key) != marked.end()) continue;
        const Value local = store.objectForKey(key);
        if (local.isNull()) continue;  // a removal made here is sent by the store's own write
        auto held = server.find(key);
        if (held != server.end() && decode(held->second) == local) continue;
        outgoing[key] = encode(local);
    }
    send(std::move(outgoing));
}

void QVCloudSyncUbiquitousStoreRemote::keyValueStore_didWriteValues(NSUbiquitousKeyValueStore&, const ValueDictionary& values) {
    QVCloudSyncKeyValueStore::Values outgoing;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : values) {
            Value::Data data = encode(value);
            auto known = lastSynced_.find(key);
            if (known != lastSynced_.end() && known->second == data) continue;  // what the server holds already
            outgoing[key] = std::move(data);
        }
    }
    send(std::move(outgoing));
}

void QVCloudSyncUbiquitousStoreRemote::send(QVCloudSyncKeyValueStore::Values outgoing) {
    if (outgoing.empty()) return;
    auto self = std::static_pointer_cast<QVCloudSyncUbiquitousStoreRemote>(shared_from_this());
    // A change made just before the program quits still reaches the server: the exit waits for writes
    // on their way, before it cancels the network loads they ride on. Otherwise another machine would
    // see it only once this one runs again. The wait has a short bound of its own: a write held back by
    // the server's back-off would not go before the exit anyway, and must not take the time the later
    // stages of the exit need.
    static ProcessShutdown::Counter& writes = *[] {
        auto* counter = new ProcessShutdown::Counter();  // never destroyed: a write may end during the exit
        ProcessShutdown::add(ProcessShutdown::Stage::Timers, "cloud sync writes", nullptr,
                             [counter](ProcessShutdown::Clock::time_point deadline) {
                                 return counter->waitUntilNone(std::min(deadline, ProcessShutdown::Clock::now() + kExitWaitForWrites));
                             });
        return counter;
    }();
    auto inFlight = std::make_shared<std::shared_ptr<void>>(writes.token());  // ends at the completion
    ++writesInFlight_;
    // A write that fails (the server down) is not lost: the store keeps the value, and the first read
    // the server answers again finds it missing there and sends it.
    syncStore_->setDataAndKeysFromDictionary_completion(outgoing, [self, outgoing, inFlight](bool success, const auto&) {
        if (success) {
            std::lock_guard lock(self->mutex_);
            for (const auto& [key, data] : outgoing) self->lastSynced_[key] = data;
        }
        --self->writesInFlight_;
        inFlight->reset();
    });
}
