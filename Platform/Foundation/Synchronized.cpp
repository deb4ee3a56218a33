#include "Foundation/Synchronized.h"

#include <array>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "Dispatch/WorkerPool.h"

namespace {

struct Entry {
    std::recursive_mutex mutex;
    int users = 0;  // threads holding or waiting for the lock
};

// The table is split in shards so that unrelated objects rarely meet on the same table lock.
struct Shard {
    std::mutex mutex;
    std::unordered_map<const void*, Entry> entries;
};

constexpr size_t kShards = 32;

Shard& shardFor(const void* object) {
    static auto* shards = new std::array<Shard, kShards>();
    return (*shards)[(std::hash<const void*>{}(object) >> 4) % kShards];
}

}  // namespace

Synchronized::Synchronized(const void* object) : object_(object), entry_(nullptr) {
    if (!object) return;
    Shard& shard = shardFor(object);
    Entry* entry;
    {
        std::lock_guard lock(shard.mutex);
        entry = &shard.entries[object];  // node-based map: the address stays valid while users > 0
        ++entry->users;
    }
    if (!entry->mutex.try_lock()) {
        WorkerPool::BlockingScope blocking;
        entry->mutex.lock();
    }
    entry_ = entry;
}

Synchronized::~Synchronized() {
    if (!entry_) return;
    auto* entry = static_cast<Entry*>(entry_);
    entry->mutex.unlock();
    Shard& shard = shardFor(object_);
    std::lock_guard lock(shard.mutex);
    if (--entry->users == 0) shard.entries.erase(object_);
}
